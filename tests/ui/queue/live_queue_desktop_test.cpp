// The console's window on a real X display under a window manager: minimised, hidden or put
// behind another window while a call is being spoken. Suites named WindowManager… run through
// scripts/with_window_manager.sh (Xvfb and openbox, QT_QPA_PLATFORM=xcb); anywhere else they
// skip and say why.

#include "support/fixtures/live_queue_world.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace parvelo::live_queue_desktop_test {
namespace {

using namespace test;

/// Why this run cannot minimise a real window, or nothing when it can.
QString noDesktop()
{
    if (QGuiApplication::platformName() != u"xcb")
        return u"needs the X11 platform (QT_QPA_PLATFORM=xcb), not \""_s
            + QGuiApplication::platformName() + u"\""_s;
    if (qEnvironmentVariableIsEmpty("PARVELO_WM_DISPLAY"))
        return u"needs an X display with a window manager, named by PARVELO_WM_DISPLAY "
               u"(scripts/with_window_manager.sh starts Xvfb and openbox when both are "
               u"installed)"_s;
    return {};
}

class WindowManagerLiveQueueTest : public LiveQueueWorld
{
protected:
    /// The console shows token 3 and its window has the focus.
    bool openConsole()
    {
        putQueue({{u"totalIssued"_s, 3}, {u"currentToken"_s, 3}, {u"transitionRevision"_s, 1}});
        putToken(1, u"रमेश"_s);
        putToken(2, u"सीता"_s);
        putToken(3, u"गीता"_s);
        openAsOwner(u"Clinic"_s);
        return bringBack();
    }

    QWidget *window() const { return console->window(); }

    /// The console's window shown, exposed and active again, as a person would bring it back.
    bool bringBack()
    {
        window()->showNormal();
        window()->raise();
        window()->activateWindow();
        return waitUntil([&] {
            return window()->windowHandle()->isExposed() && window()->isActiveWindow()
                && card()->isVisibleTo(console) && !console->queueBusy();
        });
    }

    /// Recalls the current token and holds its speech until the test lets it go.
    bool startCall()
    {
        spoken->plays = 0;
        spoken->hold = Completion<>();
        const qsizetype asked = spoken->texts.size();
        card()->button(CurrentTokenCard::Action::recall)->click();
        return waitUntil([&] { return spoken->texts.size() == asked + 1; });
    }

    /// Lets the held speech go: a call still current plays.
    int playsAfterSpeech()
    {
        spoken->hold->complete();
        settle();
        return spoken->plays;
    }
};

TEST_F(WindowManagerLiveQueueTest, MinimisingOrHidingTheWindowStopsACallButAnotherWindowDoesNot)
{
    if (const QString missing = noDesktop(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    ASSERT_TRUE(announcementSessionSpeaks(clock));
    ASSERT_TRUE(openConsole());
    QWidget other;
    other.setWindowTitle(u"Another program"_s);
    other.resize(300, 200);
    const struct
    {
        const char *name;
        std::function<bool()> away;
        int plays;
    } cases[] = {
        {"another window takes the focus",
         [&] {
             other.show();
             other.raise();
             other.activateWindow();
             return waitUntil([&] { return QApplication::activeWindow() == &other; });
         },
         1},
        {"the window is minimised",
         [&] {
             window()->showMinimized();
             // The window manager has taken the window off the screen.
             return waitUntil([&] { return !window()->windowHandle()->isExposed(); });
         },
         0},
        {"the window is hidden",
         [&] {
             window()->hide();
             return waitUntil([&] { return !window()->windowHandle()->isExposed(); });
         },
         0},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(bringBack());
        ASSERT_TRUE(startCall());
        ASSERT_TRUE(entry.away());
        EXPECT_EQ(playsAfterSpeech(), entry.plays);
        other.hide();
    }
}

TEST_F(WindowManagerLiveQueueTest, TheWindowManagersMinimiseStopsACall)
{
    if (const QString missing = noDesktop(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    if (xdotool.isEmpty())
        GTEST_SKIP() << "needs xdotool to press the window manager's minimise";
    ASSERT_TRUE(announcementSessionSpeaks(clock));
    ASSERT_TRUE(openConsole());
    ASSERT_TRUE(startCall());
    // As the title bar's button does: the window manager iconifies the window and the program
    // learns it only from the window's new state.
    QProcess press;
    press.start(xdotool, {u"windowminimize"_s, QString::number(window()->winId())});
    ASSERT_TRUE(waitUntil([&] { return press.state() == QProcess::NotRunning; }));
    ASSERT_EQ(press.exitCode(), 0) << press.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return window()->isMinimized(); }));
    EXPECT_EQ(playsAfterSpeech(), 0);

    // Brought back, the console calls again.
    ASSERT_TRUE(bringBack());
    ASSERT_TRUE(startCall());
    EXPECT_EQ(playsAfterSpeech(), 1);
}

} // namespace
} // namespace parvelo::live_queue_desktop_test
