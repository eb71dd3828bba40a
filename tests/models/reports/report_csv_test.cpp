// The report as export cells and as the CSV file: the 13 cells of a row, the clinical values as
// stored, the formula guard, and whole files compared byte for byte with golden files.

#include "models/reports/report_csv.h"

#include "models/business/business_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_documents.h"
#include "support/golden_file.h"

#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvelo::report_csv_test {
namespace {

using test::consultationBilling;
using test::fields;
using test::matchesGoldenBytes;

const QDate kDay(2024, 3, 5);
const Timestamp kRead = Timestamp::fromDateTime(QDateTime(kDay, QTime(4, 45, 12, 345), Qt::UTC));
const Timestamp kDone = kRead + std::chrono::microseconds(1'000'678);
const QString kFeeWarning
    = u"The current default fee is unavailable. Older entries without a saved amount remain "
      u"unknown; saved bills are still included."_s;

// An instant at the given India wall-clock time of `day`.
Timestamp india(QDate day, int hour, int minute)
{
    return businessDayStart(day) + std::chrono::hours(hour) + std::chrono::minutes(minute);
}

ReportRow token(const char *id, QDate day, std::initializer_list<ValueMap::Entry> entries,
                const Value &defaultFee = Value())
{
    return ReportRow::fromToken(QString::fromUtf8(id), day, fields(entries), defaultFee);
}

ReportSnapshot snapshotOf(std::vector<ReportRow> rows,
                          ReportPeriod period = ReportPeriod::day(kDay), QStringList warnings = {})
{
    return ReportSnapshot(u"owner-1"_s, period, std::move(rows), kDone, kRead, std::move(warnings));
}

QString csvText(const ReportSnapshot &snapshot)
{
    const QByteArray bytes = renderReportCsv(snapshot);
    return QString::fromUtf8(bytes.mid(3));
}

TEST(ReportCsvTest, ARowIsItsThirteenCellsInHeaderOrder)
{
    EXPECT_EQ(reportExportHeader(),
              (QStringList {u"Date (IST)"_s, u"Token"_s, u"Patient name"_s, u"Phone"_s, u"Status"_s,
                            u"Time (IST)"_s, u"Amount (INR)"_s, u"Amount source"_s,
                            u"Payment status"_s, u"Age"_s, u"Gender"_s, u"Weight"_s, u"B.P."_s}));

    // Together the rows show every status, payment and amount-source label once.
    const struct
    {
        const char *name;
        ReportRow row;
        QStringList cells;
    } cases[] = {
        {"saved bill, paid, with clinical values",
         token("a", kDay,
               {{u"status"_s, "completed"},
                {u"tokenNumber"_s, 12},
                {u"customerName"_s, "  सीता देवी "},
                {u"customerPhone"_s, "+919812345678"},
                {u"timestamp"_s, india(kDay, 14, 5)},
                {u"billing"_s, consultationBilling(30000)},
                {u"paymentStatus"_s, "paid"},
                {u"age"_s, 45},
                {u"gender"_s, "Female"},
                {u"weight"_s, 62.5},
                {u"bp"_s, "120/80"}}),
         {u"2024-03-05"_s, u"12"_s, u"सीता देवी"_s, u"+919812345678"_s, u"Completed"_s,
          u"02:05 PM IST"_s, u"300"_s, u"Saved bill"_s, u"Marked paid"_s, u"45"_s, u"Female"_s,
          u"62.5"_s, u"120/80"_s}},
        {"legacy amount, unpaid, at half past midnight",
         token("b", kDay,
               {{u"status"_s, "waiting"},
                {u"tokenNumber"_s, 3.0},
                {u"customerName"_s, "Ravi"},
                {u"timestamp"_s, india(kDay, 0, 30)},
                {u"totalAmount"_s, 150.5},
                {u"paymentStatus"_s, "unpaid"}}),
         {u"2024-03-05"_s, u"3"_s, u"Ravi"_s, u"Unknown"_s, u"Waiting"_s, u"12:30 AM IST"_s,
          u"150.50"_s, u"Legacy saved amount"_s, u"Marked unpaid"_s, u""_s, u""_s, u""_s, u""_s}},
        {"estimate at noon",
         token("c", kDay,
               {{u"status"_s, "cancelled"},
                {u"tokenNumber"_s, 4},
                {u"timestamp"_s, india(kDay, 12, 0)}},
               150),
         {u"2024-03-05"_s, u"4"_s, u"Unknown"_s, u"Unknown"_s, u"Cancelled"_s, u"12:00 PM IST"_s,
          u"150 (estimated)"_s, u"Estimated from current default fee"_s,
          u"Payment status unknown"_s, u""_s, u""_s, u""_s, u""_s}},
        {"estimate with paise",
         token("d", kDay, {{u"status"_s, "skipped"}, {u"tokenNumber"_s, 5}}, 150.5),
         {u"2024-03-05"_s, u"5"_s, u"Unknown"_s, u"Unknown"_s, u"Skipped"_s, u"Unknown"_s,
          u"150.50 (estimated)"_s, u"Estimated from current default fee"_s,
          u"Payment status unknown"_s, u""_s, u""_s, u""_s, u""_s}},
        {"tests without a total",
         token("e", kDay,
               {{u"status"_s, "done"},
                {u"tokenNumber"_s, "7"},
                {u"tests"_s, Value(ValueList {Value(u"CBC"_s)})}}),
         {u"2024-03-05"_s, u"Unknown"_s, u"Unknown"_s, u"Unknown"_s, u"Unknown status"_s,
          u"Unknown"_s, u"Unknown"_s, u"Unknown amount"_s, u"Payment status unknown"_s, u""_s,
          u""_s, u""_s, u""_s}},
        {"unreadable amount, number 0",
         token("f", kDay,
               {{u"status"_s, "completed"}, {u"tokenNumber"_s, 0}, {u"totalAmount"_s, "abc"}}),
         {u"2024-03-05"_s, u"Unknown"_s, u"Unknown"_s, u"Unknown"_s, u"Completed"_s, u"Unknown"_s,
          u"Invalid"_s, u"Invalid saved amount"_s, u"Payment status unknown"_s, u""_s, u""_s, u""_s,
          u""_s}},
        {"booking request awaiting approval",
         token("g", kDay,
               {{u"status"_s, "waiting"},
                {u"bookingAdmissionStatus"_s, "pending"},
                {u"tokenNumber"_s, 9}},
               200),
         {u"2024-03-05"_s, u"Not issued"_s, u"Unknown"_s, u"Unknown"_s,
          u"Awaiting clinic approval"_s, u"Unknown"_s, u"200 (estimated)"_s,
          u"Booking quote (not billed)"_s, u"Payment status unknown"_s, u""_s, u""_s, u""_s,
          u""_s}},
        {"rejected booking request",
         token("h", kDay, {{u"status"_s, "waiting"}, {u"bookingAdmissionStatus"_s, "rejected"}}),
         {u"2024-03-05"_s, u"Not issued"_s, u"Unknown"_s, u"Unknown"_s,
          u"Booking request rejected"_s, u"Unknown"_s, u"Unknown"_s,
          u"Booking quote (not billed)"_s, u"Payment status unknown"_s, u""_s, u""_s, u""_s,
          u""_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reportExportRow(c.row), c.cells);
    }
}

TEST(ReportCsvTest, ClinicalValuesAreWrittenAsStored)
{
    const struct
    {
        const char *name;
        Value stored;
        QString cell;
    } cases[] = {
        {"whole number", 45, u"45"_s},
        {"whole real number keeps its decimal", 45.0, u"45.0"_s},
        {"text with a trailing space", test::text("45 "), u"45 "_s},
        {"text as stored", test::text(" =1+1"), u" =1+1"_s},
        {"real number", 62.5, u"62.5"_s},
        {"shortest round trip", 0.1, u"0.1"_s},
        {"negative", -3, u"-3"_s},
        {"negative zero", -0.0, u"-0.0"_s},
        {"large real", 1e20, u"100000000000000000000.0"_s},
        {"real past 1e21 takes an exponent", 1e21, u"1e+21"_s},
        {"tiny real takes an exponent", 1.5e-7, u"1.5e-7"_s},
        {"small real stays plain", 1e-6, u"0.000001"_s},
        {"infinity", std::numeric_limits<double>::infinity(), u""_s},
        {"not a number", std::nan(""), u""_s},
        {"null", Value(), u""_s},
        {"true", true, u""_s},
        {"a map", fields({{u"years"_s, 45}}), u""_s},
        {"a list", Value(ValueList {Value(45)}), u""_s},
        {"a timestamp", kRead, u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReportRow row
            = ReportRow::fromToken(u"x"_s, kDay, fields({{u"age"_s, c.stored}}), Value());
        EXPECT_EQ(reportClinicalValue(row, u"age"), c.cell);
    }
    const ReportRow row = token("x", kDay, {});
    EXPECT_EQ(reportClinicalValue(row, u"weight"), QString());
}

// A spreadsheet runs a cell as a formula when it starts with "=", "+", "@" or "-" after blanks
// or control characters; such a cell is written with a leading "'" and otherwise unchanged.
TEST(ReportCsvTest, CellsAreQuotedAndFormulaLikeCellsGuarded)
{
    const struct
    {
        const char *name;
        QString stored;
        QString written;
    } cases[] = {
        {"plain", u"120/80"_s, u"\"120/80\""_s},
        {"empty", u""_s, u"\"\""_s},
        {"minus", u"-5"_s, u"\"'-5\""_s},
        {"plus", u"+91 98100"_s, u"\"'+91 98100\""_s},
        {"at", u"@SUM(A1)"_s, u"\"'@SUM(A1)\""_s},
        {"equals after spaces", u"  =1+2"_s, u"\"'  =1+2\""_s},
        {"equals after a control character", u"\u0001=1"_s, u"\"'\u0001=1\""_s},
        {"equals after a line break", u"\n=1"_s, u"\"'\n=1\""_s},
        {"equals after a no-break space", u"\u00a0=1"_s, u"\"'\u00a0=1\""_s},
        {"equals after a byte order mark", u"\ufeff=1"_s, u"\"'\ufeff=1\""_s},
        {"equals after an ideographic space", u"\u3000=1"_s, u"\"'\u3000=1\""_s},
        {"tab first", u"\t120"_s, u"\"'\t120\""_s},
        {"carriage return first", u"\r120"_s, u"\"'\r120\""_s},
        {"minus later", u"1-2"_s, u"\"1-2\""_s},
        {"blank only", u"  "_s, u"\"  \""_s},
        {"quotes doubled", u"5'4\" \"tall\""_s, u"\"5'4\"\" \"\"tall\"\"\""_s},
        {"guarded and quoted", u"=\"x\""_s, u"\"'=\"\"x\"\"\""_s},
        {"line breaks kept", u"a\r\nb"_s, u"\"a\r\nb\""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString csv = csvText(
            snapshotOf({token("x", kDay, {{u"status"_s, "waiting"}, {u"bp"_s, c.stored}})}));
        // The blood pressure is the row's last cell.
        const QString rowStart = u"\"2024-03-05\",\"Unknown\""_s;
        const qsizetype start = csv.indexOf(rowStart);
        ASSERT_GE(start, 0);
        const qsizetype end = csv.indexOf(u"\r\n\r\n\"SUMMARY\""_s, start);
        ASSERT_GE(end, 0);
        EXPECT_TRUE(csv.mid(start, end - start).endsWith(u"\"\",\"\",\"\","_s + c.written))
            << csv.mid(start, end - start).toStdString();
    }
}

TEST(ReportCsvTest, TheFirstLineNamesThePeriod)
{
    EXPECT_TRUE(csvText(snapshotOf({})).startsWith(u"\"Clinic report\",\"2024-03-05\"\r\n"_s));
    const ReportPeriod march = ReportPeriod::range(QDate(2024, 3, 1), QDate(2024, 3, 4));
    EXPECT_TRUE(csvText(snapshotOf({}, march))
                    .startsWith(u"\"Clinic report\",\"2024-03-01 to 2024-03-03\"\r\n"_s));
}

TEST(ReportCsvTest, InstantsHaveMillisecondsAndMicrosecondsOnlyWhenSet)
{
    const Timestamp second = Timestamp::fromDateTime(QDateTime(kDay, QTime(4, 45, 12), Qt::UTC));
    EXPECT_EQ(reportInstantText(second), u"2024-03-05T04:45:12.000Z"_s);
    EXPECT_EQ(reportInstantText(kRead), u"2024-03-05T04:45:12.345Z"_s);
    EXPECT_EQ(reportInstantText(kDone), u"2024-03-05T04:45:13.345678Z"_s);
    EXPECT_EQ(reportInstantText(second + std::chrono::microseconds(1)),
              u"2024-03-05T04:45:12.000001Z"_s);
}

// Both days of a clinic: Hindi names, a "+91" phone, a name that starts with "-", a quoted name,
// booking requests, and every kind of amount and payment flag that the summary sums apart.
ReportSnapshot clinicFixture()
{
    const QDate second = kDay.addDays(1);
    const Value fee(200);
    std::vector<ReportRow> rows {
        token("t1", kDay,
              {{u"status"_s, "completed"},
               {u"tokenNumber"_s, 1},
               {u"customerName"_s, "सीता देवी"},
               {u"customerPhone"_s, "+919812345678"},
               {u"timestamp"_s, india(kDay, 9, 15)},
               {u"billing"_s, consultationBilling(30000)},
               {u"paymentStatus"_s, "paid"},
               {u"age"_s, 45},
               {u"gender"_s, "Female"},
               {u"weight"_s, 62.5},
               {u"bp"_s, "120/80"}},
              fee),
        token("t2", kDay,
              {{u"status"_s, "completed"},
               {u"tokenNumber"_s, 2},
               {u"customerName"_s, "-Ravi Kumar"},
               {u"customerPhone"_s, "9876543210"},
               {u"timestamp"_s, india(kDay, 0, 30)},
               {u"totalAmount"_s, 150.5},
               {u"paymentStatus"_s, "unpaid"},
               {u"age"_s, 45.0}},
              fee),
        token("t3", kDay,
              {{u"status"_s, "completed"},
               {u"tokenNumber"_s, 3},
               {u"customerName"_s, "Asha \"Pinky\" Rao"},
               {u"timestamp"_s, india(kDay, 12, 0)},
               {u"age"_s, "45 "}},
              fee),
        token("t4", kDay,
              {{u"status"_s, "completed"},
               {u"tokenNumber"_s, 4},
               {u"customerName"_s, "राम\nकुमार"},
               {u"totalAmount"_s, "abc"}},
              fee),
        token("t5", kDay,
              {{u"status"_s, "cancelled"},
               {u"tokenNumber"_s, 5},
               {u"customerName"_s, "  =HYPERLINK(\"x\")"},
               {u"billing"_s, consultationBilling(25000)},
               {u"paymentStatus"_s, "paid"}},
              fee),
        token("t6", kDay,
              {{u"status"_s, "cancelled"},
               {u"tokenNumber"_s, 6},
               {u"customerName"_s, "मोहन लाल"},
               {u"paymentStatus"_s, "paid"}},
              fee),
        token("r1", kDay,
              {{u"status"_s, "waiting"},
               {u"bookingAdmissionStatus"_s, "pending"},
               {u"customerName"_s, "Online Patient"},
               {u"customerPhone"_s, "+918888888888"}},
              fee),
        token("r2", kDay,
              {{u"status"_s, "waiting"},
               {u"bookingAdmissionStatus"_s, "rejected"},
               {u"customerName"_s, "Rejected Patient"}},
              fee),
        token("u1", second,
              {{u"status"_s, "waiting"},
               {u"tokenNumber"_s, 1},
               {u"customerName"_s, "गीता"},
               {u"customerPhone"_s, "+91 98100 00000"},
               {u"tests"_s, Value(ValueList {Value(u"CBC"_s)})}},
              fee),
        token("u2", second, {{u"status"_s, "skipped"}, {u"tokenNumber"_s, 2}}, fee),
        token("u3", second,
              {{u"status"_s, "completed"},
               {u"tokenNumber"_s, 3},
               {u"customerName"_s, "Dev"},
               {u"billing"_s, consultationBilling(55000)}},
              fee),
        token("u4", second, {{u"status"_s, "on_hold"}, {u"tokenNumber"_s, "7"}}, fee),
    };
    return snapshotOf(std::move(rows), ReportPeriod::range(kDay, second.addDays(1)),
                      {kFeeWarning, u"Day 2024-03-06 was read twice; \"u4\" has no number."_s});
}

TEST(ReportCsvTest, AClinicsTwoDaysAsAFile)
{
    const ReportSnapshot snapshot = clinicFixture();
    const QByteArray csv = renderReportCsv(snapshot);
    EXPECT_TRUE(matchesGoldenBytes(csv, u"report_csv_clinic.csv"_s, "the report CSV"));

    // The summary lines hold the snapshot's own totals.
    const std::vector<ReportSummaryLine> summary = reportExportSummary(snapshot);
    ASSERT_EQ(summary.size(), 23u);
    EXPECT_EQ(summary[0], ReportSummaryLine(u"Issued"_s, u"10"_s));
    EXPECT_EQ(summary[8], ReportSummaryLine(u"Completed billed (INR)"_s, u"1000.50"_s));
    EXPECT_EQ(summary[11], ReportSummaryLine(u"Completed estimates, excluded (INR)"_s, u"200"_s));
    EXPECT_EQ(summary[21],
              ReportSummaryLine(u"Cancelled marked paid, known amount (INR)"_s, u"250"_s));
}

TEST(ReportCsvTest, AReportWithoutRowsOrWarnings)
{
    const QByteArray csv = renderReportCsv(snapshotOf({}));
    EXPECT_TRUE(matchesGoldenBytes(csv, u"report_csv_empty.csv"_s, "the report CSV"));

    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF\"Clinic report\""));
    EXPECT_TRUE(csv.endsWith("\"0\"\r\n"));
    EXPECT_FALSE(csv.endsWith("\r\n\r\n"));
    const QString text = QString::fromUtf8(csv);
    // The notes run straight into the empty line, the header straight into the summary's.
    EXPECT_TRUE(text.contains(u"refunds.\"\r\n\r\n\"Date (IST)\""_s));
    EXPECT_TRUE(text.contains(u"\"B.P.\"\r\n\r\n\"SUMMARY\",\"Value\"\r\n\"Issued\",\"0\"\r\n"_s));
    EXPECT_EQ(text.count(u"\r\n"_s), qsizetype(3 + 2 + 1 + 1 + 1 + 1 + 23));
    EXPECT_EQ(text.count(u'\n'), text.count(u"\r\n"_s));
}

} // namespace
} // namespace parvelo::report_csv_test
