#pragma once

#include <QColor>
#include <QLabel>

namespace parvelo {

/// Large bold figures in one ink that shrink to fit their width instead of being cut.
class FittedFigure final : public QLabel
{
public:
    FittedFigure(const QString &text, const QColor &ink, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _ink;
};

} // namespace parvelo
