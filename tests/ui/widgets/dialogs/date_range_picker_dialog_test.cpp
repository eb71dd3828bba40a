/*
 * Exercises the range picker that showDateRangePicker opens, with one calendar for the first day
 * and one for the last. The range must open in order and within its bounds, stay in order when
 * either calendar changes, and come back only through OK or Enter. Each test opens the dialog over
 * the fixture's parent, keeps the task in a TaskProbe, works on the calendars directly or by key,
 * then closes the dialog and waits for the task. Looped cases reuse the parent, so each also waits
 * for its dialog to disappear.
 */
#include "ui/widgets/dialogs/date_range_picker_dialog.h"

#include "support/async/wait_until.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::date_range_picker_dialog_test {
namespace {

// The default bounds of these tests. Both are fixed dates, not read from the clock, so the
// expected ranges hold on whatever day the tests run.
const QDate kFirst {2020, 1, 1};
const QDate kToday {2025, 3, 15};

class DateRangePickerDialogTest : public ::testing::Test
{
public:
    DateRangePickerDialogTest() { parent->show(); }
    ~DateRangePickerDialogTest() override
    {
        // Deleting the parent also deletes a dialog that a failed assertion left open, and the
        // flush comes after it so that nothing queued is carried into the next test.
        parent.reset();
        flushDeferredDeletes();
    }

    DateRangePickerDialog *dialog() const
    {
        // Gives null after a test has reset the parent, as the closed-parent test does.
        return parent ? parent->findChild<DateRangePickerDialog *>(u"dateRangePickerDialog"_s)
                      : nullptr;
    }

    /// A key where a person's would go: to the part that has the focus.
    void press(Qt::Key key) const
    {
        QWidget *focus = dialog()->focusWidget();
        // Falls back to the dialog itself when no part of it holds the focus.
        QTest::keyClick(focus ? focus : dialog(), key);
    }

    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
};

TEST_F(DateRangePickerDialogTest, OpensOnTheInitialRangeInOrderWithinItsBounds)
{
    const struct
    {
        const char *name;
        DateRange initial;
        QDate first;
        QDate last;
        // The range expected after sorting and clamping: 1 March to 2 April 2025 with a last day
        // of 15 March becomes 1 to 15 March, while 29 to 1 February 2024 is turned round to 1 to
        // 29.
        DateRange shown;
    } cases[] = {
        {"one day", {kToday, kToday}, kFirst, kToday, {kToday, kToday}},
        {"inside",
         {QDate(2024, 2, 1), QDate(2024, 2, 29)},
         kFirst,
         kToday,
         {QDate(2024, 2, 1), QDate(2024, 2, 29)}},
        {"backwards",
         {QDate(2024, 2, 29), QDate(2024, 2, 1)},
         kFirst,
         kToday,
         {QDate(2024, 2, 1), QDate(2024, 2, 29)}},
        {"past the last day",
         {QDate(2025, 3, 1), QDate(2025, 4, 2)},
         kFirst,
         kToday,
         {QDate(2025, 3, 1), kToday}},
        {"before the first day",
         {QDate(2019, 5, 5), QDate(2020, 1, 9)},
         kFirst,
         kToday,
         {kFirst, QDate(2020, 1, 9)}},
        {"bounds the wrong way round",
         {QDate(2024, 5, 5), QDate(2024, 5, 6)},
         kToday,
         kFirst,
         {QDate(2024, 5, 5), QDate(2024, 5, 6)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TaskProbe picked(showDateRangePicker(parent.get(), c.initial, c.first, c.last));
        QPointer<DateRangePickerDialog> open = dialog();
        ASSERT_TRUE(open);
        EXPECT_TRUE(open->isVisible());
        EXPECT_EQ(open->windowModality(), Qt::WindowModal);
        EXPECT_EQ(open->range(), c.shown);
        // Both calendars carry the full bounds, so neither is narrowed to the other's day. The
        // expected limits are constants because even the case that passes kToday first and kFirst
        // last must end with them in order.
        for (QCalendarWidget *calendar : {open->firstCalendar(), open->lastCalendar()}) {
            EXPECT_EQ(calendar->minimumDate(), kFirst);
            EXPECT_EQ(calendar->maximumDate(), kToday);
        }
        EXPECT_TRUE(open->focusWidget() && open->firstCalendar()->isAncestorOf(open->focusWidget()))
            << "the first day is the first field";
        EXPECT_FALSE(picked.done()) << "nothing waits on a nested event loop";
        open->reject();
        ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
        EXPECT_EQ(picked.result(), std::nullopt);
        // Without this wait, the next case's lookup by name could return the dialog that is still
        // on its way out.
        ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));
    }
}

TEST_F(DateRangePickerDialogTest, NeverRunsBackwards)
{
    TaskProbe picked(
        showDateRangePicker(parent.get(), {QDate(2025, 3, 5), QDate(2025, 3, 10)}, kFirst, kToday));
    DateRangePickerDialog *open = dialog();
    ASSERT_TRUE(open);
    // The range starts as 5 to 10 March. Setting the first day to the 12th would put it after the
    // last, so both ends become the 12th.
    open->firstCalendar()->setSelectedDate(QDate(2025, 3, 12));
    EXPECT_EQ(open->range(), (DateRange {QDate(2025, 3, 12), QDate(2025, 3, 12)}))
        << "a first day after the last takes the last along";
    // The same rule the other way: a last day of 2 March lies before the 12th, so both ends become
    // the 2nd.
    open->lastCalendar()->setSelectedDate(QDate(2025, 3, 2));
    EXPECT_EQ(open->range(), (DateRange {QDate(2025, 3, 2), QDate(2025, 3, 2)}))
        << "a last day before the first takes the first along";
    // A change that keeps the order moves one end only: the first day stays on the 2nd and the
    // last becomes the 9th.
    open->lastCalendar()->setSelectedDate(QDate(2025, 3, 9));
    EXPECT_EQ(open->range(), (DateRange {QDate(2025, 3, 2), QDate(2025, 3, 9)}));
    open->reject();
    ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
}

TEST_F(DateRangePickerDialogTest, GivesTheRangeOnlyWhenTaken)
{
    struct Case
    {
        const char *name;
        std::function<void(DateRangePickerDialogTest &)> close;
        std::optional<DateRange> picked;
    };
    // Each case opens on 10 to 14 March and presses Right once in the first calendar, which moves
    // its day to the 11th and leaves the last day alone.
    const DateRange moved {QDate(2025, 3, 11), QDate(2025, 3, 14)};
    const std::vector<Case> cases {
        {"OK",
         [](DateRangePickerDialogTest &t) {
             t.dialog()->findChild<QPushButton *>(u"dateRangePickerOk"_s)->click();
         },
         moved},
        {"Enter on the first day", [](DateRangePickerDialogTest &t) { t.press(Qt::Key_Return); },
         moved},
        {"Enter on the last day",
         [](DateRangePickerDialogTest &t) {
             // The first calendar has the focus on opening, so without this the key would go there
             // and repeat the case above. Key_Enter is the keypad's key, where that case uses
             // Key_Return.
             t.dialog()->lastCalendar()->setFocus();
             t.press(Qt::Key_Enter);
         },
         moved},
        {"Cancel",
         [](DateRangePickerDialogTest &t) {
             t.dialog()->findChild<QPushButton *>(u"dateRangePickerCancel"_s)->click();
         },
         std::nullopt},
        {"Esc", [](DateRangePickerDialogTest &t) { t.press(Qt::Key_Escape); }, std::nullopt},
        {"window closed", [](DateRangePickerDialogTest &t) { t.dialog()->close(); }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskProbe picked(showDateRangePicker(parent.get(), {QDate(2025, 3, 10), QDate(2025, 3, 14)},
                                             kFirst, kToday));
        QPointer<DateRangePickerDialog> open = dialog();
        ASSERT_TRUE(open);
        // The arrow keys move the focused calendar's day.
        press(Qt::Key_Right);
        EXPECT_EQ(open->range(), moved);
        c.close(*this);
        ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
        // The range had already changed to 11 to 14 March before closing, so the cancelling cases
        // show that a changed range is dropped too.
        EXPECT_EQ(picked.result(), c.picked);
        EXPECT_TRUE(waitUntil([&] { return open.isNull(); }));
    }
}

TEST_F(DateRangePickerDialogTest, AParentClosedWhileItIsOpenEndsItWithoutARange)
{
    TaskProbe picked(
        showDateRangePicker(parent.get(), {kToday, kToday}, QDate(2023, 1, 1), kToday));
    QPointer<DateRangePickerDialog> open = dialog();
    ASSERT_TRUE(open);
    // The dialog is a child of this window and is destroyed along with it, without accept or
    // reject being called; the waiting task must still end, with no range.
    parent.reset();
    EXPECT_TRUE(open.isNull());
    ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
    EXPECT_EQ(picked.result(), std::nullopt);
}

} // namespace
} // namespace parvelo::date_range_picker_dialog_test
