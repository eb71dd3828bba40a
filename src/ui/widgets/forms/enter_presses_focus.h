#pragma once

class QKeyEvent;
class QWidget;

namespace parvelo {

// Our dialogs have no default button: a default button would act on every Enter, so a stray
// Enter in a field could book, pay or save. Enter moves through the inputs by their own
// handlers and presses only a button that has the focus.

/// Return or Enter without Shift, Control, Alt or Meta (the keypad's Enter counts).
bool isPlainEnter(const QKeyEvent *event);

/// When the focus is on a button inside `container`: presses it if it is enabled and returns
/// true; false otherwise.
bool pressFocusedButton(QWidget *container);

/// For a dialog's keyPressEvent: takes every Return and Enter, pressing the focused button on
/// a plain one. False for any other key, which the dialog handles as before.
bool enterPressesFocusedButton(QWidget *dialog, QKeyEvent *event);

} // namespace parvelo
