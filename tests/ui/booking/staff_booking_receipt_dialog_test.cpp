// The token receipt dialog over the real ledger service and a local store, with the back
// end's "recordPayment" scripted and a scripted printing system: what staff with and without
// payment rights see, the in-place fee, and what rights, saves and prints do to each other.

#include "ui/booking/staff_booking_receipt_dialog.h"

#include "services/payments/payment_ledger_service.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/snack_bar_checks.h"
#include "support/fakes/fake_print_service.h"
#include "support/fixtures/payment_ledger_world.h"
#include "support/pdf_tools.h"
#include "ui/payments/payment_entry_dialog.h"
#include "ui/payments/payment_permission.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::staff_booking_receipt_dialog_test {
namespace {

using test::consultationBill;
using test::fields;
using test::ledgerOwner;
using test::ledgerQueueId;
using test::testBill;
using test::waitUntil;

// The staff grant is stored under the owner's id and the staff phone, so this phone must match in
// the signed-in identity and in the grant's path. The id alone would not connect the two.
const QString kStaff = u"staff-1"_s;
const QString kStaffPhone = u"+919800000002"_s;
// The two notes mark which side of the permission the dialog is on. This one sends staff without
// payment rights to the authorised counter; the next tells staff with rights to take the fee,
// record it and hand over this one receipt.
const QString kElsewhere = u"भुगतान का विवरण अधिकृत काउंटर से जाँचें।"_s;
const QString kHere = u"भुगतान लेकर दर्ज करें, फिर यही एक रसीद मरीज को दें।"_s;

// Every test runs on a world holding an owner, a staff member and today's queue. A test first
// picks who is signed in, then stores a token with issue(), opens the dialog on the same map and
// waits in settled() before looking at widgets. Rights can change at any time through
// grantPayments(), which writes to the store the dialog watches. A test that never calls
// signInStaff() runs as the base world's identity, which is expected to be allowed payments.
class StaffBookingReceiptDialogTest : public test::PaymentLedgerWorld
{
public:
    // The base world comes first because the writes below need its server and the snack bar needs
    // its clock.
    void SetUp() override
    {
        PaymentLedgerWorld::SetUp();
        setSnackBarTimers(&clock);
        // The customer app's part says what it was built for.
        screens.add(ConsolePage::CustomerAppClaim, [](const PageRequest &request) -> QWidget * {
            const auto *token = request.argument<ConsoleToken>();
            auto *part = new QPushButton(u"मरीज की ऐप में टोकन जोड़ें"_s);
            part->setObjectName(u"customerAppClaimStandIn"_s);
            part->setProperty("embedded", request.scope.embedded);
            part->setProperty("businessId", request.scope.businessId);
            part->setProperty("queueId", token ? token->address.day().id() : QString());
            part->setProperty("tokenNumber", token ? token->address.number() : qint64(0));
            return part;
        });
        write(u"users/"_s + ledgerOwner, Value(test::activeOwner()));
        write(u"users/"_s + kStaff, Value(test::activeStaff(ledgerOwner)));
        // The tokens that issue() stores sit below this queue document. Its owner and date agree
        // with the `businessId` and `queueDate` of those tokens.
        write(u"daily_queues/"_s + ledgerQueueId,
              fields({{u"businessId"_s, ledgerOwner}, {u"date"_s, u"2026-03-12"_s}}));
    }

    void TearDown() override
    {
        // The dialog goes first, while the service, clock and printer it was given still exist.
        // Deferred deletes are flushed next, so that no child widget outlives the world, and then
        // the snack bar lets go of the fixture's clock before the base is torn down.
        dialog.reset();
        flushDeferredDeletes();
        setSnackBarTimers(nullptr);
        PaymentLedgerWorld::TearDown();
    }

    void write(const QString &path, const Value &data)
    {
        // The write goes straight to the server, past the dialog and its service. A test uses it
        // to play another party, such as an owner changing a grant while the dialog is open.
        server->commitWrites({{DocumentWrite::Kind::Set, path, data, {}, false}});
    }

    /// Token 7 of today's queue with `bill`, stored and as the issue returned it.
    ValueMap issue(const Value &bill, bool followUp = false, const ValueMap &more = {})
    {
        // The token starts unpaid and carries its own copy of the bill, which is what the dialog
        // shows when it may not read the ledger. Fields from `more` go in after these, as in the
        // short-screen test with its long customer name.
        ValueMap token = fields({{u"tokenNumber"_s, 7},
                                 {u"businessId"_s, ledgerOwner},
                                 {u"queueDate"_s, u"2026-03-12"_s},
                                 {u"customerName"_s, u"Meena Devi"_s},
                                 {u"customerPhone"_s, u"+919876543210"_s},
                                 {u"status"_s, u"waiting"_s},
                                 {u"isFollowUp"_s, followUp},
                                 {u"paymentStatus"_s, u"unpaid"_s},
                                 {u"billing"_s, bill}})
                             .map();
        for (const auto &[key, value] : more)
            token.insert(key, value);
        // One map is both stored and returned, so the dialog's token and the one the ledger reads
        // agree at the start. Calling issue() again writes token 7 afresh, which lets a loop
        // restart and lets the retry test bring a deleted token back.
        write(u"daily_queues/"_s + ledgerQueueId + u"/tokens/7"_s, Value(token));
        return token;
    }

    // Call this before open(), so that the dialog's first permission answer is already the one for
    // this staff member. The identity stays in force for the rest of the test, including later
    // passes of a loop.
    void signInStaff(bool canManagePayments)
    {
        signedIn = PaymentIdentity {kStaff, kStaffPhone};
        grantPayments(canManagePayments);
    }
    // The whole grant is rebuilt and written over the old one, so each call leaves a complete
    // grant that differs in `canManagePayments`. An open dialog picks the change up by itself;
    // callers wait for its permission to turn.
    void grantPayments(bool allowed)
    {
        ValueMap grant = test::staffGrant(ledgerOwner, kStaffPhone);
        grant.insert(u"canManagePayments"_s, allowed);
        write(test::staffGrantPath(ledgerOwner, kStaffPhone), Value(grant));
    }

    // The assignment builds the new dialog before it destroys the old one. Loops therefore reset
    // `dialog` at the end of a pass, so that two dialogs never overlap. The dialog is shown at
    // once because the visibility, focus and geometry checks need a shown window.
    StaffBookingReceiptDialog &open(const ValueMap &token)
    {
        dialog = std::make_unique<StaffBookingReceiptDialog>(
            IssuedToken(7, token), StaffBookingKind::walkIn, service, clock, &screens);
        dialog->show();
        return *dialog;
    }
    /// Waits for the permission's first answer and the load it starts.
    bool settled(bool permitted)
    {
        // With rights, no load in progress is not enough: the load must also have left an account
        // or an error. The error counts as an end too, so a failed load stops the wait instead of
        // running it out, and a test that needs the account asserts that itself. Without rights
        // there is no account to wait for.
        return waitUntil([&] {
            return dialog->permission()->value() == permitted && !dialog->loading()
                && (!permitted || dialog->account() || dialog->errorText());
        });
    }

    bool shown(const QString &name) const
    {
        // isVisibleTo() asks whether the widget would show along with the dialog, whatever the
        // state of the dialog's own window. A widget that was never built counts as not shown, so
        // a false result covers both hidden and absent.
        QWidget *widget = dialog->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(dialog.get());
    }
    QString text(const QString &name) const
    {
        // A missing label reads as an empty string, so a comparison with expected text fails with
        // a readable message instead of a null dereference.
        auto *label = dialog->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }
    QPushButton *button(const QString &name) const
    {
        // Gives null when the button does not exist. Most callers use the result directly, so ask
        // for buttons the dialog is known to have.
        return dialog->findChild<QPushButton *>(name);
    }

    /// Ticks the fee and picks a method in the in-place form.
    void payInPlace(const QString &chip)
    {
        // The tick comes before the method, the order the form expects from staff. In the short
        // form picking the method also starts the save, so callers go straight on to wait for the
        // receipt. A failed ASSERT here leaves this helper but not the test that called it.
        PaymentEntryDialog *form = dialog->paymentForm();
        ASSERT_NE(form, nullptr);
        form->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
        form->findChild<QPushButton *>(chip)->click();
    }

    // The order of these members matters: the scoped service refers to `printer` and must be built
    // after it and destroyed before it. `dialog` stands last, so it would be destroyed ahead of
    // the screens and printer it uses.
    test::FakePrintService printer;
    test::ScopedPrintService scopedPrinter {printer};
    ScreenOpener screens;
    std::unique_ptr<StaffBookingReceiptDialog> dialog;
};

// The amounts are in paise: 15000 becomes Rs. 150.00 on the receipt. Both methods run the same
// path, and each pass issues the token again so that it starts unpaid.
TEST_F(StaffBookingReceiptDialogTest, AFreshWalkInTakesItsFeeInPlaceAndShowsTheReceivedLines)
{
    const struct
    {
        const char *chip;
        const char *method;
    } cases[] = {{"paymentCashChip", "CASH"}, {"paymentUpiChip", "UPI"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        open(issue(consultationBill(15000)));
        EXPECT_EQ(dialog->windowTitle(), u"टोकन और भुगतान रसीद"_s);
        EXPECT_EQ(text(u"receiptTokenNumber"_s), u"टोकन 7"_s);
        EXPECT_EQ(text(u"receiptCustomerName"_s), u"Meena Devi"_s);
        EXPECT_EQ(text(u"receiptCategory"_s), u"WALK-IN ENTRY"_s);
        ASSERT_TRUE(settled(true));
        EXPECT_FALSE(shown(u"receiptPaymentLines"_s)); // the form instead of the lines
        EXPECT_TRUE(shown(u"receiptPaymentForm"_s));
        EXPECT_FALSE(shown(u"receiptRecordPayment"_s));
        EXPECT_EQ(text(u"receiptPaymentNote"_s), kHere);

        payInPlace(QString::fromLatin1(c.chip));
        // The receipt is the sign that the save came back. The lines then read RECEIVED although
        // the scripted back end writes no totals to the account, so they rest on this receipt and
        // not on a reloaded balance.
        ASSERT_TRUE(waitUntil([&] { return dialog->inlineReceipt().has_value(); }));
        EXPECT_EQ(text(u"receiptPaymentLines"_s),
                  u"CONSULTATION FEE: Rs. 150.00 RECEIVED\nMETHOD: "_s
                      + QString::fromLatin1(c.method));
        EXPECT_FALSE(shown(u"receiptPaymentForm"_s));
        EXPECT_EQ(SnackBar::current(dialog.get())->text(),
                  u"भुगतान सेव है। इसी टोकन की रसीद प्रिंट करें।"_s);
        // The print and close buttons it points to stay in sight.
        EXPECT_TRUE(test::snackBarClearOfButtons(dialog.get()));
        // Closing the dialog here also takes its snack bar away, so the next pass cannot match a
        // message left from this one.
        dialog.reset();
    }
}

TEST_F(StaffBookingReceiptDialogTest, TheCustomerAppPartOfTheIssuedTokenSitsUnderThePrintButtons)
{
    signInStaff(true);
    open(issue(consultationBill(15000)));
    ASSERT_TRUE(settled(true));
    QWidget *claim = dialog->claimPart();
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->objectName(), u"customerAppClaimStandIn"_s);
    EXPECT_TRUE(claim->property("embedded").toBool());
    EXPECT_EQ(claim->property("businessId").toString(), ledgerOwner);
    // The part's queue and number are compared with the dialog's own payment target as well as
    // with the fixture's ids. The target keeps the number as text, hence the conversion of 7 to
    // "7".
    EXPECT_EQ(claim->property("queueId").toString(), dialog->target().parentId());
    EXPECT_EQ(claim->property("queueId").toString(), ledgerQueueId);
    EXPECT_EQ(QString::number(claim->property("tokenNumber").toLongLong()),
              dialog->target().sourceId());
    EXPECT_TRUE(claim->isVisibleTo(dialog.get()));
    // In the dialog's own coordinates: under the print buttons, above "बंद करें".
    const auto top = [&](QWidget *widget) { return widget->mapTo(dialog.get(), QPoint()).y(); };
    // The claim's top must lie below the A4 button's bottom edge, its top plus its height, so the
    // two may not overlap. The next check does the same against the close button.
    EXPECT_GT(top(claim), top(button(u"receiptPrintA4"_s)) + button(u"receiptPrintA4"_s)->height());
    EXPECT_LT(top(claim) + claim->height(), top(button(u"receiptClose"_s)));

    // The keyboard takes them in the order they stand.
    dialog->activateWindow();
    // The walk starts from the last print button and sends Tab to each widget in turn.
    // dialog->focusWidget() names the dialog's focused child even if the test's window never
    // becomes the active one.
    button(u"receiptPrintA4"_s)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button(u"receiptPrintA4"_s), Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget(), claim);
    QTest::keyClick(claim, Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget(), button(u"receiptClose"_s));
}

TEST_F(StaffBookingReceiptDialogTest, StaffWithoutPaymentRightsSeeTheTokensOwnBillUntilGranted)
{
    signInStaff(false);
    open(issue(consultationBill(15000)));
    // No grant yet: nothing of the ledger, the bill from the token, both prints.
    EXPECT_FALSE(dialog->permission()->value());
    EXPECT_EQ(text(u"receiptPaymentNote"_s), kElsewhere);
    EXPECT_EQ(text(u"receiptPaymentLines"_s),
              u"BILLED: Rs. 150.00\nPAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER"_s);
    EXPECT_FALSE(shown(u"receiptReload"_s));
    EXPECT_FALSE(shown(u"receiptPaymentForm"_s));
    EXPECT_TRUE(button(u"receiptPrintThermal"_s)->isEnabled());
    EXPECT_TRUE(button(u"receiptPrintA4"_s)->isEnabled());

    // The owner grants payments meanwhile: the dialog loads the account by itself.
    grantPayments(true);
    // Nothing is clicked or reopened between the grant and this wait, so the load can come from
    // nothing but the permission change.
    ASSERT_TRUE(settled(true));
    EXPECT_TRUE(dialog->account().has_value());
    EXPECT_EQ(text(u"receiptPaymentNote"_s), kHere);
    EXPECT_TRUE(shown(u"receiptPaymentForm"_s));

    // And takes it back: the account goes, the note sends staff to the counter again.
    grantPayments(false);
    // The account must be dropped and not merely hidden, because a later print or payment could
    // otherwise still work from figures the staff member may no longer see.
    ASSERT_TRUE(settled(false));
    EXPECT_FALSE(dialog->account().has_value());
    EXPECT_EQ(text(u"receiptPaymentNote"_s), kElsewhere);
    EXPECT_FALSE(shown(u"receiptPaymentForm"_s));
}

// The in-place form is for a plain consultation fee. A free visit has nothing to collect and
// offers neither form nor button, while a bill with tests offers the button that opens the
// separate form.
TEST_F(StaffBookingReceiptDialogTest, WhatEachBillOffers)
{
    const struct
    {
        const char *name;
        Value bill;
        bool followUp;
        QString lines;
        bool form;
        bool recordButton;
    } cases[] = {
        {"free follow-up",
         test::with(consultationBill(15000),
                    {{u"consultationPaise"_s, 0},
                     {u"totalPaise"_s, 0},
                     {u"isFollowUp"_s, true},
                     {u"followUpAnchorDate"_s, u"2026-03-10"_s}}),
         true, u"BILLED: Rs. 0.00\nSTATUS: FREE / NO CHARGE"_s, false, false},
        {"tests on the bill", testBill(45000), false,
         u"BILLED: Rs. 450.00\nBALANCE DUE: Rs. 450.00\nSTATUS: UNPAID"_s, false, true},
    };
    // The expected lines are looked up one by one, so the receipt may carry others between or
    // around them. For the tests, 45000 paise gives Rs. 450.00 both as billed and as due, since
    // nothing has been paid.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(issue(c.bill, c.followUp));
        ASSERT_TRUE(settled(true));
        EXPECT_EQ(text(u"receiptCategory"_s),
                  c.followUp ? u"FREE FOLLOW-UP (WALK-IN ENTRY)"_s : u"WALK-IN ENTRY"_s);
        EXPECT_EQ(shown(u"receiptPaymentForm"_s), c.form);
        // If the button is missing because the load failed, the dialog's own error text appears in
        // the failure message.
        EXPECT_EQ(shown(u"receiptRecordPayment"_s), c.recordButton)
            << dialog->errorText().value_or(QString()).toStdString();
        const QString lines = text(u"receiptPaymentLines"_s);
        for (const QString &line : c.lines.split(u'\n'))
            EXPECT_TRUE(lines.split(u'\n').contains(line)) << lines.toStdString();
        dialog.reset();
    }
}

TEST_F(StaffBookingReceiptDialogTest, APermissionLostDuringASaveReloadsOnceTheSaveEnds)
{
    signInStaff(true);
    open(issue(consultationBill(15000)));
    ASSERT_TRUE(settled(true));
    // Holding the back end keeps "recordPayment" unanswered, which leaves the save open for as
    // long as the rights are being changed below.
    secure.hold();
    payInPlace(u"paymentCashChip"_s);
    ASSERT_TRUE(waitUntil([&] { return secure.waiting() == 1; }));
    EXPECT_TRUE(dialog->savingPayment());
    EXPECT_FALSE(button(u"receiptClose"_s)->isEnabled());
    // While a save is running the dialog refuses to close by any route: the button is disabled and
    // reject(), which Esc would reach, does nothing.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());

    grantPayments(false);
    // Waiting for the loss before granting again makes sure the dialog has seen both changes. Two
    // writes in a row might reach it as no change at all, and the case would not be tested.
    ASSERT_TRUE(waitUntil([&] { return !dialog->permission()->value(); }));
    EXPECT_FALSE(dialog->account().has_value());
    grantPayments(true);
    ASSERT_TRUE(waitUntil([&] { return dialog->permission()->value(); }));
    // Holding is switched off before the waiting call is let go, so that calls made afterwards are
    // not caught as well.
    secure.hold(false);
    secure.release();
    ASSERT_TRUE(waitUntil([&] { return !dialog->savingPayment() && !dialog->loading(); }));
    // The save's receipt reached a form that lost its rights; the dialog reloaded instead.
    EXPECT_FALSE(dialog->inlineReceipt().has_value());
    // Rights are back by now, so the reload is allowed and brings a fresh account. Close is
    // enabled again because neither the save nor the load is still running.
    EXPECT_TRUE(dialog->account().has_value());
    EXPECT_TRUE(button(u"receiptClose"_s)->isEnabled());
}

TEST_F(StaffBookingReceiptDialogTest, ThePrintedSlipCarriesTheVerifiedPayment)
{
    open(issue(consultationBill(15000)));
    ASSERT_TRUE(settled(true));
    payInPlace(u"paymentCashChip"_s);
    ASSERT_TRUE(waitUntil([&] { return dialog->inlineReceipt().has_value(); }));
    // The scripted back end wrote no totals: mark the account as it would have.
    PaymentTotals totals;
    // The totals say that the whole 15000 paise came in as cash, which agrees with the bill and
    // with the chip chosen above. The target's fields and ids are added so that the document
    // describes the same account as the path it is written to.
    totals.revision = 1;
    totals.receivedPaise = totals.cashReceivedPaise = 15000;
    ValueMap account = totals.fields();
    for (const auto &[key, value] : test::consultationTarget().fields())
        account.insert(key, value);
    account.insert(u"schemaVersion"_s, 1);
    account.insert(u"ownerId"_s, ledgerOwner);
    account.insert(u"accountId"_s, test::consultationTarget().accountId());
    write(PaymentPaths::account(test::consultationTarget()), Value(account));

    // The print dialog is held open so that the state during a print can be seen: both other
    // buttons are off and reject() is refused, just as during a save.
    printer.holdDialog = true;
    button(u"receiptPrintThermal"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return printer.dialogWaiting(); }));
    EXPECT_TRUE(dialog->printing());
    EXPECT_FALSE(button(u"receiptClose"_s)->isEnabled());
    EXPECT_FALSE(button(u"receiptPrintA4"_s)->isEnabled());
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    printer.finishDialog(true);
    ASSERT_TRUE(waitUntil([&] { return !dialog->printing(); }));

    // The job is named after the token number, 7 here.
    EXPECT_EQ(printer.lastJobName, u"Token_7"_s);
    ASSERT_FALSE(printer.received.empty());
    // The printed bytes are saved as a file because the PDF tools work from a path. back() takes
    // the latest job.
    const QString path = test::savedFile(test::lookFolder(u"staff_booking_receipt"_s),
                                         u"token_7.pdf"_s, printer.received.back());
    const QStringList lines = test::pdfTextLines(path);
    // 58 mm wraps the line after the amount.
    const qsizetype fee = lines.indexOf(u"CONSULTATION FEE: Rs. 150.00"_s);
    ASSERT_GE(fee, 0) << lines.join(u'\n').toStdString();
    // value() gives an empty string past the end of the list, so a slip that stops after the
    // amount fails this check instead of reading out of range.
    EXPECT_EQ(lines.value(fee + 1), u"RECEIVED"_s);
    EXPECT_TRUE(lines.contains(u"METHOD: CASH"_s));
}

TEST_F(StaffBookingReceiptDialogTest, APrintIsAbandonedSilentlyWhenRightsChangeBeforeItIsSent)
{
    signInStaff(true);
    open(issue(consultationBill(15000)));
    ASSERT_TRUE(settled(true));
    // The held print dialog opens a gap between asking for the print and sending it. The rights
    // are withdrawn inside that gap, and the user then accepts as if nothing had happened.
    printer.holdDialog = true;
    button(u"receiptPrintA4"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return printer.dialogWaiting(); }));
    grantPayments(false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->permission()->value(); }));
    printer.finishDialog(true);
    ASSERT_TRUE(waitUntil([&] { return !dialog->printing(); }));
    // No snack bar means neither a success nor a failure is announced. The print ends quietly,
    // since the slip was prepared under rights that no longer hold.
    EXPECT_EQ(SnackBar::current(dialog.get()), nullptr);
}

TEST_F(StaffBookingReceiptDialogTest, AnotherBillIsRecordedThroughTheSeparateForm)
{
    open(issue(testBill(45000)));
    ASSERT_TRUE(settled(true));
    button(u"receiptRecordPayment"_s)->click();
    PaymentEntryDialog *form = nullptr;
    // The separate form opens after the click returns, so the wait looks for it among the dialog's
    // children and keeps the pointer for the steps that follow.
    ASSERT_TRUE(waitUntil([&] {
        form = dialog->findChild<PaymentEntryDialog *>();
        return form && form->isVisible();
    }));
    EXPECT_FALSE(form->shortForm());
    // The dialog counts as saving from the moment the separate form is open, before anything is
    // sent. Closing it now would pull the parent from under the form.
    EXPECT_TRUE(dialog->savingPayment());
    EXPECT_FALSE(button(u"receiptClose"_s)->isEnabled());
    form->findChild<QLineEdit *>(u"paymentAmount"_s)->setText(u"200"_s);
    form->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
    form->findChild<QPushButton *>(u"paymentEntrySave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->savingPayment() && !dialog->loading(); }));
    ASSERT_EQ(secure.sent().size(), 1);
    // The form takes rupees and sends paise: 200 becomes 20000. The expected amount stays the full
    // 45000 due, so a part payment is sent along with the balance it was made against.
    EXPECT_EQ(secure.sent()[0].payload[u"amountPaise"], Value(20000));
    EXPECT_EQ(secure.sent()[0].payload[u"expectedAmountPaise"], Value(45000));
    EXPECT_EQ(SnackBar::current(dialog.get())->text(), u"भुगतान सेव है। इसी टोकन की रसीद प्रिंट करें।"_s);
    EXPECT_TRUE(dialog->account().has_value()); // loaded again after the save
    EXPECT_TRUE(button(u"receiptClose"_s)->isEnabled());
}

TEST_F(StaffBookingReceiptDialogTest, AnAccountThatCannotBeReadSaysWhyAndLoadsOnRetry)
{
    // The map is kept because the stored token is deleted next. The dialog still has its own copy
    // to show, while the ledger finds no token to load an account for.
    const ValueMap token = issue(consultationBill(15000));
    server->commitWrites({{DocumentWrite::Kind::Delete,
                           u"daily_queues/"_s + ledgerQueueId + u"/tokens/7"_s,
                           Value(),
                           {},
                           false}});
    open(token);
    // Here the wait ends through the error and not through an account, which the next line
    // confirms.
    ASSERT_TRUE(settled(true));
    ASSERT_TRUE(dialog->errorText());
    EXPECT_EQ(text(u"receiptError"_s), *dialog->errorText());
    EXPECT_TRUE(shown(u"receiptReload"_s));
    // The slip still has its lines: the token's own bill, unverified.
    EXPECT_EQ(text(u"receiptPaymentLines"_s),
              u"BILLED: Rs. 150.00\nPAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER"_s);

    issue(consultationBill(15000));
    button(u"receiptReload"_s)->click();
    // settled(true) would not do here, because the error from the first load could satisfy it
    // before the retry has run. Waiting for the account proves that the second load arrived.
    ASSERT_TRUE(waitUntil([&] { return dialog->account().has_value(); }));
    EXPECT_FALSE(dialog->errorText());
    EXPECT_FALSE(shown(u"receiptReload"_s));
    EXPECT_TRUE(shown(u"receiptPaymentForm"_s));
}

TEST_F(StaffBookingReceiptDialogTest, TheKeyboardTakesTheFeeInPlaceAndEscClosesWithoutRecording)
{
    // Esc from the in-place form closes the whole dialog, ticked or not: nothing is recorded.
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "ticked" : "not ticked");
        open(issue(consultationBill(15000)));
        ASSERT_TRUE(settled(true));
        ASSERT_TRUE(dialog->paymentForm());
        QWidget *first = dialog->findChild<QCheckBox *>(u"paymentConfirmTick"_s);
        // Focus starts on the tick, so the fee can be taken without the mouse and Esc is pressed
        // from inside the form.
        EXPECT_EQ(dialog->focusWidget(), first);
        if (ticked)
            QTest::keyClick(first, Qt::Key_Space);
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(secure.sent().isEmpty());
        dialog.reset();
    }

    // Space ticks the fee, Enter moves to the methods, Enter takes it in cash.
    open(issue(consultationBill(15000)));
    ASSERT_TRUE(settled(true));
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    // An ASSERT, since the next Enter goes to whatever holds the focus and would press the wrong
    // widget if the methods had not received it.
    ASSERT_EQ(dialog->focusWidget(), dialog->findChild<QWidget *>(u"paymentCashChip"_s));
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog->inlineReceipt().has_value(); }));
    EXPECT_EQ(text(u"receiptPaymentLines"_s),
              u"CONSULTATION FEE: Rs. 150.00 RECEIVED\nMETHOD: CASH"_s);
    // One call in the whole test: the two passes closed with Esc sent nothing, and the Enter on
    // the cash chip did not save twice.
    ASSERT_EQ(secure.sent().size(), 1);
    // The form is gone; the focus waits on the slip's print.
    EXPECT_EQ(dialog->focusWidget(), button(u"receiptPrintThermal"_s));

    // With nothing left to fill in, Enter on the focused button closes.
    button(u"receiptClose"_s)->setFocus();
    QTest::keyClick(button(u"receiptClose"_s), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(StaffBookingReceiptDialogTest, TheFeesFormGrowsTheDialogAboutItsMiddleNotDownTheScreen)
{
    // Shown while the account loads, the dialog is short; the fee's form then makes it taller.
    open(issue(consultationBill(15000)));
    // The events are processed so that the short dialog has its real frame before it is measured.
    // This must happen ahead of settled(), which lets the form in.
    QCoreApplication::processEvents();
    const QRect loading = dialog->frameGeometry();
    ASSERT_TRUE(settled(true));
    ASSERT_TRUE(dialog->paymentForm());
    settle();
    const QRect grown = dialog->frameGeometry();
    // The dialog has to grow by more than 40 pixels, or the check on its middle would pass without
    // anything having moved.
    ASSERT_GT(grown.height(), loading.height() + 40);
    // One pixel of slack allows for rounding: growth by an odd number of pixels cannot be split
    // evenly above and below, and QRect::center() gives whole numbers.
    EXPECT_NEAR(grown.center().y(), loading.center().y(), 1);
    EXPECT_TRUE(dialog->screen()->availableGeometry().contains(grown));
}

TEST_F(StaffBookingReceiptDialogTest, TheFeesSaveIsAsTallAsTheDialogsOwnButtons)
{
    // The part payment's fields open above the save, which a squeezed layout once shrank to a
    // sliver of a button.
    open(issue(consultationBill(15000)));
    ASSERT_TRUE(settled(true));
    ASSERT_TRUE(dialog->paymentForm());
    dialog->paymentForm()->findChild<QPushButton *>(u"paymentMoreOptions"_s)->click();
    settle();
    auto *save = dialog->paymentForm()->findChild<QPushButton *>(u"paymentEntrySave"_s);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isVisible());
    // The close button serves as the measure instead of a fixed height, so the check follows
    // whatever font and style the test runs under.
    EXPECT_GE(save->height(), button(u"receiptClose"_s)->height());
}

/// The application's text drawn `scale` times larger while it lives, as a counter PC set to
/// large text draws it.
class LargerText
{
public:
    // The current font is kept before the larger one is set. Scaling works on the point size, 10
    // pt becoming 18 pt at 1.8, so the application font must be set in points: Qt reports -1 for a
    // font sized in pixels.
    explicit LargerText(double scale)
        : _font(QApplication::font())
    {
        QFont larger = _font;
        larger.setPointSizeF(_font.pointSizeF() * scale);
        QApplication::setFont(larger);
    }
    // Puts the old font back even when an ASSERT leaves the test early, so that the layouts of
    // later tests are not affected.
    ~LargerText() { QApplication::setFont(_font); }
    // A copy would set the font back a second time, possibly while the original still needs it
    // large.
    LargerText(const LargerText &) = delete;
    LargerText &operator=(const LargerText &) = delete;

private:
    QFont _font;
};

TEST_F(StaffBookingReceiptDialogTest, OnAShortScreenTheBodyScrollsAndTheButtonsStayInView)
{
    // Large text, a long name and the in-place form with all its fields: more than the
    // screen holds below the dialog's title bar.
    const LargerText larger(1.8);
    const QString name
        = u"Meena Devi Sharma w/o Rajesh Kumar Sharma, Ward 12, Near Old Bus Stand"_s;
    // The larger font is already in force here, so the dialog takes it into its first layout and
    // does not have to adapt later.
    open(issue(consultationBill(15000), false, {{u"customerName"_s, name}}));
    ASSERT_TRUE(settled(true));
    ASSERT_TRUE(dialog->paymentForm());
    dialog->paymentForm()->findChild<QPushButton *>(u"paymentMoreOptions"_s)->click();
    ASSERT_TRUE(waitUntil([&] {
        return dialog->paymentForm()->findChild<QLineEdit *>(u"paymentAmount"_s)->isVisible();
    }));
    QCoreApplication::processEvents();

    const QRect available = dialog->screen()->availableGeometry();
    EXPECT_LE(dialog->frameGeometry().height(), available.height());
    EXPECT_TRUE(available.contains(dialog->frameGeometry())) << "the dialog runs off the screen";
    for (const QString &objectName :
         {u"receiptPrintThermal"_s, u"receiptPrintA4"_s, u"receiptClose"_s}) {
        SCOPED_TRACE(objectName.toStdString());
        QPushButton *action = button(objectName);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isVisible());
        // The button's corner is mapped to screen coordinates because the available area is given
        // in them. The whole button must fit, not just its corner.
        EXPECT_TRUE(available.contains(QRect(action->mapToGlobal(QPoint(0, 0)), action->size())));
    }
    // The body scrolls instead, and the buttons are not part of what scrolls away.
    auto *scroll = dialog->findChild<QScrollArea *>(u"receiptScroll"_s);
    ASSERT_NE(scroll, nullptr);
    // A maximum above 0 means the content is taller than the viewport. Without that the case would
    // not be exercising a crowded dialog at all.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    for (const QString &objectName :
         {u"receiptPrintThermal"_s, u"receiptPrintA4"_s, u"receiptClose"_s})
        EXPECT_FALSE(scroll->isAncestorOf(button(objectName))) << objectName.toStdString();

    // The fee is still taken from the scrolled form.
    payInPlace(u"paymentCashChip"_s);
    // With the further fields open the test saves explicitly. The chip and the save together must
    // still make a single call, as the count below checks.
    dialog->paymentForm()->save();
    ASSERT_TRUE(waitUntil([&] { return dialog->inlineReceipt().has_value(); }));
    EXPECT_EQ(secure.sent().size(), 1);
}

TEST_F(StaffBookingReceiptDialogTest, OnATallScreenTheWholeBodyShowsWithoutScrolling)
{
    open(issue(consultationBill(15000)));
    ASSERT_TRUE(settled(true));
    auto *scroll = dialog->findChild<QScrollArea *>(u"receiptScroll"_s);
    ASSERT_NE(scroll, nullptr);
    QCoreApplication::processEvents();
    // The counterpart of the short-screen case: a maximum of 0 means the viewport holds the whole
    // body.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(button(u"receiptPrintThermal"_s)->isVisible());
}

TEST_F(StaffBookingReceiptDialogTest, AFeeAwaitingItsPatientShowsWhyAndTakesNothing)
{
    // A customer's follow-up booking whose fee is settled only once the right patient is
    // chosen: no summary can be formed and nothing may be collected yet.
    const ValueMap awaiting {{u"bookedByCustomer"_s, true},
                             {u"consultationFeeFinalized"_s, false},
                             {u"category"_s, u"Clinic"_s}};
    // Shown in place of the billed lines; it asks staff to choose the patient and confirm the
    // follow-up fee first.
    const QString settleFirst = u"पहले मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।"_s;
    // The order of the cases matters. The first runs as the base world's identity; the second
    // signs the staff member in, and nothing in the loop signs them out again.
    const struct
    {
        const char *name;
        bool staffWithoutRights;
        QString lines;
        QString note;
    } cases[] = {
        {"may take payments", false, settleFirst, kHere},
        // Without rights the dialog never learns of the account: the token's own bill.
        {"staff without rights", true,
         u"BILLED: Rs. 150.00\nPAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER"_s, kElsewhere},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.staffWithoutRights)
            signInStaff(false);
        open(issue(consultationBill(15000), true, awaiting));
        ASSERT_TRUE(settled(!c.staffWithoutRights));
        if (!c.staffWithoutRights) {
            ASSERT_TRUE(dialog->account());
            // The load succeeds, so this is no error state: an account is there but refuses
            // collection. That is why neither the reload button nor an error text may appear
            // below.
            EXPECT_FALSE(dialog->account()->canCollect());
        }
        EXPECT_EQ(text(u"receiptPaymentLines"_s), c.lines);
        EXPECT_EQ(text(u"receiptPaymentNote"_s), c.note);
        EXPECT_FALSE(shown(u"receiptPaymentForm"_s));
        EXPECT_FALSE(shown(u"receiptRecordPayment"_s));
        EXPECT_FALSE(shown(u"receiptReload"_s));
        EXPECT_FALSE(shown(u"receiptError"_s));

        // The slip refuses to print without the settled fee, and says the token is saved.
        const std::size_t before = printer.received.size();
        button(u"receiptPrintThermal"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return !dialog->printing() && !dialog->loading(); }));
        EXPECT_EQ(printer.received.size(), before);
        ASSERT_NE(SnackBar::current(dialog.get()), nullptr);
        EXPECT_EQ(SnackBar::current(dialog.get())->text(),
                  u"टोकन सेव है। प्रिंट नहीं हुआ; इसी टोकन की प्रिंट दोबारा करें।"_s);
        EXPECT_TRUE(secure.sent().isEmpty());
        EXPECT_TRUE(button(u"receiptClose"_s)->isEnabled());
        // No save or print is running any more, so reject() closes the dialog here, unlike in the
        // tests that hold one open.
        dialog->reject();
        EXPECT_FALSE(dialog->isVisible());
        dialog.reset();
    }
}

TEST_F(StaffBookingReceiptDialogTest, ASlipLongerThanTheRollPageGoesOnToMorePagesWithNothingCut)
{
    // Forty tests on one token: the roll slip runs past its 200 mm page.
    ValueMap bill = testBill(0).map();
    ValueList tests;
    qint64 total = 0;
    // Each test costs 100 + i rupees, so no two prices are alike, and the total is kept in paise.
    // The forty prices add up to 4000 + 820 = 4820 rupees, or 482000 paise.
    for (int i = 1; i <= 40; ++i) {
        tests.push_back(ValueMap {{u"testName"_s, u"Test %1 Serum Electrolytes Panel"_s.arg(i)},
                                  {u"price"_s, 100 + i}});
        total += (100 + i) * 100;
    }
    // The list and both sums are replaced together. The bill was built for 0 paise, and its sums
    // have to agree with the tests it now lists.
    bill.insert(u"tests"_s, tests);
    bill.insert(u"diagnosticPaise"_s, total);
    bill.insert(u"totalPaise"_s, total);
    open(issue(Value(bill)));
    ASSERT_TRUE(settled(true));
    ASSERT_TRUE(dialog->account()) << dialog->errorText().value_or(QString()).toStdString();

    button(u"receiptPrintThermal"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->printing(); }));
    // If nothing was printed, the snack bar's text, when there is one, goes into the failure
    // message.
    ASSERT_FALSE(printer.received.empty())
        << (SnackBar::current(dialog.get()) ? SnackBar::current(dialog.get())->text().toStdString()
                                            : "");
    const QString path = test::savedFile(test::lookFolder(u"staff_booking_receipt_long"_s),
                                         u"token_7.pdf"_s, printer.received.back());
    const int pages = test::pdfInfoField(path, u"Pages"_s).toInt();
    ASSERT_GE(pages, 2);
    // The page size in points: 58 mm is about 164.4 and 200 mm about 566.9, at 72 points to 25.4
    // mm. The slip goes on to more pages of the same size and does not stretch the first.
    EXPECT_EQ(test::pdfInfoField(path, u"Page size"_s), u"164 x 567 pts"_s);

    // Every test line is there, once, in order, whichever page it fell on; so is the end.
    const QStringList lines = test::pdfTextLines(path);
    const QString all = lines.join(u'\n');
    qsizetype from = 0;
    for (int i = 1; i <= 40; ++i) {
        const QString name = u"Test %1 Serum"_s.arg(i);
        // The search starts from the place of the test before, so a line out of order is not found
        // and gives -1. The space after the number keeps "Test 1 Serum" from matching inside "Test
        // 11 Serum".
        const qsizetype at = all.indexOf(name, from);
        ASSERT_GE(at, 0) << name.toStdString() << " missing or out of order:\n"
                         << all.toStdString();
        EXPECT_EQ(all.count(name + u' '), 1) << name.toStdString();
        from = at;
    }
    // 482000 paise divided by 100 gives 4820, so the line reads "BILLED: Rs. 4820.00". It stands
    // after the tests, as does the closing line checked next.
    EXPECT_TRUE(lines.contains(u"BILLED: Rs. %1.00"_s.arg(total / 100))) << all.toStdString();
    EXPECT_TRUE(lines.contains(u"PLEASE WAIT FOR YOUR TURN"_s)) << all.toStdString();
    // Each page carries the title at its head and its number at its foot.
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QStringList onPage = test::pdfTextLines(path, page);
        ASSERT_FALSE(onPage.isEmpty());
        EXPECT_EQ(onPage.front(), u"Token 7 - Meena Devi"_s);
        const QString footer = u"Page %1/%2"_s.arg(page).arg(pages);
        // On a slip of three pages the footers read "Page 1/3", "continued | Page 2/3" and
        // "continued | Page 3/3". The title must be the first line on the page and the footer the
        // last, so body text may not spill past either.
        EXPECT_EQ(onPage.back(), page == 1 ? footer : u"continued | "_s + footer);
    }
}

} // namespace
} // namespace parvelo::staff_booking_receipt_dialog_test
