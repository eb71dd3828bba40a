/*
 * Checks that constructing a report snapshot sorts its rows, refuses rows or owners that do not
 * fit, and adds up the summary. The token helper turns a few stored fields into a row, and the
 * snapshot helper supplies the owner, period, times and warning, so that a test spells out only
 * what it is about. Order, checks and sums all belong to construction, so a faulty report throws
 * before there is an object to read.
 */
#include "models/reports/report_snapshot.h"

#include "models/business/business_clock.h"
#include "platform/errors.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_documents.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::report_snapshot_test {
namespace {

using test::consultationBilling;
using test::fields;
using test::thrownMessage;
using test::with;

const QString kOwner = u"owner-1"_s;
const QDate kFirst(2025, 3, 30);
// The end day is excluded, so the period holds 30 and 31 March, and 1 April is outside.
const ReportPeriod kPeriod = ReportPeriod::range(kFirst, kFirst.addDays(2));
const Timestamp kRead = Timestamp::fromMicros(1'743'300'000'000'000);
const Timestamp kDone = kRead + std::chrono::seconds(3);

// The default fee stays null unless a test passes one; it then serves as the estimate for a row
// that stores no amount of its own.
ReportRow token(const char *id, QDate day, std::initializer_list<ValueMap::Entry> entries,
                const Value &defaultFee = Value())
{
    return ReportRow::fromToken(QString::fromUtf8(id), day, fields(entries), defaultFee);
}

ReportSnapshot snapshot(std::vector<ReportRow> rows, QString owner = kOwner,
                        ReportPeriod period = kPeriod)
{
    return ReportSnapshot(std::move(owner), period, std::move(rows), kDone, kRead, {u"warning"_s});
}

TEST(ReportSnapshotTest, SortsByDayThenNumberWithNumberlessRowsLastThenId)
{
    const QDate second = kFirst.addDays(1);
    // Whole positive numbers count, 2.0 included; 0, the text "1" and 2.5 are treated as no number
    // and go last in their day. On the 31st that gives 2, 10, then a and b by id, and 2 before 10
    // shows that numbers are not compared as text.
    const ReportSnapshot report = snapshot({
        token("b", second, {{u"tokenNumber"_s, 0}}),
        token("10", second, {{u"tokenNumber"_s, 10}}),
        token("2", second, {{u"tokenNumber"_s, 2.0}}),
        token("a", second, {{u"tokenNumber"_s, "1"}}),
        token("9", kFirst, {{u"tokenNumber"_s, 9}}),
        token("x", kFirst, {{u"tokenNumber"_s, 2.5}}),
        token("3", kFirst, {{u"tokenNumber"_s, 3}}),
    });
    QStringList order;
    for (const ReportRow &row : report.rows())
        order << queueDateKey(row.day()).right(2) + u':' + row.id();
    EXPECT_EQ(order,
              (QStringList {u"30:3"_s, u"30:9"_s, u"30:x"_s, u"31:2"_s, u"31:10"_s, u"31:a"_s,
                            u"31:b"_s}));
    EXPECT_EQ(report.ownerId(), kOwner);
    EXPECT_EQ(report.period(), kPeriod);
    EXPECT_EQ(report.generatedAt(), kDone);
    EXPECT_EQ(report.readStartedAt(), kRead);
    EXPECT_EQ(report.warnings(), QStringList {u"warning"_s});

    // Copies share the sorted rows.
    const ReportSnapshot copy = report;
    EXPECT_EQ(&copy.rows(), &report.rows());
}

TEST(ReportSnapshotTest, RefusesStructuralFaults)
{
    const QDate second = kFirst.addDays(1);
    const char *outside = "A report row is outside the selected period.";
    const char *repeated = "Report rows must have unique document IDs within each day.";
    // An empty id is refused with the same message as a repeated one, even when its row is the
    // only one.
    const struct
    {
        const char *name;
        std::vector<ReportRow> rows;
        QString owner;
        const char *message;
    } cases[] = {
        {"same id on one day", {token("4", kFirst, {}), token("4", kFirst, {})}, kOwner, repeated},
        {"empty id", {token("", kFirst, {})}, kOwner, repeated},
        {"day before the period", {token("1", kFirst.addDays(-1), {})}, kOwner, outside},
        {"the end day is outside", {token("1", kFirst.addDays(2), {})}, kOwner, outside},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<ArgumentError>([&] { snapshot(c.rows, c.owner); }), c.message);
    }
    // There are no rows here, so only the owner id can be at fault: empty, blank or containing a
    // slash. The check looks for the field name in the message, not for the whole wording.
    for (const QString &owner : {u""_s, u"   "_s, u"owner/1"_s}) {
        SCOPED_TRACE(owner.toStdString());
        EXPECT_NE(
            thrownMessage<ArgumentError>([&] { snapshot({}, owner); }).text().indexOf(u"ownerId"),
            -1);
    }
    // The same id on two days is two tokens.
    EXPECT_EQ(snapshot({token("4", kFirst, {}), token("4", second, {})}).rows().size(), 2u);
}

TEST(ReportSnapshotTest, SummaryCountsStatusesAndKeepsEstimatesAndUnknownsApart)
{
    const Value bill = consultationBilling(30000);
    const QDate d = kFirst;
    std::vector<ReportRow> rows = {
        // Completed: two known (paid and unpaid), one legacy with no flag, one estimate, one
        // unknown, one invalid.
        token("1", d,
              {{u"status"_s, "completed"}, {u"billing"_s, bill}, {u"paymentStatus"_s, "paid"}}),
        token("2", d,
              {{u"status"_s, "completed"},
               {u"totalAmount"_s, 150.5},
               {u"paymentStatus"_s, "unpaid"}}),
        token("3", d, {{u"status"_s, "completed"}, {u"consultationFee"_s, 100}}),
        token("4", d, {{u"status"_s, "completed"}, {u"paymentStatus"_s, "paid"}}, 200),
        token("5", d, {{u"status"_s, "completed"}, {u"tests"_s, ValueList {1}}}),
        token("6", d, {{u"status"_s, "completed"}, {u"billing"_s, Value()}}),
        // Cancelled and marked paid: one known, one estimated; one cancelled unpaid.
        token("7", d,
              {{u"status"_s, "cancelled"}, {u"billing"_s, bill}, {u"paymentStatus"_s, "paid"}}),
        token("8", d, {{u"status"_s, "cancelled"}, {u"paymentStatus"_s, "paid"}}, 200),
        token("9", d, {{u"status"_s, "cancelled"}, {u"billing"_s, bill}}),
        // Amounts of other statuses never count.
        token("10", d,
              {{u"status"_s, "waiting"}, {u"billing"_s, bill}, {u"paymentStatus"_s, "paid"}}),
        token("11", d, {{u"status"_s, "skipped"}, {u"billing"_s, bill}}),
        token("12", d, {{u"status"_s, "pending_approval"}, {u"billing"_s, bill}}),
        token("13", d,
              {{u"bookingAdmissionStatus"_s, "rejected"},
               {u"status"_s, "completed"},
               {u"billing"_s, bill}}),
        token("14", d, {{u"status"_s, "lost"}, {u"billing"_s, bill}}),
    };
    // Copied into a value because the snapshot is a temporary that is gone after this statement.
    const ReportSummary s = snapshot(std::move(rows)).summary();
    ReportSummary expected;
    // Of the 14 rows, the pending one and the rejected one are not issued, which leaves 12. Row 13
    // counts only as rejected although its status says completed, and row 14 is issued with an
    // unknown status.
    expected.issued = 12;
    expected.waiting = 1;
    expected.completed = 6;
    expected.cancelled = 3;
    expected.skipped = 1;
    expected.pendingApproval = 1;
    expected.rejectedRequests = 1;
    expected.unknownStatus = 1;
    // Rows 1 to 3 give 30000 + 15050 + 10000 = 55050 paise, and the paid, unpaid and
    // payment-unknown sums below add up to the same. Row 4 falls back on its default fee of 200,
    // so its 20000 stays out of the known sum and, although marked paid, out of the paid count.
    expected.knownBilledPaise = 30000 + 15050 + 10000;
    expected.estimatedPaise = 20000;
    expected.knownAmountCount = 3;
    expected.estimatedCount = 1;
    expected.unknownAmountCount = 1;
    expected.invalidAmountCount = 1;
    expected.paidPaise = 30000;
    expected.unpaidPaise = 15050;
    expected.paymentUnknownPaise = 10000;
    expected.paidCount = 1;
    expected.unpaidCount = 1;
    expected.paymentUnknownCount = 1;
    // Rows 7 and 8 are cancelled but marked paid. Row 7 has a bill of 30000; row 8 has only the
    // default fee, so it counts as unverified and adds no money. Row 9 has no payment flag and
    // counts only as cancelled.
    expected.cancelledPaidCount = 2;
    expected.cancelledPaidKnownPaise = 30000;
    expected.cancelledPaidUnverifiedCount = 1;
    EXPECT_EQ(s, expected);
    EXPECT_EQ(snapshot({}).summary(), ReportSummary {});
}

TEST(ReportSnapshotTest, ASumBeyondExactIntegersFailsTheWholeSummary)
{
    // Two saved bills at the largest amount each: every single one is valid, their sum is not.
    const Value huge = fields({{u"status"_s, "completed"},
                               {u"totalAmount"_s, qint64(90071992547409)},
                               {u"paymentStatus"_s, "paid"}});
    std::vector<ReportRow> rows = {ReportRow::fromToken(u"1"_s, kFirst, huge, Value()),
                                   ReportRow::fromToken(u"2"_s, kFirst, huge, Value())};
    EXPECT_EQ(thrownMessage<StateError>([&] { snapshot(rows); }),
              "The report total exceeds the supported monetary range. Use a shorter period and "
              "review the saved amounts.");
    // The helper takes the rows by value, so the vector is still whole after the throw and can be
    // cut down to one bill.
    rows.pop_back();
    EXPECT_EQ(snapshot(rows).summary().knownBilledPaise, 9007199254740900);
}

} // namespace
} // namespace parvelo::report_snapshot_test
