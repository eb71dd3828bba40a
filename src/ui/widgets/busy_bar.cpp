#include "ui/widgets/busy_bar.h"

#include "ui/theme/palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace parvelo {

namespace {

// One pass of the block along the track; 25 frames a second are smooth enough for a bar this
// short.
constexpr qint64 kPassMs = 1600;
constexpr int kFrameMs = 40;

} // namespace

BusyBar::BusyBar(QWidget *parent)
    : QProgressBar(parent)
{
    setRange(0, 0);
    setTextVisible(false);
    _frames.setInterval(kFrameMs);
    connect(&_frames, &QTimer::timeout, this, [this] {
        if (busy())
            update();
    });
    _clock.start();
}

void BusyBar::showEvent(QShowEvent *event)
{
    QProgressBar::showEvent(event);
    _frames.start();
}

void BusyBar::hideEvent(QHideEvent *event)
{
    QProgressBar::hideEvent(event);
    _frames.stop();
}

void BusyBar::paintEvent(QPaintEvent *event)
{
    if (!busy()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(4.0, track.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColour(ColourRole::Track));
    painter.drawRoundedRect(track, radius, radius);

    // The block enters at the left and leaves at the right, clipped to the track.
    const qreal block = track.width() * 0.3;
    const qreal phase = qreal(_clock.elapsed() % kPassMs) / kPassMs;
    const QRectF moving(track.left() - block + (track.width() + block) * phase, track.top(), block,
                        track.height());
    QPainterPath inside;
    inside.addRoundedRect(track, radius, radius);
    painter.setClipPath(inside);
    painter.setBrush(paletteColour(ColourRole::Accent));
    painter.drawRect(moving);
}

} // namespace parvelo
