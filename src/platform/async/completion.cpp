#include "platform/async/completion.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace parvelo::detail {

void resumeLater(std::coroutine_handle<> waiter)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

} // namespace parvelo::detail
