/*
 * Turns a left-button release on the card, or Return, Enter or Space, into opened(); other keys go
 * on to QFrame.
 */
#include "ui/widgets/cards/pressable_card.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace parvelo {

PressableCard::PressableCard(QWidget *parent)
    : QFrame(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void PressableCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged off the card still gets its release here, but outside rect(), so it opens
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit opened();
    QFrame::mouseReleaseEvent(event);
}

void PressableCard::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        emit opened();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace parvelo
