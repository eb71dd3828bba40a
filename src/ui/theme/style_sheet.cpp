#include "ui/theme/style_sheet.h"

#include "ui/theme/look.h"

#include <QApplication>
#include <QColor>
#include <QWidget>

#include <array>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

/// The accent as a disabled control shows it.
QString paler(ColourRole accent)
{
    return cssColour(paletteColour(accent).lighter(160));
}

/// `accent` washed out with the surface white, for the background of a chosen chip.
QString tint(ColourRole accent)
{
    const QColor colour = paletteColour(accent);
    const auto mix = [](int part) { return (part * 15 + 255 * 85) / 100; };
    return cssColour(QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue())));
}

/// Every colour role, for the text tones.
constexpr std::array kAllRoles {
    ColourRole::Surface,          ColourRole::Text,
    ColourRole::SecondaryText,    ColourRole::MutedText,
    ColourRole::DisabledText,     ColourRole::Outline,
    ColourRole::FocusRing,        ColourRole::Track,
    ColourRole::Accent,           ColourRole::CustomerAccent,
    ColourRole::OnAccent,         ColourRole::OnAccentTrack,
    ColourRole::Danger,           ColourRole::InverseSurface,
    ColourRole::OnInverse,        ColourRole::InverseAction,
    ColourRole::Attention,        ColourRole::SuccessFill,
    ColourRole::Success,          ColourRole::DangerFill,
    ColourRole::PageTint,         ColourRole::AccentBlue,
    ColourRole::AccentContainer,  ColourRole::Badge,
    ColourRole::MenuBooking,      ColourRole::MenuPriority,
    ColourRole::MenuUrgent,       ColourRole::MenuSettings,
    ColourRole::MenuPeople,       ColourRole::MenuCare,
    ColourRole::MenuReports,      ColourRole::MenuAccount,
    ColourRole::QueueEmergency,   ColourRole::QueueVip,
    ColourRole::QueueSkipped,     ColourRole::QueueSkippedText,
    ColourRole::QueueSkippedTint, ColourRole::QueuePriorityTint,
    ColourRole::QueueActive,
};

/// The colours a control may be filled with. Each costs rules that every button is matched
/// against, so only strong colours are here.
constexpr std::array kFillAccents {
    ColourRole::Accent,       ColourRole::CustomerAccent, ColourRole::AccentBlue,
    ColourRole::Danger,       ColourRole::DangerFill,     ColourRole::Success,
    ColourRole::QueueActive,  ColourRole::QueueEmergency, ColourRole::QueueVip,
    ColourRole::QueueSkipped, ColourRole::MenuBooking,    ColourRole::MenuPriority,
    ColourRole::MenuUrgent,   ColourRole::MenuSettings,   ColourRole::MenuPeople,
    ColourRole::MenuCare,     ColourRole::MenuReports,    ColourRole::MenuAccount,
};

QString css(ColourRole role)
{
    return cssColour(role);
}

/// `selector` for a button of `role` (and `more` attribute selectors).
QString button(const QString &role, const QString &more = {})
{
    return u"QPushButton[role=\"%1\"]%2"_s.arg(role, more);
}

QString accentIs(ColourRole accent)
{
    return u"[accent=\"%1\"]"_s.arg(lookName(accent));
}

QString toneRules()
{
    // Only the kinds of widget that take a tone: a universal rule is matched against every
    // widget the program makes.
    QString rules;
    for (ColourRole role : kAllRoles)
        rules += u"QFrame[tone=\"%1\"], QCheckBox[tone=\"%1\"], QLineEdit[tone=\"%1\"] "
                 "{ color: %2; }\n"_s.arg(lookName(role), css(role));
    return rules;
}

QString surfaceRules()
{
    return u"*[surface=\"page\"] { background: %1; }\n"
           "*[surface=\"card\"] { background: %1; border: 1px solid %2; border-radius: 15px; }\n"
           "*[surface=\"accentBar\"] { background: %3; }\n"
           "*[surface=\"segmentTrack\"] { background: %4; border-radius: 8px; }\n"_s.arg(
               css(ColourRole::Surface), css(ColourRole::Outline), tint(ColourRole::Accent),
               css(ColourRole::Track));
}

// Within one look the rules keep the order of specificity the look's own sheet had: a rule
// that wins there wins here, with one more attribute selector on both sides. The focus rules
// carry the most, as the ring must show over every state.
QString primaryRules()
{
    QString rules = u"%1 { color: %2; border: 2px solid transparent; border-radius: 6px; "
                    "font-weight: bold; }\n"_s.arg(button(u"primary"_s), css(ColourRole::OnAccent));
    for (ColourRole accent : kFillAccents)
        rules += u"%1 { background: %2; }\n%1:disabled { background: %3; }\n"_s.arg(
            button(u"primary"_s, accentIs(accent)), css(accent), paler(accent));
    rules += u"%1:focus { border-color: %2; }\n"_s.arg(button(u"primary"_s, u"[accent]"_s),
                                                       css(ColourRole::FocusRing));
    return rules;
}

QString segmentRules()
{
    const QString chosen = button(u"segment"_s, u"[chosen=\"true\"]"_s);
    const QString plain = button(u"segment"_s, u"[chosen=\"false\"]"_s);
    QString rules = u"%1 { border: 2px solid transparent; border-radius: 6px; padding: 6px; }\n"
                    "%2 { background: transparent; color: %3; }\n"
                    "%2:disabled { color: %4; }\n"
                    "%5 { color: %6; font-weight: bold; }\n"_s.arg(
                        button(u"segment"_s), plain, css(ColourRole::SecondaryText),
                        css(ColourRole::DisabledText), chosen, css(ColourRole::OnAccent));
    for (ColourRole accent : kFillAccents)
        rules += u"%1 { background: %2; }\n%1:disabled { background: %3; }\n"_s.arg(
            chosen + accentIs(accent), css(accent), paler(accent));
    rules += u"%1:focus { border-color: %2; }\n"_s.arg(
        button(u"segment"_s, u"[chosen][accent][accent]"_s), css(ColourRole::FocusRing));
    return rules;
}

QString chipRules()
{
    const QString plain = button(u"chip"_s, u"[chosen=\"false\"]"_s);
    QString rules
        = u"%1 { border-radius: 14px; padding: 4px 14px; }\n"
          "%2 { background: %3; color: %4; border: 1px solid %5; }\n"
          "%2:disabled { color: %6; }\n"_s.arg(
              button(u"chip"_s), plain, css(ColourRole::Surface), css(ColourRole::SecondaryText),
              css(ColourRole::Outline), css(ColourRole::DisabledText));
    for (ColourRole accent : kFillAccents)
        rules += u"%1 { background: %2; color: %3; border: 1px solid %3; }\n"_s.arg(
            button(u"chip"_s, u"[chosen=\"true\"]"_s + accentIs(accent)), tint(accent),
            css(accent));
    // The thicker ring takes a pixel from the padding so the chip keeps its size.
    rules += u"%1:focus { border: 2px solid %2; padding: 3px 13px; }\n"_s.arg(
        button(u"chip"_s, u"[chosen][accent][accent]"_s), css(ColourRole::FocusRing));
    return rules;
}

QString plainButtonRules()
{
    // The ring is drawn in the border's place; a border of the same width stays transparent
    // when the button has no focus, so gaining it does not shift the label.
    return u"%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 6px; "
           "padding: 1px; }\n"
           "%1:disabled { color: %5; }\n"
           "%1:focus { border: 2px solid %6; padding: 0px; }\n"
           "%7 { background: transparent; color: %3; border: 2px solid transparent; "
           "border-radius: 4px; padding: 2px 6px; }\n"
           "%7:disabled { color: %5; }\n"
           "%7:focus { border-color: %6; }\n"
           "%8 { background: transparent; color: %3; text-align: left; "
           "border: 2px solid transparent; border-radius: 6px; padding: 8px; }\n"
           "%8:hover { background: %9; }\n"
           "%8:disabled { color: %5; }\n"
           "%8:focus { border-color: %6; }\n"_s.arg(
               button(u"outlined"_s), css(ColourRole::Surface), css(ColourRole::Text),
               css(ColourRole::Outline), css(ColourRole::DisabledText), css(ColourRole::FocusRing),
               button(u"link"_s), button(u"tile"_s), css(ColourRole::Track));
}

QString fieldRules()
{
    const QString edits = u"QLineEdit[field=\"true\"]%1, QPlainTextEdit[field=\"true\"]%1"_s;
    const QString on = edits.arg(QString());
    // The focus border is thicker and takes a pixel from the padding so the text stays put.
    QString rules
        = u"%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 6px; "
          "padding: 5px 8px; }\n"
          "%5 { border: 2px solid %6; padding: 4px 7px; }\n"
          "%7 { background: %8; color: %9; }\n"_s.arg(
              on, css(ColourRole::Surface), css(ColourRole::Text), css(ColourRole::Outline),
              edits.arg(u":focus"_s), css(ColourRole::FocusRing), edits.arg(u":disabled"_s),
              css(ColourRole::Track), css(ColourRole::DisabledText));
    rules += u"%1 { border-color: %2; }\n"_s.arg(edits.arg(u"[invalid=\"true\"]"_s),
                                                 css(ColourRole::Danger));
    const QString box = u"QComboBox[field=\"true\"]"_s;
    rules += u"%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 6px; "
             "padding: 5px 8px; }\n"
             "%1:focus { border: 2px solid %5; padding: 4px 7px; }\n"
             "%1:disabled { background: %6; color: %7; }\n"
             "%1[invalid=\"true\"] { border-color: %8; }\n"
             // A styled box draws its button as a framed grey square; a plain chevron reads
             // as the same drop-down on every desktop.
             "%1::drop-down { border: none; width: 28px; }\n"
             "%1::down-arrow { image: url(:/assets/chevron_down.png); }\n"
             // Fusion lays its list over the box, sized without the padding above, and cut
             // the last choice off; a plain list below the box shows all.
             "%1 { combobox-popup: 0; }\n"_s.arg(
                 box, css(ColourRole::Surface), css(ColourRole::Text), css(ColourRole::Outline),
                 css(ColourRole::FocusRing), css(ColourRole::Track), css(ColourRole::DisabledText),
                 css(ColourRole::Danger));
    const QString picker = u"QPushButton[field=\"true\"]"_s;
    rules += u"%1 { background: %2; border: 1px solid %3; border-radius: 6px; padding: 1px; }\n"
             "%1:disabled { background: %4; }\n"
             "%1:focus { border: 2px solid %5; padding: 0px; }\n"
             "%1[invalid=\"true\"] { border-color: %6; }\n"_s.arg(
                 picker, css(ColourRole::Surface), css(ColourRole::Outline), css(ColourRole::Track),
                 css(ColourRole::FocusRing), css(ColourRole::Danger));
    return rules;
}

QString otherRules()
{
    return u"QLineEdit[password=\"true\"] { lineedit-password-character: 8226; }\n"
           "QCheckBox[role=\"check\"] { border: 2px solid transparent; border-radius: 4px; "
           "padding: 2px 4px; }\n"
           "QCheckBox[role=\"check\"]:focus { border-color: %1; }\n"
           "QProgressBar[role=\"busyOnAccent\"] { background: %2; border: none; "
           "border-radius: 3px; }\n"
           "QProgressBar[role=\"busyOnAccent\"]::chunk { background: %3; }\n"
           "%4 { color: %5; font-weight: bold; }\n"
           "parvelo--SnackBar[fill] { border-radius: 4px; }\n"_s.arg(
               css(ColourRole::FocusRing), css(ColourRole::OnAccentTrack),
               css(ColourRole::OnAccent), button(u"messageAction"_s),
               css(ColourRole::InverseAction))
        + u"parvelo--SnackBar[fill=\"%1\"] { background: %2; }\n"
          "parvelo--SnackBar[fill=\"%3\"] { background: %4; }\n"
          "parvelo--SnackBar[fill=\"%5\"] { background: %6; }\n"_s.arg(
              lookName(ColourRole::SuccessFill), css(ColourRole::SuccessFill),
              lookName(ColourRole::DangerFill), css(ColourRole::DangerFill),
              lookName(ColourRole::InverseSurface), css(ColourRole::InverseSurface));
}

// Appended: see-through parts, boxed lines of text and the left-aligned link.
QString boxRules()
{
    return u"*[surface=\"clear\"] { background: transparent; }\n"
           "*[surface=\"pill\"] { background: %1; color: %2; border: 1px solid %3; "
           "border-radius: 11px; padding: 3px 12px; }\n"
           "*[surface=\"attentionBox\"] { background: %4; border: 1px solid %5; "
           "border-radius: 8px; padding: 10px; color: %2; }\n"_s.arg(
               css(ColourRole::AccentContainer), css(ColourRole::Text), css(ColourRole::Outline),
               css(ColourRole::QueueSkippedTint), css(ColourRole::Attention));
}

QString leftLinkRules()
{
    // The link's own rules, with the label at the left.
    return u"%1 { background: transparent; color: %2; border: 2px solid transparent; "
           "border-radius: 4px; padding: 2px 6px; text-align: left; }\n"
           "%1:disabled { color: %3; }\n"
           "%1:focus { border-color: %4; }\n"_s.arg(button(u"leftLink"_s), css(ColourRole::Text),
                                                    css(ColourRole::DisabledText),
                                                    css(ColourRole::FocusRing));
}

// Surfaces drawn in a colour of their own.
QString accentedSurfaceRules()
{
    QString rules
        = u"*[surface=\"outlinedBox\"] { border: 1px solid %1; border-radius: 8px; }\n"_s.arg(
            css(ColourRole::Outline));
    for (ColourRole accent : kFillAccents) {
        QColor wash = paletteColour(accent);
        wash.setAlpha(18);
        rules += u"*[surface=\"faintWash\"]%1 { background: %2; }\n"
                 "*[surface=\"outlinedBox\"]%1 { border-color: %3; }\n"_s.arg(
                     accentIs(accent), cssColour(wash), css(accent));
    }
    return rules;
}

// A band under a scrolling page: the line marks where the page ends.
QString topLineRules()
{
    return u"*[surface=\"topLine\"] { border-top: 1px solid %1; }\n"_s.arg(
        css(ColourRole::Outline));
}

// Bands, boxes and pills drawn around other parts, and the buttons that sit on the band.
QString bandRules()
{
    return u"*[surface=\"headerBand\"] { background: %1; border-bottom-left-radius: 28px; "
           "border-bottom-right-radius: 28px; }\n"
           "*[surface=\"roundBadge\"] { background: %2; border-radius: 13px; }\n"
           "*[surface=\"framedBox\"] { background: %3; border: 1px solid %4; "
           "border-radius: 8px; }\n"
           "*[surface=\"outlinedPill\"] { background: %3; border: 1px solid %4; "
           "border-radius: 14px; }\n"
           "*[surface=\"tintedPage\"] { background: %5; }\n"
           "%6 { background: transparent; color: %7; border: 1px solid %7; border-radius: 6px; "
           "padding: 5px 12px; }\n"
           "%6:focus { border: 2px solid %2; padding: 4px 11px; }\n"
           "%8 { background: transparent; border: 2px solid transparent; border-radius: 6px; "
           "padding: 4px; }\n"
           "%8:focus { border-color: %2; }\n"
           "%9 { background: %3; border: 2px solid transparent; border-radius: 40px; }\n"
           "%9:focus { border: 3px solid %2; }\n"_s.arg(
               css(ColourRole::Accent), css(ColourRole::Badge), css(ColourRole::Surface),
               css(ColourRole::Outline), css(ColourRole::PageTint), button(u"outlinedOnAccent"_s),
               css(ColourRole::OnAccent), button(u"iconOnAccent"_s), button(u"circle"_s));
}

// Appended looks: a bare icon button, a framed panel, a field in the muted tone.
QString bareIconRules()
{
    return u"QAbstractButton[role=\"bareIcon\"] { border: none; background: transparent; "
           "padding: 0px; }\n"
           "QAbstractButton[role=\"bareIcon\"]:focus { border: 2px solid %1; "
           "border-radius: 6px; }\n"_s.arg(css(ColourRole::FocusRing));
}

QString framedPanelRules()
{
    return u"*[surface=\"framedPanel\"] { background: %1; border: 1px solid %2; "
           "border-radius: 10px; }\n"_s.arg(css(ColourRole::Surface), css(ColourRole::Outline));
}

/// A field's own text colour outweighs a plain tone; a field that shows fixed text keeps the
/// muted tone while enabled, and greys like any field when disabled.
QString mutedFieldRules()
{
    return u"QLineEdit[field=\"true\"][tone=\"%1\"]:enabled { color: %2; }\n"_s.arg(
        lookName(ColourRole::MutedText), css(ColourRole::MutedText));
}

// Appended: a round icon button, a warm band and filled labels.
QString roundRules()
{
    QString rules
        = u"%1 { border: 2px solid transparent; border-radius: 20px; min-width: 36px; "
          "max-width: 36px; min-height: 36px; max-height: 36px; }\n"_s.arg(button(u"round"_s));
    for (ColourRole accent : kFillAccents) {
        QColor wash = paletteColour(accent);
        wash.setAlpha(38);
        rules += u"%1 { background: %2; }\n"_s.arg(button(u"round"_s, accentIs(accent)),
                                                   cssColour(wash));
    }
    rules += u"%1:focus { border-color: %2; }\n"_s.arg(button(u"round"_s, u"[accent]"_s),
                                                       css(ColourRole::FocusRing));
    return rules;
}

QString warmBandRules()
{
    return u"*[surface=\"warmBand\"] { background: %1; color: %2; border-radius: 8px; "
           "padding: 10px; font-weight: bold; }\n"_s.arg(css(ColourRole::QueueSkippedTint),
                                                         css(ColourRole::QueueSkippedText));
}

QString filledLabelRules()
{
    QString rules
        = u"QLabel[labelLook=\"tag\"] { color: %1; border-radius: 6px; "
          "padding: 2px 8px; font-weight: bold; }\n"
          "QLabel[labelLook=\"figure\"] { color: %1; border-radius: 10px; "
          "font-size: 22px; font-weight: bold; }\n"
          "QLabel[labelLook=\"spacedCode\"] { font-size: 36pt; font-weight: 800; }\n"_s.arg(
              css(ColourRole::OnAccent));
    for (ColourRole fill : kFillAccents)
        rules += u"QLabel[labelLook][filled=\"%1\"] { background: %2; }\n"_s.arg(lookName(fill),
                                                                                 css(fill));
    return rules;
}

// The focus card, and page bars filled with an accent.
QString focusCardRules()
{
    // The ring is drawn in the border's place, one pixel thicker.
    return u"*[surface=\"focusCard\"] { background: %1; border: 1px solid %2; "
           "border-radius: 15px; }\n"
           "*[surface=\"focusCard\"]:focus { border: 2px solid %3; }\n"_s.arg(
               css(ColourRole::Surface), css(ColourRole::Outline), css(ColourRole::FocusRing));
}

QString pageBarFillRules()
{
    QString rules;
    for (ColourRole fill : kFillAccents)
        rules += u"*[band=\"%1\"] { background: %2; }\n"_s.arg(lookName(fill), css(fill));
    return rules;
}

} // namespace

QString applicationStyleSheet()
{
    return toneRules() + surfaceRules() + primaryRules() + segmentRules() + chipRules()
        + plainButtonRules() + fieldRules() + otherRules() + boxRules() + leftLinkRules()
        + accentedSurfaceRules() + topLineRules() + bandRules() + bareIconRules()
        + framedPanelRules() + mutedFieldRules() + roundRules() + warmBandRules()
        + filledLabelRules() + focusCardRules() + pageBarFillRules();
}

void applyApplicationStyleSheet()
{
    qApp->setStyleSheet(applicationStyleSheet());
}

} // namespace parvelo
