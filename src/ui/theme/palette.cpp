/*
 * Holds the fixed colour behind each role and writes colours as style sheet text. Code that paints
 * takes a QColor from paletteColour, while sheet text comes from cssColour, whose role overload
 * looks the colour up first and then formats it. Nothing is stored between calls.
 */
#include "ui/theme/palette.h"

namespace parvelo {

// Roles listed together share one colour and change together. Others repeat a value under a case
// of their own, such as the green of MenuReports and QueueActive, and can be changed alone.
QColor paletteColour(ColourRole role)
{
    switch (role) {
    case ColourRole::Surface:
    case ColourRole::OnAccent:
    case ColourRole::OnInverse:
        return QColor(0xff, 0xff, 0xff);
    case ColourRole::Text:
    case ColourRole::FocusRing:
        return QColor(0x21, 0x21, 0x21);
    case ColourRole::SecondaryText:
        return QColor(0x42, 0x42, 0x42);
    case ColourRole::MutedText:
        return QColor(0x61, 0x61, 0x61);
    case ColourRole::DisabledText:
        return QColor(0x9e, 0x9e, 0x9e);
    case ColourRole::Outline:
        return QColor(0xbd, 0xbd, 0xbd);
    case ColourRole::Track:
        return QColor(0xee, 0xee, 0xee);
    case ColourRole::Accent:
        return QColor(0x3f, 0x51, 0xb5); // indigo
    case ColourRole::CustomerAccent:
    case ColourRole::SuccessFill:
    case ColourRole::Success:
        return QColor(0x2e, 0x7d, 0x32); // green
    case ColourRole::OnAccentTrack:
        // White at 90 of 255, about 35 percent. It is the one translucent entry in this table, and
        // so the one role that cssColour writes as rgba().
        return QColor(0xff, 0xff, 0xff, 90);
    case ColourRole::Danger:
        return QColor(0xb3, 0x26, 0x1e);
    case ColourRole::InverseSurface:
        return QColor(0x32, 0x32, 0x32);
    case ColourRole::InverseAction:
        return QColor(0xff, 0xd5, 0x4f); // amber
    case ColourRole::Attention:
        return QColor(0xff, 0xa0, 0x00); // amber
    case ColourRole::DangerFill:
    case ColourRole::MenuUrgent:
        return QColor(0xc6, 0x28, 0x28);
    case ColourRole::PageTint:
        return QColor(0xf5, 0xf5, 0xf5);
    case ColourRole::AccentBlue:
    case ColourRole::MenuBooking:
        return QColor(0x1e, 0x88, 0xe5); // blue
    case ColourRole::AccentContainer:
        return QColor(0xe8, 0xea, 0xf6);
    case ColourRole::Badge:
        return QColor(0xff, 0xb3, 0x00); // amber
    case ColourRole::MenuPriority:
        return QColor(0xef, 0x6c, 0x00); // orange
    case ColourRole::MenuSettings:
        return QColor(0x00, 0x89, 0x7b); // teal
    case ColourRole::MenuPeople:
        return QColor(0x6a, 0x1b, 0x9a); // purple
    case ColourRole::MenuCare:
        return QColor(0x6d, 0x4c, 0x41); // brown
    case ColourRole::MenuReports:
        return QColor(0x2e, 0x7d, 0x32); // green
    case ColourRole::MenuAccount:
        return QColor(0x54, 0x6e, 0x7a); // blue grey
    case ColourRole::QueueEmergency:
        return QColor(0x8e, 0x0e, 0x0e); // dark red
    case ColourRole::QueueVip:
        return QColor(0xe5, 0x39, 0x35); // red
    case ColourRole::QueueSkipped:
        return QColor(0xfb, 0x8c, 0x00); // orange
    case ColourRole::QueueSkippedText:
        return QColor(0xbf, 0x36, 0x0c); // dark orange
    case ColourRole::QueueSkippedTint:
        return QColor(0xff, 0xf3, 0xe0);
    case ColourRole::QueuePriorityTint:
        return QColor(0xff, 0xeb, 0xee);
    case ColourRole::QueueActive:
        return QColor(0x2e, 0x7d, 0x32); // green
    }
    // Reached only by a value without a case; it gets the same dark grey as Text, so it stays
    // readable on a surface.
    return QColor(0x21, 0x21, 0x21);
}

// QColor::name() leaves out the alpha, so only opaque colours may use it: Accent becomes
// "#3f51b5", while OnAccentTrack becomes "rgba(255, 255, 255, 90)", its alpha on the 0 to 255
// scale.
QString cssColour(const QColor &colour)
{
    if (colour.alpha() == 255)
        return colour.name();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QString cssColour(ColourRole role)
{
    return cssColour(paletteColour(role));
}

} // namespace parvelo
