/*
 * Names looks and colour roles as strings and stores them on widgets as dynamic properties for the
 * style sheet's selectors to match. The public setters funnel into setLook, which compares the new
 * value with the stored one and has the style polish the widget again only after a real change.
 * Where a setter writes two properties, the one that merely qualifies the look goes first, so that
 * the polish set off by the second finds both in place. A null string stands for "no such
 * property" throughout.
 */
#include "ui/theme/look.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QStyle>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The strings are matched by text, so renaming one here without its selector leaves the button
// unstyled and no compiler notices. Without a default label the compiler can warn when a new look
// lacks a case. A value outside the enum yields a null string, which setLook takes as a request to
// remove the property.
QString buttonLookName(ButtonLook look)
{
    switch (look) {
    case ButtonLook::Primary:
        return u"primary"_s;
    case ButtonLook::Outlined:
        return u"outlined"_s;
    case ButtonLook::Link:
        return u"link"_s;
    case ButtonLook::Tile:
        return u"tile"_s;
    case ButtonLook::Chip:
        return u"chip"_s;
    case ButtonLook::Segment:
        return u"segment"_s;
    case ButtonLook::MessageAction:
        return u"messageAction"_s;
    case ButtonLook::LeftLink:
        return u"leftLink"_s;
    case ButtonLook::OutlinedOnAccent:
        return u"outlinedOnAccent"_s;
    case ButtonLook::IconOnAccent:
        return u"iconOnAccent"_s;
    case ButtonLook::Circle:
        return u"circle"_s;
    case ButtonLook::BareIcon:
        return u"bareIcon"_s;
    case ButtonLook::Round:
        return u"round"_s;
    }
    return {};
}

// Follows the same rules as buttonLookName: the text has to agree with the sheet, and a look
// without a case would clear the property instead of setting it.
QString surfaceLookName(SurfaceLook look)
{
    switch (look) {
    case SurfaceLook::Page:
        return u"page"_s;
    case SurfaceLook::Card:
        return u"card"_s;
    case SurfaceLook::AccentBar:
        return u"accentBar"_s;
    case SurfaceLook::SegmentTrack:
        return u"segmentTrack"_s;
    case SurfaceLook::Clear:
        return u"clear"_s;
    case SurfaceLook::Pill:
        return u"pill"_s;
    case SurfaceLook::AttentionBox:
        return u"attentionBox"_s;
    case SurfaceLook::FaintWash:
        return u"faintWash"_s;
    case SurfaceLook::OutlinedBox:
        return u"outlinedBox"_s;
    case SurfaceLook::TopLine:
        return u"topLine"_s;
    case SurfaceLook::HeaderBand:
        return u"headerBand"_s;
    case SurfaceLook::RoundBadge:
        return u"roundBadge"_s;
    case SurfaceLook::FramedBox:
        return u"framedBox"_s;
    case SurfaceLook::OutlinedPill:
        return u"outlinedPill"_s;
    case SurfaceLook::TintedPage:
        return u"tintedPage"_s;
    case SurfaceLook::FramedPanel:
        return u"framedPanel"_s;
    case SurfaceLook::WarmBand:
        return u"warmBand"_s;
    case SurfaceLook::FocusCard:
        return u"focusCard"_s;
    }
    return {};
}

// Neither result is null, so turning a flag off stores "false" rather than removing the property,
// and a selector can match either state.
QString flag(bool on)
{
    return on ? u"true"_s : u"false"_s;
}

} // namespace

void setLook(QWidget *widget, const char *name, const QString &value)
{
    // A property that was not set reads as an invalid QVariant. Absent and null count as equal and
    // return early, while absent and "false" differ, so the first "false" is stored and a second
    // one changes nothing.
    const QVariant now = widget->property(name);
    if (now.isValid() ? now.toString() == value : value.isNull())
        return;
    // Setting an invalid QVariant is how Qt removes a dynamic property; storing a null string
    // instead would leave the property present.
    widget->setProperty(name, value.isNull() ? QVariant() : QVariant(value));
    // Until the widget is first shown or measured the sheet has not looked at it yet.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    // Property selectors are evaluated when a widget is polished, so a changed property shows only
    // after this pair of calls, in this order. The update then schedules the repaint.
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

// One vocabulary serves the tone, accent, fill, filled and band properties, so a new role needs a
// case here as well as one in paletteColour. Without it, the setters would remove their property.
QString lookName(ColourRole role)
{
    switch (role) {
    case ColourRole::Surface:
        return u"surface"_s;
    case ColourRole::Text:
        return u"text"_s;
    case ColourRole::SecondaryText:
        return u"secondaryText"_s;
    case ColourRole::MutedText:
        return u"mutedText"_s;
    case ColourRole::DisabledText:
        return u"disabledText"_s;
    case ColourRole::Outline:
        return u"outline"_s;
    case ColourRole::FocusRing:
        return u"focusRing"_s;
    case ColourRole::Track:
        return u"track"_s;
    case ColourRole::Accent:
        return u"accent"_s;
    case ColourRole::CustomerAccent:
        return u"customerAccent"_s;
    case ColourRole::OnAccent:
        return u"onAccent"_s;
    case ColourRole::OnAccentTrack:
        return u"onAccentTrack"_s;
    case ColourRole::Danger:
        return u"danger"_s;
    case ColourRole::InverseSurface:
        return u"inverseSurface"_s;
    case ColourRole::OnInverse:
        return u"onInverse"_s;
    case ColourRole::InverseAction:
        return u"inverseAction"_s;
    case ColourRole::Attention:
        return u"attention"_s;
    case ColourRole::SuccessFill:
        return u"successFill"_s;
    case ColourRole::Success:
        return u"success"_s;
    case ColourRole::DangerFill:
        return u"dangerFill"_s;
    case ColourRole::PageTint:
        return u"pageTint"_s;
    case ColourRole::AccentBlue:
        return u"accentBlue"_s;
    case ColourRole::AccentContainer:
        return u"accentContainer"_s;
    case ColourRole::Badge:
        return u"badge"_s;
    case ColourRole::MenuBooking:
        return u"menuBooking"_s;
    case ColourRole::MenuPriority:
        return u"menuPriority"_s;
    case ColourRole::MenuUrgent:
        return u"menuUrgent"_s;
    case ColourRole::MenuSettings:
        return u"menuSettings"_s;
    case ColourRole::MenuPeople:
        return u"menuPeople"_s;
    case ColourRole::MenuCare:
        return u"menuCare"_s;
    case ColourRole::MenuReports:
        return u"menuReports"_s;
    case ColourRole::MenuAccount:
        return u"menuAccount"_s;
    case ColourRole::QueueEmergency:
        return u"queueEmergency"_s;
    case ColourRole::QueueVip:
        return u"queueVip"_s;
    case ColourRole::QueueSkipped:
        return u"queueSkipped"_s;
    case ColourRole::QueueSkippedText:
        return u"queueSkippedText"_s;
    case ColourRole::QueueSkippedTint:
        return u"queueSkippedTint"_s;
    case ColourRole::QueuePriorityTint:
        return u"queuePriorityTint"_s;
    case ColourRole::QueueActive:
        return u"queueActive"_s;
    }
    return {};
}

void setTone(QWidget *widget, ColourRole role)
{
    setLook(widget, "tone", lookName(role));
}

// The null string takes setLook's removal path: a label toned "danger" ends up with no tone
// property at all, and one that had none is left untouched.
void clearTone(QWidget *widget)
{
    setLook(widget, "tone", QString());
}

void setButtonLook(QWidget *button, ButtonLook look, ColourRole accent)
{
    // The accent first: a re-polish for the role would otherwise read the old accent.
    setLook(button, "accent", lookName(accent));
    // A chip or segment starts as not chosen, but an existing state is kept: after
    // setChosen(button, true), giving the chip its look again leaves it chosen. The two calls may
    // therefore come in either order.
    setLook(button, "role", buttonLookName(look));
    if ((look == ButtonLook::Chip || look == ButtonLook::Segment)
        && !button->property("chosen").isValid())
        setLook(button, "chosen", flag(false));
}

void setChosen(QWidget *button, bool chosen)
{
    setLook(button, "chosen", flag(chosen));
}

// Touches only the surface name. An accent left by an earlier setAccentedSurface stays on the
// widget.
void setSurface(QWidget *widget, SurfaceLook look)
{
    setLook(widget, "surface", surfaceLookName(look));
}

void setAccentedSurface(QWidget *widget, SurfaceLook look, ColourRole accent)
{
    // The accent first: a re-polish for the surface would otherwise read the old accent.
    setLook(widget, "accent", lookName(accent));
    setSurface(widget, look);
}

// Writes the invalid flag first so that the polish for "field" already sees it. Leaving out the
// second argument resets a field that was marked invalid before.
void setFieldLook(QWidget *field, bool invalid)
{
    setLook(field, "invalid", flag(invalid));
    setLook(field, "field", flag(true));
}

void setInvalid(QWidget *field, bool invalid)
{
    setLook(field, "invalid", flag(invalid));
}

void setPasswordLook(QWidget *lineEdit)
{
    setLook(lineEdit, "password", flag(true));
    // A line edit asks the style for its password character only when it is made and when its
    // style changes; the polish drops the rules the style kept from before the look was set.
    lineEdit->ensurePolished();
    // The event is sent, not posted, so it is handled before this function returns and may live on
    // the stack. It has to follow ensurePolished, or the line edit would ask for its password
    // character before the new rule applies.
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(lineEdit, &change);
}

// Uses the same "role" property as setButtonLook and setBusyOnAccentLook, so a widget carries just
// one of these looks and the last call wins.
void setCheckBoxLook(QWidget *checkBox)
{
    setLook(checkBox, "role", u"check"_s);
}

void setBusyOnAccentLook(QWidget *progressBar)
{
    setLook(progressBar, "role", u"busyOnAccent"_s);
}

void setMessageBarFill(QWidget *bar, ColourRole fill)
{
    setLook(bar, "fill", lookName(fill));
}

void setFilledLabelLook(QWidget *label, FilledLabelLook look, ColourRole fill)
{
    // The fill first, as for a button's accent: a re-polish for the look would read the old one.
    setLook(label, "filled", lookName(fill));
    // Both this function and setSpacedCodeLook write "labelLook", so the later call decides which
    // of them a label shows.
    setLook(label, "labelLook", look == FilledLabelLook::Tag ? u"tag"_s : u"figure"_s);
}

void setSpacedCodeLook(QWidget *label)
{
    // The sheet has no letter spacing: the spacing is the font's, which the sheet's size and
    // weight leave as it is.
    QFont font = label->font();
    // Absolute spacing is in pixels: six are added after a character whatever the font size, so a
    // code of five characters grows by about 30. The spacing lives in the font, so giving the
    // label another look later does not take it away.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    label->setFont(font);
    setLook(label, "labelLook", u"spacedCode"_s);
}

void setBandFill(QWidget *band, ColourRole fill)
{
    setLook(band, "band", lookName(fill));
}

} // namespace parvelo
