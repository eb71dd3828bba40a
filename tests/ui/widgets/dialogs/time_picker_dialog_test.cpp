/*
 * Checks the time picker's heading, opening values and focus, and how each way of ending it
 * settles its task: with the time shown or with nothing. The fixture shows a parent window and
 * looks the dialog and its fields up by object name on each call, so hours(), minutes() and
 * press() need an open dialog. Each test starts a dialog, holds its task in a probe, ends the
 * dialog in some way and waits for the probe to be done.
 */
#include "ui/widgets/dialogs/time_picker_dialog.h"

#include "support/async/wait_until.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::time_picker_dialog_test {
namespace {

class TimePickerDialogTest : public ::testing::Test
{
public:
    TimePickerDialogTest() { parent->show(); }
    ~TimePickerDialogTest() override
    {
        parent.reset();
        flushDeferredDeletes();
    }

    // Looked up afresh because one test opens several dialogs in turn under the same parent. Gives
    // null once the parent has been reset.
    TimePickerDialog *dialog() const
    {
        return parent ? parent->findChild<TimePickerDialog *>(u"timePickerDialog"_s) : nullptr;
    }
    QSpinBox *hours() const { return dialog()->findChild<QSpinBox *>(u"timePickerHours"_s); }
    QSpinBox *minutes() const { return dialog()->findChild<QSpinBox *>(u"timePickerMinutes"_s); }

    /// A key where a person's would go: to the part that has the focus.
    void press(Qt::Key key) const
    {
        // focusWidget() names the child that has, or would get, the focus in this window, so keys
        // arrive even if the window is not the active one.
        QWidget *focus = dialog()->focusWidget();
        QTest::keyClick(focus ? focus : dialog(), key);
    }

    // Held by pointer so that a test can destroy it early; the reset in the destructor then does
    // nothing.
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
};

TEST_F(TimePickerDialogTest, OpensOnTheTimeGivenUnderTheLabelInIndiaTime)
{
    TaskProbe picked(showTimePickerDialog(parent.get(), u"खुलने का समय"_s, QTime(9, 5)));
    QPointer<TimePickerDialog> open = dialog();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->windowModality(), Qt::WindowModal);
    EXPECT_EQ(open->windowTitle(), u"खुलने का समय (IST)"_s);
    EXPECT_EQ(open->findChild<QLabel *>(u"timePickerTitle"_s)->text(), u"खुलने का समय (IST)"_s);
    // The text is compared, not the value, so the leading zero counts: 9 has to show as "09".
    EXPECT_EQ(hours()->text(), u"09"_s);
    EXPECT_EQ(minutes()->text(), u"05"_s);
    EXPECT_EQ(open->focusWidget(), hours()) << "the hour is the first field";
    EXPECT_EQ(open->findChild<QPushButton *>(u"timePickerOk"_s)->text(), u"OK"_s);
    EXPECT_EQ(open->findChild<QPushButton *>(u"timePickerCancel"_s)->text(), u"Cancel"_s);
    EXPECT_FALSE(picked.done()) << "nothing waits on a nested event loop";

    // Ends the task before the probe goes out of scope.
    open->reject();
    ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
}

// A reminder's time is the computer's own: its heading must not promise India time.
TEST_F(TimePickerDialogTest, OnTheComputersClockTheHeadingIsTheLabelAlone)
{
    TaskProbe picked(showTimePickerDialog(parent.get(), u"अगले फॉलो-अप का रिमाइंडर सेट करें"_s,
                                          QTime(16, 30), TimePickerZone::computer));
    QPointer<TimePickerDialog> open = dialog();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->windowTitle(), u"अगले फॉलो-अप का रिमाइंडर सेट करें"_s);
    EXPECT_EQ(open->findChild<QLabel *>(u"timePickerTitle"_s)->text(),
              u"अगले फॉलो-अप का रिमाइंडर सेट करें"_s);
    EXPECT_EQ(hours()->text(), u"16"_s);
    EXPECT_EQ(minutes()->text(), u"30"_s);
    // Enter with nothing edited gives back the opening time unchanged.
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
    EXPECT_EQ(picked.result(), std::optional<QTime>(QTime(16, 30)));
}

// Every case edits the dialog to the same valid time, 23:45, and differs only in how it closes. OK
// and Enter hand that time over; Cancel, Esc and closing the window give nullopt in spite of the
// edit.
TEST_F(TimePickerDialogTest, GivesTheTimeOnlyWhenTaken)
{
    struct Case
    {
        const char *name;
        // Takes the fixture because the table is built before any dialog exists; the lambda finds
        // the current one when it runs.
        std::function<void(TimePickerDialogTest &)> close;
        std::optional<QTime> picked;
    };
    const std::vector<Case> cases {
        {"OK",
         [](TimePickerDialogTest &t) {
             t.dialog()->findChild<QPushButton *>(u"timePickerOk"_s)->click();
         },
         QTime(23, 45)},
        {"Enter in the hour", [](TimePickerDialogTest &t) { t.press(Qt::Key_Return); },
         QTime(23, 45)},
        {"Enter in the minute",
         [](TimePickerDialogTest &t) {
             // Moves the focus so that press() sends its key to the minute. This case uses
             // Key_Enter and the hour's uses Key_Return, which covers both keys.
             t.minutes()->setFocus();
             t.press(Qt::Key_Enter);
         },
         QTime(23, 45)},
        {"Cancel",
         [](TimePickerDialogTest &t) {
             t.dialog()->findChild<QPushButton *>(u"timePickerCancel"_s)->click();
         },
         std::nullopt},
        {"Esc", [](TimePickerDialogTest &t) { t.press(Qt::Key_Escape); }, std::nullopt},
        {"window closed", [](TimePickerDialogTest &t) { t.dialog()->close(); }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The start differs from the time expected later: 13:00 becomes 0 hours, Down makes it 23,
        // and the minute is set to 45. A dialog that gave back its opening time would fail.
        TaskProbe picked(showTimePickerDialog(parent.get(), u"ब्रेक शुरू"_s, QTime(13, 0)));
        QPointer<TimePickerDialog> open = dialog();
        ASSERT_TRUE(open);
        // Down from midnight wraps to the day's last hour, as a clock does.
        hours()->setValue(0);
        // setValue() does not move the focus, and press() follows the focus.
        hours()->setFocus();
        press(Qt::Key_Down);
        minutes()->setValue(45);
        EXPECT_EQ(open->time(), QTime(23, 45));
        c.close(*this);
        ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
        EXPECT_EQ(picked.result(), c.picked);
        // The old dialog has to be gone before the next round, or dialog() could find it instead
        // of the new one.
        EXPECT_TRUE(waitUntil([&] { return open.isNull(); }));
    }
}

TEST_F(TimePickerDialogTest, AParentClosedWhileItIsOpenEndsItWithoutATime)
{
    TaskProbe picked(showTimePickerDialog(parent.get(), u"ब्रेक समाप्त"_s, QTime(14, 0)));
    QPointer<TimePickerDialog> open = dialog();
    ASSERT_TRUE(open);
    // Deleting the parent deletes its child dialog on the spot, so the pointer is checked without
    // waiting. The task's end may need the event loop, so that is waited for.
    parent.reset();
    EXPECT_TRUE(open.isNull());
    ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
    EXPECT_EQ(picked.result(), std::nullopt);
}

} // namespace
} // namespace parvelo::time_picker_dialog_test
