/*
 * Gives the intake fields one look for captions and errors and one handling of Enter. Their event
 * filters use isSubmitKey() to pick out the key press and focusNextAfter() to move on where no
 * submit callback is set.
 */
#include "ui/booking/patient/intake_field_parts.h"

#include "ui/theme/look.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

namespace parvelo {

QLabel *intakeFieldLabel(const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setBuddy(buddy);
    return label;
}

QFrame *intakeDivider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    setTone(line, ColourRole::Outline);
    return line;
}

void showIntakeError(QLabel &label, const QString &message)
{
    // The text is emptied along with hiding the line, so a reader of the label gets no old
    // message.
    label.setText(message);
    label.setVisible(!message.isEmpty());
}

bool isSubmitKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The cast is valid only after the type check above.
    const auto *key = static_cast<const QKeyEvent *>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && !(key->modifiers() & Qt::ShiftModifier);
}

void focusNextAfter(QWidget *field)
{
    // The focus chain is a ring: coming back to the field ends the search and leaves the focus
    // alone.
    for (QWidget *next = field->nextInFocusChain(); next && next != field;
         next = next->nextInFocusChain()) {
        // Skip the field's own parts and anything the user cannot reach with Tab.
        if (field->isAncestorOf(next) || next->isAncestorOf(field))
            continue;
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()
            && next->window() == field->window()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace parvelo
