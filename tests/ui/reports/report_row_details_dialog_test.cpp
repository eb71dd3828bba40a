/*
 * Checks the details dialog of one report row in two steps. The first compares the text lines made
 * from a row, without opening a dialog, for an issued token and for a booking request. The second
 * opens the dialog over a parent, closes it by keyboard and follows both the task that waits for
 * it and the dialog's own deletion.
 */
#include "ui/reports/report_row_details_dialog.h"

#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::report_row_details_dialog_test {
namespace {

const QDate kDay(2025, 3, 5);

// Gives every row the same fallback amount of 250. A row with its own `consultationFee` shows that
// instead: the first case reads 150.50, the request reads 250 as an estimate.
ReportRow rowOf(const QString &id, ValueMap token)
{
    return ReportRow::fromToken(id, kDay, Value(std::move(token)), Value(250));
}

// Values are printed as they came: the age "45 " keeps its space, 70.0 its decimal and 120 has
// none. A gender that is not text becomes "-", and empty symptoms leave out the reason line.
// 1741163700000 ms is 08:35 UTC, which is 02:05 PM in India.
TEST(ReportRowDetailsDialogTest, EveryLineOfAnIssuedTokenAndOfABookingRequest)
{
    const struct
    {
        const char *name;
        ReportRow row;
        QStringList lines;
    } cases[] = {
        {"a completed token with its patient's details",
         rowOf(u"7"_s,
               {{u"tokenNumber"_s, 7},
                {u"customerName"_s, u"  रमेश कुमार "_s},
                {u"customerPhone"_s, u"+919876543210"_s},
                {u"status"_s, u"completed"_s},
                {u"paymentStatus"_s, u"paid"_s},
                {u"consultationFee"_s, 150.5},
                // 14:05 in India.
                {u"timestamp"_s, Timestamp::fromMSecs(1741163700000)},
                {u"age"_s, u"45 "_s},
                {u"gender"_s, u"Male"_s},
                {u"weight"_s, 70.0},
                {u"bp"_s, 120},
                {u"symptoms"_s, u"Fever, 3 days"_s}}),
         {u"Token: 7"_s, u"Date: 2025-03-05"_s, u"Time (IST): 02:05 PM IST"_s,
          u"Mobile: +919876543210"_s, u"Status: Completed"_s, u"—"_s, u"Bill: 150.50"_s,
          u"Amount source: Legacy saved amount"_s, u"Payment: Marked paid"_s,
          u"The main billed total includes completed consultations only."_s, u"—"_s,
          u"Age: 45  | Gender: Male"_s, u"Weight: 70.0 | B.P.: 120"_s, u"Reason: Fever, 3 days"_s}},
        {"a booking request without details",
         rowOf(u"req-9"_s,
               {{u"bookingAdmissionStatus"_s, u"pending"_s},
                {u"status"_s, u"waiting"_s},
                {u"gender"_s, true},
                {u"symptoms"_s, u""_s}}),
         {u"Token: Not issued"_s, u"Booking request: req-9"_s, u"Date: 2025-03-05"_s,
          u"Time (IST): Unknown"_s, u"Mobile: Unknown"_s, u"Status: Awaiting clinic approval"_s,
          u"—"_s, u"Quoted amount: 250 (estimated)"_s,
          u"Amount source: Booking quote (not billed)"_s, u"Payment: Payment status unknown"_s,
          u"The main billed total includes completed consultations only."_s, u"—"_s,
          u"Age: - | Gender: -"_s, u"Weight: - | B.P.: -"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportRowDetailsDialog::lines(c.row), c.lines);
    }
}

TEST(ReportRowDetailsDialogTest, OpensOverItsParentWithTheNameAndCloseHasTheFocus)
{
    auto parent = std::make_unique<QWidget>();
    parent->resize(640, 800);
    parent->show();
    const ReportRow row = rowOf(u"3"_s,
                                {{u"tokenNumber"_s, 3},
                                 {u"customerName"_s, u"<b>Sita</b> Devi"_s},
                                 {u"status"_s, u"cancelled"_s}});
    // The task stays open until the dialog closes, yet the dialog is there as soon as the call
    // returns, so it can be looked up at once.
    TaskProbe shown(showReportRowDetails(parent.get(), row));
    QPointer<ReportRowDetailsDialog> dialog = parent->findChild<ReportRowDetailsDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"<b>Sita</b> Devi"_s);
    auto *title = dialog->findChild<QLabel *>(u"reportRowDetailsTitle"_s);
    EXPECT_EQ(title->textFormat(), Qt::PlainText) << "a typed name is never markup";
    auto *close = dialog->findChild<QPushButton *>(u"reportRowDetailsClose"_s);
    EXPECT_EQ(close->text(), u"Close"_s);
    EXPECT_EQ(dialog->focusWidget(), close);
    // An issued token with symptoms makes fourteen lines in the table above; this row has no
    // symptoms, so it ends one line earlier.
    EXPECT_FALSE(dialog->findChild<QLabel *>(u"reportRowDetailsLine14"_s)) << "no reason";
    QTest::keyClick(close, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shown.done(); }));
    // Checked while the parent still lives, so the dialog must have been deleted on closing and
    // not along with its parent.
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    parent.reset();
    flushDeferredDeletes();
}

} // namespace
} // namespace parvelo::report_row_details_dialog_test
