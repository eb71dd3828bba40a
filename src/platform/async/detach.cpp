#include "platform/async/detach.h"

#include "platform/async/attempt.h"
#include "platform/errors.h"

#include <QDebug>
#include <QString>

#include <exception>
#include <typeinfo>

namespace parvelo {

namespace {

// Our own errors carry user text; anything else is named only by its type, since its message
// may quote the data it failed on (a token, a document).
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &e) {
        return e.message().simplified();
    } catch (const std::exception &e) {
        return QStringLiteral("unexpected %1").arg(QString::fromLatin1(typeid(e).name()));
    } catch (...) { }
    return QStringLiteral("unknown exception");
}

QCoro::Task<> watch(QCoro::Task<> task)
{
    auto running = attempt(std::move(task));
    const auto ended = co_await running;
    if (!ended)
        qWarning().noquote()
            << QStringLiteral("A background task failed: %1").arg(describe(ended.error()));
}

QCoro::Task<> quietly(QCoro::Task<> task)
{
    auto running = attempt(std::move(task));
    co_await running;
}

} // namespace

void detach(QCoro::Task<> task)
{
    watch(std::move(task));
}

void detachQuietly(QCoro::Task<> task)
{
    quietly(std::move(task));
}

} // namespace parvelo
