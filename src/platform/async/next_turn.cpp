#include "platform/async/next_turn.h"

#include "platform/async/completion.h"
#include "platform/async/thread_context.h"

#include <QMetaObject>

namespace parvelo {

QCoro::Task<> nextTurn()
{
    // Two hops: a widget's paint is posted at low priority, behind a resume posted at once;
    // the first hop runs beside that paint and posts the resume after it.
    Completion<> turn;
    QMetaObject::invokeMethod(
        detail::contextOfThisThread(), [turn]() mutable { turn.complete(); }, Qt::QueuedConnection);
    co_await turn;
}

} // namespace parvelo
