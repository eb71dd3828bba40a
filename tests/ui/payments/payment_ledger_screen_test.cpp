// The payment ledger screen over the real ledger service and a local store: how it follows the
// payment permission, loads an account and a day, what the account form and the day form
// show, and how recording, refunds and fee confirmation go through it.

#include "ui/payments/payment_ledger_screen.h"

#include "platform/async/detach.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "support/case_name.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "ui/payments/ledger_cash_count_card.h"
#include "ui/payments/ledger_receipt_dialog.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/snack_bar.h"

#include "payment_ledger_screen_world.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace parvelo::payment_ledger_screen_test {
namespace {

using namespace test;

// Expected for a failure the screen has no wording for. The "unknownKind" case throws a plain
// runtime_error saying "deadline exceeded", and this text must appear instead of that message.
const QString kUnknownFailure = u"भुगतान की पुष्टि नहीं हुई। इंटरनेट और अनुमति जाँचें। रसीद की जाँच किए "
                                u"बिना दोबारा पैसे न लें।"_s;

/// A staff member's payment right, switched through the owner's grant.
Value paymentsGrant(bool canManagePayments)
{
    // Both settings start from grant(true), so the two documents a test switches between differ in
    // canManagePayments alone and a change on screen can be put down to that field.
    return with(grant(true), {{u"canManagePayments"_s, canManagePayments}});
}

// Builds an instant from Indian wall-clock time. The offsets are added to the start of the
// business day, so at(1 March, 17, 0) is 28 February 18:30 UTC plus 17 hours, which is 1 March
// 11:30 UTC. Plain addition is enough because India has no daylight saving.
Timestamp at(QDate day, int hour, int minute, int second = 0)
{
    return businessDayStart(day) + std::chrono::hours(hour) + std::chrono::minutes(minute)
        + std::chrono::seconds(second);
}

// Adds seeding, date picking and label lookups to the shared world. The parameterised suites below
// derive from it, so a helper placed here is available to all of them.
class PaymentLedgerScreenTest : public PaymentLedgerScreenWorld
{
public:
    /// `count` cash payments of token 7, one a minute back from 17:00 of 1 March.
    void seedPayments(int count, const QString &actor = ownerUid)
    {
        // The index is padded to four digits, so i = 0 gives Pay0000 and i = 100 gives Pay0100. A
        // higher index is an older payment, which makes id order the same as newest-first list
        // order. Even the 101st entry falls at 15:20, still inside 1 March, and each is worth 100
        // paise, or one rupee.
        for (int i = 0; i < count; ++i)
            seedEntry(u"Pay%1"_s.arg(i, 4, 10, QChar(u'0')),
                      entryAt(tokenTarget(), "payment", "cash", 100,
                              at(QDate(2025, 3, 1), 17, 0) - std::chrono::minutes(i), actor));
    }

    /// Answers the open date picker with `day`; false when it did not open.
    bool pick(std::optional<QDate> day)
    {
        // Filled in by the polling lambda below, which looks the dialog up again on each pass
        // because a click on the day button need not have opened it yet. After a successful wait
        // it points to the visible picker.
        DatePickerDialog *picker = nullptr;
        if (!waitUntil([&] {
                picker = window->findChild<DatePickerDialog *>();
                return picker && picker->isVisible();
            }))
            return false;
        // No day means the user dismisses the picker. That still returns true, because the result
        // reports whether the picker opened and not whether a day was chosen.
        if (!day) {
            picker->reject();
            return true;
        }
        // The date has to be selected before accept(), since accepting is what hands the picker's
        // current choice back to the screen.
        picker->calendar()->setSelectedDate(*day);
        picker->accept();
        return true;
    }

    /// The label's text while it is shown.
    std::optional<QString> shownText(const QString &name) const
    {
        // Folds visibility and wording into one value, so a table row can say "hidden" with
        // nullopt. A label that is shown but empty gives an empty string and so still differs from
        // a hidden one.
        return shown(name) ? std::optional<QString>(text(name)) : std::nullopt;
    }

    // These look the widget up by object name on each call and keep no pointer, so a test can ask
    // again after a reload or a counter change.
    LedgerCashCountCard *card() const { return part<LedgerCashCountCard>(u"cashCountCard"_s); }
    QComboBox *counters() const { return part<QComboBox>(u"cashCountCounter"_s); }
    QLineEdit *countField() const { return part<QLineEdit>(u"cashCountField"_s); }
};

// --- Following the permission and loading -------------------------------------------------

TEST_F(PaymentLedgerScreenTest, DayViewsSplitAtIndiaMidnight)
{
    // 28 February 18:30:00 UTC is 1 March 00:00 in India; a microsecond earlier is still the
    // last instant of 28 February.
    const Timestamp midnight = Timestamp::fromDate(QDate(2025, 2, 28)) + std::chrono::hours(18)
        + std::chrono::minutes(30);
    // Ties the helper to an instant worked out independently in UTC. It is an ASSERT because the
    // entries below are placed relative to this midnight and would prove nothing if it were wrong.
    ASSERT_EQ(midnight, businessDayStart(QDate(2025, 3, 1)));
    // The three entries surround the boundary: one exactly on it, one a microsecond before it and
    // one in the last minute of the old day. Together they show that a day includes its start and
    // excludes its end.
    seedEntry(u"AtMidnight"_s, entryAt(tokenTarget(), "payment", "cash", 100, midnight));
    seedEntry(
        u"JustBefore"_s,
        entryAt(tokenTarget(), "payment", "upi", 200, midnight - std::chrono::microseconds(1)));
    seedEntry(u"At2359"_s,
              entryAt(tokenTarget(), "payment", "cash", 300, at(QDate(2025, 2, 28), 23, 59)));

    // Opening without a target gives the day form, which starts on the world's current day, 1
    // March 2025.
    openLoaded(std::nullopt);
    EXPECT_EQ(screen->day(), QDate(2025, 3, 1));
    EXPECT_EQ(button(u"ledgerDayButton"_s)->text(), u"1/3/2025 (IST)"_s);
    EXPECT_EQ(cardIds(), QStringList {u"AtMidnight"_s});

    button(u"ledgerDayButton"_s)->click();
    ASSERT_TRUE(pick(QDate(2025, 2, 28)));
    // Both conditions are needed: the day may already have changed while its receipts are still
    // loading, and the checks below read the receipts.
    ASSERT_TRUE(waitUntil([&] { return screen->day() == QDate(2025, 2, 28) && !screen->busy(); }));
    EXPECT_EQ(screen->errorText(), std::nullopt);
    EXPECT_EQ(screen->receipts().size(), 2u);
    // Newest first: JustBefore is a microsecond before midnight, so it stands above the 23:59
    // entry although neither id nor seeding order is what decides it.
    EXPECT_EQ(cardIds(), (QStringList {u"JustBefore"_s, u"At2359"_s}));
    EXPECT_EQ(button(u"ledgerDayButton"_s)->text(), u"28/2/2025 (IST)"_s);

    // The window is checked directly as well, as a start and an end exactly 24 hours apart. The
    // end equals the next day's start, so adjoining days leave no gap and share no instant once
    // the end is excluded.
    const auto [start, end] = PaymentLedgerScreen::dayWindow(QDate(2025, 3, 1));
    EXPECT_EQ(start, midnight);
    EXPECT_EQ(end, midnight + std::chrono::hours(24));
}

TEST_F(PaymentLedgerScreenTest, TheDatePickerRunsFromTheFirstOf2020ToToday)
{
    // The picker is found by hand here instead of through pick(), because its limits must be read
    // while it is still open.
    openLoaded(std::nullopt);
    button(u"ledgerDayButton"_s)->click();
    DatePickerDialog *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        picker = window->findChild<DatePickerDialog *>();
        return picker && picker->isVisible();
    }));
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
    // The upper limit is the world's current day, so a future day cannot be selected.
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2025, 3, 1));
    EXPECT_EQ(picker->date(), QDate(2025, 3, 1));
    // Dismissing the picker must leave the day as it was. settle() gives a wrongly started change
    // time to show itself before the check.
    picker->reject();
    settle();
    EXPECT_EQ(screen->day(), QDate(2025, 3, 1));
}

TEST_F(PaymentLedgerScreenTest, AStaffMemberFollowsTheGrantWithoutReopening)
{
    // The right is withheld before the screen opens, so the first thing it learns is a refusal.
    // The token and payment are seeded all the same, to show that the empty screen comes from the
    // permission and not from a lack of data.
    write(grantPath(), paymentsGrant(false));
    seedToken();
    seedEntry(u"Pay1"_s,
              entryAt(tokenTarget(), "payment", "cash", 15000, at(QDate(2025, 3, 1), 10, 0)));
    open(tokenTarget(), staffSession());
    settle();
    EXPECT_FALSE(screen->permission()->value());
    EXPECT_TRUE(shown(u"ledgerPermissionText"_s));
    EXPECT_EQ(text(u"ledgerPermissionText"_s), PaymentLedgerScreen::permissionText);
    EXPECT_FALSE(screen->account());
    // The query counter of the store is the real proof here: hiding results after reading them
    // would satisfy the checks above but not this one.
    EXPECT_EQ(held->state().queries, 0) << "nothing is read without the permission";

    write(grantPath(), paymentsGrant(true));
    // Permission, account and receipts arrive separately, so the wait covers the account and the
    // end of loading before the cards are compared.
    ASSERT_TRUE(waitUntil([&] { return screen->account() && !screen->busy(); }));
    EXPECT_FALSE(shown(u"ledgerPermissionText"_s));
    EXPECT_EQ(cardIds(), QStringList {u"Pay1"_s});

    // Withdrawing the right has to drop the data already held in the screen as well as hide it,
    // which is why the account and receipts are checked besides the cards.
    write(grantPath(), paymentsGrant(false));
    ASSERT_TRUE(waitUntil([&] { return !screen->permission()->value(); }));
    EXPECT_FALSE(screen->account());
    EXPECT_TRUE(screen->receipts().empty());
    EXPECT_TRUE(cardIds().isEmpty());
    EXPECT_TRUE(shown(u"ledgerPermissionText"_s));

    // A second grant must start another load, because the earlier withdrawal emptied the screen
    // and nothing remains to be shown again.
    write(grantPath(), paymentsGrant(true));
    ASSERT_TRUE(waitUntil([&] { return screen->account() && !screen->busy(); }));
    EXPECT_EQ(cardIds(), QStringList {u"Pay1"_s});
}

TEST_F(PaymentLedgerScreenTest, ALoadStartedBeforeAPermissionChangeAppliesNothing)
{
    seedEntry(u"Pay1"_s,
              entryAt(tokenTarget(), "payment", "cash", 15000, at(QDate(2025, 3, 1), 10, 0)));
    // With hold set, queries are parked in the waiting list instead of being answered. That keeps
    // the first load in flight for as long as the test needs. It has to be set before the screen
    // opens.
    held->state().hold = true;
    open(std::nullopt, staffSession());
    ASSERT_TRUE(waitUntil([&] { return held->state().waiting.size() == 1; }));
    EXPECT_TRUE(screen->busy());

    write(grantPath(), paymentsGrant(false));
    ASSERT_TRUE(waitUntil([&] { return !screen->permission()->value(); }));
    // Losing the permission ends the busy state at once, even though the old query is still
    // parked. Waiting for its answer would leave the screen busy over a load that no longer
    // counts.
    EXPECT_FALSE(screen->busy());
    // Holding is switched off before the release, so the parked query gets its answer now and the
    // fresh load later in the test is not parked in turn.
    held->state().hold = false;
    held->release();
    settle();
    EXPECT_TRUE(screen->receipts().empty()) << "the old load's page is dropped";
    EXPECT_TRUE(cardIds().isEmpty());

    // Granted again, a fresh load shows the day.
    write(grantPath(), paymentsGrant(true));
    // The wait itself is the check: the single receipt can only come from a load started after the
    // new grant, since the old page was shown above to be dropped.
    ASSERT_TRUE(waitUntil([&] { return screen->receipts().size() == 1 && !screen->busy(); }));
}

TEST_F(PaymentLedgerScreenTest, AnAccountThatDoesNotMatchStillListsItsReceipts)
{
    seedToken();
    // The same token number in the previous day's queue. Only the queue differs, so the mismatch
    // cannot be noticed by comparing token ids alone.
    PaymentTarget other = PaymentTarget::consultation(ownerUid, u"owner-1_2025-02-28"_s, u"7"_s);
    // The account document of token 7 names another queue.
    write(PaymentPaths::account(tokenTarget()), ledgerAccount(other, PaymentTotals::zero()));
    seedEntry(u"Pay1"_s,
              entryAt(tokenTarget(), "payment", "cash", 15000, at(QDate(2025, 3, 1), 10, 0)));
    openLoaded(tokenTarget());
    // The account and the receipts fail independently. The account's problem goes to its own label
    // and hides the account section, while the receipts stay listed and the screen-wide error
    // stays unset.
    EXPECT_FALSE(screen->account());
    EXPECT_TRUE(shown(u"ledgerAccountError"_s));
    EXPECT_EQ(text(u"ledgerAccountError"_s), u"भुगतान खाता मेल नहीं खाता।"_s);
    EXPECT_FALSE(shown(u"ledgerAccountSection"_s));
    EXPECT_EQ(cardIds(), QStringList {u"Pay1"_s});
    EXPECT_FALSE(screen->errorText());
}

// One failing load: the exception the store throws and the text the screen must show for it.
struct FailureCase
{
    const char *name;
    // An exception_ptr keeps the concrete type of the exception, which is what separates the two
    // cases: a StateError's own text is shown, a runtime_error's is not.
    std::exception_ptr failure;
    QString shown;
};

// Runs the same failing load once per row, on the ledger fixture.
class LedgerLoadFailureTest : public PaymentLedgerScreenTest,
                              public testing::WithParamInterface<FailureCase>
{ };

TEST_P(LedgerLoadFailureTest, ShowsTheFailureInPlaceOfTheReceipts)
{
    seedEntry(u"Pay1"_s,
              entryAt(tokenTarget(), "payment", "cash", 100, at(QDate(2025, 3, 1), 10, 0)));
    // Set before opening so that the very first load meets it. The seeded payment makes sure that
    // an empty list results from the failure and not from an empty day.
    held->state().failure = GetParam().failure;
    openLoaded(std::nullopt);
    EXPECT_EQ(screen->errorText(), GetParam().shown);
    EXPECT_TRUE(shown(u"ledgerError"_s));
    // A failed load must not look like a day without payments: the empty text would tell staff
    // that nothing was received, when in fact nothing is known.
    EXPECT_FALSE(shown(u"ledgerEmpty"_s));
    EXPECT_TRUE(cardIds().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LedgerLoadFailureTest,
    testing::Values(FailureCase {"unknownKind",
                                 std::make_exception_ptr(std::runtime_error("deadline exceeded")),
                                 kUnknownFailure},
                    FailureCase {
                        "stateErrorKeepsItsText",
                        std::make_exception_ptr(StateError(u"रसीदें सर्वर से जाँची नहीं जा सकीं।"_s)),
                        u"रसीदें सर्वर से जाँची नहीं जा सकीं।"_s}),
    CaseName());

// --- The account form ----------------------------------------------------------------------

struct AccountCase
{
    // Names the test instance and also becomes part of the screenshot's file name, so it must be
    // unique and usable in both.
    const char *name;
    qint64 feePaise;
    // Fields laid over the standard token, replacing those of the same name. An empty list leaves
    // the token as paymentToken() builds it.
    std::vector<ValueMap::Entry> token;
    // Without a value no account document is written at all, which is a different state from an
    // account whose totals are zero.
    std::optional<PaymentTotals> totals;
    QString bill;
    // For this and the credit below, nullopt means the line must be hidden, while a text means it
    // must be shown with exactly those words.
    std::optional<QString> balance;
    std::optional<QString> credit;
    bool legacyWarning;
    bool recordEnabled;
    bool combinedEnabled;
    bool finalizeShown;
};

// Totals of an account that has only seen cash. The general and the cash figures are set to the
// same amounts so that they agree with each other; filling just one would describe an account
// whose parts do not add up.
PaymentTotals received(qint64 cash, qint64 refunded = 0)
{
    PaymentTotals totals = PaymentTotals::zero();
    totals.revision = 1;
    totals.receivedPaise = cash;
    totals.cashReceivedPaise = cash;
    totals.refundedPaise = refunded;
    totals.cashRefundedPaise = refunded;
    return totals;
}

// Runs the account form once per row of bill, stored totals and expected controls.
class LedgerAccountFormTest : public PaymentLedgerScreenTest,
                              public testing::WithParamInterface<AccountCase>
{ };

TEST_P(LedgerAccountFormTest, ShowsTheBillTotalsAndWhatMayBeDone)
{
    const AccountCase &c = GetParam();
    // The queue and the token are written separately here so that the row's fields can be laid
    // over the token before it reaches the store. Both must exist before the screen opens, as it
    // is loaded only once in this test.
    write(u"daily_queues/"_s + queueId, paymentQueue(ownerUid, u"2025-03-01"_s));
    Value token = paymentToken(ownerUid, 7, c.feePaise);
    ValueMap changed = token.map();
    for (const auto &[key, value] : c.token)
        changed.insert(key, value);
    write(u"daily_queues/"_s + queueId + u"/tokens/7"_s, Value(changed));
    if (c.totals)
        write(PaymentPaths::account(tokenTarget()), ledgerAccount(tokenTarget(), *c.totals));

    openLoaded(tokenTarget());
    // The account error is added to the message because a missing account would otherwise give no
    // reason for the failure. It is an ASSERT since the form has nothing to show without an
    // account.
    ASSERT_TRUE(screen->account()) << screen->accountErrorText().value_or(QString()).toStdString();
    EXPECT_EQ(text(u"ledgerPatientName"_s), u"Ravi Kumar"_s);
    EXPECT_EQ(text(u"ledgerBillLine"_s), c.bill);
    EXPECT_EQ(shownText(u"ledgerBalanceLine"_s), c.balance);
    EXPECT_EQ(shownText(u"ledgerCreditLine"_s), c.credit);
    EXPECT_EQ(shown(u"ledgerLegacyWarning"_s), c.legacyWarning);
    EXPECT_EQ(button(u"ledgerRecordButton"_s)->isEnabled(), c.recordEnabled);
    // The combined slip's button stays visible in all cases and is only disabled, while the fee
    // button and its note appear and vanish together.
    EXPECT_TRUE(shown(u"ledgerCombinedButton"_s));
    EXPECT_EQ(button(u"ledgerCombinedButton"_s)->isEnabled(), c.combinedEnabled);
    EXPECT_EQ(shown(u"ledgerFinalizeButton"_s), c.finalizeShown);
    EXPECT_EQ(shown(u"ledgerFeeNote"_s), c.finalizeShown);
    keepScreenshot(window.get(), u"ledger_account_"_s + QString::fromUtf8(c.name));

    // A press on a disabled payment does nothing even when it reaches the handler.
    if (!c.recordEnabled) {
        // Calls the handler directly, past the disabled button, so the handler's own check is what
        // gets tested. It returns a task, which detach() lets run without being awaited. settle()
        // then gives a dialog time to appear.
        detach(screen->_record());
        settle();
        EXPECT_FALSE(window->findChild<PaymentEntryDialog *>());
    }
}

// The balance stops at zero: 20000 paise received against a fee of 15000 shows ₹ 0.00 due and a
// credit of 5000 paise, ₹ 50.00. A token marked paid without an account brings the warning. With a
// fee of 15000 its balance line is hidden and recording stays open; with a fee of zero the balance
// is ₹ 0.00 and there is nothing to record. An unconfirmed fee blocks both recording and the
// combined slip.
INSTANTIATE_TEST_SUITE_P(Accounts, LedgerAccountFormTest,
                         testing::Values(AccountCase {"plain",
                                                      15000,
                                                      {},
                                                      std::nullopt,
                                                      u"वर्तमान बिल: 7 • ₹ 150.00"_s,
                                                      u"बकाया: ₹ 150.00"_s,
                                                      std::nullopt,
                                                      false,
                                                      true,
                                                      true,
                                                      false},
                                         AccountCase {"paidInFull",
                                                      15000,
                                                      {},
                                                      received(15000),
                                                      u"वर्तमान बिल: 7 • ₹ 150.00"_s,
                                                      u"बकाया: ₹ 0.00"_s,
                                                      std::nullopt,
                                                      false,
                                                      false,
                                                      true,
                                                      false},
                                         AccountCase {"credit",
                                                      15000,
                                                      {},
                                                      received(20000),
                                                      u"वर्तमान बिल: 7 • ₹ 150.00"_s,
                                                      u"बकाया: ₹ 0.00"_s,
                                                      u"अधिक प्राप्त / लौटाने योग्य क्रेडिट: ₹ 50.00"_s,
                                                      false,
                                                      false,
                                                      true,
                                                      false},
                                         AccountCase {"legacyPaid",
                                                      15000,
                                                      {{u"paymentStatus"_s, u"paid"_s}},
                                                      std::nullopt,
                                                      u"वर्तमान बिल: 7 • ₹ 150.00"_s,
                                                      std::nullopt,
                                                      std::nullopt,
                                                      true,
                                                      true,
                                                      true,
                                                      false},
                                         AccountCase {"legacyPaidFree",
                                                      0,
                                                      {{u"paymentStatus"_s, u"paid"_s}},
                                                      std::nullopt,
                                                      u"वर्तमान बिल: 7 • ₹ 0.00"_s,
                                                      u"बकाया: ₹ 0.00"_s,
                                                      std::nullopt,
                                                      true,
                                                      false,
                                                      true,
                                                      false},
                                         AccountCase {"feeToConfirm",
                                                      15000,
                                                      {{u"bookedByCustomer"_s, true},
                                                       {u"consultationFeeFinalized"_s, false}},
                                                      std::nullopt,
                                                      u"प्रारंभिक शुल्क (पुष्टि बाकी): 7 • ₹ 150.00"_s,
                                                      std::nullopt,
                                                      std::nullopt,
                                                      false,
                                                      false,
                                                      false,
                                                      true}),
                         CaseName());

TEST_F(PaymentLedgerScreenTest, RefundButtonsOnlyOnCounterPayments)
{
    seedToken();
    write(PaymentPaths::account(tokenTarget()), ledgerAccount(tokenTarget(), received(30000)));
    // The stored total matches the cash and UPI payments below, 15000 paise each. It is written
    // separately because seeding an entry is not relied on to update the account.
    seedEntry(u"Cash"_s,
              entryAt(tokenTarget(), "payment", "cash", 15000, at(QDate(2025, 3, 1), 10, 3)));
    seedEntry(u"Upi"_s,
              entryAt(tokenTarget(), "payment", "upi", 15000, at(QDate(2025, 3, 1), 10, 2)));
    seedEntry(u"Online"_s,
              entryAt(tokenTarget(), "payment", "razorpay", 15000, at(QDate(2025, 3, 1), 10, 1)));
    seedEntry(u"Back"_s,
              entryAt(tokenTarget(), "refund", "cash", 5000, at(QDate(2025, 3, 1), 10, 0)));
    openLoaded(tokenTarget());
    // The minutes run backwards from 10:03 to 10:00, so the seeding order is also the newest-first
    // order. The ASSERT makes sure each card exists before the lookups below go through it.
    ASSERT_EQ(cardIds(), (QStringList {u"Cash"_s, u"Upi"_s, u"Online"_s, u"Back"_s}));
    // Searches inside one receipt's card, because the refund buttons of all cards share a single
    // object name and a search of the whole window could find another card's button.
    const auto hasRefund = [&](const QString &id) {
        return part(u"ledgerReceipt_"_s + id)->findChild<QPushButton *>(u"ledgerRefund"_s)
            != nullptr;
    };
    EXPECT_TRUE(hasRefund(u"Cash"_s));
    EXPECT_TRUE(hasRefund(u"Upi"_s));
    EXPECT_FALSE(hasRefund(u"Online"_s));
    EXPECT_FALSE(hasRefund(u"Back"_s));
    auto *title = part(u"ledgerReceipt_Back"_s)->findChild<QLabel *>(u"ledgerReceiptTitle"_s);
    // A refund is stored as a positive 5000 paise, so the title's leading word is what tells it
    // apart from a payment of ₹ 50.00.
    EXPECT_EQ(title->text(), u"वापस ₹ 50.00 • CASH"_s);
    auto *when = part(u"ledgerReceipt_Back"_s)->findChild<QLabel *>(u"ledgerReceiptTime"_s);
    EXPECT_EQ(when->text(), u"2025-03-01 10:00:00 IST"_s);
    EXPECT_EQ(part(u"ledgerReceipt_Online"_s)->findChild<QLabel *>(u"ledgerReceiptId"_s)->text(),
              u"रसीद Online"_s);

    // Even reached directly, a refund of an online entry or of a refund never starts.
    for (const PaymentReceipt &receipt : screen->receipts()) {
        if (receipt.id() == u"Online" || receipt.id() == u"Back")
            detach(screen->_record(receipt));
    }
    settle();
    EXPECT_FALSE(window->findChild<PaymentEntryDialog *>());
}

// A number of seeded receipts and whether a further page must be offered for it.
struct PagingCase
{
    const char *name;
    int receipts;
    bool moreButton;
};

// Runs the paging check on both sides of the page limit.
class LedgerPagingTest : public PaymentLedgerScreenTest,
                         public testing::WithParamInterface<PagingCase>
{ };

TEST_P(LedgerPagingTest, OffersTheNextHundredOnlyWhenThereIsMore)
{
    seedToken();
    seedPayments(GetParam().receipts);
    openLoaded(tokenTarget());
    // A page holds at most 100 receipts, so 101 seeded payments show 100 at first, and the last
    // one appears only after the button is pressed.
    EXPECT_EQ(int(screen->receipts().size()), std::min(GetParam().receipts, 100));
    EXPECT_EQ(shown(u"ledgerMore"_s), GetParam().moreButton);
    if (!GetParam().moreButton)
        return;
    button(u"ledgerMore"_s)->click();
    // Waiting for the busy state alone could succeed before the click has taken effect. more()
    // turning false shows that the second page has arrived.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !screen->more(); }));
    EXPECT_EQ(int(screen->receipts().size()), GetParam().receipts);
    EXPECT_EQ(cardIds().size(), GetParam().receipts);
    // The oldest entry closes the list: with 101 receipts that is Pay0100. Together with the size
    // check it shows that the second page was appended and did not replace the first.
    EXPECT_EQ(cardIds().last(), u"Pay%1"_s.arg(GetParam().receipts - 1, 4, 10, QChar(u'0')));
    EXPECT_FALSE(shown(u"ledgerMore"_s));
}

// Exactly 100 is the telling case: the page is full, yet nothing follows. A screen that took a
// full page as a sign of more would offer a button leading to an empty page.
INSTANTIATE_TEST_SUITE_P(Pages, LedgerPagingTest,
                         testing::Values(PagingCase {"exactlyOnePage", 100, false},
                                         PagingCase {"oneMore", 101, true}),
                         CaseName());

TEST_F(PaymentLedgerScreenTest, APaymentRecordedThroughTheFormReloadsTheAccount)
{
    seedToken();
    openLoaded(tokenTarget());
    button(u"ledgerRecordButton"_s)->click();
    PaymentEntryDialog *form = entryForm();
    ASSERT_TRUE(form);
    // Recording against an opened account uses the short form, where the test has only a tick and
    // a payment method to set and types no amount.
    EXPECT_TRUE(form->shortForm());
    form->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
    form->findChild<QPushButton *>(u"paymentCashChip"_s)->click();
    form->save();
    // The dialog closing and the reload are separate steps, so they are awaited in turn. Checking
    // the receipts right after save() could still see the old, empty list.
    ASSERT_TRUE(waitUntil([&] { return !window->findChild<PaymentEntryDialog *>(); }));
    ASSERT_TRUE(waitUntil([&] { return screen->receipts().size() == 1 && !screen->busy(); }));
    // Exactly one request may go out: a second one would record the same money twice.
    EXPECT_EQ(sentCount(u"recordPayment"_s), 1);
    ASSERT_TRUE(SnackBar::current(screen));
    EXPECT_EQ(SnackBar::current(screen)->text(),
              u"भुगतान दर्ज हो गया है। मरीज को टोकन वाली संयुक्त रसीद दें।"_s);
    // The account's totals are the back end's to keep (the flow over the real one shows them).
    EXPECT_EQ(cardIds(), QStringList {screen->receipts().front().id()});
}

// --- Fee confirmation -----------------------------------------------------------------------

TEST_F(PaymentLedgerScreenTest, ConfirmingTheFeeSendsTheChosenPatientAndShowsTheSettledBill)
{
    // A customer's booking with an unfinalised fee is the combination that makes the account ask
    // for confirmation. The same two fields are used by the "feeToConfirm" row and by the stop
    // cases below.
    seedToken(15000,
              {{u"bookedByCustomer"_s, true},
               {u"consultationFeeFinalized"_s, false},
               {u"age"_s, u"34"_s}});
    openLoaded(tokenTarget());
    ASSERT_TRUE(screen->account() && screen->account()->needsFeeFinalization());
    button(u"ledgerFinalizeButton"_s)->click();
    // The flag turns false only when the screen holds the settled account, so this wait covers the
    // patient choice, the request and the reload together.
    ASSERT_TRUE(waitUntil([&] { return !screen->account()->needsFeeFinalization(); }));
    // The chooser must be asked once, and with the token's own data, so that the person confirming
    // can match the right patient.
    ASSERT_EQ(askedTokens.size(), 1u);
    EXPECT_EQ(askedTokens[0][u"customerName"], Value(u"Ravi Kumar"_s));
    ASSERT_EQ(sentCount(u"finalizeConsultationFee"_s), 1);
    // The id sent is that of the patient picked in the chooser, which the token itself does not
    // supply here.
    EXPECT_EQ(secure.sent().last().payload[u"patientId"], Value(u"Patient00000000000001"_s));
    EXPECT_FALSE(screen->busy());
    // The same fee now carries the wording of a current bill instead of a provisional one, and
    // recording, blocked until now, becomes possible.
    EXPECT_EQ(text(u"ledgerBillLine"_s), u"वर्तमान बिल: 7 • ₹ 150.00"_s);
    EXPECT_TRUE(button(u"ledgerRecordButton"_s)->isEnabled());
}

// One way in which a fee confirmation ends without settling the fee.
struct FeeStopCase
{
    const char *name;
    // Runs after the screen has loaded and just before the button is pressed. The change therefore
    // meets a confirmation that was allowed when the account was shown.
    std::function<void(PaymentLedgerScreenTest &)> arrange;
    // Tells apart the stops that happen before the request from the refusal that answers it.
    bool sends;
    // nullopt means the stop is silent, as when the user picks no patient. A text is the message
    // the screen must show.
    std::optional<QString> error;
    /// False when the stop also took the permission, which empties the screen.
    bool accountKept = true;
};

// Runs the confirmation once per stop, each starting from the same unconfirmed account.
class LedgerFeeStopTest : public PaymentLedgerScreenTest,
                          public testing::WithParamInterface<FeeStopCase>
{ };

TEST_P(LedgerFeeStopTest, WritesNothingUnlessStillCurrentAndShowsARefusal)
{
    seedToken(15000, {{u"bookedByCustomer"_s, true}, {u"consultationFeeFinalized"_s, false}});
    openLoaded(tokenTarget());
    GetParam().arrange(*this);
    button(u"ledgerFinalizeButton"_s)->click();
    // Waiting for the chooser proves that the confirmation really started. settle() then lets it
    // run to its end; without both, "nothing was sent" could merely mean "nothing has happened
    // yet".
    ASSERT_TRUE(waitUntil([&] { return !askedTokens.empty(); }));
    settle();
    EXPECT_EQ(sentCount(u"finalizeConsultationFee"_s), GetParam().sends ? 1 : 0);
    EXPECT_EQ(screen->errorText(), GetParam().error);
    if (!GetParam().accountKept)
        return;
    ASSERT_TRUE(screen->account());
    // After a stop the account must still ask for confirmation and keep the provisional wording,
    // even when the request was sent and refused.
    EXPECT_TRUE(screen->account()->needsFeeFinalization());
    EXPECT_EQ(text(u"ledgerBillLine"_s), u"प्रारंभिक शुल्क (पुष्टि बाकी): 7 • ₹ 150.00"_s);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, LedgerFeeStopTest,
    testing::Values(
        FeeStopCase {"noPatientChosen",
                     [](PaymentLedgerScreenTest &world) { world.chosenPatient.reset(); }, false,
                     std::nullopt},
        FeeStopCase {"anotherSignIn",
                     [](PaymentLedgerScreenTest &world) {
                         // The callback runs while the patient is being chosen, so the session
                         // differs between the press and the moment of sending. The confirmation
                         // must notice this and send nothing for the new user.
                         world.whileChoosing
                             = [&world] { world.sessions.current = staffSession(); };
                     },
                     false, std::nullopt},
        FeeStopCase {"thePermissionGoesMeanwhile",
                     [](PaymentLedgerScreenTest &world) {
                         // Blocks the owner's profile and waits inside the callback until the
                         // screen has noticed. The choice therefore comes back to a screen already
                         // without the permission, and the outcome does not depend on timing.
                         world.whileChoosing = [&world] {
                             world.write(
                                 u"users/"_s + ownerUid,
                                 Value(with(clinicOwnerProfile(), {{u"status"_s, u"blocked"_s}})));
                             waitUntil([&world] { return !world.screen->permission()->value(); });
                         };
                     },
                     false, std::nullopt, false},
        FeeStopCase {"aRefusal",
                     [](PaymentLedgerScreenTest &world) {
                         // Keeps the world from writing the settled fee, so that the refused
                         // request leaves the token unconfirmed, which the checks after the stop
                         // rely on.
                         world.finalizeWrites = false;
                         world.secure.failWith(
                             std::make_exception_ptr(SecureApiException(u"यह टोकन बदल गया है।"_s)));
                     },
                     true, u"यह टोकन बदल गया है।"_s}),
    CaseName());

// --- The day form and the cash count --------------------------------------------------------

TEST_F(PaymentLedgerScreenTest, AnEmptyDayShowsOnlyTheEmptyText)
{
    openLoaded(std::nullopt);
    // The card with the sums is hidden as well: with no receipts there is nothing to count the
    // cash against.
    EXPECT_FALSE(shown(u"cashCountCard"_s));
    EXPECT_TRUE(shown(u"ledgerEmpty"_s));
    EXPECT_EQ(text(u"ledgerEmpty"_s), u"इस खाते/तारीख की कोई भुगतान रसीद दर्ज नहीं है।"_s);
    EXPECT_FALSE(shown(u"ledgerMore"_s));
}

TEST_F(PaymentLedgerScreenTest, APartlyLoadedDayHidesTheCountUntilEveryPageIsIn)
{
    // One more than a page, at one rupee each, so the sums are easy to follow: ₹ 100.00 after the
    // first page and ₹ 101.00 once the second is in.
    seedPayments(101);
    openLoaded(std::nullopt);
    EXPECT_EQ(text(u"cashCountTitle"_s), u"लोड हुई रसीदों का जोड़ — दिन का पूरा कुल नहीं"_s);
    // The counting field stays away while receipts are missing, since cash compared with part of
    // the day's total would show a false difference. The title says the same in words.
    EXPECT_FALSE(shown(u"cashCountField"_s));
    EXPECT_EQ(text(u"cashCountCash"_s), u"नकद प्राप्त: ₹ 100.00 • नकद वापस: ₹ 0.00"_s);
    button(u"ledgerMore"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !screen->more(); }));
    EXPECT_EQ(text(u"cashCountTitle"_s), u"दिन / काउंटर का वास्तविक दर्ज भुगतान"_s);
    EXPECT_TRUE(shown(u"cashCountField"_s));
    EXPECT_EQ(text(u"cashCountCash"_s), u"नकद प्राप्त: ₹ 101.00 • नकद वापस: ₹ 0.00"_s);
}

// A typed count and the difference expected for it. No difference means the text must be refused.
struct CountCase
{
    const char *name;
    QString counted;
    std::optional<QString> difference;
    /// Characters erased again after typing, from the end.
    int erased = 0;
};

// Runs the cash count once per typed text over the same three receipts.
class LedgerCashCountTest : public PaymentLedgerScreenTest,
                            public testing::WithParamInterface<CountCase>
{ };

TEST_P(LedgerCashCountTest, TheDifferenceFollowsTheTyping)
{
    // The drawer should hold 50000 - 5000 = 45000 paise, ₹ 450.00. The UPI payment raises the net
    // to ₹ 650.00 but must stay out of the cash difference.
    seedEntry(u"In"_s,
              entryAt(tokenTarget(), "payment", "cash", 50000, at(QDate(2025, 3, 1), 9, 0)));
    seedEntry(u"Back"_s,
              entryAt(tokenTarget(), "refund", "cash", 5000, at(QDate(2025, 3, 1), 9, 30)));
    seedEntry(u"Upi"_s,
              entryAt(tokenTarget(), "payment", "upi", 20000, at(QDate(2025, 3, 1), 10, 0)));
    openLoaded(std::nullopt);
    EXPECT_EQ(text(u"cashCountCash"_s), u"नकद प्राप्त: ₹ 500.00 • नकद वापस: ₹ 50.00"_s);
    EXPECT_EQ(text(u"cashCountUpi"_s), u"UPI दर्ज: ₹ 200.00 • UPI वापस: ₹ 0.00"_s);
    EXPECT_FALSE(shown(u"cashCountOnline"_s));
    EXPECT_EQ(text(u"cashCountNet"_s), u"शुद्ध प्राप्ति: ₹ 650.00"_s);
    EXPECT_FALSE(shown(u"cashCountError"_s)) << "an untouched empty count is no refusal";
    // The keys reach the field while another control holds the focus: a refusal takes it back.
    counters()->setFocus();
    // Sends real key presses, so the line is worked out again at each character as it would be at
    // the counter, rather than once for a finished text.
    typeText(countField(), GetParam().counted);
    for (int i = 0; i < GetParam().erased; ++i)
        QTest::keyClick(countField(), Qt::Key_Backspace);
    EXPECT_EQ(shown(u"cashCountDifference"_s), GetParam().difference.has_value());
    if (GetParam().difference) {
        EXPECT_EQ(text(u"cashCountDifference"_s), *GetParam().difference);
    }
    // The difference and the refusal exclude each other: once something has been typed, exactly
    // one of the two is shown.
    const bool refused = !GetParam().difference;
    EXPECT_EQ(shownText(u"cashCountError"_s),
              refused ? std::optional(u"राशि रुपये में लिखें, अधिकतम दो दशमलव तक।"_s) : std::nullopt);
    // The refusal stands right under the field it is about, and the field has the focus.
    if (refused) {
        EXPECT_EQ(window->focusWidget(), countField());
        const QWidget *error = part(u"cashCountError"_s);
        ASSERT_TRUE(error);
        // Positions from y() are relative to the parent, so the comparisons below mean something
        // only when the field and the error share one.
        EXPECT_EQ(error->parentWidget(), countField()->parentWidget());
        EXPECT_GE(error->y(), countField()->geometry().bottom());
        EXPECT_LT(error->y(), part(u"cashCountDifference"_s)->y());
    }
    EXPECT_FALSE(shown(u"ledgerError"_s)) << "an unreadable count shows no screen message";
}

// The difference is the count minus ₹ 450.00, so 400 gives -50.00 and 450.5 gives 0.50. A typed 0
// is a valid count, giving -450.00, whereas a field emptied by erasing is refused although an
// untouched one is not. In "mendedAfterALetter" the refusal of 450a must go away once the letter
// is erased.
INSTANTIATE_TEST_SUITE_P(Counts, LedgerCashCountTest,
                         testing::Values(CountCase {"exact", u"450"_s, u"नकद अंतर: ₹ 0.00"_s},
                                         CountCase {"short", u"400"_s, u"नकद अंतर: ₹ -50.00"_s},
                                         CountCase {"zero", u"0"_s, u"नकद अंतर: ₹ -450.00"_s},
                                         CountCase {"threeDecimals", u"12.345"_s, std::nullopt},
                                         CountCase {"letters", u"abc"_s, std::nullopt},
                                         CountCase {"negative", u"-5"_s, std::nullopt},
                                         CountCase {"exponent", u"1e3"_s, std::nullopt},
                                         CountCase {"trailingLetter", u"12a"_s, std::nullopt},
                                         CountCase {"oneDecimalTooMany", u"1.234"_s, std::nullopt},
                                         CountCase {"erasedToEmpty", u"45"_s, std::nullopt, 2},
                                         CountCase {"paise", u"450.5"_s, u"नकद अंतर: ₹ 0.50"_s},
                                         CountCase {"mendedAfterALetter", u"450a"_s,
                                                    u"नकद अंतर: ₹ 0.00"_s, 1}),
                         CaseName());

/// Counts the layout requests that reach one widget.
class LayoutRequests final : public QObject
{
public:
    // Watching starts on construction and ends with the object, as Qt drops a destroyed filter.
    // Only events sent to this one widget are seen, not those of its children.
    explicit LayoutRequests(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt posts a LayoutRequest to a widget when its layout has to be worked out again, so the
        // count shows whether a change inside the card reached the body around it.
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        // Returning false lets the event go on to the widget, so counting does not alter the
        // layout being measured.
        return false;
    }
};

TEST_F(PaymentLedgerScreenTest, CountingTheCashLaysOutOnlyTheCardUntilItsHeightChanges)
{
    // Thirty payments of one rupee give the list some length and make the expected cash ₹ 30.00.
    seedPayments(30);
    openLoaded(std::nullopt);
    settle();
    QWidget *body = part(u"ledgerBody"_s);
    ASSERT_TRUE(body);
    // Installed only after the screen has settled, so the layouts of opening it are not counted.
    const LayoutRequests requests(body);
    const int cardHeight = card()->height();

    // Each keystroke changes the difference line, not the card's height: the day's list of
    // receipts below it is not laid out again.
    for (const QString &key : {u"1"_s, u"2"_s, u"0"_s, u"5"_s, u"0"_s}) {
        // The trace names the key at which the check failed, because the body runs once per
        // keystroke.
        SCOPED_TRACE(key.toStdString());
        typeText(countField(), key);
        settle();
        // The counter is not reset between keys, so zero here also covers the keys before it.
        // settle() comes first because layout requests are posted and arrive later.
        EXPECT_EQ(requests.count, 0);
    }
    // The five keys make 12050, and 12050 less the expected 30 is 12020.
    EXPECT_EQ(text(u"cashCountDifference"_s), u"नकद अंतर: ₹ 12020.00"_s);
    EXPECT_EQ(card()->height(), cardHeight);
    // Keeping the card's height must not be bought by clipping the line: it still has the full
    // height its text asks for.
    EXPECT_EQ(part(u"cashCountDifference"_s)->height(),
              part(u"cashCountDifference"_s)->sizeHint().height());

    // A refusal adds its line: the card grows and the list moves down under it.
    typeText(countField(), u"x"_s);
    settle();
    EXPECT_GT(requests.count, 0);
    EXPECT_GT(card()->height(), cardHeight);
    const QWidget *error = part(u"cashCountError"_s);
    ASSERT_TRUE(error && error->isVisible());
    // Both sides are in the body's coordinates. The error's lower edge is y plus height, while
    // QRect::bottom() is one less than that for the card, hence the added 1.
    EXPECT_LE(error->mapTo(body, QPoint(0, error->height())).y(), card()->geometry().bottom() + 1);
    // The list must begin below the grown card, otherwise the new line would cover the first
    // receipts.
    EXPECT_GT(part(u"ledgerCards"_s)->y(), card()->geometry().bottom());
}

TEST_F(PaymentLedgerScreenTest, OnlineEntriesAddTheirLineAndEnterTheNet)
{
    // The net is 100.00 + 300.00 - 25.00 = 375.00. The online line appears because the day has
    // such entries; the cash count test, which has none, checks that it is hidden.
    seedEntry(u"In"_s,
              entryAt(tokenTarget(), "payment", "cash", 10000, at(QDate(2025, 3, 1), 9, 0)));
    seedEntry(u"Web"_s,
              entryAt(tokenTarget(), "payment", "razorpay", 30000, at(QDate(2025, 3, 1), 9, 5)));
    seedEntry(u"WebBack"_s,
              entryAt(tokenTarget(), "refund", "razorpay", 2500, at(QDate(2025, 3, 1), 9, 9)));
    openLoaded(std::nullopt);
    EXPECT_TRUE(shown(u"cashCountOnline"_s));
    EXPECT_EQ(text(u"cashCountOnline"_s), u"ऑनलाइन प्राप्त: ₹ 300.00 • ऑनलाइन वापस: ₹ 25.00"_s);
    EXPECT_EQ(text(u"cashCountNet"_s), u"शुद्ध प्राप्ति: ₹ 375.00"_s);
}

TEST_F(PaymentLedgerScreenTest, ACounterNarrowsSumsAndCardsButKeepsEveryCounterListed)
{
    // Counter b has both the newest and the oldest entry, with counter a between them. Listing b
    // first and only once shows that counters follow their first appearance in the newest-first
    // receipts, not the alphabet.
    seedEntry(u"B2"_s,
              entryAt(tokenTarget(), "payment", "cash", 20000, at(QDate(2025, 3, 1), 12, 0),
                      u"counter-b"_s));
    seedEntry(u"A1"_s,
              entryAt(tokenTarget(), "payment", "cash", 10000, at(QDate(2025, 3, 1), 11, 0),
                      u"counter-a"_s));
    seedEntry(u"B1"_s,
              entryAt(tokenTarget(), "refund", "cash", 3000, at(QDate(2025, 3, 1), 10, 0),
                      u"counter-b"_s));
    openLoaded(std::nullopt);
    QComboBox *list = counters();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), u"सभी काउंटर"_s);
    EXPECT_EQ(list->itemData(1).toString(), u"counter-b"_s);
    EXPECT_EQ(list->itemData(2).toString(), u"counter-a"_s);
    // All counters together: 200.00 + 100.00 - 30.00 = 270.00.
    EXPECT_EQ(text(u"cashCountNet"_s), u"शुद्ध प्राप्ति: ₹ 270.00"_s);
    // Runs only when a screenshot directory is set, so an ordinary run does not open the popup.
    if (!qEnvironmentVariableIsEmpty("PARVELO_SCREENSHOT_DIR")) {
        // The open list is a window of its own: the picture is of the whole display.
        list->showPopup();
        settle();
        if (QScreen *display = window->screen())
            display->grabWindow(0).save(qEnvironmentVariable("PARVELO_SCREENSHOT_DIR")
                                        + u"/ledger_day_counter_list.png"_s);
        list->hidePopup();
    }

    typeText(countField(), u"170"_s);
    // activated() is the signal for a choice made by the user, and setCurrentIndex() does not send
    // it. The test therefore emits it by hand and sets the index as well, to reach the state a
    // real click would leave.
    emit list->activated(1);
    list->setCurrentIndex(1);
    settle();
    EXPECT_EQ(screen->counter(), u"counter-b"_s);
    EXPECT_EQ(cardIds(), (QStringList {u"B2"_s, u"B1"_s}));
    EXPECT_EQ(text(u"cashCountCash"_s), u"नकद प्राप्त: ₹ 200.00 • नकद वापस: ₹ 30.00"_s);
    // The typed 170 survives the change of counter and is measured against that counter's own
    // cash: 200.00 - 30.00 = 170.00, so the difference is zero.
    EXPECT_EQ(text(u"cashCountDifference"_s), u"नकद अंतर: ₹ 0.00"_s);
    // The choices come from the whole day and not from the narrowed cards; otherwise picking one
    // counter would remove the other from the list.
    EXPECT_EQ(counters()->count(), 3);
    EXPECT_EQ(counters()->currentIndex(), 1);

    // Index 0 is the entry for all counters and maps to no counter at all, so every card returns.
    emit counters()->activated(0);
    settle();
    EXPECT_FALSE(screen->counter());
    EXPECT_EQ(cardIds().size(), 3);

    // Another day clears the count and the counter choice.
    emit counters()->activated(2);
    settle();
    ASSERT_EQ(screen->counter(), u"counter-a"_s);
    button(u"ledgerDayButton"_s)->click();
    // This day has no receipts, so the card goes away. The field is still read, to make sure an
    // old count does not wait there for the next day with payments.
    ASSERT_TRUE(pick(QDate(2025, 2, 27)));
    ASSERT_TRUE(waitUntil([&] { return screen->day() == QDate(2025, 2, 27) && !screen->busy(); }));
    EXPECT_FALSE(screen->counter());
    EXPECT_TRUE(countField()->text().isEmpty());
    EXPECT_FALSE(shown(u"cashCountCard"_s));
}

TEST_F(PaymentLedgerScreenTest, ADayViewRefundFindsItsAccountFromTheEntry)
{
    seedToken();
    write(PaymentPaths::account(tokenTarget()), ledgerAccount(tokenTarget(), received(15000)));
    seedEntry(u"Cash"_s,
              entryAt(tokenTarget(), "payment", "cash", 15000, at(QDate(2025, 3, 1), 10, 0)));
    // Opened as a day, so the screen itself has no target. The refund has to take the account from
    // the chosen entry.
    openLoaded(std::nullopt);
    part(u"ledgerReceipt_Cash"_s)->findChild<QPushButton *>(u"ledgerRefund"_s)->click();
    PaymentEntryDialog *form = entryForm();
    ASSERT_TRUE(form);
    // A refund needs an amount and a note typed in, besides the tick. The 50 is in rupees and is
    // part of the ₹ 150.00 paid.
    typeText(form->findChild<QLineEdit *>(u"paymentAmount"_s), u"50"_s);
    typeText(form->findChild<QLineEdit *>(u"paymentNote"_s), u"Extra charged"_s);
    form->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
    form->save();
    ASSERT_TRUE(waitUntil([&] { return !window->findChild<PaymentEntryDialog *>(); }));
    ASSERT_TRUE(waitUntil([&] { return screen->receipts().size() == 2 && !screen->busy(); }));
    ASSERT_EQ(sentCount(u"recordPayment"_s), 1);
    const ValueMap &sent = secure.sent().last().payload;
    // The request must name the refunded entry together with the queue and token it came from.
    // These last two are the details the day view could learn only from the entry.
    EXPECT_EQ(sent[u"refundOf"], Value(u"Cash"_s));
    EXPECT_EQ(sent[u"parentId"], Value(queueId));
    EXPECT_EQ(sent[u"sourceId"], Value(u"7"_s));
    EXPECT_EQ(SnackBar::current(screen)->text(),
              u"वापसी दर्ज हो गई है। भुगतान का जोड़ अपडेट हो गया है।"_s);
    // The reloaded day counts the refund: 150.00 - 50.00 = 100.00.
    EXPECT_EQ(text(u"cashCountNet"_s), u"शुद्ध प्राप्ति: ₹ 100.00"_s);
}

// A single field of an otherwise good cash payment, replaced by a value that does not identify an
// account.
struct BadEntryCase
{
    const char *name;
    ValueMap::Entry change;
};

// Runs the refund attempt once per damaged field.
class LedgerBadRefundTest : public PaymentLedgerScreenTest,
                            public testing::WithParamInterface<BadEntryCase>
{ };

TEST_P(LedgerBadRefundTest, AnEntryThatDoesNotNameItsAccountStartsNoRefund)
{
    // Only one field is changed, so the entry still appears on the day with its refund button.
    // What fails is working out the account after the press.
    seedEntry(u"Odd"_s,
              with(entryAt(tokenTarget(), "payment", "cash", 15000, at(QDate(2025, 3, 1), 10, 0)),
                   {GetParam().change}));
    openLoaded(std::nullopt);
    part(u"ledgerReceipt_Odd"_s)->findChild<QPushButton *>(u"ledgerRefund"_s)->click();
    settle();
    EXPECT_FALSE(window->findChild<PaymentEntryDialog *>());
    // The user is told why no form opened; a press without any answer would look like a dead
    // button.
    EXPECT_EQ(screen->errorText(), u"भुगतान की पहचान सही नहीं है।"_s);
    EXPECT_TRUE(shown(u"ledgerError"_s));
}

// The rows cover an unknown kind as well as values of the wrong type or empty ones, so each
// identifying field has to be checked before it is used.
INSTANTIATE_TEST_SUITE_P(Entries, LedgerBadRefundTest,
                         testing::Values(BadEntryCase {"unknownKind", {u"kind"_s, u"lab"_s}},
                                         BadEntryCase {"kindNotAText", {u"kind"_s, 3}},
                                         BadEntryCase {"businessIdNotAText", {u"businessId"_s, 12}},
                                         BadEntryCase {"sourceIdMissing", {u"sourceId"_s, Value()}},
                                         BadEntryCase {"parentIdNotAText", {u"parentId"_s, true}}),
                         CaseName());

TEST_F(PaymentLedgerScreenTest, ACardOpensItsReceiptAndTheDialogFollowsTheGrant)
{
    seedToken();
    seedEntry(u"Pay1"_s,
              entryAt(tokenTarget(), "payment", "cash", 15000, at(QDate(2025, 3, 1), 10, 0)));
    // Opened as staff, because that permission can be switched through the grant document while
    // the dialog is open.
    openLoaded(tokenTarget(), staffSession());
    QWidget *card = part(u"ledgerReceipt_Pay1"_s);
    ASSERT_TRUE(card);
    // Opens the receipt by keyboard: the card must take the focus and answer to Return, not just
    // to a click.
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    LedgerReceiptDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = window->findChild<LedgerReceiptDialog *>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->titleText(), u"भुगतान का विवरण"_s);
    EXPECT_TRUE(dialog->permittedForm());

    // The dialog has to follow the permission by itself. It stays open but changes its form and
    // title, so the payment's details do not remain on view after the right is gone.
    write(grantPath(), paymentsGrant(false));
    ASSERT_TRUE(waitUntil([&] { return !dialog->permittedForm(); }));
    EXPECT_EQ(dialog->titleText(), u"अनुमति उपलब्ध नहीं है"_s);
    dialog->reject();
}

TEST_F(PaymentLedgerScreenTest, TheCombinedButtonOpensTheCombinedSlipOfTheAccount)
{
    seedToken();
    openLoaded(tokenTarget());
    button(u"ledgerCombinedButton"_s)->click();
    LedgerReceiptDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = window->findChild<LedgerReceiptDialog *>();
        return dialog && dialog->isVisible();
    }));
    // The single receipt and the combined slip use the same dialog class, so the title is what
    // shows which of the two was opened.
    EXPECT_EQ(dialog->titleText(), u"टोकन सहित भुगतान रसीद"_s);
    dialog->reject();
}

// Sets the flag only once the awaited task has finished, which lets a test see when a detached
// task ends. The pointer is written at that later moment, so the bool must outlive the task.
QCoro::Task<> markWhenDone(QCoro::Task<> task, bool *finished)
{
    co_await task;
    *finished = true;
}

TEST_F(PaymentLedgerScreenTest, OpenPaymentAccountCompletesWhenThePageLeaves)
{
    seedToken();
    open(std::nullopt);
    bool done = false;
    // Awaiting the call here would block the test, as the task ends only when the page leaves. It
    // is detached, and the flag tells when it is done.
    detach(markWhenDone(openPaymentAccount(screen, deps(), tokenTarget()), &done));
    // A QPointer turns null by itself if the page is deleted, so the polling below does not touch
    // a page that is already gone.
    QPointer<PaymentLedgerScreen> account;
    ASSERT_TRUE(waitUntil([&] {
        account = qobject_cast<PaymentLedgerScreen *>(navigator->currentPage());
        // The first screen is of the same class, so the cast alone would accept it; the comparison
        // makes sure the new page is meant.
        return account && account != screen;
    }));
    EXPECT_EQ(account->target(), tokenTarget());
    EXPECT_EQ(account->ownerId(), ownerUid);
    EXPECT_FALSE(account->pharmacy());
    ASSERT_TRUE(waitUntil([&] { return account->account().has_value(); }));
    // Checked after the account has loaded, to show that completion waits for the page to leave
    // and not merely for it to open or finish loading.
    EXPECT_FALSE(done);
    navigator->pop();
    // This wait also keeps the local flag alive until the task has written to it.
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

} // namespace
} // namespace parvelo::payment_ledger_screen_test
