#pragma once

#include <QComboBox>
#include <QString>

class QPaintEvent;

namespace parvelo {

/// A drop-down whose chosen text ends with an ellipsis where the box is narrower than the text,
/// instead of being cut off at the box's edge; its list shows every entry in full.
class ElidedComboBox final : public QComboBox
{
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget *parent = nullptr);

    /// The chosen text as the box draws it at its present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace parvelo
