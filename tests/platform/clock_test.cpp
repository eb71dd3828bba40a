/*
 * Tests the hand-driven ManualClock, the system clock and timers, and the sleepFor coroutine that
 * runs on either timer factory. With ManualClock a test starts timers and then calls advance,
 * which fires the due ones in deadline order during the call and leaves the clock at the end time;
 * Log keeps what fired and when. Real timers and resumed coroutines are awaited by running the Qt
 * event loop in waitUntil.
 */
#include "platform/clock.h"
#include "platform/errors.h"
#include "support/fakes/manual_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::clock_test {
namespace {

// The parse result is dereferenced unchecked, so the literal must stay valid ISO 8601.
const Timestamp kStart = *Timestamp::fromIso8601(u"2026-01-05T18:29:50Z");

// Records each timeout with the clock's time and the timer's name.
struct Log
{
    std::vector<std::pair<QString, Timestamp>> fires;

    // The slot holds the log and the clock by reference, so both must outlive the timer's last
    // timeout. With the timer as context, the connection goes when the timer is deleted.
    void watch(Timer *timer, const ManualClock &clock, QString name)
    {
        QObject::connect(timer, &Timer::timeout, timer,
                         [this, &clock, name] { fires.emplace_back(name, clock.now()); });
    }
    std::vector<QString> names() const
    {
        std::vector<QString> out;
        for (const auto &fire : fires)
            out.push_back(fire.first);
        return out;
    }
};

// With a null parent the caller owns the timer and has to delete it.
Timer *makeTimer(ManualClock &clock, QObject *parent, bool singleShot)
{
    Timer *timer = clock.createTimer(parent);
    timer->setSingleShot(singleShot);
    return timer;
}

// Runs queued deliveries until the condition holds; real timers need the event loop.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 5s)
{
    QDeadlineTimer deadline(limit);
    // The condition is tested before the deadline, so one that comes true in the last round still
    // counts as success.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// The pointers are copied into the coroutine frame but what they point to is not: the factory and
// the flag must live until the sleep ends.
QCoro::Task<> sleepThenSet(TimerFactory *timers, std::chrono::milliseconds delay, bool *done)
{
    co_await sleepFor(*timers, delay);
    *done = true;
}

QCoro::Task<> expectRefusal(TimerFactory *timers, std::chrono::milliseconds delay, bool *refused)
{
    // The refusal is caught inside the coroutine, so the task itself ends normally and the flag is
    // the only sign of it.
    try {
        co_await sleepFor(*timers, delay);
    } catch (const ArgumentError &) {
        *refused = true;
    }
}

class ManualClockTest : public testing::Test
{
protected:
    // Members are destroyed in reverse order, so owner deletes its timers while the clock still
    // exists.
    ManualClock clock {kStart};
    QObject owner;
    Log log;
};

TEST_F(ManualClockTest, AdvanceAndSetNowMoveTheClock)
{
    EXPECT_EQ(clock.now(), kStart);
    clock.advance(1500us);
    EXPECT_EQ(clock.now(), kStart + 1500us);
    // The time of day may be set backwards, but advance refuses a negative step.
    clock.setNow(kStart - 24h);
    EXPECT_EQ(clock.now(), kStart - 24h);
    EXPECT_THROW(clock.advance(-1us), StateError);
}

TEST_F(ManualClockTest, FiresInDeadlineOrderWithTheClockAtEachDeadline)
{
    Timer *late = makeTimer(clock, &owner, true);
    Timer *early = makeTimer(clock, &owner, true);
    Timer *repeating = makeTimer(clock, &owner, false);
    Timer *tieFirst = makeTimer(clock, &owner, true);
    Timer *tieSecond = makeTimer(clock, &owner, true);
    log.watch(late, clock, u"late"_s);
    log.watch(early, clock, u"early"_s);
    log.watch(repeating, clock, u"repeating"_s);
    log.watch(tieFirst, clock, u"tieFirst"_s);
    log.watch(tieSecond, clock, u"tieSecond"_s);
    late->start(300ms);
    tieSecond->start(200ms);
    early->start(100ms);
    repeating->start(150ms);
    tieFirst->start(200ms);
    // Started later with the same deadline, so it fires after tieFirst.
    tieSecond->start(200ms);

    clock.advance(350ms);

    // At 300 ms late comes before repeating: late was started at 0, while repeating was armed for
    // that deadline only when it fired at 150 ms.
    const std::vector<std::pair<QString, Timestamp>> expected = {
        {u"early"_s, kStart + 100ms},    {u"repeating"_s, kStart + 150ms},
        {u"tieFirst"_s, kStart + 200ms}, {u"tieSecond"_s, kStart + 200ms},
        {u"late"_s, kStart + 300ms},     {u"repeating"_s, kStart + 300ms},
    };
    EXPECT_EQ(log.fires, expected);
    EXPECT_EQ(clock.now(), kStart + 350ms);
    EXPECT_FALSE(early->isActive());
    EXPECT_TRUE(repeating->isActive());
    EXPECT_EQ(clock.activeTimerCount(), 1);
    // Repeating is next due at 450 ms and the clock stands at 350 ms.
    EXPECT_EQ(clock.untilNextTimeout(), std::chrono::microseconds(100ms));
}

TEST_F(ManualClockTest, RepeatingTimerFiresEveryInterval)
{
    Timer *timer = makeTimer(clock, &owner, false);
    log.watch(timer, clock, u"tick"_s);
    timer->start(1s);
    clock.advance(999ms);
    EXPECT_TRUE(log.fires.empty());
    // 999 ms + 2500 ms = 3499 ms, which passes the deadlines at 1, 2 and 3 s but not the one at 4
    // s.
    clock.advance(2500ms);
    ASSERT_EQ(log.fires.size(), 3u);
    EXPECT_EQ(log.fires[2].second, kStart + 3s);
    timer->stop();
    clock.advance(10s);
    EXPECT_EQ(log.fires.size(), 3u);
    EXPECT_FALSE(clock.untilNextTimeout().has_value());
}

TEST_F(ManualClockTest, HandlersThatStartAndStopTimersAreHonoured)
{
    Timer *first = makeTimer(clock, &owner, true);
    Timer *victim = makeTimer(clock, &owner, true);
    Timer *spawned = makeTimer(clock, &owner, true);
    Timer *repeating = makeTimer(clock, &owner, false);
    log.watch(first, clock, u"first"_s);
    log.watch(victim, clock, u"victim"_s);
    log.watch(spawned, clock, u"spawned"_s);
    log.watch(repeating, clock, u"repeating"_s);
    // At 100 ms this stops victim, due at 120 ms, and starts spawned, which must fire at 150 ms
    // within the same advance.
    QObject::connect(first, &Timer::timeout, &owner, [&] {
        victim->stop();
        spawned->start(50ms);
    });
    // A repeating timer that stops itself after its second timeout.
    int ticks = 0;
    // The log was connected earlier, so the second tick at 80 ms is recorded before this slot
    // stops the timer.
    QObject::connect(repeating, &Timer::timeout, &owner, [&] {
        if (++ticks == 2)
            repeating->stop();
    });
    first->start(100ms);
    victim->start(120ms);
    repeating->start(40ms);

    clock.advance(1s);

    EXPECT_EQ(log.names(),
              (std::vector<QString> {u"repeating"_s, u"repeating"_s, u"first"_s, u"spawned"_s}));
    EXPECT_EQ(log.fires[3].second, kStart + 150ms);
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

// The debounce pattern: every input restarts the timer; it fires once, after the last.
TEST_F(ManualClockTest, RestartingDelaysTheTimeout)
{
    Timer *debounce = makeTimer(clock, &owner, true);
    log.watch(debounce, clock, u"search"_s);
    // Restarts fall at 0, 200, 400, 600 and 800 ms, each before the 350 ms run out. The loop ends
    // at 1000 ms and the last deadline is 800 + 350 = 1150 ms.
    for (int i = 0; i < 5; ++i) {
        debounce->start(350ms);
        clock.advance(200ms);
    }
    EXPECT_TRUE(log.fires.empty());
    clock.advance(150ms);
    ASSERT_EQ(log.fires.size(), 1u);
    EXPECT_EQ(log.fires[0].second, kStart + 1150ms);
}

TEST_F(ManualClockTest, TimersFollowElapsedTimeNotTheWallClock)
{
    Timer *midnight = makeTimer(clock, &owner, true);
    log.watch(midnight, clock, u"midnight"_s);
    midnight->start(10s);
    // Jumping the time of day an hour ahead neither fires the timer nor shortens its wait: the
    // full 10 s remain.
    clock.setNow(kStart + 1h);
    EXPECT_TRUE(log.fires.empty());
    EXPECT_EQ(clock.untilNextTimeout(), std::chrono::microseconds(10s));
    clock.advance(10s);
    ASSERT_EQ(log.fires.size(), 1u);
    EXPECT_EQ(log.fires[0].second, kStart + 1h + 10s);
}

TEST_F(ManualClockTest, TimersMayBeDeletedByAnyHandler)
{
    Timer *killer = makeTimer(clock, &owner, true);
    // These two have no parent because the handlers delete them.
    auto *target = makeTimer(clock, nullptr, true);
    auto *selfDeleting = makeTimer(clock, nullptr, false);
    log.watch(target, clock, u"target"_s);
    QObject::connect(killer, &Timer::timeout, &owner, [target] { delete target; });
    int selfTicks = 0;
    // The timer is deleted during its own timeout, so the clock must not touch it afterwards. Left
    // registered, it would tick every 5 ms for the whole second.
    QObject::connect(selfDeleting, &Timer::timeout, &owner, [&selfTicks, selfDeleting] {
        ++selfTicks;
        delete selfDeleting;
    });
    killer->start(10ms);
    target->start(20ms);
    selfDeleting->start(5ms);
    clock.advance(1s);
    EXPECT_TRUE(log.fires.empty());
    EXPECT_EQ(selfTicks, 1);
    EXPECT_EQ(clock.activeTimerCount(), 0);

    // Deleting the owner deletes and unregisters its timers.
    auto parent = std::make_unique<QObject>();
    makeTimer(clock, parent.get(), false)->start(1ms);
    EXPECT_EQ(clock.activeTimerCount(), 1);
    parent.reset();
    EXPECT_EQ(clock.activeTimerCount(), 0);
    clock.advance(1s);
}

// A timer rearmed for the current instant waits for the next advance; otherwise a zero interval
// would keep one advance looping for ever. Two advances therefore give two rounds, in the same
// order.
TEST_F(ManualClockTest, ZeroIntervalRepeatingTimerFiresOncePerAdvance)
{
    Timer *spin = makeTimer(clock, &owner, false);
    Timer *restartsItself = makeTimer(clock, &owner, true);
    log.watch(spin, clock, u"spin"_s);
    log.watch(restartsItself, clock, u"again"_s);
    QObject::connect(restartsItself, &Timer::timeout, &owner, [&] { restartsItself->start(0ms); });
    spin->start(0ms);
    restartsItself->start(0ms);
    clock.advance(0us);
    clock.advance(1ms);
    EXPECT_EQ(log.names(), (std::vector<QString> {u"spin"_s, u"again"_s, u"spin"_s, u"again"_s}));
}

TEST_F(ManualClockTest, RefusesBadIntervalsAndNestedAdvance)
{
    Timer *timer = makeTimer(clock, &owner, true);
    EXPECT_THROW(timer->start(-1ms), ArgumentError);
    // 2^31 ms is one more than a signed 32-bit int can hold. The shift is done in 64 bits so that
    // it does not overflow first.
    EXPECT_THROW(timer->start(std::chrono::milliseconds(std::int64_t(1) << 31)), ArgumentError);
    EXPECT_FALSE(timer->isActive());
    EXPECT_NO_THROW(timer->start(24h));

    bool refused = false;
    // The StateError is caught within the slot so that it does not pass through Qt's signal code.
    // The outer advance still ends at 24 h, without the extra second.
    QObject::connect(timer, &Timer::timeout, &owner, [&] {
        try {
            clock.advance(1s);
        } catch (const StateError &) {
            refused = true;
        }
    });
    clock.advance(24h);
    EXPECT_TRUE(refused);
    EXPECT_EQ(clock.now(), kStart + 24h);
}

TEST(ManualClockLifetimeTest, TimersMayOutliveTheClock)
{
    std::unique_ptr<Timer> timer;
    {
        ManualClock clock;
        timer.reset(clock.createTimer());
        // The timer is still running when the clock is destroyed, so its later stop and start must
        // not reach back to the clock.
        timer->start(1s);
    }
    timer->stop();
    timer->start(1s);
    EXPECT_TRUE(timer->isActive());
}

TEST(SleepForTest, ResumesWhenTheManualClockReachesTheDelay)
{
    ManualClock clock(kStart);
    bool done = false;
    // The coroutine runs at once up to its sleep, so its timer is already counted on return. The
    // returned task is dropped, yet the sleep goes on.
    sleepThenSet(&clock, 600ms, &done);
    EXPECT_EQ(clock.activeTimerCount(), 1);
    clock.advance(599ms);
    // Gives a resumption queued too early the chance to run, so that the check below would catch
    // it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(SleepForTest, ResumesAfterTheObjectThatStartedItIsGone)
{
    ManualClock clock(kStart);
    bool done = false;
    {
        auto starter = std::make_unique<QObject>();
        // The sleep begins in a slot whose context object is destroyed at the end of this block;
        // the waiting coroutine must not depend on it.
        QTimer::singleShot(0, starter.get(), [&] { sleepThenSet(&clock, 20s, &done); });
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(clock.activeTimerCount(), 1);
    clock.advance(20s);
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

TEST(SleepForTest, BadDelayFailsTheTask)
{
    ManualClock clock;
    bool refused = false;
    // Not QCoro::waitFor(): in QCoro 0.8 it never returns for a task that is already finished.
    expectRefusal(&clock, -1ms, &refused);
    // Checked without running the event loop: the refusal comes during the call itself.
    EXPECT_TRUE(refused);
}

TEST(SystemClockTest, NowIsTheComputersTime)
{
    const auto micros = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Readings on both sides bracket the tested one, so no tolerance is needed.
    const qint64 before = micros();
    const Timestamp now = SystemClock().now();
    const qint64 after = micros();
    EXPECT_LE(before, now.micros());
    EXPECT_LE(now.micros(), after);
}

TEST(SystemTimerTest, SingleShotFiresOnceAndRepeatingUntilStopped)
{
    SystemTimerFactory factory;
    QObject owner;
    Timer *once = factory.createTimer(&owner);
    Timer *repeating = factory.createTimer(&owner);
    once->setSingleShot(true);
    int onceCount = 0;
    int repeatCount = 0;
    QObject::connect(once, &Timer::timeout, &owner, [&] { ++onceCount; });
    QObject::connect(repeating, &Timer::timeout, &owner, [&] { ++repeatCount; });
    once->start(0ms);
    repeating->start(1ms);
    EXPECT_TRUE(once->isActive());
    // Five repeats leave the single-shot timer ample chance to fire a second time, which makes the
    // count of 1 below meaningful.
    ASSERT_TRUE(waitUntil([&] { return repeatCount >= 5; }));
    EXPECT_EQ(onceCount, 1);
    EXPECT_FALSE(once->isActive());
    EXPECT_TRUE(repeating->isActive());
    repeating->stop();
    EXPECT_FALSE(repeating->isActive());
    EXPECT_THROW(once->start(-5ms), ArgumentError);
}

TEST(SystemTimerTest, SleepForResumes)
{
    SystemTimerFactory factory;
    bool done = false;
    sleepThenSet(&factory, 1ms, &done);
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

} // namespace
} // namespace parvelo::clock_test
