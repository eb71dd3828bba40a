#include "support/fakes/fake_url_opener.h"

#include "platform/async/completion.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace parvelo::test {

QCoro::Task<bool> FakeUrlOpener::open(QUrl url)
{
    _requested.push_back(url);
    // Taken now: a test may change the answer for the next call while this one waits.
    const bool opens = _opens;
    Completion<> answered;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [answered]() mutable { answered.complete(); },
        Qt::QueuedConnection);
    co_await answered;
    co_return opens;
}

} // namespace parvelo::test
