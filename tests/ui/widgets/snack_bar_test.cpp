/*
 * Drives snack bars on real widgets while their time comes from a manual clock, so expiry is
 * checked to the millisecond without waiting. The fixture registers that clock and shows a window
 * with a nested field; a test asks for a bar from a widget, then looks it up through
 * `SnackBar::current`. Closing has two stages that the tests check apart: `current` stops
 * returning the bar at once, while the object itself goes later. That is why bars are held in a
 * `QPointer` and their end is awaited with `waitUntil`.
 */
#include "ui/widgets/snack_bar.h"

#include "support/async/wait_until.h"
#include "support/drivers/snack_bar_checks.h"
#include "support/fakes/manual_clock.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::snack_bar_test {
namespace {

class SnackBarTest : public ::testing::Test
{
protected:
    SnackBarTest()
    {
        setSnackBarTimers(&clock);
        // The field sits two levels below the window, so a bar asked for from it must find its way
        // up to the window, not just to the direct parent.
        auto *panel = new QWidget(window.get());
        (new QVBoxLayout(window.get()))->addWidget(panel);
        field = new QLineEdit(panel);
        (new QVBoxLayout(panel))->addWidget(field);
        window->resize(800, 600);
        window->show();
    }
    ~SnackBarTest() override
    {
        // The order matters: the window and whatever waits for deferred deletion go while the
        // clock is still registered, and the clock is unregistered before it is destroyed as a
        // member. If a test has already emptied `window`, the reset does nothing.
        window.reset();
        flushDeferredDeletes();
        setSnackBarTimers(nullptr);
    }

    ManualClock clock;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by the panel, so it dangles once `window` is reset.
    QLineEdit *field = nullptr;
};

TEST_F(SnackBarTest, ShowsOnTheWindowOfTheWidgetUntilItsTimeIsUp)
{
    showSnackBar(field, u"Token saved."_s, SnackBarKind::Success);

    QPointer<SnackBar> shown = SnackBar::current(window.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown, SnackBar::current(field));
    EXPECT_EQ(shown->parentWidget(), window.get());
    EXPECT_EQ(shown->text(), u"Token saved."_s);
    EXPECT_EQ(shown->kind(), SnackBarKind::Success);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(window->rect().contains(shown->geometry()));
    EXPECT_GT(shown->geometry().top(), window->height() / 2);

    // No duration was passed, so the default of four seconds applies: still shown at 3999 ms, gone
    // at 4000 ms.
    clock.advance(3999ms);
    EXPECT_EQ(SnackBar::current(window.get()), shown);
    clock.advance(1ms);
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(SnackBarTest, ANewerSnackBarReplacesTheShownOneAndKeepsItsOwnTime)
{
    showSnackBar(field, u"First"_s);
    QPointer<SnackBar> first = SnackBar::current(window.get());
    clock.advance(3s);

    // Shown at 3 s with 10 s of its own, so it is due at 13 s. The advance of 9999 ms below ends
    // at 12.999 s, well past the first bar's end at 4 s.
    showSnackBar(field, u"दूसरा संदेश"_s, SnackBarKind::Error, 10s);
    QPointer<SnackBar> second = SnackBar::current(window.get());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->text(), u"दूसरा संदेश"_s);
    EXPECT_EQ(second->kind(), SnackBarKind::Error);
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));

    // The first one's four seconds pass without touching the second.
    clock.advance(9999ms);
    EXPECT_EQ(SnackBar::current(window.get()), second);
    clock.advance(1ms);
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
    EXPECT_TRUE(waitUntil([&] { return second.isNull(); }));
}

TEST_F(SnackBarTest, EachWindowHasItsOwnAndANullWidgetShowsNothing)
{
    QWidget other;
    other.resize(400, 300);
    other.show();
    showSnackBar(field, u"Here"_s);
    showSnackBar(&other, u"There"_s);
    // Asked for last, so the checks below would also notice if it replaced either bar.
    showSnackBar(nullptr, u"Nowhere"_s);

    ASSERT_TRUE(SnackBar::current(window.get()));
    ASSERT_TRUE(SnackBar::current(&other));
    EXPECT_EQ(SnackBar::current(window.get())->text(), u"Here"_s);
    EXPECT_EQ(SnackBar::current(&other)->text(), u"There"_s);
    EXPECT_EQ(SnackBar::current(nullptr), nullptr);
}

TEST_F(SnackBarTest, FollowsTheWindowWhenItIsResized)
{
    showSnackBar(field, u"Resize me"_s);
    window->resize(500, 900);
    // Read with no turn of the event loop after the resize, so the bar must already have moved.
    // Its centre has to go from x = 399 in the 800-wide window to 249 in the 500-wide one.
    const QRect geometry = SnackBar::current(window.get())->geometry();
    EXPECT_TRUE(window->rect().contains(geometry));
    EXPECT_GT(geometry.top(), 900 / 2);
    EXPECT_EQ(geometry.center().x(), window->rect().center().x());
}

TEST_F(SnackBarTest, NeverCoversAButtonOfItsWindow)
{
    const struct
    {
        const char *name;
        /// Lays out the window's content: the buttons it shows.
        std::function<void(QWidget &)> build;
        /// Where the bar is to sit: low in the window, or at its top.
        bool low;
    } cases[] = {
        {"a row of actions at the bottom",
         [](QWidget &page) {
             auto *column = new QVBoxLayout(&page);
             column->addWidget(new QLineEdit, 1);
             auto *row = new QHBoxLayout;
             row->addStretch();
             row->addWidget(new QPushButton(u"बंद करें"_s));
             row->addWidget(new QPushButton(u"Save & print"_s));
             column->addLayout(row);
         },
         true},
        {"a dialog's button box",
         [](QWidget &page) {
             auto *column = new QVBoxLayout(&page);
             column->addWidget(new QLineEdit, 1);
             column->addWidget(
                 new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
         },
         true},
        {"a column of actions down the lower half",
         [](QWidget &page) {
             auto *column = new QVBoxLayout(&page);
             column->addStretch(1);
             // Six buttons of at least 40 pixels take 240 or more of the 600, which leaves the bar
             // the room above them.
             for (int i = 0; i < 6; ++i) {
                 auto *button = new QPushButton(u"Generate Token"_s);
                 button->setMinimumHeight(40);
                 column->addWidget(button);
             }
         },
         true},
        {"a tick box at the bottom",
         [](QWidget &page) {
             auto *column = new QVBoxLayout(&page);
             column->addStretch(1);
             // A tick box is a `QAbstractButton` but not a `QPushButton`.
             column->addWidget(new QCheckBox(u"मैंने यह राशि वास्तव में प्राप्त करके जाँच ली है।"_s));
         },
         true},
        {"actions everywhere but the top",
         [](QWidget &page) {
             auto *column = new QVBoxLayout(&page);
             // Only the top 120 pixels stay free: the twelve buttons share the other 480, 40 each,
             // with no gap between them.
             column->setContentsMargins(0, 120, 0, 0);
             column->setSpacing(0);
             for (int i = 0; i < 12; ++i) {
                 auto *button = new QPushButton(u"Add"_s);
                 button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
                 column->addWidget(button);
             }
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget shown;
        c.build(shown);
        shown.resize(800, 600);
        shown.show();
        // Gives the layout time to place the buttons before the bar is shown.
        settle();
        showSnackBar(&shown, u"Prescription saved. Ready for the medical store."_s);
        EXPECT_TRUE(test::snackBarClearOfButtons(&shown));
        const QRect bar = SnackBar::current(&shown)->geometry();
        // Low means a top beyond a third of the height, 200 of 600, not half as elsewhere, because
        // the column of buttons pushes the bar higher.
        EXPECT_EQ(bar.top() > shown.height() / 3, c.low) << bar.top();
        EXPECT_EQ(bar.center().x(), shown.rect().center().x());
        // Still clear once the window changes its size.
        shown.resize(640, 560);
        settle();
        EXPECT_TRUE(test::snackBarClearOfButtons(&shown));
    }
}

TEST_F(SnackBarTest, ItsActionClosesItAndRunsOnce)
{
    int runs = 0;
    showSnackBar(field, u"कार्य का रिमाइंडर"_s, SnackBarKind::Info, 10s,
                 SnackBarAction {u"देखें"_s, [&runs] { ++runs; }});
    QPointer<SnackBar> shown = SnackBar::current(window.get());
    auto *button = shown->findChild<QPushButton *>(u"snackBarAction"_s);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), u"देखें"_s);

    button->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));
    // Passes the closed bar's whole duration, to show that its expiry does not run the action
    // again.
    clock.advance(10s);
    EXPECT_EQ(runs, 1);
}

TEST_F(SnackBarTest, APersistentOneOutlastsItsDurationUntilClosedOrUsed)
{
    for (const bool useAction : {false, true}) {
        SCOPED_TRACE(useAction ? "action" : "close");
        int runs = 0;
        // The final `true` makes the bar persistent; the 10 s are still passed, and the hour below
        // exceeds them 360 times over.
        showSnackBar(field, u"कार्य का रिमाइंडर"_s, SnackBarKind::Info, 10s,
                     SnackBarAction {u"देखें"_s, [&runs] { ++runs; }, true});
        QPointer<SnackBar> shown = SnackBar::current(window.get());
        ASSERT_TRUE(shown);
        clock.advance(1h);
        EXPECT_EQ(SnackBar::current(window.get()), shown);

        const char *button = useAction ? "snackBarAction" : "snackBarClose";
        shown->findChild<QPushButton *>(QString::fromUtf8(button))->click();
        EXPECT_EQ(runs, useAction ? 1 : 0);
        EXPECT_EQ(SnackBar::current(window.get()), nullptr);
        EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));
    }
}

TEST_F(SnackBarTest, OnlyAPersistentOneHasACloseButton)
{
    // The action leaves out the persistent flag, so this bar has an action button but ends by
    // time.
    showSnackBar(field, u"Saved"_s, SnackBarKind::Info, 4s, SnackBarAction {u"Undo"_s, [] {}});
    EXPECT_EQ(SnackBar::current(window.get())->findChild<QPushButton *>(u"snackBarClose"_s),
              nullptr);
}

TEST_F(SnackBarTest, AnActionMayCloseTheWindowThatShowsIt)
{
    showSnackBar(field, u"Close"_s, SnackBarKind::Info, kSnackBarDuration,
                 SnackBarAction {u"Close window"_s, [this] { window.reset(); }});
    // The action destroys the window, and `field` with it, while the button's click is still being
    // handled. Nothing after this line may use `field`.
    SnackBar::current(field)->findChild<QPushButton *>(u"snackBarAction"_s)->click();
    EXPECT_EQ(window, nullptr);
    // Runs deletions still pending from the click here, so that a second delete of the bar would
    // show up in this test.
    flushDeferredDeletes();
}

} // namespace
} // namespace parvelo::snack_bar_test
