/*
 * Hands coroutines to detach(), where nobody awaits them, and reads from the captured Qt warnings
 * what became of the exceptions they threw. In the table test a Completion decides the outcome
 * after the task has been detached; the other test throws before any suspension. A
 * CapturedWarnings object has to be in place before detach() is called, or the warning goes to the
 * handler installed before it.
 */
#include "platform/async/detach.h"

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "support/async/wait_until.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace parvelo::detach_test {
namespace {

using test::waitUntil;

/// Collects the warnings logged while it lives.
class CapturedWarnings final
{
public:
    // Qt returns the handler being replaced. It is global to the process, so objects that overlap
    // must end in reverse order to restore the right one.
    CapturedWarnings() { _previous = qInstallMessageHandler(&CapturedWarnings::handle); }
    ~CapturedWarnings()
    {
        qInstallMessageHandler(_previous);
        // The list is static and outlives the object; without this the next case would count this
        // one's warnings as its own.
        lines().clear();
    }
    CapturedWarnings(const CapturedWarnings &) = delete;
    CapturedWarnings &operator=(const CapturedWarnings &) = delete;

    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtWarningMsg)
            lines().append(text);
    }

    QtMessageHandler _previous = nullptr;
};

// The flag is set only when neither the await nor `then` throws, so it tells a normal end from an
// escaped exception.
QCoro::Task<> runWhenDecided(Completion<int> decided, bool *finished,
                             std::function<void(std::optional<int>)> then)
{
    const std::optional<int> value = co_await decided;
    then(value);
    *finished = true;
}

TEST(DetachTest, WhatEscapesABackgroundTaskIsLoggedOnOneLine)
{
    struct Case
    {
        const char *name;
        std::function<void(Completion<int> &)> decide;
        std::function<void(std::optional<int>)> then;
        bool finishes;
        std::optional<QString> logged; // none: nothing logged
    };
    const auto ignore = [](std::optional<int>) {};
    const auto refuse = [](std::optional<int>) {
        // The line break must come out as a space: "closed.\nTry" is expected in the log as
        // "closed. Try".
        throw StateError(QStringLiteral("The queue is closed.\nTry again."));
    };
    const Case cases[] = {
        {"a value", [](Completion<int> &c) { c.complete(3); }, ignore, true, std::nullopt},
        {"a producer that gives up", [](Completion<int> &c) { c.complete(std::nullopt); }, ignore,
         true, std::nullopt},
        {"a cancelled producer",
         [](Completion<int> &c) {
             c.fail(std::make_exception_ptr(
                 StoreException(storecode::cancelled, QStringLiteral("The client closed."))));
         },
         ignore, false, QStringLiteral("A background task failed: The client closed.")},
        {"our own error", [](Completion<int> &c) { c.complete(3); }, refuse, false,
         QStringLiteral("A background task failed: The queue is closed. Try again.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedWarnings warnings;
        Completion<int> decided;
        bool finished = false;
        detach(runWhenDecided(decided, &finished, c.then));
        c.decide(decided);
        // A task that fails never sets `finished`, so a logged warning is the other sign that it
        // has ended.
        ASSERT_TRUE(waitUntil(
            [&] { return decided.isDone() && (finished || !warnings.lines().isEmpty()); }));
        flushDeferredDeletes();
        EXPECT_EQ(finished, c.finishes);
        if (c.logged)
            EXPECT_EQ(warnings.lines(), QStringList {*c.logged});
        else
            EXPECT_TRUE(warnings.lines().isEmpty());
    }
}

QCoro::Task<> leakSecret()
{
    throw std::runtime_error("token=secret-value");
    // Never reached, but it makes the function a coroutine, so that the exception lands in the
    // task and not in the caller.
    co_return;
}

TEST(DetachTest, AForeignExceptionIsNamedWithoutItsMessage)
{
    const CapturedWarnings warnings;
    detach(leakSecret());
    // Checked without waiting: the body throws before it suspends, so the warning must be there
    // once detach() returns.
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().front().startsWith(u"A background task failed: "));
    EXPECT_FALSE(warnings.lines().front().contains(u"secret"));
}

} // namespace
} // namespace parvelo::detach_test
