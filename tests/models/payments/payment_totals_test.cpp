/*
 * Pins how PaymentTotals reads a stored payment account, writes it back and adds entries to it,
 * all in whole paise. storedAccount() supplies one valid map, and the refusal table changes a few
 * of its fields per row, so the expected message follows from that change. Amounts are judged one
 * by one before the sums, schema and revision are, and each stage has its own message. Reader and
 * writer are tied by a round trip: totals built with withEntry() and dumped with fields() must
 * come back equal from fromData().
 */
#include "models/payments/payment_totals.h"

#include "platform/errors.h"
#include "support/fixtures/document_builders.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::payment_totals_test {
namespace {

using test::fields;
using test::thrownMessage;
using test::with;
using test::without;

// Must match the text thrownMessage() returns when nothing is thrown, because accepted rows are
// compared like refused ones.
constexpr const char *kFine = "<nothing thrown>";
// Expected when a single amount is unusable: missing, not held as an integer, negative, or above
// 999'999'999'999. Data that is not a map gives it too.
constexpr const char *kBadAmount = "भुगतान खाते की राशि सही नहीं है।";
// Expected when every amount is usable alone but the account is inconsistent, or its schema
// version or revision is wrong.
constexpr const char *kBadTotals = "भुगतान खाते का जोड़ मेल नहीं खाता।";

// 500 received in cash, 200 by UPI, 100 of the cash refunded.
Value storedAccount()
{
    // The sums hold: 50000 + 20000 = 70000 received and 10000 + 0 = 10000 refunded. A row that
    // changes one part must change its sum too, unless the mismatch is what it tests. The online
    // pair is absent.
    return fields({{u"kind"_s, u"consultation"_s},
                   {u"schemaVersion"_s, 1},
                   {u"revision"_s, 3},
                   {u"receivedPaise"_s, 70000},
                   {u"refundedPaise"_s, 10000},
                   {u"cashReceivedPaise"_s, 50000},
                   {u"cashRefundedPaise"_s, 10000},
                   {u"upiReceivedPaise"_s, 20000},
                   {u"upiRefundedPaise"_s, 0}});
}

TEST(PaymentTotalsTest, FromDataReadsAStoredAccount)
{
    // A null value is an account with no payments yet, unlike the text value refused in the next
    // test.
    EXPECT_EQ(PaymentTotals::fromData(Value()), PaymentTotals::zero());
    const PaymentTotals totals = PaymentTotals::fromData(storedAccount());
    EXPECT_EQ(totals.revision, 3);
    EXPECT_EQ(totals.receivedPaise, 70000);
    EXPECT_EQ(totals.cashRefundedPaise, 10000);
    EXPECT_EQ(totals.onlineReceivedPaise, 0) << "absent online totals read as 0";
    // kind and schemaVersion are not in the map: fields() leaves them to whoever stores it.
    const ValueMap expected = {
        {u"revision"_s, 3},
        {u"receivedPaise"_s, 70000},
        {u"refundedPaise"_s, 10000},
        {u"cashReceivedPaise"_s, 50000},
        {u"cashRefundedPaise"_s, 10000},
        {u"upiReceivedPaise"_s, 20000},
        {u"upiRefundedPaise"_s, 0},
    };
    EXPECT_EQ(totals.fields(), expected) << "the online pair is left out while both are 0";

    // The total rises by the same 500 as the online part, or the sum check would refuse the
    // account. The null refund must read as 0.
    const Value online = with(storedAccount(),
                              {{u"receivedPaise"_s, 70500},
                               {u"onlineReceivedPaise"_s, 500},
                               {u"onlineRefundedPaise"_s, Value()}});
    const ValueMap onlineFields = PaymentTotals::fromData(online).fields();
    // One non-zero online amount is enough for both fields to be written.
    EXPECT_EQ(onlineFields[u"onlineReceivedPaise"], Value(500));
    EXPECT_EQ(onlineFields[u"onlineRefundedPaise"], Value(0));
}

TEST(PaymentTotalsTest, FromDataRefusesAccountsThatAreNotValid)
{
    const Value account = storedAccount();
    // Rows that break two rules fix the order of checks: the amount past the bound also spoils the
    // sum, yet the amount message is expected. In the row with cash refunded past received, both
    // refund fields are 60000, so the sum holds and only 60000 > 50000 can cause the refusal.
    const struct
    {
        const char *name;
        Value data;
        const char *expected;
    } cases[] = {
        {"valid", account, kFine},
        {"schema as 1.0", with(account, {{u"schemaVersion"_s, 1.0}}), kFine},
        {"largest amounts",
         with(account,
              {{u"receivedPaise"_s, 999'999'999'999}, {u"cashReceivedPaise"_s, 999'999'979'999}}),
         kFine},
        {"schema 2", with(account, {{u"schemaVersion"_s, 2}}), kBadTotals},
        {"schema missing", without(account, u"schemaVersion"), kBadTotals},
        {"revision 0", with(account, {{u"revision"_s, 0}}), kBadTotals},
        {"revision as a double", with(account, {{u"revision"_s, 3.0}}), kBadTotals},
        {"received 1.5", with(account, {{u"receivedPaise"_s, 1.5}}), kBadAmount},
        {"received as a whole double", with(account, {{u"receivedPaise"_s, 70000.0}}), kBadAmount},
        {"negative refund", with(account, {{u"upiRefundedPaise"_s, -1}}), kBadAmount},
        {"refund missing", without(account, u"refundedPaise"), kBadAmount},
        {"online as text", with(account, {{u"onlineReceivedPaise"_s, u"0"_s}}), kBadAmount},
        {"amount past the bound", with(account, {{u"upiReceivedPaise"_s, 1'000'000'000'000}}),
         kBadAmount},
        {"a bad amount is found before a bad schema",
         with(account, {{u"schemaVersion"_s, 2}, {u"cashRefundedPaise"_s, 1.5}}), kBadAmount},
        {"received not the sum", with(account, {{u"receivedPaise"_s, 70001}}), kBadTotals},
        {"refunded not the sum", with(account, {{u"refundedPaise"_s, 0}}), kBadTotals},
        {"cash refunded past received",
         with(account,
              {{u"cashReceivedPaise"_s, 50000},
               {u"cashRefundedPaise"_s, 60000},
               {u"refundedPaise"_s, 60000}}),
         kBadTotals},
        {"not a map", Value(u"account"_s), kBadAmount},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>([&] { PaymentTotals::fromData(c.data); }), c.expected);
    }
}

TEST(PaymentTotalsTest, WithEntryKeepsTheAccountASumOfItsEntries)
{
    // Each entry adds one to the revision, so five entries starting from zero() give 5. Razorpay
    // entries count towards the online pair.
    const PaymentTotals totals = PaymentTotals::zero()
                                     .withEntry(false, u"cash", 50000)
                                     .withEntry(false, u"upi", 20000)
                                     .withEntry(false, u"razorpay", 500)
                                     .withEntry(true, u"cash", 10000)
                                     .withEntry(true, u"razorpay", 500);
    EXPECT_EQ(totals.revision, 5);
    EXPECT_EQ(totals.receivedPaise, 70500);
    EXPECT_EQ(totals.refundedPaise, 10500);
    EXPECT_EQ(totals.cashReceivedPaise - totals.cashRefundedPaise, 40000);
    // Equals the 500 received online: a refund may use up a method's receipts exactly.
    EXPECT_EQ(totals.onlineRefundedPaise, 500);
    // What the back end writes must pass the client's reader.
    ValueMap stored = totals.fields();
    // Without a schema version the reader refuses the map. kind is not added, so the reader does
    // not insist on it.
    stored.insert(u"schemaVersion"_s, 1);
    EXPECT_EQ(PaymentTotals::fromData(Value(stored)), totals);

    // Already at the bound, so one more paisa by UPI overflows the total although each method's
    // own amount stays in range.
    const PaymentTotals big = PaymentTotals::zero().withEntry(false, u"cash", 999'999'999'999);
    // The refund of 20001 is measured against the 20000 received by UPI, not against the 70500
    // received overall.
    const struct
    {
        const char *name;
        PaymentTotals from;
        bool refund;
        const char *method;
        qint64 amount;
        const char *expected;
    } refused[] = {
        {"amount 0", totals, false, "cash", 0, kBadAmount},
        {"refund past the method's receipts", totals, true, "upi", 20001, kBadTotals},
        {"total past the bound", big, false, "upi", 1, kBadAmount},
        {"unknown method", totals, false, "card", 100, "रसीद की सर्वर से पुष्टि नहीं हुई।"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>(
                      [&] { c.from.withEntry(c.refund, QString::fromUtf8(c.method), c.amount); }),
                  c.expected);
    }
}

} // namespace
} // namespace parvelo::payment_totals_test
