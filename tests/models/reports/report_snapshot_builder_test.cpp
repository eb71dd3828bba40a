/*
 * Checks that building a report in small steps ends in the same result as building it in one go.
 * The tests feed shuffled rows to a builder, drive it with buildInSteps at several step sizes, and
 * compare what take returns with an order sorted independently here. Faulty rows must surface as
 * an exception from a step, with the same error type and message whatever the step size. The calls
 * go in one order: construct, step until it returns true, then take.
 */
#include "models/reports/report_snapshot_builder.h"

#include "platform/errors.h"
#include "platform/store/text_order.h"
#include "support/fixtures/document_builders.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvelo::report_snapshot_builder_test {
namespace {

using test::fields;
using test::thrownMessage;

const QString kOwner = u"owner-1"_s;
// These constants are initialised from top to bottom, so kFirst must stay above kPeriod and kRead
// above kDone. The end day of the period is excluded: it covers 1 to 5 March, and 6 March is
// already outside.
const QDate kFirst(2025, 3, 1);
const ReportPeriod kPeriod = ReportPeriod::range(kFirst, kFirst.addDays(5));
const Timestamp kRead = Timestamp::fromMicros(1'743'300'000'000'000);
const Timestamp kDone = kRead + std::chrono::seconds(3);
const QString kOverflow = u"The report total exceeds the supported monetary range. Use a "
                          "shorter period and review the saved amounts."_s;

/// Rows of five days as three readers leave them, interleaved and out of order: numbers that
/// repeat on a day (told apart by id), rows without a number, and two empty days.
std::vector<ReportRow> mixedRows()
{
    std::vector<ReportRow> rows;
    // The remainder picks the day: of 60 rows, 30 fall on day 3, 20 on day 0 and 10 on day 1,
    // which leaves days 2 and 4 empty. For example, t1 and t34 share day 0 and number 1, so only
    // their ids can order them.
    const int days[] = {3, 0, 3, 1, 0, 3};
    for (int n = 60; n >= 1; --n) {
        const QDate day = kFirst.addDays(days[n % 6]);
        ValueMap token {{u"status"_s, n % 4 ? u"completed"_s : u"cancelled"_s},
                        {u"paymentStatus"_s, n % 3 ? u"paid"_s : u"unpaid"_s},
                        {u"consultationFee"_s, 100 + n}};
        if (n % 7)
            token.insert(u"tokenNumber"_s, n % 11);
        rows.push_back(ReportRow::fromToken(u"t%1"_s.arg(n), day, Value(token), Value()));
    }
    return rows;
}

/// The order the report promises, sorted here in one piece: by day, then token number (rows
/// without one last), then id.
std::vector<ReportRow> sortedAsPromised(std::vector<ReportRow> rows)
{
    // A missing number becomes the largest qint64, which puts such rows last in their day without
    // a separate branch.
    const auto number = [](const ReportRow &row) {
        return row.tokenNumber().value_or(std::numeric_limits<qint64>::max());
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const ReportRow &a, const ReportRow &b) {
        if (a.day() != b.day())
            return a.day() < b.day();
        if (number(a) != number(b))
            return number(a) < number(b);
        return compareText(a.id(), b.id()) < 0;
    });
    return rows;
}

// Gives keys such as 04:t60, so that a mismatch prints readable text. The day of the month is
// enough because the period stays within one month.
QStringList keysOf(const std::vector<ReportRow> &rows)
{
    QStringList keys;
    for (const ReportRow &row : rows)
        keys << row.day().toString(u"dd"_s) + u':' + row.id();
    return keys;
}

/// Steps of `size` rows until the snapshot is ready; how many steps that took.
int buildInSteps(ReportSnapshotBuilder &builder, std::size_t size)
{
    // Starts at one because the step that returns true never reaches the loop body. An exception
    // from a step passes straight through, which the fault test relies on.
    int steps = 1;
    while (!builder.step(size))
        ++steps;
    return steps;
}

TEST(ReportSnapshotBuilderTest, AnyStepSizeGivesTheOrderAndSumsOfTheWhole)
{
    const std::vector<ReportRow> expected = sortedAsPromised(mixedRows());
    const ReportSummary sums = ReportSummary::of(expected);
    // Size 0 must still make progress, or the loop would never end; 60 is exactly the number of
    // rows, and 100000 far exceeds it.
    for (const std::size_t size :
         {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(60), std::size_t(100000)}) {
        SCOPED_TRACE(size);
        ReportSnapshotBuilder builder(kOwner, kPeriod, mixedRows(), kDone, kRead, {u"warning"_s});
        const int steps = buildInSteps(builder, size);
        if (size > 0 && size < 60) {
            EXPECT_GT(steps, 4) << "every stage goes in slices";
        }
        const ReportSnapshot report = builder.take();
        EXPECT_EQ(keysOf(report.rows()), keysOf(expected));
        EXPECT_EQ(report.summary(), sums);
        EXPECT_EQ(report.ownerId(), kOwner);
        EXPECT_EQ(report.period(), kPeriod);
        EXPECT_EQ(report.generatedAt(), kDone);
        EXPECT_EQ(report.readStartedAt(), kRead);
        EXPECT_EQ(report.warnings(), QStringList {u"warning"_s});
    }
    // The constructor builds the same in one go; an empty report too.
    EXPECT_EQ(keysOf(ReportSnapshot(kOwner, kPeriod, mixedRows(), kDone, kRead, {}).rows()),
              keysOf(expected));
    ReportSnapshotBuilder empty(kOwner, kPeriod, {}, kDone, kRead, {});
    buildInSteps(empty, 1);
    EXPECT_TRUE(empty.take().rows().empty());
    // One step of size 1 cannot finish 60 rows, so take must refuse instead of handing out a
    // half-built report.
    ReportSnapshotBuilder early(kOwner, kPeriod, mixedRows(), kDone, kRead, {});
    early.step(1);
    EXPECT_EQ(thrownMessage<StateError>([&] { early.take(); }), "The report is not built yet.");
}

TEST(ReportSnapshotBuilderTest, AFaultFailsTheStepThatMeetsItWithTheConstructorsError)
{
    const QString outside = u"ArgumentError: A report row is outside the selected period."_s;
    const QString repeated
        = u"ArgumentError: Report rows must have unique document IDs within each day."_s;
    // Times 100 this is 9007199254740900 paise, 91 short of 2^53 - 1, while even the smallest fee
    // in mixedRows adds 10100.
    const Value huge = fields({{u"status"_s, "completed"},
                               {u"totalAmount"_s, qint64(90071992547409)},
                               {u"paymentStatus"_s, "paid"}});
    const struct
    {
        const char *name;
        std::function<void(std::vector<ReportRow> &)> spoil;
        QString message;
    } cases[] = {
        {"a row after the period",
         [](auto &rows) {
             rows.push_back(ReportRow::fromToken(u"late"_s, kPeriod.end(), Value(), Value()));
         },
         outside},
        {"an id twice on one day", [](auto &rows) { rows.push_back(rows.front()); }, repeated},
        {"sums beyond exact integers",
         [&](auto &rows) {
             rows.push_back(ReportRow::fromToken(u"h1"_s, kFirst, huge, Value()));
             rows.push_back(ReportRow::fromToken(u"h2"_s, kFirst.addDays(4), huge, Value()));
         },
         u"StateError: "_s + kOverflow},
    };
    for (const auto &c : cases) {
        for (const std::size_t size : {std::size_t(1), std::size_t(16), std::size_t(100000)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", steps of " << size);
            std::vector<ReportRow> rows = mixedRows();
            c.spoil(rows);
            ReportSnapshotBuilder builder(kOwner, kPeriod, rows, kDone, kRead, {});
            QString thrown;
            // The type name is put in front of the message so that one comparison checks both. If
            // nothing is thrown, the text stays empty and the comparison fails.
            try {
                buildInSteps(builder, size);
            } catch (const ArgumentError &error) {
                thrown = u"ArgumentError: "_s + error.message();
            } catch (const StateError &error) {
                thrown = u"StateError: "_s + error.message();
            }
            EXPECT_EQ(thrown, c.message);
            EXPECT_FALSE(builder.done());
        }
    }
    // No step runs here: a bad owner id is refused by the constructor itself, unlike faulty rows,
    // which wait for a step.
    EXPECT_NE(thrownMessage<ArgumentError>(
                  [] { ReportSnapshotBuilder(u"a/b"_s, kPeriod, {}, kDone, kRead, {}); })
                  .text()
                  .indexOf(u"ownerId"),
              -1);
}

} // namespace
} // namespace parvelo::report_snapshot_builder_test
