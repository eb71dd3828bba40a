#include "models/reports/report_row.h"

#include "platform/errors.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_documents.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvelo::report_row_test {
namespace {

using test::consultationBilling;
using test::fields;
using test::thrownMessage;
using test::with;

const QDate kDay(2025, 3, 31);

ReportRow row(const Value &token, const Value &defaultFee = Value())
{
    return ReportRow::fromToken(u"7"_s, kDay, token, defaultFee);
}

TEST(ReportRowTest, StatusFollowsAdmissionFirstThenTheStoredStatus)
{
    const struct
    {
        const char *name;
        Value token;
        ReportTokenStatus status;
        bool issued;
        const char *label;
    } cases[] = {
        {"waiting", fields({{u"status"_s, "waiting"}}), ReportTokenStatus::waiting, true,
         "Waiting"},
        {"completed", fields({{u"status"_s, "completed"}}), ReportTokenStatus::completed, true,
         "Completed"},
        {"cancelled", fields({{u"status"_s, "cancelled"}}), ReportTokenStatus::cancelled, true,
         "Cancelled"},
        {"skipped", fields({{u"status"_s, "skipped"}}), ReportTokenStatus::skipped, true,
         "Skipped"},
        {"pending approval status", fields({{u"status"_s, "pending_approval"}}),
         ReportTokenStatus::pendingApproval, false, "Awaiting clinic approval"},
        {"admission pending over waiting",
         fields({{u"bookingAdmissionStatus"_s, "pending"}, {u"status"_s, "waiting"}}),
         ReportTokenStatus::pendingApproval, false, "Awaiting clinic approval"},
        {"admission rejected over completed",
         fields({{u"bookingAdmissionStatus"_s, "rejected"}, {u"status"_s, "completed"}}),
         ReportTokenStatus::rejectedRequest, false, "Booking request rejected"},
        {"admitted request counts by its status",
         fields({{u"bookingAdmissionStatus"_s, "admitted"}, {u"status"_s, "completed"}}),
         ReportTokenStatus::completed, true, "Completed"},
        {"status in capitals", fields({{u"status"_s, "Completed"}}), ReportTokenStatus::unknown,
         true, "Unknown status"},
        {"status as a number", fields({{u"status"_s, 2}}), ReportTokenStatus::unknown, true,
         "Unknown status"},
        {"no status", fields({}), ReportTokenStatus::unknown, true, "Unknown status"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReportRow r = row(c.token);
        EXPECT_EQ(r.status(), c.status);
        EXPECT_EQ(r.isIssued(), c.issued);
        EXPECT_EQ(r.statusLabel(), QString::fromUtf8(c.label));
    }
    EXPECT_EQ(row(fields({{u"status"_s, "Completed"}})).rawStatus(), u"Completed"_s);
    EXPECT_EQ(row(fields({{u"status"_s, 2}})).rawStatus(), std::nullopt);
}

TEST(ReportRowTest, PaymentIsOnlyTheExactSavedFlag)
{
    const struct
    {
        Value stored;
        ReportPaymentStatus payment;
        const char *label;
    } cases[] = {
        {"paid", ReportPaymentStatus::paid, "Marked paid"},
        {"unpaid", ReportPaymentStatus::unpaid, "Marked unpaid"},
        {"PAID", ReportPaymentStatus::unknown, "Payment status unknown"},
        {true, ReportPaymentStatus::unknown, "Payment status unknown"},
        {Value(), ReportPaymentStatus::unknown, "Payment status unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.debugString().toStdString());
        const ReportRow r = row(fields({{u"paymentStatus"_s, c.stored}}));
        EXPECT_EQ(r.payment(), c.payment);
        EXPECT_EQ(r.paymentLabel(), QString::fromUtf8(c.label));
    }
}

TEST(ReportRowTest, TokenNumberMustBeAWholePositiveExactNumber)
{
    const struct
    {
        const char *name;
        Value stored;
        std::optional<qint64> number;
        const char *label;
    } cases[] = {
        {"integer", 12, 12, "12"},
        {"whole double", 5.0, 5, "5"},
        {"largest exact", qint64(9007199254740991), qint64(9007199254740991), "9007199254740991"},
        {"zero", 0, std::nullopt, "Unknown"},
        {"negative", -3, std::nullopt, "Unknown"},
        {"fraction", 2.5, std::nullopt, "Unknown"},
        {"text", "7", std::nullopt, "Unknown"},
        {"beyond exact", qint64(9007199254740992), std::nullopt, "Unknown"},
        {"infinite", std::numeric_limits<double>::infinity(), std::nullopt, "Unknown"},
        {"not a number", std::nan(""), std::nullopt, "Unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReportRow r = row(fields({{u"status"_s, "waiting"}, {u"tokenNumber"_s, c.stored}}));
        EXPECT_EQ(r.tokenNumber(), c.number);
        EXPECT_EQ(r.numberLabel(), QString::fromUtf8(c.label));
    }
    const ReportRow request
        = row(fields({{u"status"_s, "pending_approval"}, {u"tokenNumber"_s, 4}}));
    EXPECT_EQ(request.numberLabel(), u"Not issued"_s);
}

TEST(ReportRowTest, AmountTrustsOnlyWhatTheStoredDataProves)
{
    const Value plain = fields({{u"status"_s, "completed"}});
    const Value legacyZero = with(plain, {{u"totalAmount"_s, 0}, {u"consultationFee"_s, 150}});
    const Value tests = ValueList {fields({{u"testName"_s, "CBC"}, {u"price"_s, 250}})};
    const struct
    {
        const char *name;
        Value token;
        Value defaultFee;
        ReportAmount amount;
    } cases[] = {
        {"saved test bill",
         with(plain, {{u"billing"_s, consultationBilling(0, {{"CBC", 250}})}}),
         300,
         {ReportAmountQuality::saved, 25000}},
        {"saved bill wins over legacy fields",
         with(plain, {{u"billing"_s, consultationBilling(20000)}, {u"totalAmount"_s, "oops"}}),
         300,
         {ReportAmountQuality::saved, 20000}},
        {"billing present but null",
         with(plain, {{u"billing"_s, Value()}}),
         300,
         {ReportAmountQuality::invalid, std::nullopt}},
        {"billing that fails its checks",
         with(plain, {{u"billing"_s, with(consultationBilling(20000), {{u"totalPaise"_s, 1}})}}),
         300,
         {ReportAmountQuality::invalid, std::nullopt}},
        {"legacy total",
         with(plain, {{u"totalAmount"_s, 250.5}}),
         300,
         {ReportAmountQuality::legacy, 25050}},
        {"legacy total of zero with tests",
         with(plain, {{u"totalAmount"_s, 0}, {u"tests"_s, tests}}),
         300,
         {ReportAmountQuality::legacy, 0}},
        {"total that breaks the money rules",
         with(plain, {{u"totalAmount"_s, -1}}),
         300,
         {ReportAmountQuality::invalid, std::nullopt}},
        {"total as a text",
         with(plain, {{u"totalAmount"_s, "150"}}),
         300,
         {ReportAmountQuality::invalid, std::nullopt}},
        {"total of zero is not trusted: the fee counts",
         legacyZero,
         300,
         {ReportAmountQuality::legacy, 15000}},
        {"follow-up is free",
         with(legacyZero, {{u"isFollowUp"_s, true}}),
         300,
         {ReportAmountQuality::legacy, 0}},
        {"fee as a text",
         with(legacyZero, {{u"consultationFee"_s, "150"}}),
         300,
         {ReportAmountQuality::invalid, std::nullopt}},
        {"fee as a text, follow-up",
         with(legacyZero, {{u"consultationFee"_s, "150"}, {u"isFollowUp"_s, true}}),
         300,
         {ReportAmountQuality::invalid, std::nullopt}},
        {"fee with three decimals",
         with(plain, {{u"consultationFee"_s, 1.005}}),
         300,
         {ReportAmountQuality::invalid, std::nullopt}},
        {"tests without a total",
         with(plain, {{u"tests"_s, tests}}),
         300,
         {ReportAmountQuality::unknown, std::nullopt}},
        {"tests without a total, follow-up",
         with(plain, {{u"tests"_s, tests}, {u"isFollowUp"_s, true}}),
         300,
         {ReportAmountQuality::legacy, 0}},
        {"nothing stored: the default fee", plain, 200, {ReportAmountQuality::estimated, 20000}},
        {"nothing stored, default fee with paise",
         plain,
         150.5,
         {ReportAmountQuality::estimated, 15050}},
        {"nothing stored, no default fee",
         plain,
         Value(),
         {ReportAmountQuality::unknown, std::nullopt}},
        {"nothing stored, unusable default fee",
         plain,
         "200",
         {ReportAmountQuality::unknown, std::nullopt}},
        {"a stored fee wins over the default",
         with(plain, {{u"consultationFee"_s, 100}}),
         300,
         {ReportAmountQuality::legacy, 10000}},
        {"a stored fee of zero",
         with(plain, {{u"consultationFee"_s, 0}}),
         300,
         {ReportAmountQuality::legacy, 0}},
        {"empty tests list is no tests",
         with(plain, {{u"tests"_s, ValueList {}}}),
         300,
         {ReportAmountQuality::estimated, 30000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportAmount::fromToken(c.token, c.defaultFee), c.amount);
        EXPECT_EQ(row(c.token, c.defaultFee).amount(), c.amount);
    }
}

TEST(ReportRowTest, LabelsOfNamesAmountsAndSources)
{
    const ReportRow named = row(fields({{u"status"_s, "completed"},
                                        {u"customerName"_s, "  सीता देवी "},
                                        {u"customerPhone"_s, "+919812345678"},
                                        {u"consultationFee"_s, 150.5}}));
    EXPECT_EQ(named.name(), u"सीता देवी"_s);
    EXPECT_EQ(named.phone(), u"+919812345678"_s);
    EXPECT_EQ(named.amount().displayText(), u"150.50"_s);
    EXPECT_EQ(named.amountSourceLabel(), u"Legacy saved amount"_s);

    const ReportRow unnamed = row(fields({{u"status"_s, "waiting"},
                                          {u"customerName"_s, fields({{u"first"_s, "Ravi"}})},
                                          {u"customerPhone"_s, "   "}}),
                                  150);
    EXPECT_EQ(unnamed.name(), u"Unknown"_s);
    EXPECT_EQ(unnamed.phone(), u"Unknown"_s);
    EXPECT_EQ(unnamed.amount().displayText(), u"150 (estimated)"_s);
    EXPECT_EQ(unnamed.amountSourceLabel(), u"Estimated from current default fee"_s);

    const Value waiting = fields({{u"status"_s, "waiting"}});
    const struct
    {
        Value token;
        Value defaultFee;
        const char *text;
        const char *source;
    } amounts[] = {
        {with(waiting, {{u"billing"_s, consultationBilling(30000)}}), Value(), "300", "Saved bill"},
        {with(waiting, {{u"totalAmount"_s, 0.05}}), Value(), "0.05", "Legacy saved amount"},
        {waiting, 150.5, "150.50 (estimated)", "Estimated from current default fee"},
        {waiting, Value(), "Unknown", "Unknown amount"},
        {with(waiting, {{u"totalAmount"_s, -1}}), Value(), "Invalid", "Invalid saved amount"},
    };
    for (const auto &a : amounts) {
        SCOPED_TRACE(a.text);
        EXPECT_EQ(row(a.token, a.defaultFee).amount().displayText(), QString::fromUtf8(a.text));
        EXPECT_EQ(row(a.token, a.defaultFee).amountSourceLabel(), QString::fromUtf8(a.source));
        // A booking request is quoted, never billed, whatever its amount.
        const Value request = with(a.token, {{u"bookingAdmissionStatus"_s, "pending"}});
        EXPECT_EQ(row(request, a.defaultFee).amountSourceLabel(), u"Booking quote (not billed)"_s);
    }
}

TEST(ReportRowTest, TimeIsIndiaTimeOnTheTwelveHourClock)
{
    const auto at = [](int hour, int minute) {
        // India is UTC+05:30: 00:30 IST is 19:00 UTC of the day before.
        const QDateTime utc = QDateTime(QDate(2025, 3, 31), QTime(hour, minute), Qt::UTC)
                                  .addSecs(-(5 * 3600 + 30 * 60));
        return fields({{u"timestamp"_s, Timestamp::fromDateTime(utc)}});
    };
    EXPECT_EQ(row(at(0, 30)).timeLabel(), u"12:30 AM IST"_s);
    EXPECT_EQ(row(at(12, 0)).timeLabel(), u"12:00 PM IST"_s);
    EXPECT_EQ(row(at(14, 5)).timeLabel(), u"02:05 PM IST"_s);
    EXPECT_EQ(row(at(9, 7)).timeLabel(), u"09:07 AM IST"_s);
    EXPECT_EQ(row(at(23, 59)).timeLabel(), u"11:59 PM IST"_s);
    EXPECT_EQ(row(fields({{u"timestamp"_s, "2025-03-31T10:00:00Z"}})).timeLabel(), u"Unknown"_s);
    EXPECT_EQ(row(fields({})).timeLabel(), u"Unknown"_s);
}

TEST(ReportRowTest, FormatsMoneyWithoutGroupingOrSign)
{
    const struct
    {
        qint64 paise;
        const char *text;
    } cases[] = {{0, "0"},
                 {5, "0.05"},
                 {50, "0.50"},
                 {12300, "123"},
                 {12305, "123.05"},
                 {100000, "1000"},
                 {9007199254740991, "90071992547409.91"}};
    for (const auto &c : cases)
        EXPECT_EQ(formatReportMoney(c.paise), QString::fromUtf8(c.text)) << c.paise;
    EXPECT_NE(thrownMessage<ArgumentError>([] { formatReportMoney(-1); }).text().indexOf(u"paise"),
              -1);
}

TEST(ReportRowTest, AmountKeepsPaiseExactlyForValuedQualities)
{
    EXPECT_NE(thrownMessage<ArgumentError>(
                  [] { ReportAmount(ReportAmountQuality::saved, std::nullopt); }),
              test::kNothingThrown);
    EXPECT_NE(thrownMessage<ArgumentError>([] { ReportAmount(ReportAmountQuality::unknown, 5); }),
              test::kNothingThrown);
    EXPECT_NE(thrownMessage<ArgumentError>([] { ReportAmount(ReportAmountQuality::legacy, -1); }),
              test::kNothingThrown);
}

} // namespace
} // namespace parvelo::report_row_test
