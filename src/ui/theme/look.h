#pragma once

#include "ui/theme/palette.h"

#include <QString>

class QWidget;

namespace parvelo {

// Screens name what a widget is ("a primary button in the queue's green", "muted text"); the
// application's one style sheet says how that looks. The names travel as dynamic properties
// that the sheet's rules select on.

/// Sets the dynamic property `name` of `widget` to `value` and has the style sheet look at the
/// widget again, only when the value changed: a re-polish re-reads every rule, which screens
/// refreshed on every change of a live document cannot afford.
void setLook(QWidget *widget, const char *name, const QString &value);

/// The name a colour role goes by in the sheet's selectors.
QString lookName(ColourRole role);

/// Text (and the marks a widget draws in its text colour, such as a divider's line) in
/// `role`'s colour.
void setTone(QWidget *widget, ColourRole role);
/// Text back in the colour the widget would have by itself.
void clearTone(QWidget *widget);

enum class ButtonLook {
    /// The main action of a form, filled with the accent; paler while disabled.
    Primary,
    /// A plain outlined button on a surface.
    Outlined,
    /// A flat, frameless button that reads like a link.
    Link,
    /// A full-width row of a list that opens something: flat, left-aligned.
    Tile,
    /// A filter chip: a pale wash of the accent when chosen, outlined otherwise (setChosen).
    Chip,
    /// One half of a segmented switch: filled with the accent when chosen (setChosen).
    Segment,
    /// The action of a message bar.
    MessageAction,
};
/// Every look but the message action rings the button while it has the keyboard focus: a
/// sheet that styles the frame drops the native focus mark.
void setButtonLook(QWidget *button, ButtonLook look, ColourRole accent = ColourRole::Accent);
/// Whether a chip or a segment is the chosen one.
void setChosen(QWidget *button, bool chosen);

enum class SurfaceLook {
    /// The plain background of a page.
    Page,
    /// A card on a page: a surface with an outline and corners of radius 15.
    Card,
    /// A bar in a pale wash of the accent, above the content of a page.
    AccentBar,
    /// The rounded trough that holds the halves of a segmented switch.
    SegmentTrack,
    // Appended for the shared widgets and the ledger.
    /// No fill of its own: whatever lies under it shows through.
    Clear,
    /// A card that rings itself in the focus colour while it has the keyboard focus.
    FocusCard,
};
void setSurface(QWidget *widget, SurfaceLook look);

/// A form's typed field (line or text edit), drop-down (combo box) or picking button: outlined,
/// ringed while it has the focus, red while the form reports it invalid.
void setFieldLook(QWidget *field, bool invalid = false);
/// Whether the form reports `field` invalid.
void setInvalid(QWidget *field, bool invalid);

/// A password field that hides each character behind a bullet.
void setPasswordLook(QWidget *lineEdit);
/// A check box whose focus shows as a ring around box and label, also when the program gave
/// the focus rather than Tab.
void setCheckBoxLook(QWidget *checkBox);
/// The busy bar shown inside a primary button in place of its label.
void setBusyOnAccentLook(QWidget *progressBar);
/// A message bar filled with `fill`.
void setMessageBarFill(QWidget *bar, ColourRole fill);
/// A band across the top of a page filled with `fill`, one of the fill accents.
void setBandFill(QWidget *band, ColourRole fill);

} // namespace parvelo
