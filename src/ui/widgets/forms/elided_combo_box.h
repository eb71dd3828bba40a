#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <optional>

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

    /// Shows `labels` with `ids` as their data, each label also as its tooltip (the whole text
    /// stays readable where the box cuts it), and chooses `selected`'s entry, or none. The
    /// entries are replaced only when they differ, so an open list is not disturbed, and the
    /// change sends no signal.
    void setChoices(const QStringList &labels, const QStringList &ids,
                    const std::optional<QString> &selected);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace parvelo
