#pragma once

#include "ui/theme/palette.h"
#include "ui/theme/signs.h"

#include <QAbstractButton>
#include <QString>

class QLabel;

namespace parvelo {

/// A full-width card that opens something, as the business home and the team hub show them: a
/// sign, a title, a subtitle and a trailing arrow on a filled, rounded background. Enter,
/// Return and Space press it.
class HomeActionCard final : public QAbstractButton
{
    Q_OBJECT

public:
    struct Look
    {
        /// The fill runs from `fill` on the left to `fillEnd` on the right.
        ColourRole fill = ColourRole::Surface;
        ColourRole fillEnd = ColourRole::Surface;
        /// Title, subtitle and signs.
        ColourRole ink = ColourRole::Text;
        Sign sign = Sign::People;
        Sign trailing = Sign::ArrowForward;
        /// A big title for the day's main action, else the size of a list entry.
        bool prominent = false;
    };

    explicit HomeActionCard(Look look, QWidget *parent = nullptr);

    void setLook(Look look);
    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _applyLook();

    Look _look;
    QLabel *_sign;
    QLabel *_title;
    QLabel *_subtitle;
    QLabel *_trailing;
};

} // namespace parvelo
