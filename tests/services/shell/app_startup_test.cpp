/*
 * Calls AppStartup::initialize with a scripted core operation and a scripted medicine list on a
 * ManualClock, and counts how often each is started. Callers share a core attempt that is under
 * way; a caller waits at most 20 s, while the attempt itself goes on. The medicine list starts
 * once, after the core has succeeded, and its failure or slowness does not fail the startup. The
 * tests start a task, move the clock and wait for the task before they look at the counts.
 */
#include "services/shell/app_startup.h"

#include "platform/errors.h"
#include "services/shell/optional_startup_service.h"
#include "support/async/run_task.h"
#include "support/async/scripted_operation.h"
#include "support/debug_lines.h"
#include "support/fakes/manual_clock.h"

#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace parvelo::app_startup_test {
namespace {

using parvelo::settle;
using test::DebugLines;
using test::ScriptedOperation;
using test::startTask;
using test::waitUntil;
using Outcome = ScriptedOperation::Outcome;

class AppStartupTest : public ::testing::Test
{
protected:
    // The application's own logging function is passed in, so the optional tests can look for its
    // line in the debug output.
    AppStartup makeStartup(ScriptedOperation &core, ScriptedOperation &medicines)
    {
        return AppStartup(AppCapabilities(), core.operation(), medicines.operation(),
                          logOptionalStartupServiceFailure, clock);
    }

    ManualClock clock;
};

TEST_F(AppStartupTest, ARetryAfterTheTimeLimitWaitsForTheSameAttempt)
{
    // The core needs 25 s and a caller waits 20 s, so the first call gives up while its attempt is
    // still running.
    ScriptedOperation core(clock, {{25s, Outcome::succeeds}});
    ScriptedOperation medicines(clock, {{0s, Outcome::succeeds}});
    AppStartup startup = makeStartup(core, medicines);

    auto first = startTask(startup.initialize());
    clock.advance(19'999ms);
    settle();
    EXPECT_FALSE(first->done());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return first->done(); }));
    EXPECT_TRUE(first->error());
    // The core has not succeeded yet, so the optional service must not have been started.
    EXPECT_EQ(medicines.calls(), 0);

    auto retry = startTask(startup.initialize());
    // 20 + 5 = 25 s, the moment the first attempt succeeds. The retry joined that attempt, which
    // is why the core still counts one call.
    clock.advance(5s);
    ASSERT_TRUE(waitUntil([&] { return retry->done(); }));
    EXPECT_FALSE(retry->error());
    EXPECT_EQ(core.calls(), 1);
    EXPECT_EQ(medicines.calls(), 1);
}

TEST_F(AppStartupTest, AnAttemptThatFailsAfterItsTimeLimitIsForgotten)
{
    ScriptedOperation core(clock, {{25s, Outcome::fails}, {0s, Outcome::succeeds}});
    ScriptedOperation medicines(clock, {{0s, Outcome::succeeds}});
    AppStartup startup = makeStartup(core, medicines);

    auto first = startTask(startup.initialize());
    // One step passes both the caller's limit at 20 s and the failure of the core at 25 s.
    clock.advance(25s);
    // The caller is done as soon as its limit passes, so the end of the core is awaited too. If
    // the retry began before the failed attempt was forgotten, it could join that one instead of
    // starting the second.
    ASSERT_TRUE(waitUntil([&] { return first->done() && core.finished() == 1; }));
    settle();

    auto retry = startTask(startup.initialize());
    ASSERT_TRUE(waitUntil([&] { return retry->done(); }));
    EXPECT_FALSE(retry->error());
    EXPECT_EQ(core.calls(), 2);
}

// Covers the two ways an attempt can fail: through its task after some time, or by throwing while
// it is being called.
class AppStartupFailedStartTest : public AppStartupTest,
                                  public ::testing::WithParamInterface<ScriptedOperation::Step>
{ };

TEST_P(AppStartupFailedStartTest, TheNextCallStartsANewAttemptAndTheOptionalServiceStartsOnce)
{
    // The first run fails as the parameter says, and the second succeeds after 1 s, which leaves
    // time for another caller to join it.
    ScriptedOperation core(clock, {GetParam(), {1s, Outcome::succeeds}});
    ScriptedOperation medicines(clock, {{0s, Outcome::succeeds}});
    AppStartup startup = makeStartup(core, medicines);

    auto failed = startTask(startup.initialize());
    clock.advance(GetParam().duration);
    ASSERT_TRUE(waitUntil([&] { return failed->done(); }));
    EXPECT_TRUE(failed->error());
    EXPECT_EQ(medicines.calls(), 0);

    auto retry = startTask(startup.initialize());
    // A second caller during the retry shares it.
    auto alongside = startTask(startup.initialize());
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return retry->done() && alongside->done(); }));
    EXPECT_FALSE(retry->error());
    EXPECT_FALSE(alongside->error());
    EXPECT_EQ(core.calls(), 2);
    EXPECT_EQ(medicines.calls(), 1);

    // After a success the clock need not move and neither operation is started again, so the
    // counts stay at 2 and 1.
    auto later = startTask(startup.initialize());
    ASSERT_TRUE(waitUntil([&] { return later->done(); }));
    EXPECT_FALSE(later->error());
    EXPECT_EQ(core.calls(), 2);
    EXPECT_EQ(medicines.calls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Starts, AppStartupFailedStartTest,
                         ::testing::Values(ScriptedOperation::Step {3s, Outcome::fails},
                                           ScriptedOperation::Step {0s, Outcome::throwsAtOnce}),
                         [](const auto &step) {
                             return step.param.outcome == Outcome::fails ? "FailsLater"
                                                                         : "ThrowsAtOnce";
                         });

struct OptionalCase
{
    const char *name;
    ScriptedOperation::Step loader;
    std::chrono::milliseconds loggedAt; // negative: never
};

class AppStartupOptionalTest : public AppStartupTest,
                               public ::testing::WithParamInterface<OptionalCase>
{ };

TEST_P(AppStartupOptionalTest, AFailedOrSlowMedicineListOnlyWritesOneDebugLine)
{
    const OptionalCase &c = GetParam();
    // The lines are kept in a static list, so some may be left from an earlier test.
    DebugLines::lines().clear();
    const DebugLines debug;
    ScriptedOperation core(clock, {{0s, Outcome::succeeds}});
    ScriptedOperation medicines(clock, {c.loader});
    AppStartup startup = makeStartup(core, medicines);

    auto started = startTask(startup.initialize());
    // The startup finishes without the clock being moved, so it does not wait for the medicine
    // list.
    ASSERT_TRUE(waitUntil([&] { return started->done(); }));
    EXPECT_FALSE(started->error());
    EXPECT_EQ(medicines.calls(), 1);

    const QStringList expected {QStringLiteral("Optional startup service unavailable: medicines.")};
    // For a line due at 3 s this looks at 2.999 s, where nothing may be written yet, and then
    // moves to 3 s. A loader that throws at once is due at 0 ms and skips this step.
    if (c.loggedAt.count() > 0) {
        clock.advance(c.loggedAt - 1ms);
        settle();
        EXPECT_TRUE(DebugLines::lines().isEmpty());
        clock.advance(1ms);
    }
    if (c.loggedAt.count() >= 0) {
        ASSERT_TRUE(waitUntil([&] { return !DebugLines::lines().isEmpty(); }));
    }
    // Whatever the loader does later adds nothing. Steps of a second let each timeout's
    // queued continuation run before the next timer falls due, as real time would.
    for (int second = 0; second < 30; ++second) {
        clock.advance(1s);
        settle();
    }
    EXPECT_EQ(DebugLines::lines().join(u'|').toStdString(),
              c.loggedAt.count() >= 0 ? expected.join(u'|').toStdString() : std::string());
    // A loader that was given up still runs to its end: the one of 15 s is dropped at 10 s and
    // finishes during the loop above.
    EXPECT_EQ(medicines.finished(), 1);
}

// The medicine list has 10 s, so a loader of 15 s is reported at 10 s and one of 9 s is not
// reported at all.
INSTANTIATE_TEST_SUITE_P(
    Loaders, AppStartupOptionalTest,
    ::testing::Values(OptionalCase {"ThrowsAtOnce", {0s, Outcome::throwsAtOnce}, 0ms},
                      OptionalCase {"FailsLater", {3s, Outcome::fails}, 3s},
                      OptionalCase {"OverTheTimeLimit", {15s, Outcome::succeeds}, 10s},
                      OptionalCase {"SucceedsWithinTheLimit", {9s, Outcome::succeeds}, -1ms}),
    [](const auto &optionalCase) { return std::string(optionalCase.param.name); });

TEST(OptionalStartupServiceTest, TextForm)
{
    EXPECT_EQ(toString(OptionalStartupService::medicines),
              QStringLiteral("OptionalStartupService.medicines"));
}

} // namespace
} // namespace parvelo::app_startup_test
