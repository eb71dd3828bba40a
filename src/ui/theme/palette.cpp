#include "ui/theme/palette.h"

namespace parvelo {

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
        return QColor(0x2e, 0x7d, 0x32); // green
    case ColourRole::OnAccentTrack:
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
        return QColor(0xc6, 0x28, 0x28);
    }
    return QColor(0x21, 0x21, 0x21);
}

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
