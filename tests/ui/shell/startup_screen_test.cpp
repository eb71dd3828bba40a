/*
 * Runs a StartupScreen over an AppStartup whose two operations are scripted on a manual clock, so
 * success, time limit and failure come without real waiting. start() builds the core operation,
 * the startup object and then the screen on top of them, so it must run before a test uses screen
 * or coreCalls(). Tests advance the clock, let queued work run with waitUntil or settle, and look
 * views up by object name. The call counts and builtPages tell a continued attempt from a new one.
 */
#include "ui/shell/startup_screen.h"

#include "services/shell/app_startup.h"
#include "support/async/run_task.h"
#include "support/async/scripted_operation.h"
#include "support/drivers/golden_texts.h"
#include "support/fakes/manual_clock.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace parvelo::startup_screen_test {
namespace {

using parvelo::settle;
using test::ScriptedOperation;
using test::waitUntil;
using Outcome = ScriptedOperation::Outcome;
using Step = ScriptedOperation::Step;

class StartupScreenTest : public ::testing::Test
{
protected:
    // Successive core calls take the steps in turn: {{2s, fails}, {2s, succeeds}} makes the first
    // attempt fail after 2 s and the second succeed 2 s after it starts.
    void start(std::vector<Step> core)
    {
        _core = std::make_unique<ScriptedOperation>(clock, std::move(core));
        _startup = std::make_unique<AppStartup>(
            AppCapabilities(), _core->operation(), medicines.operation(),
            [](OptionalStartupService) {}, clock);
        screen = std::make_unique<StartupScreen>(*_startup, [this] {
            ++builtPages;
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("homePage"));
            return page;
        });
        screen->resize(800, 600);
        screen->show();
    }

    /// The named view is the one on show.
    bool showing(const char *name) const
    {
        const auto *widget = screen->findChild<QWidget *>(QString::fromLatin1(name));
        return widget && widget->isVisible();
    }

    int coreCalls() const { return _core->calls(); }

    ManualClock clock;
    // With a delay of zero a call ends without moving the clock, so the tests look at how often it
    // was called.
    ScriptedOperation medicines {clock, {{0s, Outcome::succeeds}}};
    int builtPages = 0;
    std::unique_ptr<StartupScreen> screen;

private:
    std::unique_ptr<ScriptedOperation> _core;
    std::unique_ptr<AppStartup> _startup;
};

TEST_F(StartupScreenTest, ShowsTheIconProgressAndTextWhileStarting)
{
    start({{5s, Outcome::succeeds}});
    EXPECT_TRUE(showing("startupLoadingView"));
    EXPECT_FALSE(showing("startupFailureView"));
    EXPECT_TRUE(showing("startupProgress"));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("startupMessage"))->text(),
              QStringLiteral("Starting Parvelo…"));
    const auto *icon = screen->findChild<QLabel *>(QStringLiteral("startupIcon"));
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->pixmap().isNull()) << "the icon resource is missing";
    EXPECT_EQ(icon->pixmap().size(), QSize(88, 88));

    clock.advance(5s);
    ASSERT_TRUE(waitUntil([&] { return showing("homePage"); }));
    EXPECT_TRUE(screen->isReady());
    // A plain lookup, because showing() gives the same answer for a removed view and a hidden one.
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("startupLoadingView")), nullptr);
}

TEST_F(StartupScreenTest, TryAgainAfterTheTimeLimitWaitsForTheSameAttempt)
{
    // The core outlasts the limit: the failure view comes at 19,999 + 1 = 20,000 ms, and 5 s later
    // the first call ends at 25 s.
    start({{25s, Outcome::succeeds}});
    clock.advance(19'999ms);
    settle();
    EXPECT_TRUE(showing("startupLoadingView"));

    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return showing("startupFailureView"); }));
    EXPECT_TRUE(test::matchesGolden(*screen, QStringLiteral("startup_failure")));
    auto *tryAgain = screen->findChild<QPushButton *>(QStringLiteral("startupTryAgainButton"));
    ASSERT_TRUE(tryAgain);

    tryAgain->click();
    EXPECT_TRUE(showing("startupLoadingView"));
    clock.advance(5s);
    ASSERT_TRUE(waitUntil([&] { return showing("homePage"); }));
    // One call in total shows that the click went back to waiting instead of calling the core
    // again.
    EXPECT_EQ(coreCalls(), 1);
    EXPECT_EQ(builtPages, 1);
    EXPECT_EQ(medicines.calls(), 1);
}

TEST_F(StartupScreenTest, TryAgainAfterAFailureStartsANewAttempt)
{
    start({{2s, Outcome::fails}, {2s, Outcome::succeeds}});
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return showing("startupFailureView"); }));
    EXPECT_EQ(medicines.calls(), 0);

    screen->findChild<QPushButton *>(QStringLiteral("startupTryAgainButton"))->click();
    EXPECT_EQ(coreCalls(), 2);
    EXPECT_TRUE(showing("startupLoadingView"));
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return showing("homePage"); }));
    EXPECT_EQ(builtPages, 1);
    EXPECT_EQ(medicines.calls(), 1);
}

TEST_F(StartupScreenTest, AScreenClosedWhileStartingIsLeftAlone)
{
    start({{3s, Outcome::succeeds}});
    // The screen goes while the core still runs. The startup lives on, so medicines is called
    // once, but no page is built.
    screen.reset();
    clock.advance(3s);
    settle();
    EXPECT_EQ(builtPages, 0);
    EXPECT_EQ(medicines.calls(), 1);
}

} // namespace
} // namespace parvelo::startup_screen_test
