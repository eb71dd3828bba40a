#pragma once

#include <QString>

class QEvent;
class QFrame;
class QLabel;
class QWidget;

namespace parvelo {

// Small parts shared by the patient intake fields and the dialogs built on them.

/// The caption above an intake input; `buddy` takes the focus on its mnemonic.
QLabel *intakeFieldLabel(const QString &text, QWidget *buddy);

/// A thin plain line in the outline colour, between the parts of a form.
QFrame *intakeDivider();

/// Shows `message` under its input, or hides the line when there is none.
void showIntakeError(QLabel &label, const QString &message);

/// Whether `event` is Enter or Return pressed without Shift: the key that submits an input.
bool isSubmitKey(const QEvent *event);

/// Moves the keyboard on from `field` to the next control in its window's tab order that can
/// take it.
void focusNextAfter(QWidget *field);

} // namespace parvelo
