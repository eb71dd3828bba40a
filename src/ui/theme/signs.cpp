/*
 * Paints small one-ink signs with QPainter and hands them out as a pixmap of one size or as an
 * icon holding several. signIcon calls signPixmap for its sizes; that prepares a transparent
 * pixmap, scales the painter to the 48-unit canvas and lets drawSign pick the shapes. The helpers
 * work by changing the painter's pen and brush, so what a shape looks like depends on the last
 * call to pen or solid before it. Some signs erase parts of themselves, which relies on the pixmap
 * having an alpha channel.
 */
#include "ui/theme/signs.h"

#include "ui/theme/icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <cmath>
#include <numbers>

namespace parvelo {

namespace {

// Every sign is drawn on a 48-unit square and scaled to the size asked for.
constexpr double kCanvas = 48;

// Sets up for outlines: without a brush, closed shapes stay hollow. The width is in canvas units
// and shrinks with the sign, so the usual 4 comes out as 2 pixels at size 24. The round caps also
// matter for lines of no length, which show as dots.
void pen(QPainter &painter, const QColor &ink, double width = 4)
{
    painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

// Sets up for filled shapes. With no pen a shape ends exactly at its coordinates, but lines and
// arcs draw nothing until pen is called again.
void solid(QPainter &painter, const QColor &ink)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
}

// `head` is the centre of the head, and the shoulders hang from it. Qt counts angles in sixteenths
// of a degree, anticlockwise from three o'clock, so the chord from 0 over 180 degrees is the upper
// half of its ellipse. With the head at (18, 14) and scale 1, the head ends at y 21 and the
// shoulders run from 23 to 35, leaving a gap of 2. The painter is left in the solid state.
void person(QPainter &painter, const QColor &ink, QPointF head, double scale)
{
    solid(painter, ink);
    painter.drawEllipse(head, 7 * scale, 7 * scale);
    painter.drawChord(QRectF(head.x() - 13 * scale, head.y() + 9 * scale, 26 * scale, 24 * scale),
                      0, 180 * 16);
}

// Uses whatever pen and brush the caller has set.
void star(QPainter &painter, QPointF centre, double outer, double inner)
{
    QPolygonF points;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, alternate between the tips and the notches. Starting at
        // minus 90 degrees puts the first tip at the top, since y grows downwards. With centre
        // (24, 26) and outer radius 21 the top tip lies at y 5 and the two lowest at about 43,
        // which is why the caller centres the star below the middle of the canvas.
        const double radius = i % 2 ? inner : outer;
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        points << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    painter.drawPolygon(points);
}

void microphone(QPainter &painter, const QColor &ink, bool filled)
{
    const QRectF capsule(17, 4, 14, 26);
    if (filled) {
        solid(painter, ink);
        painter.drawRoundedRect(capsule, 7, 7);
    } else {
        pen(painter, ink, 3.5);
        // A stroke straddles its path, so the capsule is drawn in by half the pen's 3.5 width and
        // its corner radius drops from 7 to 5.25. The outer edge then matches the filled form, and
        // the two signs can be swapped without a jump.
        painter.drawRoundedRect(capsule.adjusted(1.75, 1.75, -1.75, -1.75), 5.25, 5.25);
    }
    // Needed in both branches: solid has left no pen, and the outline used a thinner one.
    pen(painter, ink);
    // The holder: a cup under the capsule on a short stand.
    painter.drawArc(QRectF(10, 10, 28, 26), 180 * 16, 180 * 16);
    // The cup is the lower half of its ellipse and bottoms out at y 36, where the stand begins.
    painter.drawLine(QPointF(24, 36), QPointF(24, 43));
    painter.drawLine(QPointF(16, 43), QPointF(32, 43));
}

// Expects a painter already scaled to the canvas, with normal composition. A case sets its own pen
// and brush, and one that switches to Clear mode switches back before it returns. There is no
// default label, so the compiler can warn about a sign without a case; at run time such a sign
// would leave the pixmap empty.
void drawSign(QPainter &painter, Sign sign, const QColor &ink)
{
    switch (sign) {
    case Sign::PersonAdd:
        person(painter, ink, QPointF(18, 14), 1);
        // person leaves the painter without a pen, so the plus would be invisible without this
        // call.
        pen(painter, ink);
        painter.drawLine(QPointF(38, 14), QPointF(38, 30));
        painter.drawLine(QPointF(30, 22), QPointF(46, 22));
        return;
    case Sign::Star:
        solid(painter, ink);
        star(painter, QPointF(24, 26), 21, 9);
        return;
    case Sign::MedicalServices:
        pen(painter, ink);
        painter.drawRoundedRect(QRectF(5, 13, 38, 29), 4, 4);
        painter.drawLine(QPointF(17, 13), QPointF(17, 6));
        painter.drawLine(QPointF(17, 6), QPointF(31, 6));
        painter.drawLine(QPointF(31, 6), QPointF(31, 13));
        painter.drawLine(QPointF(24, 20), QPointF(24, 35));
        painter.drawLine(QPointF(16.5, 27.5), QPointF(31.5, 27.5));
        return;
    case Sign::PriorityHigh:
        solid(painter, ink);
        painter.drawRoundedRect(QRectF(19, 4, 10, 28), 4, 4);
        painter.drawEllipse(QPointF(24, 40), 5, 5);
        return;
    case Sign::Clock:
        pen(painter, ink);
        painter.drawEllipse(QPointF(24, 24), 19, 19);
        painter.drawLine(QPointF(24, 12), QPointF(24, 24));
        painter.drawLine(QPointF(24, 24), QPointF(32, 30));
        return;
    case Sign::ManageAccounts:
        // This sign is a picture borrowed from icons.h, not strokes of its own. It is resampled to
        // the canvas, down to a third at size 16, which is where the smooth transform hint set in
        // signPixmap counts.
        painter.drawPixmap(QRectF(0, 0, kCanvas, kCanvas), manageAccountsIcon(ink).pixmap(48, 48),
                           QRectF(0, 0, 48, 48));
        return;
    case Sign::Inbox:
        pen(painter, ink);
        painter.drawRoundedRect(QRectF(5, 6, 38, 36), 4, 4);
        painter.drawPolyline(QPolygonF {QPointF(5, 28), QPointF(16, 28), QPointF(19, 34),
                                        QPointF(29, 34), QPointF(32, 28), QPointF(43, 28)});
        painter.drawLine(QPointF(24, 12), QPointF(24, 23));
        painter.drawPolyline(QPolygonF {QPointF(19, 18), QPointF(24, 23), QPointF(29, 18)});
        return;
    case Sign::Flask: {
        pen(painter, ink);
        QPainterPath flask;
        // The outline stays open between the two sides of the neck, and the rim line drawn
        // afterwards closes it with a little overhang on both sides. The last line is the liquid's
        // surface, cut to reach the sloping walls at y 32.
        flask.moveTo(18, 5);
        flask.lineTo(18, 19);
        flask.lineTo(7, 40);
        flask.quadTo(6, 43, 10, 43);
        flask.lineTo(38, 43);
        flask.quadTo(42, 43, 41, 40);
        flask.lineTo(30, 19);
        flask.lineTo(30, 5);
        painter.drawPath(flask);
        painter.drawLine(QPointF(14, 5), QPointF(34, 5));
        painter.drawLine(QPointF(12, 32), QPointF(36, 32));
        return;
    }
    case Sign::Microscope:
        pen(painter, ink);
        painter.drawLine(QPointF(8, 43), QPointF(40, 43));
        painter.drawLine(QPointF(18, 43), QPointF(18, 37));
        // A negative span runs clockwise: from the top of the ellipse at (26, 17), round the right
        // side, to about (32, 41) just above the base.
        painter.drawArc(QRectF(14, 17, 24, 26), 90 * 16, -150 * 16);
        // The tube is drawn upright around its own origin and then tilted 30 degrees to the left
        // about (20, 16). Without save and restore the shift and tilt would stay on the painter.
        painter.save();
        painter.translate(20, 16);
        painter.rotate(-30);
        painter.drawRoundedRect(QRectF(-4, -13, 8, 22), 2, 2);
        painter.restore();
        return;
    case Sign::Clipboard:
        pen(painter, ink);
        painter.drawRoundedRect(QRectF(8, 8, 32, 36), 3, 3);
        solid(painter, ink);
        painter.drawRoundedRect(QRectF(17, 4, 14, 8), 2, 2);
        pen(painter, ink, 3);
        painter.drawLine(QPointF(15, 22), QPointF(33, 22));
        painter.drawLine(QPointF(15, 29), QPointF(33, 29));
        painter.drawLine(QPointF(15, 36), QPointF(26, 36));
        return;
    case Sign::BarChart:
        solid(painter, ink);
        painter.drawRect(QRectF(7, 26, 8, 17));
        painter.drawRect(QRectF(20, 10, 8, 33));
        painter.drawRect(QRectF(33, 19, 8, 24));
        return;
    case Sign::Bell: {
        solid(painter, ink);
        QPainterPath bell;
        bell.moveTo(10, 36);
        bell.lineTo(38, 36);
        bell.lineTo(35, 31);
        bell.lineTo(35, 21);
        bell.cubicTo(35, 13, 30, 9, 24, 9);
        bell.cubicTo(18, 9, 13, 13, 13, 21);
        bell.lineTo(13, 31);
        bell.closeSubpath();
        painter.drawPath(bell);
        painter.drawEllipse(QPointF(24, 40), 4, 4);
        pen(painter, ink, 3);
        // Two mirrored arcs beside the bell, the left from 100 to 180 degrees and the right from 0
        // to 80.
        painter.drawArc(QRectF(2, 8, 12, 20), 100 * 16, 80 * 16);
        painter.drawArc(QRectF(34, 8, 12, 20), 0, 80 * 16);
        return;
    }
    case Sign::QrCode:
        pen(painter, ink, 3.5);
        // Three corner squares, 14 units wide, get a solid block of 4 at their centres: 6 plus a
        // margin of 5 gives 11. The fourth corner is filled with loose blocks instead.
        for (const QPointF corner : {QPointF(6, 6), QPointF(28, 6), QPointF(6, 28)}) {
            painter.drawRect(QRectF(corner, QSizeF(14, 14)));
        }
        solid(painter, ink);
        for (const QPointF corner : {QPointF(11, 11), QPointF(33, 11), QPointF(11, 33)})
            painter.drawRect(QRectF(corner, QSizeF(4, 4)));
        painter.drawRect(QRectF(28, 28, 6, 6));
        painter.drawRect(QRectF(36, 36, 6, 6));
        painter.drawRect(QRectF(36, 28, 6, 4));
        painter.drawRect(QRectF(28, 38, 4, 4));
        return;
    case Sign::Shield: {
        solid(painter, ink);
        QPainterPath shield;
        shield.moveTo(24, 4);
        shield.lineTo(41, 10);
        shield.lineTo(41, 23);
        shield.cubicTo(41, 34, 33, 41, 24, 44);
        shield.cubicTo(15, 41, 7, 34, 7, 23);
        shield.lineTo(7, 10);
        shield.closeSubpath();
        painter.drawPath(shield);
        // The tick is punched through, so it shows what lies behind the sign.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // In Clear mode the colour plays no part; only the stroke's shape and width decide what is
        // erased.
        pen(painter, Qt::black, 4);
        painter.drawPolyline(QPolygonF {QPointF(16, 24), QPointF(22, 30), QPointF(33, 18)});
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    case Sign::Shop:
        pen(painter, ink);
        painter.drawRect(QRectF(9, 22, 30, 20));
        painter.drawPolyline(QPolygonF {QPointF(5, 22), QPointF(9, 7), QPointF(39, 7),
                                        QPointF(43, 22), QPointF(5, 22)});
        painter.drawRect(QRectF(20, 30, 8, 12));
        return;
    case Sign::Camera:
        solid(painter, ink);
        painter.drawRoundedRect(QRectF(4, 13, 40, 28), 5, 5);
        painter.drawRect(QRectF(16, 8, 16, 7));
        // The lens is a hole of radius 8 with a dot of radius 5 put back in its middle, which
        // leaves a see-through ring 3 units wide. Normal mode has to return before the dot, or the
        // dot would erase too. The brush from solid serves all of these shapes.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawEllipse(QPointF(24, 27), 8, 8);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawEllipse(QPointF(24, 27), 5, 5);
        return;
    case Sign::Edit:
        pen(painter, ink);
        painter.drawPolygon(QPolygonF {QPointF(8, 40), QPointF(10, 31), QPointF(32, 9),
                                       QPointF(39, 16), QPointF(17, 38)});
        painter.drawLine(QPointF(27, 14), QPointF(34, 21));
        return;
    case Sign::Logout:
        pen(painter, ink);
        painter.drawPolyline(
            QPolygonF {QPointF(22, 6), QPointF(8, 6), QPointF(8, 42), QPointF(22, 42)});
        painter.drawLine(QPointF(18, 24), QPointF(42, 24));
        painter.drawPolyline(QPolygonF {QPointF(34, 16), QPointF(42, 24), QPointF(34, 32)});
        return;
    case Sign::People:
        person(painter, ink, QPointF(32, 15), 0.85);
        person(painter, ink, QPointF(17, 14), 1);
        return;
    case Sign::Payments:
        pen(painter, ink);
        painter.drawRoundedRect(QRectF(4, 11, 40, 26), 3, 3);
        painter.drawEllipse(QPointF(24, 24), 6, 6);
        // A line from a point to itself leaves just its round caps, here a dot 4 units across.
        painter.drawLine(QPointF(10, 18), QPointF(10, 18));
        painter.drawLine(QPointF(38, 30), QPointF(38, 30));
        return;
    case Sign::ArrowForward:
        pen(painter, ink);
        painter.drawLine(QPointF(8, 24), QPointF(40, 24));
        painter.drawPolyline(QPolygonF {QPointF(28, 12), QPointF(40, 24), QPointF(28, 36)});
        return;
    case Sign::ChevronRight:
        pen(painter, ink, 5);
        painter.drawPolyline(QPolygonF {QPointF(18, 10), QPointF(32, 24), QPointF(18, 38)});
        return;
    case Sign::Book:
        pen(painter, ink);
        // A single stroke goes round both pages, comes back to the top of the spine at (24, 12)
        // and then runs down it to (24, 42).
        painter.drawPolyline(QPolygonF {QPointF(24, 12), QPointF(14, 8), QPointF(5, 9),
                                        QPointF(5, 39), QPointF(14, 38), QPointF(24, 42),
                                        QPointF(34, 38), QPointF(43, 39), QPointF(43, 9),
                                        QPointF(34, 8), QPointF(24, 12), QPointF(24, 42)});
        return;
    case Sign::Policy:
        pen(painter, ink);
        // The stroke closes the page at (30, 5) and carries on through (30, 13) to (38, 13) to
        // draw the folded corner.
        painter.drawPolyline(QPolygonF {QPointF(30, 5), QPointF(10, 5), QPointF(10, 43),
                                        QPointF(38, 43), QPointF(38, 13), QPointF(30, 5),
                                        QPointF(30, 13), QPointF(38, 13)});
        painter.drawLine(QPointF(16, 24), QPointF(32, 24));
        painter.drawLine(QPointF(16, 32), QPointF(32, 32));
        return;
    case Sign::Headset:
        pen(painter, ink);
        painter.drawArc(QRectF(8, 6, 32, 34), 0, 180 * 16);
        solid(painter, ink);
        painter.drawRoundedRect(QRectF(5, 22, 9, 14), 3, 3);
        painter.drawRoundedRect(QRectF(34, 22, 9, 14), 3, 3);
        pen(painter, ink, 3);
        // The lower right quarter of the ellipse, from (30, 42) up to (40, 34), where it meets the
        // right ear cushion.
        painter.drawArc(QRectF(20, 26, 20, 16), 270 * 16, 90 * 16);
        return;
    case Sign::Error:
        solid(painter, ink);
        painter.drawEllipse(QPointF(24, 24), 21, 21);
        // The bar and dot of the mark are holes in the disc, so they take on the background's
        // colour whatever the ink is.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawRoundedRect(QRectF(21, 11, 6, 17), 2, 2);
        painter.drawEllipse(QPointF(24, 34), 3.5, 3.5);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    case Sign::Phone: {
        solid(painter, ink);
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
        return;
    }
    case Sign::Email:
        pen(painter, ink);
        painter.drawRoundedRect(QRectF(5, 10, 38, 28), 3, 3);
        painter.drawPolyline(QPolygonF({QPointF(7, 13), QPointF(24, 26), QPointF(41, 13)}));
        return;
    case Sign::Play:
        solid(painter, ink);
        painter.drawPolygon(QPolygonF({QPointF(14, 8), QPointF(40, 24), QPointF(14, 40)}));
        return;
    case Sign::Pharmacy:
        pen(painter, ink);
        painter.drawRoundedRect(QRectF(5, 5, 38, 38), 6, 6);
        solid(painter, ink);
        painter.drawRect(QRectF(20, 12, 8, 24));
        painter.drawRect(QRectF(12, 20, 24, 8));
        return;
    case Sign::PointOfSale:
        pen(painter, ink);
        painter.drawRect(QRectF(12, 6, 24, 12));
        painter.drawLine(QPointF(24, 18), QPointF(24, 24));
        solid(painter, ink);
        painter.drawRoundedRect(QRectF(6, 24, 36, 18), 3, 3);
        return;
    case Sign::Pause:
        solid(painter, ink);
        painter.drawRoundedRect(QRectF(12, 9, 8, 30), 2, 2);
        painter.drawRoundedRect(QRectF(28, 9, 8, 30), 2, 2);
        return;
    case Sign::Campaign:
        solid(painter, ink);
        painter.drawPolygon(QPolygonF({QPointF(6, 18), QPointF(14, 18), QPointF(28, 9),
                                       QPointF(28, 39), QPointF(14, 30), QPointF(6, 30)}));
        pen(painter, ink, 3);
        // Starting at minus 60 degrees and spanning 120 centres both waves on the horn's axis at y
        // 24. They reach x 38 and x 46.
        painter.drawArc(QRectF(24, 14, 14, 20), -60 * 16, 120 * 16);
        painter.drawArc(QRectF(24, 8, 22, 32), -60 * 16, 120 * 16);
        return;
    case Sign::Chat: {
        pen(painter, ink);
        QPainterPath bubble;
        bubble.addEllipse(QRectF(6, 6, 36, 32));
        painter.drawPath(bubble);
        painter.drawPolyline(QPolygonF({QPointF(12, 32), QPointF(8, 43), QPointF(20, 37)}));
        solid(painter, ink);
        for (const double x : {16.0, 24.0, 32.0})
            painter.drawEllipse(QPointF(x, 22), 2.5, 2.5);
        return;
    }
    case Sign::Print:
        pen(painter, ink);
        painter.drawRect(QRectF(14, 5, 20, 10));
        painter.drawRoundedRect(QRectF(5, 15, 38, 18), 3, 3);
        painter.drawRect(QRectF(14, 27, 20, 15));
        return;
    case Sign::Close:
        pen(painter, ink, 5);
        painter.drawLine(QPointF(12, 12), QPointF(36, 36));
        painter.drawLine(QPointF(36, 12), QPointF(12, 36));
        return;
    case Sign::Check:
        pen(painter, ink, 5);
        painter.drawPolyline(QPolygonF {QPointF(9, 25), QPointF(19, 35), QPointF(39, 13)});
        return;
    case Sign::Login:
        // The logout sign turned round: the arrow goes in at the door.
        pen(painter, ink);
        painter.drawPolyline(
            QPolygonF {QPointF(26, 6), QPointF(40, 6), QPointF(40, 42), QPointF(26, 42)});
        painter.drawLine(QPointF(6, 24), QPointF(30, 24));
        painter.drawPolyline(QPolygonF {QPointF(22, 16), QPointF(30, 24), QPointF(22, 32)});
        return;
    case Sign::CalendarCheck:
        pen(painter, ink);
        painter.drawRoundedRect(QRectF(6, 9, 36, 33), 4, 4);
        painter.drawLine(QPointF(6, 18), QPointF(42, 18));
        painter.drawLine(QPointF(16, 5), QPointF(16, 12));
        painter.drawLine(QPointF(32, 5), QPointF(32, 12));
        painter.drawPolyline(QPolygonF {QPointF(16, 30), QPointF(22, 36), QPointF(33, 25)});
        return;
    case Sign::Hourglass:
        pen(painter, ink);
        painter.drawLine(QPointF(10, 5), QPointF(38, 5));
        painter.drawLine(QPointF(10, 43), QPointF(38, 43));
        // One polygon passes through the waist at (24, 24) twice, so a single call outlines both
        // bulbs. The sand is a separate solid triangle.
        painter.drawPolygon(QPolygonF {QPointF(14, 5), QPointF(34, 5), QPointF(24, 24),
                                       QPointF(34, 43), QPointF(14, 43), QPointF(24, 24)});
        solid(painter, ink);
        painter.drawPolygon(QPolygonF {QPointF(17, 41), QPointF(31, 41), QPointF(24, 33)});
        return;
    case Sign::PersonOff:
        person(painter, ink, QPointF(24, 14), 1);
        // The stroke is drawn twice: wide in the background's place, then in ink, so that it
        // reads as crossing the person out on any surface.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // Width 9 under the later width 4 leaves a clear margin of 2.5 units on either side of the
        // stroke.
        pen(painter, ink, 9);
        painter.drawLine(QPointF(8, 6), QPointF(42, 44));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        pen(painter, ink);
        painter.drawLine(QPointF(8, 6), QPointF(42, 44));
        return;
    case Sign::ChevronLeft:
        pen(painter, ink, 5);
        // ChevronRight mirrored about x 24: 18 becomes 30 and 32 becomes 16. Change the two
        // together to keep them a pair.
        painter.drawPolyline(QPolygonF {QPointF(30, 10), QPointF(16, 24), QPointF(30, 38)});
        return;
    case Sign::Refresh:
        pen(painter, ink);
        // Most of a circle, its open end carrying the arrow head.
        painter.drawArc(QRectF(8, 8, 32, 32), 60 * 16, 300 * 16);
        solid(painter, ink);
        // The arc begins at 60 degrees, near (32, 10), which lies inside this triangle, so the
        // head covers the end of the stroke. The gap runs from there down to three o'clock.
        painter.drawPolygon(QPolygonF {QPointF(32, 4), QPointF(42, 14), QPointF(29, 17)});
        return;
    case Sign::Microphone:
    case Sign::MicrophoneOutline:
        microphone(painter, ink, sign == Sign::Microphone);
        return;
    case Sign::Help: {
        pen(painter, ink);
        painter.drawEllipse(QPointF(24, 24), 19, 19);
        QPainterPath hook;
        hook.moveTo(17, 19);
        // Two curves form the question mark and end at (24, 30); with the round cap that leaves a
        // small gap above the dot.
        hook.cubicTo(17, 11, 31, 11, 31, 19);
        hook.cubicTo(31, 24, 24, 25, 24, 30);
        painter.drawPath(hook);
        solid(painter, ink);
        painter.drawEllipse(QPointF(24, 36), 2.6, 2.6);
        return;
    }
    case Sign::PersonOutline:
        pen(painter, ink);
        painter.drawEllipse(QPointF(24, 15), 8, 8);
        // The upper half of a circle centred at y 42, closed along its base by the chord, so the
        // shoulders are outlined all round.
        painter.drawChord(QRectF(10, 28, 28, 28), 0, 180 * 16);
        return;
    }
}

} // namespace

// `size` is the side in pixels and has to be positive, since a pixmap without an area cannot be
// painted on.
QPixmap signPixmap(Sign sign, const QColor &ink, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels. Filling it with transparency clears them and gives it
    // the alpha channel that the erased parts of some signs need.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // kCanvas is a double, so the division keeps its fraction: size 16 scales by a third and size
    // 24 by a half.
    painter.scale(size / kCanvas, size / kCanvas);
    drawSign(painter, sign, ink);
    // Closes the painter before the pixmap is handed on; the painter would otherwise still be
    // active on it at the return.
    painter.end();
    return pixmap;
}

// Draws the sign afresh at four sizes, so small ones keep smooth edges instead of being shrunk
// from a large picture. QIcon does not enlarge its pixmaps, so a sign above 48 pixels has to come
// from signPixmap.
QIcon signIcon(Sign sign, const QColor &ink)
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48})
        icon.addPixmap(signPixmap(sign, ink, size));
    return icon;
}

} // namespace parvelo
