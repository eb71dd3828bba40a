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
    // Appended: a link whose label starts at the left.
    /// A link-like button whose label starts at its left edge, as a header across a card.
    LeftLink,
    // Buttons on a band filled with the accent, ringed in the badge colour while focused.
    /// An outlined button drawn in the on-accent colour.
    OutlinedOnAccent,
    /// A frameless button that shows only its icon.
    IconOnAccent,
    /// A circle 80 pixels across, filled with the surface, that shows a picture as its icon.
    Circle,
    // Appended looks.
    /// An icon alone on the surface beneath it: no frame, no fill, no padding.
    BareIcon,
    // Appended: icon buttons.
    /// A round button of 36 pixels around one sign, on a pale wash of the accent.
    Round,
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
    // Appended: see-through parts and boxed lines of text.
    /// No background of its own: what lies below shows through.
    Clear,
    /// A line of text in a rounded, outlined pill in the pale accent container colour.
    Pill,
    /// Text in a pale box outlined in the attention colour.
    AttentionBox,
    // Surfaces drawn in a colour of their own (setAccentedSurface):
    /// A background of the accent faded almost to nothing over what lies beneath.
    FaintWash,
    /// A box outlined in the accent (the plain outline colour for any other role) with
    /// corners of radius 8.
    OutlinedBox,
    /// A band set off from what is above it by a thin outline along its top edge.
    TopLine,
    // Bands, boxes and pills drawn around other parts.
    /// A band filled with the accent, its bottom corners rounded with radius 28.
    HeaderBand,
    /// A small round badge, 26 pixels across, in the badge colour.
    RoundBadge,
    /// A box on the surface with an outline and corners of radius 8 (OutlinedBox has no fill).
    FramedBox,
    /// A pill on the surface with an outline and corners of radius 14.
    OutlinedPill,
    /// The background of a page in the pale page tint.
    TintedPage,
    // Appended looks.
    /// A white box with an outline and corners of radius 10, around a list on a page.
    FramedPanel,
    // Appended: a band of text across a page.
    /// Bold deep orange text on a pale orange band with rounded corners.
    WarmBand,
    // For the shared widgets and the ledger.
    /// A card that rings itself in the focus colour while it has the keyboard focus.
    FocusCard,
};
void setSurface(QWidget *widget, SurfaceLook look);
/// `look` drawn in `accent`.
void setAccentedSurface(QWidget *widget, SurfaceLook look, ColourRole accent);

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

// Appended: labels in a strong fill, their text in the colour on an accent.
enum class FilledLabelLook {
    /// A small tag of bold text with rounded corners.
    Tag,
    /// A square of rounded corners around one large bold figure.
    Figure,
};
/// A label of `look` filled with `fill`, one of the colours a control may be filled with.
/// Changing only the fill looks at the label again once.
void setFilledLabelLook(QWidget *label, FilledLabelLook look, ColourRole fill);

/// A short code that someone reads off the screen and types elsewhere: very large, extra bold,
/// its characters spaced apart so that none is misread.
void setSpacedCodeLook(QWidget *label);

} // namespace parvelo
