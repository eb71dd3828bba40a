#pragma once

#include "platform/store/store_exception.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <functional>

namespace parvelo::test {

/// Lets the queued work of the event loop run (no waiting on a clock).
inline void drainEvents()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

/// The store code of the StoreException that `call` throws, "none" when it throws none.
inline QString storeCodeOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const StoreException &e) {
        return e.code();
    }
    return QStringLiteral("none");
}

} // namespace parvelo::test
