/*
 * Checks how a day's payments and refunds are summed by method, which counters recorded them, and
 * how far the counted cash is from what the drawer should hold. Sums are in whole paise, while the
 * counted cash arrives as typed rupees. A receipt without a recorder belongs to the counter "-" in
 * both the list and the filter, so a name from ledgerCounters can be passed back to select its
 * receipts. No counter at all means the whole day.
 */
#include "models/payments/ledger_cash_count.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::ledger_cash_count_test {
namespace {

using test::fields;

/// One entry of the day: a payment or a refund by `method`, recorded by `actor` (none: the
/// entry holds no recorder).
PaymentReceipt entry(const char *id, const char *operation, const char *method, qint64 paise,
                     std::optional<QString> actor = u"counter-a"_s)
{
    // Every entry gets the same creation time, so only its place in the vector gives it an order.
    ValueMap data {{u"schemaVersion"_s, 1},
                   {u"createdAt"_s, Timestamp::fromMicros(1'740'787'200'000'000)},
                   {u"operation"_s, QString::fromUtf8(operation)},
                   {u"method"_s, QString::fromUtf8(method)},
                   {u"amountPaise"_s, paise}};
    // Without an actor the key is left out altogether, not stored as null.
    if (actor)
        data.insert(u"actorUid"_s, *actor);
    return PaymentReceipt(QString::fromUtf8(id), Value(std::move(data)));
}

struct TotalsCase
{
    const char *name;
    std::vector<PaymentReceipt> receipts;
    std::optional<QString> counter;
    LedgerCashTotals expected;
    qint64 net;
    bool online;
};

class LedgerCashTotalsTest : public testing::TestWithParam<TotalsCase>
{ };

TEST_P(LedgerCashTotalsTest, SumsByMethodAndOperation)
{
    const TotalsCase &c = GetParam();
    const LedgerCashTotals totals = ledgerCashTotals(c.receipts, c.counter);
    EXPECT_EQ(totals, c.expected);
    EXPECT_EQ(totals.netPaise(), c.net);
    EXPECT_EQ(totals.hasOnline(), c.online);
}

// Refunds stand before the payments they could belong to, so the sums cannot depend on seeing a
// payment first. The entries that name no actor belong to counter-a.
const std::vector<PaymentReceipt> mixedDay {
    entry("e6", "refund", "razorpay", 2000, u"counter-b"_s),
    entry("e5", "payment", "razorpay", 30000, u"counter-b"_s),
    entry("e4", "refund", "upi", 1500),
    entry("e3", "payment", "upi", 20000),
    entry("e2", "refund", "cash", 5000, u"counter-b"_s),
    entry("e1", "payment", "cash", 50000),
};

// The six plain numbers are received and returned amounts for cash, UPI and online, in that order:
// 45000 + 18500 + 28000 = 91500. Counter-a alone has 50000 + 20000 - 1500 = 68500 and no online
// line, because both razorpay entries are counter-b's. A refund is enough to show the online line,
// but UPI never sets it. The net is not held at zero: 100 received and 900 returned give -800.
INSTANTIATE_TEST_SUITE_P(
    Days, LedgerCashTotalsTest,
    testing::Values(
        TotalsCase {"emptyDay", {}, std::nullopt, {}, 0, false},
        TotalsCase {"cashInAndPartBack",
                    {entry("r", "refund", "cash", 5000), entry("p", "payment", "cash", 50000)},
                    std::nullopt,
                    {.cashReceived = 50000, .cashReturned = 5000},
                    45000,
                    false},
        TotalsCase {"everyMethodAllCounters",
                    mixedDay,
                    std::nullopt,
                    {50000, 5000, 20000, 1500, 30000, 2000},
                    91500,
                    true},
        TotalsCase {"oneCounterOnly",
                    mixedDay,
                    u"counter-a"_s,
                    {.cashReceived = 50000, .upiReceived = 20000, .upiReturned = 1500},
                    68500,
                    false},
        TotalsCase {"aCounterWithOnlyOnlineRefundsShowsTheOnlineLine",
                    {entry("r", "refund", "razorpay", 700)},
                    std::nullopt,
                    {.onlineReturned = 700},
                    -700,
                    true},
        TotalsCase {"moreReturnedThanReceivedIsNegative",
                    {entry("r", "refund", "cash", 900), entry("p", "payment", "upi", 100)},
                    std::nullopt,
                    {.cashReturned = 900, .upiReceived = 100},
                    -800,
                    false},
        TotalsCase {
            "entriesWithoutARecorderAreTheirOwnCounter",
            {entry("n", "payment", "cash", 400, std::nullopt), entry("a", "payment", "cash", 600)},
            u"-"_s,
            {.cashReceived = 400},
            400,
            false},
        TotalsCase {"aCounterWithNoEntriesSumsToNothing", mixedDay, u"counter-z"_s, {}, 0, false}),
    test::CaseName());

TEST(LedgerCountersTest, ListEachRecorderOnceByFirstAppearanceWithTheNamelessOnes)
{
    // Counter-b and the nameless counter occur twice with other entries between them. Each must be
    // listed once, at its first place, and the names must not be sorted.
    const std::vector<PaymentReceipt> receipts {
        entry("e5", "payment", "cash", 100, u"counter-b"_s),
        entry("e4", "payment", "cash", 100, std::nullopt),
        entry("e3", "refund", "cash", 100, u"counter-a"_s),
        entry("e2", "payment", "upi", 100, u"counter-b"_s),
        entry("e1", "payment", "cash", 100, std::nullopt),
    };
    EXPECT_EQ(ledgerCounters(receipts), (QStringList {u"counter-b"_s, u"-"_s, u"counter-a"_s}));
    EXPECT_TRUE(ledgerCounters({}).isEmpty());
    EXPECT_TRUE(ledgerReceiptAtCounter(receipts[1], u"-"_s));
    EXPECT_FALSE(ledgerReceiptAtCounter(receipts[0], u"-"_s));
    EXPECT_TRUE(ledgerReceiptAtCounter(receipts[0], std::nullopt));
}

struct DifferenceCase
{
    const char *name;
    QString counted;
    // Empty when the text is not an acceptable amount, which differs from a difference of 0.
    std::optional<qint64> expected;
};

class LedgerCashDifferenceTest : public testing::TestWithParam<DifferenceCase>
{ };

// 500 taken in cash, 50 of it handed back: 450 belongs in the drawer.
TEST_P(LedgerCashDifferenceTest, IsTheCountedCashLessTheCashInHand)
{
    // The UPI and online amounts are set only to show that they stay out of the result: 50000 -
    // 5000 = 45000 paise is expected in the drawer.
    const LedgerCashTotals totals {
        .cashReceived = 50000, .cashReturned = 5000, .upiReceived = 99900, .onlineReceived = 12300};
    EXPECT_EQ(ledgerCashDifference(GetParam().counted, totals), GetParam().expected);
}

// A shortage is negative and a surplus positive: " 450.5 " is trimmed and read as 45050 paise, 50
// more than expected. A typed "0" is a real count and gives -45000, while blank text gives no
// difference. Signs, exponents, a third decimal, digits other than ASCII and eight rupee digits
// are refused rather than rounded or cut.
INSTANTIATE_TEST_SUITE_P(
    Texts, LedgerCashDifferenceTest,
    testing::Values(DifferenceCase {"exact", u"450"_s, 0},
                    DifferenceCase {"short", u"400"_s, -5000},
                    DifferenceCase {"surplusWithPaise", u" 450.5 "_s, 50},
                    DifferenceCase {"twoDecimals", u"449.99"_s, -1},
                    DifferenceCase {"zeroStillShowsTheDifference", u"0"_s, -45000},
                    DifferenceCase {"empty", u""_s, std::nullopt},
                    DifferenceCase {"blank", u"   "_s, std::nullopt},
                    DifferenceCase {"threeDecimals", u"12.345"_s, std::nullopt},
                    DifferenceCase {"letters", u"abc"_s, std::nullopt},
                    DifferenceCase {"negative", u"-5"_s, std::nullopt},
                    DifferenceCase {"exponent", u"1e3"_s, std::nullopt},
                    DifferenceCase {"devanagariDigits", u"४५०"_s, std::nullopt},
                    DifferenceCase {"tooManyRupees", u"12345678"_s, std::nullopt}),
    test::CaseName());

} // namespace
} // namespace parvelo::ledger_cash_count_test
