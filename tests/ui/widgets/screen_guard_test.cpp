/*
 * Tests the guard a coroutine takes before it waits and asks afterwards whether it may still touch
 * its widget. The guard says no if the widget was deleted, if another user is signed in, or if a
 * newer load has begun. A small loading screen uses it in full, while two tests take guards with
 * fewer conditions. Each test changes something during the wait and then lets the coroutine
 * resume.
 */
#include "ui/widgets/screen_guard.h"

#include "platform/async/completion.h"
#include "platform/clock.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::screen_guard_test {
namespace {

// A screen that loads a value and shows it, the way the application's screens do.
class LoadingScreen final : public QWidget
{
public:
    // Takes a function rather than a uid, so the guard can ask again after the wait who is signed
    // in.
    explicit LoadingScreen(CurrentUid currentUid)
        : _currentUid(std::move(currentUid))
    { }

    // Gives whether the loaded value reached the screen.
    QCoro::Task<bool> load(Completion<int> source)
    {
        // Advance first, then take the guard: the guard remembers the new count, and guards of
        // earlier loads no longer match. In the other order a load would invalidate itself.
        _loads.advance();
        const ScreenGuard guard(this, _currentUid, _loads);
        const std::optional<int> value = co_await source;
        // Nothing of `this` may be used between the wait and this check. The guard is a local of
        // the coroutine and outlives the screen.
        if (!guard.alive())
            co_return false;
        _shown = value.value_or(-1); // would be a use after free without the guard
        co_return true;
    }

    int shown() const { return _shown; }

private:
    CurrentUid _currentUid;
    Generation _loads;
    int _shown = 0;
};

class ScreenGuardTest : public ::testing::Test
{
public:
    ~ScreenGuardTest() override
    {
        delete screen;
        flushDeferredDeletes();
    }

    std::optional<QString> signedIn = u"uid-1"_s;
    // The lambda reads `signedIn` at each call, so a test signs a user out or in just by assigning
    // to it.
    QPointer<LoadingScreen> screen = new LoadingScreen([this] { return signedIn; });
};

TEST_F(ScreenGuardTest, ALoadReachesTheScreenOnlyWhenNothingChangedDuringTheWait)
{
    struct Case
    {
        const char *name;
        std::function<void(ScreenGuardTest &)> duringWait;
        bool applied;
    };
    const std::vector<Case> cases {
        {"nothing changed", [](ScreenGuardTest &) {}, true},
        {"screen deleted", [](ScreenGuardTest &t) { delete t.screen; }, false},
        {"another user signed in", [](ScreenGuardTest &t) { t.signedIn = u"uid-2"_s; }, false},
        {"signed out", [](ScreenGuardTest &t) { t.signedIn.reset(); }, false},
        {"signed out and in again as the same user",
         [](ScreenGuardTest &t) {
             // The guard compares uids when it is asked and does not notice the gap, so this case
             // still applies the value.
             t.signedIn.reset();
             t.signedIn = u"uid-1"_s;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signedIn = u"uid-1"_s;
        // The "screen deleted" case leaves the pointer null, and the next case needs a new screen.
        if (!screen)
            screen = new LoadingScreen([this] { return signedIn; });
        Completion<int> source;
        TaskProbe result(screen->load(source));
        // The load is suspended at its `co_await` here, so the change falls between taking the
        // guard and asking it.
        c.duringWait(*this);
        source.complete(7);
        ASSERT_TRUE(waitUntil([&] { return result.done(); }));
        EXPECT_EQ(result.result(), c.applied);
        if (screen) {
            // Expecting 0 relies on the order of the cases. The first one leaves 7 on the screen,
            // but the second deletes it, so the refused loads start from a new screen showing 0.
            EXPECT_EQ(screen->shown(), c.applied ? 7 : 0);
        }
    }
}

TEST_F(ScreenGuardTest, ANewerLoadSupersedesTheOlderOne)
{
    Completion<int> older;
    Completion<int> newer;
    TaskProbe first(screen->load(older));
    TaskProbe second(screen->load(newer));

    newer.complete(2);
    older.complete(1); // arrives last, and must not overwrite the newer value
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    EXPECT_FALSE(first.result());
    EXPECT_TRUE(second.result());
    EXPECT_EQ(screen->shown(), 2);
}

TEST_F(ScreenGuardTest, AWidgetDeletedDuringATimedWaitIsDetected)
{
    ManualClock clock;
    QPointer<QWidget> widget = new QWidget;
    // Given just a widget, the guard has no user or load to compare and watches the widget's life
    // alone.
    const ScreenGuard guard(widget);
    bool resumed = false;
    bool alive = true;
    // A free coroutine: what it needs comes in as parameters, never by capture.
    auto wait = [](TimerFactory *timers, ScreenGuard g, bool *resumedOut,
                   bool *aliveOut) -> QCoro::Task<> {
        co_await sleepFor(*timers, 500ms);
        *resumedOut = true;
        *aliveOut = g.alive();
    };
    TaskProbe probe(wait(&clock, guard, &resumed, &alive));
    delete widget;
    // Moves the manual clock by the full 500 ms, so the timer is due without any real waiting.
    clock.advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    // Shows that the coroutine did go on after the deletion, so `alive` was written by it.
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(alive);
    EXPECT_FALSE(guard.alive());
}

TEST(ScreenGuard, RemembersTheUidItWasTakenFor)
{
    QWidget widget;
    std::optional<QString> uid = u"owner"_s;
    const ScreenGuard guard(&widget, [&uid] { return uid; });
    EXPECT_EQ(guard.uid(), u"owner"_s);
    EXPECT_TRUE(guard.alive());
    uid = u"staff"_s;
    EXPECT_FALSE(guard.alive());
    // The remembered uid stays "owner" after the switch to "staff": the guard is no longer alive,
    // yet still tells whom the work was for.
    EXPECT_EQ(guard.uid(), u"owner"_s);
}

} // namespace
} // namespace parvelo::screen_guard_test
