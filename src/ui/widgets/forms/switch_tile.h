#pragma once

#include <QAbstractButton>
#include <QString>

class QLabel;

namespace parvelo {

/// One on/off choice of a form: a title, an optional explaining line under it and a switch at
/// the end. The whole row toggles on a click, and Space toggles it from the keyboard.
///
/// The caller reads and sets the choice with isChecked()/setChecked() and follows it through
/// toggled(); a disabled tile keeps its value and shows it greyed.
class SwitchTile final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SwitchTile(const QString &title, const QString &line = {}, QWidget *parent = nullptr);

    QString title() const;
    /// The explaining line, empty when the tile has none.
    QString line() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void _applyColours();
    QRectF _trackRect() const;

    QLabel *_title;
    QLabel *_line;
};

} // namespace parvelo
