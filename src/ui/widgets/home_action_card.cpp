/*
 * Paints a card's background by hand and leaves its text and signs to four child labels in an
 * ordinary layout. The labels let the mouse through, so the button base class handles the press
 * wherever it lands. The current look is the one source of colour: _applyLook() pushes it into the
 * labels, while paintEvent() reads it afresh for the fill and border, so a new look needs both a
 * call and a repaint.
 */
#include "ui/widgets/home_action_card.h"

#include "ui/theme/look.h"

#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QVBoxLayout>

namespace parvelo {

namespace {

constexpr double kRadius = 15;

QLabel *passiveLabel()
{
    auto *label = new QLabel;
    // Plain text shows a title or subtitle that contains markup characters as it was written.
    label->setTextFormat(Qt::PlainText);
    // The card takes every click, wherever on it the user presses.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

HomeActionCard::HomeActionCard(Look look, QWidget *parent)
    : QAbstractButton(parent)
    , _look(look)
    , _sign(passiveLabel())
    , _title(passiveLabel())
    , _subtitle(passiveLabel())
    , _trailing(passiveLabel())
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    _title->setWordWrap(true);
    _subtitle->setWordWrap(true);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);
    row->addWidget(_sign, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(_trailing, 0, Qt::AlignVCenter);
    _applyLook();
}

void HomeActionCard::setLook(Look look)
{
    _look = look;
    _applyLook();
    // The labels follow their own setters, but the background is drawn from _look and has to be
    // asked for.
    update();
}

void HomeActionCard::setTitle(const QString &title)
{
    _title->setText(title);
    setAccessibleName(title);
}

void HomeActionCard::setSubtitle(const QString &subtitle)
{
    _subtitle->setText(subtitle);
    // A hidden label takes neither a line nor the gap of 4, so a title without a subtitle stays
    // centred beside the sign.
    _subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleDescription(subtitle);
}

QString HomeActionCard::title() const
{
    return _title->text();
}

QString HomeActionCard::subtitle() const
{
    return _subtitle->text();
}

void HomeActionCard::_applyLook()
{
    const QColor ink = paletteColour(_look.ink);
    const int signSize = _look.prominent ? 40 : 32;
    _sign->setPixmap(signPixmap(_look.sign, ink, signSize));
    _trailing->setPixmap(signPixmap(_look.trailing, ink, 24));
    setTone(_title, _look.ink);
    setTone(_subtitle, _look.ink);
    QFont titleFont = font();
    titleFont.setBold(true);
    // Scaled from the card's own font, not the label's, so repeated calls do not add up: 10 points
    // give 16 when prominent and 11.5 otherwise.
    titleFont.setPointSizeF(titleFont.pointSizeF() * (_look.prominent ? 1.6 : 1.15));
    _title->setFont(titleFont);
}

void HomeActionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half of the 3-pixel focus ring lies outside the shape; the
    // inset of 1.5 keeps it from being clipped.
    const QRectF area = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(area, kRadius, kRadius);

    QLinearGradient fill(area.topLeft(), area.topRight());
    QColor start = paletteColour(_look.fill);
    QColor end = paletteColour(_look.fillEnd);
    if (isDown()) {
        start = start.darker(110);
        end = end.darker(110);
    }
    fill.setColorAt(0, start);
    fill.setColorAt(1, end);
    painter.fillPath(shape, fill);

    if (hasFocus()) {
        painter.setPen(QPen(paletteColour(ColourRole::FocusRing), 3));
        painter.drawPath(shape);
    } else if (_look.fill == ColourRole::Surface) {
        painter.setPen(QPen(paletteColour(ColourRole::Outline), 1));
        painter.drawPath(shape);
    }
}

void HomeActionCard::keyPressEvent(QKeyEvent *event)
{
    // animateClick() holds the card down for a moment, so the darker fill shows before clicked()
    // is emitted. Space is left to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled())
            animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace parvelo
