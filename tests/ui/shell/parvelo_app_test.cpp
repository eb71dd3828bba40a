/*
 * Takes the application window through one whole run: showing it begins the startup, the home page
 * appears once that succeeds, and closing it runs the shutdown and ends the event loop. Scripted
 * operations take the place of the real start and end, and the one-second start finishes only when
 * the test advances the manual clock.
 */
#include "ui/shell/parvelo_app.h"

#include "services/shell/app_startup.h"
#include "services/shell/windows_firestore_shutdown.h"
#include "support/async/scripted_operation.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace parvelo::parvelo_app_test {
namespace {

using test::ScriptedOperation;
using test::waitUntil;
using Outcome = ScriptedOperation::Outcome;

TEST(ParveloAppTest, StartsIntoTheHomePageAndEndsTheApplicationAfterTheShutdown)
{
    ManualClock clock;
    ScriptedOperation initialize(clock, {{1s, Outcome::succeeds}});
    ScriptedOperation terminate(clock, {{0s, Outcome::succeeds}});
    ScriptedOperation medicines(clock, {{0s, Outcome::throwsAtOnce}});
    WindowsFirestoreShutdown shutdown(
        initialize.operation(), [&] { return initialize.succeeded() > 0; }, terminate.operation());
    AppStartup startup(
        AppCapabilities(), [&] { return shutdown.initialize(); }, medicines.operation(),
        [](OptionalStartupService) {}, clock);
    ParveloApp window(
        [] {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("homePage"));
            return page;
        },
        startup, [&] { return shutdown.close(); });
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Parvelo"));
    EXPECT_EQ(window.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(window.windowIcon().isNull());
    window.show();
    EXPECT_EQ(initialize.calls(), 1);

    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] {
        const auto *home = window.findChild<QWidget *>(QStringLiteral("homePage"));
        return home && home->isVisible();
    }));

    // The closed window must end the application's event loop, as it ends the process.
    bool timedOut = false;
    // Fires only once exec() is running, so the window closes inside the very loop it has to end.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    // Turns a loop that would not end into a failed test: after ten real seconds it exits with 1,
    // where the checks below expect 0 and no timeout.
    QTimer::singleShot(10s, &window, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(terminate.calls(), 1);
}

} // namespace
} // namespace parvelo::parvelo_app_test
