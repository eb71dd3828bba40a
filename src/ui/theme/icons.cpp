/*
 * Supplies the program's own picture, loaded from the resources, and the signs painted in code.
 * The painted ones go through painted(), which prepares a transparent square and runs a lambda on
 * it in that picture's own pixel grid. appBadge() joins both ways: it paints the loaded picture
 * into a rounded square, or a drawn substitute when loading gave a null pixmap.
 */
#include "ui/theme/icons.h"

#include "ui/theme/palette.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace parvelo {

namespace {

QPixmap blank(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Every painted picture: smooth edges on a transparent square, `size` pixels a side.
template<typename Draw>
QPixmap painted(int size, Draw draw)
{
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return pixmap;
}

// This pen keeps Qt's default square caps, so a line reaches half its width beyond its end points.
void outline(QPainter &painter, const QColor &ink, int width)
{
    painter.setPen(QPen(ink, width));
    painter.setBrush(Qt::NoBrush);
}

void fill(QPainter &painter, const QColor &ink)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
}

QPixmap sourcePicture()
{
    return QPixmap(QStringLiteral(":/assets/app_icon.png"));
}

} // namespace

// The picture is fitted inside the square, so the result may be smaller on one side: 200 by 100 at
// size 80 gives 80 by 40.
QPixmap appPicture(int size)
{
    return sourcePicture().scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap appBadge()
{
    constexpr int size = 80;
    const QPixmap source = sourcePicture();
    return painted(size, [&](QPainter &painter) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, size, size), 16, 16);
        painter.setClipPath(rounded);
        if (!source.isNull()) {
            // Expanding fills the whole square: 200 by 100 becomes 160 by 80, and the clip cuts
            // off the right half.
            painter.drawPixmap(0, 0,
                               source.scaled(size, size, Qt::KeepAspectRatioByExpanding,
                                             Qt::SmoothTransformation));
            // Leaves only the lambda; painted() still ends the painter and returns the pixmap.
            return;
        }
        painter.fillPath(rounded, paletteColour(ColourRole::Accent));
        painter.setPen(QPen(paletteColour(ColourRole::OnAccent), 3));
        painter.drawRoundedRect(QRectF(18, 26, 44, 28), 4, 4);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(16);
        painter.setFont(font);
        painter.drawText(QRectF(18, 26, 44, 28), Qt::AlignCenter, QStringLiteral("#1"));
    });
}

QPixmap lockPicture(const QColor &ink)
{
    return painted(64, [&](QPainter &painter) {
        outline(painter, ink, 6);
        painter.drawArc(QRectF(18, 6, 28, 32), 0, 180 * 16);
        // The shackle's legs run down to y = 30, below the body's top at 28, so no gap shows.
        painter.drawLine(QPointF(18, 22), QPointF(18, 30));
        painter.drawLine(QPointF(46, 22), QPointF(46, 30));
        fill(painter, ink);
        painter.drawRoundedRect(QRectF(10, 28, 44, 32), 6, 6);
    });
}

QPixmap accountPicture(const QColor &ink)
{
    return painted(64, [&](QPainter &painter) {
        outline(painter, ink, 4);
        painter.drawEllipse(QRectF(4, 4, 56, 56));
        fill(painter, ink);
        painter.drawEllipse(QRectF(22, 14, 20, 20));
        // Only the upper half of the ellipse is drawn, with its flat base at y = 51, so the
        // rectangle may reach past the 64-pixel edge.
        painter.drawChord(QRectF(14, 36, 36, 30), 0, 180 * 16);
    });
}

QIcon manageAccountsIcon(const QColor &ink)
{
    return QIcon(painted(48, [&](QPainter &painter) {
        fill(painter, ink);

        painter.drawEllipse(QPointF(19, 14), 9, 9);
        QPainterPath body;
        body.moveTo(3, 42);
        body.cubicTo(3, 30, 11, 26, 19, 26);
        body.cubicTo(23, 26, 26, 27, 28, 28);
        body.lineTo(28, 42);
        body.closeSubpath();
        painter.drawPath(body);

        const QPointF gear(37, 36);
        painter.save();
        // Moving the origin to the gear's centre makes each 45-degree turn swing the next tooth
        // around it; eight turns close the circle.
        painter.translate(gear);
        for (int tooth = 0; tooth < 8; ++tooth) {
            painter.drawRect(QRectF(-2, -10, 4, 5));
            painter.rotate(45);
        }
        // The disc below uses canvas coordinates; without this it would land at (74, 72), outside
        // the picture.
        painter.restore();
        painter.drawEllipse(gear, 7, 7);
        // Punched through, so the gear's hole shows whatever lies behind the button.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // Clearing ignores the ink but needs the brush from fill(), and must come last because the
        // mode stays set.
        painter.drawEllipse(gear, 3, 3);
    }));
}

} // namespace parvelo
