/*
 * Paints each sign with QPainter on a 48-pixel transparent square, so no image files are needed
 * and the caller picks the colour. Each public function hands painted() a lambda, which gets a
 * ready painter and returns nothing; painted() turns the finished pixmap into the icon. Inside a
 * lambda, outline() and fill() each replace both pen and brush, so the last one called governs the
 * shapes after it and their order matters.
 */
#include "ui/theme/business_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

namespace parvelo {

namespace {

// The lambdas use plain coordinates on this 48 grid, so a change here alone would crop the signs
// or leave a margin, not scale them.
constexpr int kSize = 48;

// Smooth edges on a transparent square, kSize pixels a side.
template<typename Draw>
QIcon painted(Draw draw)
{
    QPixmap pixmap(kSize, kSize);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return QIcon(pixmap);
}

// The pen straddles the path: a 4-wide line at x = 5 covers 3 to 7. Without a brush, closed shapes
// stay hollow.
void outline(QPainter &painter, const QColor &ink, qreal width)
{
    painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

// With no pen, a shape ends exactly at its coordinates.
void fill(QPainter &painter, const QColor &ink)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
}

} // namespace

QIcon noticeBellIcon(const QColor &ink)
{
    return painted([&](QPainter &painter) {
        fill(painter, ink);
        QPainterPath bell;
        bell.moveTo(8, 36);
        bell.lineTo(12, 30);
        bell.lineTo(12, 21);
        bell.cubicTo(12, 12, 17, 7, 24, 7);
        bell.cubicTo(31, 7, 36, 12, 36, 21);
        bell.lineTo(36, 30);
        bell.lineTo(40, 36);
        bell.closeSubpath();
        painter.drawPath(bell);
        // The clapper spans y 36 to 44, so it touches the bell's lower edge at 36.
        painter.drawEllipse(QPointF(24, 40), 4, 4);
        painter.drawEllipse(QPointF(24, 6), 3, 3);
    });
}

QIcon headsetIcon(const QColor &ink)
{
    return painted([&](QPainter &painter) {
        outline(painter, ink, 4);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This upper half ends at (8, 22) and (40, 22), where the two lines start.
        painter.drawArc(QRectF(8, 6, 32, 32), 0, 180 * 16);
        painter.drawLine(QPointF(8, 22), QPointF(8, 28));
        painter.drawLine(QPointF(40, 22), QPointF(40, 28));
        // The quarter from six to three o'clock runs from (31, 42), under the dot drawn last, to
        // (40, 33), under the right ear pad.
        painter.drawArc(QRectF(22, 24, 18, 18), 270 * 16, 90 * 16);
        fill(painter, ink);
        painter.drawRoundedRect(QRectF(5, 24, 9, 14), 3, 3);
        painter.drawRoundedRect(QRectF(34, 24, 9, 14), 3, 3);
        painter.drawEllipse(QPointF(29, 42), 3, 3);
    });
}

QIcon phoneIcon(const QColor &ink)
{
    return painted([&](QPainter &painter) {
        fill(painter, ink);
        QPainterPath handset;
        handset.moveTo(10, 6);
        handset.lineTo(18, 6);
        handset.lineTo(21, 15);
        handset.lineTo(16, 19);
        handset.cubicTo(19, 26, 23, 30, 29, 33);
        handset.lineTo(33, 28);
        handset.lineTo(42, 31);
        handset.lineTo(42, 39);
        handset.cubicTo(42, 41, 40, 43, 38, 43);
        handset.cubicTo(21, 42, 6, 27, 6, 10);
        handset.cubicTo(6, 8, 8, 6, 10, 6);
        painter.drawPath(handset);
    });
}

QIcon emailIcon(const QColor &ink)
{
    return painted([&](QPainter &painter) {
        outline(painter, ink, 4);
        painter.drawRoundedRect(QRectF(5, 10, 38, 28), 3, 3);
        painter.drawPolyline(QPolygonF({QPointF(7, 13), QPointF(24, 26), QPointF(41, 13)}));
    });
}

QIcon playIcon(const QColor &ink)
{
    return painted([&](QPainter &painter) {
        fill(painter, ink);
        painter.drawPolygon(QPolygonF({QPointF(14, 8), QPointF(40, 24), QPointF(14, 40)}));
    });
}

QIcon pharmacyIcon(const QColor &ink)
{
    return painted([&](QPainter &painter) {
        outline(painter, ink, 4);
        painter.drawRoundedRect(QRectF(5, 5, 38, 38), 6, 6);
        fill(painter, ink);
        painter.drawRect(QRectF(20, 12, 8, 24));
        painter.drawRect(QRectF(12, 20, 24, 8));
    });
}

QIcon laboratoryIcon(const QColor &ink)
{
    return painted([&](QPainter &painter) {
        outline(painter, ink, 4);
        QPainterPath flask;
        flask.moveTo(18, 6);
        flask.lineTo(18, 18);
        flask.lineTo(7, 40);
        flask.lineTo(41, 40);
        flask.lineTo(30, 18);
        flask.lineTo(30, 6);
        painter.drawPath(flask);
        painter.drawLine(QPointF(14, 6), QPointF(34, 6));
        fill(painter, ink);
        // At y = 30 the wall's centre line is at x = 12, and its stroke reaches past 13, so the
        // liquid leaves no gap.
        painter.drawPolygon(
            QPolygonF({QPointF(13, 30), QPointF(35, 30), QPointF(39, 38), QPointF(9, 38)}));
    });
}

QIcon storefrontIcon(const QColor &ink)
{
    return painted([&](QPainter &painter) {
        fill(painter, ink);
        painter.drawPolygon(
            QPolygonF({QPointF(9, 6), QPointF(39, 6), QPointF(44, 18), QPointF(4, 18)}));
        outline(painter, ink, 4);
        // Half the pen's width lifts the wall's top edge from 20 to 18, where the awning ends.
        painter.drawRect(QRectF(8, 20, 32, 22));
        painter.drawRect(QRectF(20, 28, 8, 14));
    });
}

QIcon editIcon(const QColor &ink)
{
    return painted([&](QPainter &painter) {
        fill(painter, ink);
        painter.drawPolygon(QPolygonF(
            {QPointF(30, 8), QPointF(40, 18), QPointF(17, 41), QPointF(7, 41), QPointF(7, 31)}));
    });
}

QIcon pointOfSaleIcon(const QColor &ink)
{
    return painted([&](QPainter &painter) {
        outline(painter, ink, 4);
        painter.drawRect(QRectF(12, 6, 24, 12));
        painter.drawLine(QPointF(24, 18), QPointF(24, 24));
        fill(painter, ink);
        painter.drawRoundedRect(QRectF(6, 24, 36, 18), 3, 3);
    });
}

} // namespace parvelo
