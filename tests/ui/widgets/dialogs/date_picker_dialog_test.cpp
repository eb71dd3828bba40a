/*
 * Exercises the date picker that showDatePicker opens: it must open at once, keep its day within
 * the bounds, and give that day only through OK or Enter. Each test opens it over the fixture's
 * parent window, holds the returned task in a TaskProbe, finds the dialog by object name, and then
 * ends it by reject, button, key, close or deletion of the parent. A result is read only after
 * waitUntil has seen the task done. Looped cases share one parent, so each waits for its dialog to
 * be gone before the next opens.
 */
#include "ui/widgets/dialogs/date_picker_dialog.h"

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

namespace parvelo::date_picker_dialog_test {
namespace {

class DatePickerDialogTest : public ::testing::Test
{
public:
    DatePickerDialogTest() { parent->show(); }
    ~DatePickerDialogTest() override
    {
        // The parent goes first because it owns any dialog a failed test left open; the flush then
        // follows while the application still runs, before the next test starts.
        parent.reset();
        flushDeferredDeletes();
    }

    DatePickerDialog *dialog() const
    {
        // A test may reset the parent itself, so a missing parent counts as no dialog instead of
        // being dereferenced.
        return parent ? parent->findChild<DatePickerDialog *>(u"datePickerDialog"_s) : nullptr;
    }
    QCalendarWidget *calendar() const
    {
        return dialog()->findChild<QCalendarWidget *>(u"datePickerCalendar"_s);
    }

    /// A key where a person's would go: to the part that has the focus.
    void press(Qt::Key key) const
    {
        QWidget *focus = dialog()->focusWidget();
        QTest::keyClick(focus ? focus : dialog(), key);
    }

    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
};

TEST_F(DatePickerDialogTest, OpensOnTheInitialDayWithinItsBoundsWithTheCalendarFocused)
{
    const struct
    {
        const char *name;
        QDate initial;
        QDate first;
        QDate last;
        // The day expected once the bounds are in order and the initial day is held between them:
        // 1 June 2022 against a first day of 1 January 2023 opens on 1 January 2023.
        QDate shown;
    } cases[] = {
        {"inside", QDate(2025, 3, 14), QDate(2023, 1, 1), QDate(2026, 12, 31), QDate(2025, 3, 14)},
        {"before the first day", QDate(2022, 6, 1), QDate(2023, 1, 1), QDate(2026, 12, 31),
         QDate(2023, 1, 1)},
        {"after the last day", QDate(2027, 2, 1), QDate(2023, 1, 1), QDate(2026, 12, 31),
         QDate(2026, 12, 31)},
        {"bounds the wrong way round", QDate(2024, 5, 5), QDate(2026, 12, 31), QDate(2023, 1, 1),
         QDate(2024, 5, 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TaskProbe picked(showDatePicker(parent.get(), c.initial, c.first, c.last));
        QPointer<DatePickerDialog> open = dialog();
        ASSERT_TRUE(open);
        EXPECT_TRUE(open->isVisible());
        EXPECT_EQ(open->windowModality(), Qt::WindowModal);
        EXPECT_EQ(open->date(), c.shown);
        // The last case passes 2026 as the first bound and 2023 as the last, so the expected
        // limits are sorted here too.
        EXPECT_EQ(calendar()->minimumDate(), std::min(c.first, c.last));
        EXPECT_EQ(calendar()->maximumDate(), std::max(c.first, c.last));
        EXPECT_TRUE(open->focusWidget() && calendar()->isAncestorOf(open->focusWidget()))
            << "the calendar is the first field";
        EXPECT_FALSE(picked.done()) << "nothing waits on a nested event loop";
        open->reject();
        ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
        // The lookup goes by name under the shared parent, so a dialog still waiting to be deleted
        // could be found in place of the next case's.
        ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));
    }
}

TEST_F(DatePickerDialogTest, GivesTheDayOnlyWhenTaken)
{
    struct Case
    {
        const char *name;
        // Takes the fixture so that the dialog is looked up when the case runs; none is open yet
        // while the table is built.
        std::function<void(DatePickerDialogTest &)> close;
        std::optional<QDate> picked;
    };
    const std::vector<Case> cases {
        {"OK",
         [](DatePickerDialogTest &t) {
             t.dialog()->findChild<QPushButton *>(u"datePickerOk"_s)->click();
         },
         QDate(2025, 3, 15)},
        {"Enter on the day", [](DatePickerDialogTest &t) { t.press(Qt::Key_Return); },
         QDate(2025, 3, 15)},
        {"Cancel",
         [](DatePickerDialogTest &t) {
             t.dialog()->findChild<QPushButton *>(u"datePickerCancel"_s)->click();
         },
         std::nullopt},
        {"Esc", [](DatePickerDialogTest &t) { t.press(Qt::Key_Escape); }, std::nullopt},
        {"window closed", [](DatePickerDialogTest &t) { t.dialog()->close(); }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskProbe picked(showDatePicker(parent.get(), QDate(2025, 3, 14), QDate(2023, 1, 1),
                                        QDate(2025, 3, 15)));
        QPointer<DatePickerDialog> open = dialog();
        ASSERT_TRUE(open);
        // The arrow keys move the day, and stop at the last one.
        press(Qt::Key_Right);
        // The day starts at 14 March and the last day is 15 March: the first press reaches the
        // 15th, and this one would pass the bound, so the day stays.
        press(Qt::Key_Right);
        EXPECT_EQ(open->date(), QDate(2025, 3, 15));
        c.close(*this);
        ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
        EXPECT_EQ(picked.result(), c.picked);
        EXPECT_TRUE(waitUntil([&] { return open.isNull(); }));
    }
}

TEST_F(DatePickerDialogTest, AParentClosedWhileItIsOpenEndsItWithoutADay)
{
    TaskProbe picked(
        showDatePicker(parent.get(), QDate(2025, 1, 1), QDate(2023, 1, 1), QDate(2025, 12, 31)));
    QPointer<DatePickerDialog> open = dialog();
    ASSERT_TRUE(open);
    parent.reset();
    // Deleting a QObject deletes its children at once, so this needs no wait, whereas the task is
    // given time to finish below.
    EXPECT_TRUE(open.isNull());
    ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
    EXPECT_EQ(picked.result(), std::nullopt);
}

} // namespace
} // namespace parvelo::date_picker_dialog_test
