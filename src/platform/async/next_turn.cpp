#include "platform/async/next_turn.h"

#include "platform/async/completion.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace parvelo {

namespace {

QObject *turnContextOfThisThread()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application && application->thread() == QThread::currentThread())
        return application;
    thread_local QObject context;
    return &context;
}

} // namespace

QCoro::Task<> nextTurn()
{
    // Two hops: a widget's paint is posted at low priority, behind a resume posted at once;
    // the first hop runs beside that paint and posts the resume after it.
    Completion<> turn;
    QMetaObject::invokeMethod(
        turnContextOfThisThread(), [turn]() mutable { turn.complete(); }, Qt::QueuedConnection);
    co_await turn;
}

} // namespace parvelo
