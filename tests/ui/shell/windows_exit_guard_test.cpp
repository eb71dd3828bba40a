/*
 * Tests how a window closes through WindowsExitGuard and WindowsFirestoreShutdown, with
 * initialization and termination scripted on a manual clock. open() must come first: it builds the
 * shutdown object and a window whose application view sits under the guard. An enabled guard
 * refuses the close request, shows its closing page, destroys the application view and runs the
 * shutdown. The window hides when that succeeds, and a failed termination offers a retry instead.
 * Steps with a delay end when a test advances the clock.
 */
#include "ui/shell/windows_exit_guard.h"

#include "services/shell/windows_firestore_shutdown.h"
#include "support/async/run_task.h"
#include "support/async/scripted_operation.h"
#include "support/drivers/golden_texts.h"
#include "support/fakes/manual_clock.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace parvelo::windows_exit_guard_test {
namespace {

using parvelo::settle;
using test::ScriptedOperation;
using test::startTask;
using test::waitUntil;
using Outcome = ScriptedOperation::Outcome;
using Step = ScriptedOperation::Step;

/// Counts the paint events of one widget.
class PaintCounter final : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the watched widget still paints.
        return false;
    }
    int paints = 0;
};

/// A window whose application view sits under the guard, closed through the shutdown object
/// over a scripted cloud client.
class ExitGuardTest : public ::testing::Test
{
protected:
    void open(std::vector<Step> initialization, std::vector<Step> termination)
    {
        _initialize = std::make_unique<ScriptedOperation>(clock, std::move(initialization));
        terminate = std::make_unique<ScriptedOperation>(clock, std::move(termination));
        // The second argument reports whether an initialization has succeeded. After a failed one
        // the shutdown ends without calling terminate.
        _shutdown = std::make_unique<WindowsFirestoreShutdown>(
            _initialize->operation(), [this] { return _initialize->succeeded() > 0; },
            terminate->operation());
        window = std::make_unique<QWidget>();
        // An application view that can ask to close the window itself, as a menu would.
        auto *exitButton = new QPushButton(QStringLiteral("Exit"));
        QObject::connect(exitButton, &QPushButton::clicked, window.get(),
                         [w = window.get()] { w->close(); });
        application = exitButton;
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(new WindowsExitGuard(
            true, [shutdown = _shutdown.get()] { return shutdown->close(); }, application));
        window->resize(640, 480);
        window->show();
        // A window that is not exposed gets no paint events, and the first test depends on them. A
        // failed ASSERT here leaves open() but not the calling test.
        ASSERT_TRUE(waitUntil([&] { return window->windowHandle()->isExposed(); }));
    }

    // Starts the initialization without waiting for its end, so a test can ask to close while a 30
    // s one is still running.
    void initialize() { startTask(_shutdown->initialize()); }

    template<typename T>
    T *find(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QString message() const { return find<QLabel>("windowsClosingMessage")->text(); }
    bool showing(const char *name) const
    {
        const auto *widget = find<QWidget>(name);
        return widget && widget->isVisible();
    }
    int initializations() const { return _initialize->calls(); }

    ManualClock clock;
    std::unique_ptr<ScriptedOperation> terminate;
    std::unique_ptr<QWidget> window;
    // Becomes null when the view is destroyed, which is how the tests see that the guard disposed
    // of it.
    QPointer<QWidget> application;

private:
    std::unique_ptr<ScriptedOperation> _initialize;
    std::unique_ptr<WindowsFirestoreShutdown> _shutdown;
};

TEST_F(ExitGuardTest, TheClosingPageIsOnScreenBeforeTheTerminationStarts)
{
    open({{0s, Outcome::succeeds}}, {{1s, Outcome::succeeds}});
    initialize();
    PaintCounter paints;
    // Installed before the close request, or the first paint of the page could be missed.
    find<QWidget>("windowsClosingPage")->installEventFilter(&paints);
    bool paintedFirst = false;
    bool applicationAliveAtTermination = true;
    // Records the state at the moment termination is called; checking afterwards could not show
    // the order. Both flags start with the failing value, so a callback that never runs fails the
    // test too.
    terminate->onCall([&] {
        paintedFirst = paints.paints > 0;
        applicationAliveAtTermination = !application.isNull();
    });

    // The guard refuses the close event, so close() returns false and the window stays until the
    // shutdown has ended.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(showing("windowsClosingPage"));
    EXPECT_EQ(message(), QStringLiteral("Closing Parvelo…"));
    EXPECT_TRUE(showing("windowsClosingProgress"));
    EXPECT_FALSE(showing("windowsRetryCloseButton"));

    ASSERT_TRUE(waitUntil([&] { return terminate->calls() == 1; }));
    EXPECT_TRUE(paintedFirst);
    EXPECT_FALSE(applicationAliveAtTermination) << "the application's screens outlived the close";
    EXPECT_TRUE(window->isVisible());
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
}

TEST_F(ExitGuardTest, ACloseRequestFromInsideTheApplicationDisposesItSafely)
{
    open({{0s, Outcome::succeeds}}, {{0s, Outcome::succeeds}});
    initialize();
    // The button is itself the application view, so the close request arrives inside its own click
    // handler. Deleting it right there would destroy the sender in the middle of its signal.
    qobject_cast<QPushButton *>(application.data())->click();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(application.isNull());
    EXPECT_EQ(terminate->calls(), 1);
}

TEST_F(ExitGuardTest, TwoCloseRequestsShareOneTermination)
{
    open({{0s, Outcome::succeeds}}, {{2s, Outcome::succeeds}});
    initialize();
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(waitUntil([&] { return terminate->calls() == 1; }));
    // This request comes while the 2 s termination is still running and must join it.
    EXPECT_FALSE(window->close());
    settle();

    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    // Gives a second termination the chance to start before the count is checked.
    settle();
    EXPECT_EQ(terminate->calls(), 1);
}

TEST_F(ExitGuardTest, CloseWaitsForARunningInitialisation)
{
    open({{30s, Outcome::succeeds}}, {{0s, Outcome::succeeds}});
    initialize();
    EXPECT_FALSE(window->close());
    // At 29 of 30 s the initialization is still open, so neither termination nor the hiding of the
    // window may happen yet.
    clock.advance(29s);
    settle();
    EXPECT_EQ(terminate->calls(), 0);
    EXPECT_TRUE(window->isVisible());

    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(terminate->calls(), 1);
}

TEST_F(ExitGuardTest, TheWindowClosesWithoutTerminationWhenTheInitialisationFailed)
{
    open({{0s, Outcome::fails}}, {{0s, Outcome::succeeds}});
    initialize();
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(initializations(), 1);
    // There is no client to terminate after a failed initialization, and the close does not try
    // the initialization again either.
    EXPECT_EQ(terminate->calls(), 0);
}

TEST_F(ExitGuardTest, AFailedTerminationOffersRetryWhichTerminatesAgain)
{
    // The first termination takes the failing step and the retry takes the second one.
    open({{0s, Outcome::succeeds}}, {{1s, Outcome::fails}, {1s, Outcome::succeeds}});
    initialize();
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(waitUntil([&] { return terminate->calls() == 1; }));
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return showing("windowsRetryCloseButton"); }));
    EXPECT_TRUE(test::matchesGolden(*window, QStringLiteral("exit_guard_retry")));
    EXPECT_FALSE(showing("windowsClosingProgress"));
    EXPECT_TRUE(window->isVisible());
    // The view is already gone when the termination fails, so the window can offer a retry but no
    // way back into the application.
    EXPECT_TRUE(application.isNull());

    find<QPushButton>("windowsRetryCloseButton")->click();
    EXPECT_EQ(message(), QStringLiteral("Closing Parvelo…"));
    EXPECT_FALSE(showing("windowsRetryCloseButton"));
    ASSERT_TRUE(waitUntil([&] { return terminate->calls() == 2; }));
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
}

TEST_F(ExitGuardTest, ADisabledGuardLetsTheWindowClose)
{
    open({{0s, Outcome::succeeds}}, {{0s, Outcome::succeeds}});
    window->findChild<WindowsExitGuard *>()->setExitGuardEnabled(false);
    // With the guard off the close event is accepted at once, so close() returns true without any
    // shutdown.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(terminate->calls(), 0);
}

} // namespace
} // namespace parvelo::windows_exit_guard_test
