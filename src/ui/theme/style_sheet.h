#pragma once

#include "ui/theme/palette.h"

#include <QString>

class QWidget;

namespace parvelo {

// The program's look: one style sheet on the application, built from the palette, whose rules
// select on the looks that ui/theme/look.h gives widgets. Only a colour that is not known until
// the program runs keeps a sheet of its own on its widget (restyle).

/// The application's style sheet.
QString applicationStyleSheet();

/// Sets the application's style sheet; once, before the first window.
void applyApplicationStyleSheet();

/// Gives `widget` the sheet unless it already has it. Setting a sheet re-polishes the widget
/// and its children even when nothing changed, which screens refreshed on every change of a
/// live document cannot afford.
void restyle(QWidget *widget, const QString &styleSheet);

/// Text in `role`'s colour.
QString textStyle(ColourRole role);

/// The background of the page named `objectName`.
QString pageStyle(const QString &objectName);

/// The rounded trough, named `objectName`, that holds the halves of a segmented switch.
QString segmentTrackStyle(const QString &objectName);
/// One half of a segmented switch: filled with `accent` when chosen, plain text otherwise.
QString segmentStyle(bool chosen, ColourRole accent);

/// A filter chip: a pale wash of `accent` when chosen, outlined otherwise.
QString chipStyle(bool chosen, ColourRole accent);

/// The main action of a form, filled with `accent`; paler while disabled.
QString primaryButtonStyle(ColourRole accent);
/// The busy bar shown inside a primary button in place of its label.
QString busyBarOnAccentStyle();
/// A plain outlined button on a surface.
QString outlinedButtonStyle();
/// A flat, frameless button that reads like a link.
QString linkButtonStyle();
/// A check box whose focus shows as a ring around box and label, also when the focus was
/// given by the program rather than by Tab.
QString checkBoxStyle();
/// A full-width row of a list that opens something: flat, left-aligned, ringed with focus.
QString tileButtonStyle();

/// A card named `objectName` on a page: a surface with an outline and corners of radius 15.
QString cardStyle(const QString &objectName);
/// A bar named `objectName` in a pale wash of the accent, above the content of a page.
QString containerBarStyle(const QString &objectName);

/// A form's typed field (line or text edit): outlined, red while the form reports it invalid.
QString inputFieldStyle(bool invalid);
/// A form field that opens a list to pick from (PickerField): outlined like a typed field.
QString pickerFieldStyle(bool invalid);
/// A form's drop-down (QComboBox): outlined like a typed field, ringed while it has the focus.
QString comboBoxStyle(bool invalid);

/// A password field that hides each character behind a bullet.
QString passwordFieldStyle();

/// A message bar filled with `fill`.
QString snackBarStyle(ColourRole fill);
/// The action button of a message bar.
QString snackBarActionStyle();

} // namespace parvelo
