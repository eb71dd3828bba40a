/*
 * Implements a checkable row with a bold title, an optional second line and an on/off switch. The
 * texts are labels in a layout, while the switch is painted by paintEvent() in the space that the
 * layout's right margin keeps free. The margin, the size hints and _trackRect() share the track's
 * measures and must stay in step. The checked state is the base button's; painting reads it
 * afresh, whereas the label colours are set again when the enabled state changes.
 */
#include "ui/widgets/forms/switch_tile.h"

#include "ui/theme/look.h"
#include "ui/theme/palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QVBoxLayout>

#include <algorithm>

namespace parvelo {

namespace {

// The thumb's size follows from these: 22 - 2 * 3 = 16 pixels across, which leaves it 40 - 2 * 3 -
// 16 = 18 pixels to travel.
constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 22;
constexpr int kThumbMargin = 3;
// Room at the row's end for the switch and the focus ring around it.
constexpr int kSwitchRoom = kTrackWidth + 12;

QLabel *passiveLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    // The row takes every click, wherever on it the user presses.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setWordWrap(true);
    return label;
}

} // namespace

SwitchTile::SwitchTile(const QString &title, const QString &line, QWidget *parent)
    : QAbstractButton(parent)
    , _title(passiveLabel(title))
    , _line(passiveLabel(line))
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setAccessibleName(title);
    setAccessibleDescription(line);

    QFont titleFont = _title->font();
    titleFont.setBold(true);
    _title->setFont(titleFont);
    // A hidden label takes no room in the layout, so a tile without a second line is not left with
    // a gap.
    _line->setVisible(!line.isEmpty());

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(_title);
    texts->addWidget(_line);

    auto *row = new QHBoxLayout(this);
    // The right margin is 8 + 52 = 60 pixels. The track takes the last 48 of them, its own 8 pixel
    // inset included, so 12 stay free between text and switch.
    row->setContentsMargins(8, 6, 8 + kSwitchRoom, 6);
    row->addLayout(texts, 1);
    _applyColours();
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

QString SwitchTile::title() const
{
    return _title->text();
}

QString SwitchTile::line() const
{
    return _line->text();
}

QSize SwitchTile::sizeHint() const
{
    QSize size = layout()->sizeHint();
    // A short text must not squeeze the switch: the height is at least 22 + 16 = 38, or 8 pixels
    // above and below the track.
    size.setHeight(std::max(size.height(), kTrackHeight + 16));
    return size;
}

QSize SwitchTile::minimumSizeHint() const
{
    QSize size = layout()->minimumSize();
    size.setHeight(std::max(size.height(), kTrackHeight + 16));
    return size;
}

bool SwitchTile::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void SwitchTile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        _applyColours();
    QAbstractButton::changeEvent(event);
}

void SwitchTile::_applyColours()
{
    const bool enabled = isEnabled();
    setTone(_title, enabled ? ColourRole::Text : ColourRole::DisabledText);
    setTone(_line, enabled ? ColourRole::MutedText : ColourRole::DisabledText);
}

QRectF SwitchTile::_trackRect() const
{
    // In a tile of 300 by 50 the track starts at x = 300 - 8 - 40 = 252 and y = (50 - 22) / 2 =
    // 14.
    const double left = width() - 8 - kTrackWidth;
    const double top = (height() - kTrackHeight) / 2.0;
    return {left, top, double(kTrackWidth), double(kTrackHeight)};
}

void SwitchTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    if (hasFocus()) {
        QPainterPath ring;
        // The pen is 2 pixels wide, so an inset of 1.5 keeps the whole stroke inside the widget.
        // No brush is set yet, which leaves the ring unfilled.
        ring.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
        painter.setPen(QPen(paletteColour(ColourRole::FocusRing), 2));
        painter.drawPath(ring);
    }

    const QRectF track = _trackRect();
    const bool on = isChecked();
    QColor fill = paletteColour(on ? ColourRole::Accent : ColourRole::Track);
    QColor thumb = paletteColour(on ? ColourRole::OnAccent : ColourRole::Surface);
    // The checked fill is lightened far more than the unchecked one, and the thumb is slightly
    // darkened.
    if (!isEnabled()) {
        fill = fill.lighter(on ? 160 : 110);
        thumb = thumb.darker(102);
    }
    painter.setPen(on ? Qt::NoPen : QPen(paletteColour(ColourRole::Outline), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);

    const double diameter = kTrackHeight - 2 * kThumbMargin;
    // With the track from 252 to 292, the thumb starts at 252 + 3 = 255 when off and at 292 - 3 -
    // 16 = 273 when on.
    const double x = on ? track.right() - kThumbMargin - diameter : track.left() + kThumbMargin;
    painter.setPen(on ? Qt::NoPen : QPen(paletteColour(ColourRole::Outline), 1));
    painter.setBrush(thumb);
    painter.drawEllipse(QRectF(x, track.top() + kThumbMargin, diameter, diameter));
}

} // namespace parvelo
