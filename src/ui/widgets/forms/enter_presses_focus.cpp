/*
 * Decides what Return and Enter do in a dialog: a plain press clicks the focused button, and the
 * dialog's own key handling sees neither key.
 */
#include "ui/widgets/forms/enter_presses_focus.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace parvelo {

bool isPlainEnter(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers()
             & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool pressFocusedButton(QWidget *container)
{
    auto *button = qobject_cast<QAbstractButton *>(container->focusWidget());
    if (!button || !container->isAncestorOf(button))
        return false;
    if (button->isEnabled())
        button->click();
    return true;
}

bool enterPressesFocusedButton(QWidget *dialog, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (isPlainEnter(event))
        pressFocusedButton(dialog);
    // Accepted even when a modifier was held or no button had the focus, so the key does not
    // travel on to the parent widget.
    event->accept();
    return true;
}

} // namespace parvelo
