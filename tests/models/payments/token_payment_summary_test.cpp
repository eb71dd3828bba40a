/*
 * Checks the lines a token's payment summary prints and the credit and balance it reports. Each
 * row builds a summary from a bill amount in paise, a flag for printing the bill total, optional
 * totals and a flag for open collection, mostly with totals from recorded(). The full receipt and
 * the consultation receipt are compared for every row, since the second falls back to the first
 * unless the payment is simple enough for its two-line form. A second test puts the bill amount
 * through its range limits by both ways of building a summary.
 */
#include "models/payments/token_payment_summary.h"

#include "platform/errors.h"
#include "support/print_paragraph_listing.h"
#include "support/thrown_message.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::token_payment_summary_test {
namespace {

using test::lineListing;
using test::thrownMessage;

// The same text the payment totals give for a bad amount, expected here for a bill amount out of
// range.
constexpr const char *kBadAmount = "भुगतान खाते की राशि सही नहीं है।";

// Lists the expected lines in print order, decoding each literal from UTF-8.
QStringList lines(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// A recorded account: received and refunded are the sums of their parts, as the ledger keeps
// them.
PaymentTotals recorded(qint64 cash, qint64 upi, qint64 online = 0, qint64 cashRefund = 0,
                       qint64 upiRefund = 0, qint64 onlineRefund = 0)
{
    // The sums are derived here so that no row can state them wrongly: recorded(40000, 30000,
    // 30000, 1000, 2000, 3000) gives 100000 received and 6000 refunded. Designated initializers
    // have to follow the member order of PaymentTotals, so reordering its members breaks this
    // function.
    return {
        .revision = 1,
        .receivedPaise = cash + upi + online,
        .refundedPaise = cashRefund + upiRefund + onlineRefund,
        .cashReceivedPaise = cash,
        .cashRefundedPaise = cashRefund,
        .upiReceivedPaise = upi,
        .upiRefundedPaise = upiRefund,
        .onlineReceivedPaise = online,
        .onlineRefundedPaise = onlineRefund,
    };
}

// With totals and open collection, the status follows from net receipts (received minus refunded)
// against the bill: nothing net is UNPAID, less than the bill is PARTLY PAID, the bill or more is
// PAID, and a zero bill is FREE / NO CHARGE. Cash and UPI receipts are printed even at zero, while
// online receipts, refunds and credit get a line only when there is some. Closing collection
// replaces the balance and status lines with one notice, and missing totals replace all the money
// lines except the bill.
TEST(TokenPaymentSummaryTest, SlipLinesFollowThePaymentState)
{
    const struct
    {
        const char *name;
        // Constructor arguments in order: bill in paise, whether the bill total is printed, the
        // totals if verified, and whether collection is still open.
        TokenPaymentSummary summary;
        QStringList receipt;
        // Empty: the same as receipt.
        QStringList consultation;
        // What was paid net beyond the bill, never below 0: 70000 against a bill of 50000 gives
        // 20000. It is empty only without totals, so closing collection does not remove it.
        std::optional<qint64> credit;
        // What is still owed, never below 0: a bill of 100000 with 100000 received and 6000
        // refunded leaves 6000. It is empty without totals and also once collection is closed,
        // even if the bill was paid in full.
        std::optional<qint64> balance;
    } cases[] = {
        {"paid in cash", TokenPaymentSummary(50000, true, recorded(50000, 0), true),
         lines({"BILLED: Rs. 500.00", "CASH RECEIVED: Rs. 500.00", "UPI RECEIVED: Rs. 0.00",
                "NET RECEIVED: Rs. 500.00", "BALANCE DUE: Rs. 0.00", "STATUS: PAID"}),
         lines({"CONSULTATION FEE: Rs. 500.00 RECEIVED", "METHOD: CASH"}), 0, 0},
        {"paid by UPI", TokenPaymentSummary(50000, true, recorded(0, 50000), true),
         lines({"BILLED: Rs. 500.00", "CASH RECEIVED: Rs. 0.00", "UPI RECEIVED: Rs. 500.00",
                "NET RECEIVED: Rs. 500.00", "BALANCE DUE: Rs. 0.00", "STATUS: PAID"}),
         lines({"CONSULTATION FEE: Rs. 500.00 RECEIVED", "METHOD: UPI"}), 0, 0},
        {"paid online", TokenPaymentSummary(50000, true, recorded(0, 0, 50000), true),
         lines({"BILLED: Rs. 500.00", "CASH RECEIVED: Rs. 0.00", "UPI RECEIVED: Rs. 0.00",
                "ONLINE RECEIVED: Rs. 500.00", "NET RECEIVED: Rs. 500.00", "BALANCE DUE: Rs. 0.00",
                "STATUS: PAID"}),
         lines({"CONSULTATION FEE: Rs. 500.00 RECEIVED", "METHOD: ONLINE (RAZORPAY)"}), 0, 0},
        {"cash and UPI",
         TokenPaymentSummary(50000, true, recorded(20000, 30000), true),
         lines({"BILLED: Rs. 500.00", "CASH RECEIVED: Rs. 200.00", "UPI RECEIVED: Rs. 300.00",
                "NET RECEIVED: Rs. 500.00", "BALANCE DUE: Rs. 0.00", "STATUS: PAID"}),
         {},
         0,
         0},
        {"overpaid",
         TokenPaymentSummary(50000, true, recorded(70000, 0), true),
         lines({"BILLED: Rs. 500.00", "CASH RECEIVED: Rs. 700.00", "UPI RECEIVED: Rs. 0.00",
                "NET RECEIVED: Rs. 700.00", "BALANCE DUE: Rs. 0.00", "CREDIT: Rs. 200.00",
                "STATUS: PAID"}),
         {},
         20000,
         0},
        {"refunded in full",
         TokenPaymentSummary(50000, true, recorded(30000, 0, 0, 30000), true),
         lines({"BILLED: Rs. 500.00", "CASH RECEIVED: Rs. 300.00", "UPI RECEIVED: Rs. 0.00",
                "CASH REFUNDED: Rs. 300.00", "TOTAL REFUNDED: Rs. 300.00", "NET RECEIVED: Rs. 0.00",
                "BALANCE DUE: Rs. 500.00", "STATUS: UNPAID"}),
         {},
         0,
         50000},
        // Net equals the bill, but a refund happened: the short form would hide it.
        {"paid again after a refund",
         TokenPaymentSummary(50000, true, recorded(50000, 10000, 0, 0, 10000), true),
         lines({"BILLED: Rs. 500.00", "CASH RECEIVED: Rs. 500.00", "UPI RECEIVED: Rs. 100.00",
                "UPI REFUNDED: Rs. 100.00", "TOTAL REFUNDED: Rs. 100.00",
                "NET RECEIVED: Rs. 500.00", "BALANCE DUE: Rs. 0.00", "STATUS: PAID"}),
         {},
         0,
         0},
        {"every refund kind",
         TokenPaymentSummary(100000, true, recorded(40000, 30000, 30000, 1000, 2000, 3000), true),
         lines({"BILLED: Rs. 1000.00", "CASH RECEIVED: Rs. 400.00", "UPI RECEIVED: Rs. 300.00",
                "ONLINE RECEIVED: Rs. 300.00", "CASH REFUNDED: Rs. 10.00",
                "UPI REFUNDED: Rs. 20.00", "ONLINE REFUNDED: Rs. 30.00",
                "TOTAL REFUNDED: Rs. 60.00", "NET RECEIVED: Rs. 940.00", "BALANCE DUE: Rs. 60.00",
                "STATUS: PARTLY PAID"}),
         {},
         0,
         6000},
        {"free bill",
         TokenPaymentSummary(0, true, PaymentTotals::zero(), true),
         lines({"BILLED: Rs. 0.00", "CASH RECEIVED: Rs. 0.00", "UPI RECEIVED: Rs. 0.00",
                "NET RECEIVED: Rs. 0.00", "BALANCE DUE: Rs. 0.00", "STATUS: FREE / NO CHARGE"}),
         {},
         0,
         0},
        {"partly paid",
         TokenPaymentSummary(50000, true, recorded(10000, 0), true),
         lines({"BILLED: Rs. 500.00", "CASH RECEIVED: Rs. 100.00", "UPI RECEIVED: Rs. 0.00",
                "NET RECEIVED: Rs. 100.00", "BALANCE DUE: Rs. 400.00", "STATUS: PARTLY PAID"}),
         {},
         0,
         40000},
        {"no verified totals",
         TokenPaymentSummary(50000, true, std::nullopt, true),
         lines({"BILLED: Rs. 500.00", "PAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER"}),
         {},
         std::nullopt,
         std::nullopt},
        {"collection closed",
         TokenPaymentSummary(50000, true, recorded(10000, 0), false),
         lines({"BILLED: Rs. 500.00", "CASH RECEIVED: Rs. 100.00", "UPI RECEIVED: Rs. 0.00",
                "NET RECEIVED: Rs. 100.00", "PAYMENT COLLECTION CLOSED"}),
         {},
         0,
         std::nullopt},
        {"paid in full then closed",
         TokenPaymentSummary(50000, true, recorded(50000, 0), false),
         lines({"BILLED: Rs. 500.00", "CASH RECEIVED: Rs. 500.00", "UPI RECEIVED: Rs. 0.00",
                "NET RECEIVED: Rs. 500.00", "PAYMENT COLLECTION CLOSED"}),
         {},
         0,
         std::nullopt},
        {"closed without totals",
         TokenPaymentSummary(50000, true, std::nullopt, false),
         lines({"BILLED: Rs. 500.00", "PAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER",
                "PAYMENT COLLECTION CLOSED"}),
         {},
         std::nullopt,
         std::nullopt},
        {"unavailable",
         TokenPaymentSummary::unavailable(25050),
         lines({"BILLED: Rs. 250.50", "PAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER"}),
         {},
         std::nullopt,
         std::nullopt},
        {"unavailable without a bill total",
         TokenPaymentSummary::unavailable(25050, false),
         lines({"PAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER"}),
         {},
         std::nullopt,
         std::nullopt},
        // Paid in full by cash, but the total is not printed: the fee line would state it.
        {"paid without a bill total",
         TokenPaymentSummary(50000, false, recorded(50000, 0), true),
         lines({"CASH RECEIVED: Rs. 500.00", "UPI RECEIVED: Rs. 0.00", "NET RECEIVED: Rs. 500.00",
                "BALANCE DUE: Rs. 0.00", "STATUS: PAID"}),
         {},
         0,
         0},
    };
    // The two-line consultation form is expected only when one method paid the exact bill, nothing
    // was refunded, the bill total may be printed and collection is open. Dropping any one of
    // these conditions would make some row print the short form where the full receipt is due.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineListing(c.summary.receiptLines()), lineListing(c.receipt));
        // An empty list stands for the full receipt, so a row cannot express a consultation
        // receipt with no lines.
        EXPECT_EQ(lineListing(c.summary.consultationReceiptLines()),
                  lineListing(c.consultation.isEmpty() ? c.receipt : c.consultation));
        // Both results are optional, and an empty one differs from 0: unknown must not pass for
        // nothing owed or nothing in credit.
        EXPECT_EQ(c.summary.creditPaise(), c.credit);
        EXPECT_EQ(c.summary.balancePaise(), c.balance);
    }
}

TEST(TokenPaymentSummaryTest, AcceptsOnlyBillTotalsTheLedgerAccepts)
{
    // Both ends of the range are included, with the first value beyond each. The smallest qint64
    // has no positive counterpart, so a range check that negated the amount would overflow on it.
    const struct
    {
        qint64 amountPaise;
        const char *error;
    } cases[] = {
        {0, nullptr},
        {999'999'999'999, nullptr},
        {-1, kBadAmount},
        {1'000'000'000'000, kBadAmount},
        {std::numeric_limits<qint64>::min(), kBadAmount},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amountPaise);
        // A null error means the amount must be accepted, so it is swapped for the text
        // thrownMessage() gives when nothing is thrown.
        const auto expected = c.error ? QString::fromUtf8(c.error) : test::kNothingThrown;
        EXPECT_EQ(
            thrownMessage<FormatError>([&] { TokenPaymentSummary::unavailable(c.amountPaise); }),
            expected);
        // The constructor must apply the same limits as unavailable(). Its totals are all zero,
        // which leaves the bill amount as the only cause for a refusal.
        EXPECT_EQ(thrownMessage<FormatError>([&] {
                      TokenPaymentSummary(c.amountPaise, true, PaymentTotals::zero(), true);
                  }),
                  expected);
    }
    // The amount is kept even when the bill total is not to be printed, so callers can still read
    // it.
    const auto summary = TokenPaymentSummary::unavailable(100, false);
    EXPECT_EQ(summary.amountPaise(), 100);
    EXPECT_FALSE(summary.hasBillTotal());
    EXPECT_FALSE(summary.totals());
    // Lacking verified totals does not close collection, which is why the unavailable rows above
    // print no closing notice.
    EXPECT_TRUE(summary.canCollect());
}

} // namespace
} // namespace parvelo::token_payment_summary_test
