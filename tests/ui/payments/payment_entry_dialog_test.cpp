// The payment entry form over the real ledger service and a local store, with the back end's
// "recordPayment" scripted: what each form shows, what it refuses before sending, and how one
// entry stays one entry across failures, permission loss and a change of user.

#include "ui/payments/payment_entry_dialog.h"

#include "services/api/secure_api_exception.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/field_error_checks.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fixtures/payment_ledger_world.h"
#include "ui/payments/payment_permission.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::payment_entry_dialog_test {
namespace {

using test::consultationAccount;
using test::consultationBill;
using test::consultationTarget;
using test::runTask;
using test::startTask;
using test::testBill;
using test::waitUntil;

// One text serves three cases: a missing tick, a missing method and an amount of zero. A test that
// has to tell them apart therefore also checks which field the error stands beside.
const QString kConfirmFirst = u"प्राप्त / वापस की गई राशि की पुष्टि करके भुगतान का माध्यम चुनें।"_s;
// Covers a blank UPI reference in the full form, a refund with a blank reason, and a reference or
// note over its limit. The limits are inclusive: 120 and 300 characters pass this rule, 121 and
// 301 do not.
const QString kReferenceAndReason
    = u"UPI संदर्भ और रिफंड का कारण भरें; संदर्भ अधिकतम 120 और कारण 300 अक्षर रखें।"_s;
// Given when the typed amount cannot be read as rupees, as with an empty field or "1,500". A plain
// "0" can be read, so it gets past this check and meets kConfirmFirst instead.
const QString kRupeeForm = u"राशि रुपये में लिखें, अधिकतम दो दशमलव तक।"_s;

// The receipt that the refund tests pay back: 15000 paise by UPI against bill "7", whose total is
// also 15000, so the bill is paid in full. A refund form has no account to read, so the method,
// the bill id and the bill total it works with come from these fields. Their types matter as much
// as their values.
PaymentReceipt cashPayment()
{
    return PaymentReceipt(u"PayCash0001"_s,
                          test::fields({{u"schemaVersion"_s, 1},
                                        {u"createdAt"_s, Timestamp::fromDate(QDate(2026, 3, 12))},
                                        {u"operation"_s, u"payment"_s},
                                        {u"method"_s, u"upi"_s},
                                        {u"amountPaise"_s, 15000},
                                        {u"accountId"_s, consultationTarget().accountId()},
                                        {u"kind"_s, u"consultation"_s},
                                        {u"businessId"_s, test::ledgerOwner},
                                        {u"sourceId"_s, u"7"_s},
                                        {u"parentId"_s, test::ledgerQueueId},
                                        {u"billId"_s, u"7"_s},
                                        {u"sourceAmountPaise"_s, 15000},
                                        {u"reference"_s, u"UPI-1"_s},
                                        {u"note"_s, u""_s},
                                        {u"refundOf"_s, u""_s},
                                        {u"actorUid"_s, test::ledgerOwner}}));
}

// Holds one form at a time and drives it through its widgets by object name. The form's callbacks
// append to the vectors below and what it sends lands in the base's list of requests. None of
// these is emptied by opening another form, so a test that opens several clears the vectors or
// counts from a starting value.
class PaymentEntryDialogTest : public test::PaymentLedgerWorld
{
public:
    // Permission is granted before a form exists, so a test that needs it missing withdraws it
    // itself, with the form already open.
    void SetUp() override
    {
        PaymentLedgerWorld::SetUp();
        permission = std::make_unique<PaymentPermission>();
        permission->setValue(true);
    }

    void TearDown() override
    {
        // The form goes first, while the permission and the service it was given still exist.
        // Objects it left for deferred deletion are then flushed before the base takes its world
        // down.
        dialog.reset();
        flushDeferredDeletes();
        PaymentLedgerWorld::TearDown();
    }

    /// Opens the form; inline it records what its callbacks report.
    PaymentEntryDialog &open(std::optional<PaymentAccountView> account, bool inlineForm,
                             std::optional<PaymentReceipt> refunded = std::nullopt)
    {
        // The assignment destroys a form still held only after the new one is built, so tests
        // reset the old form before they open the next and two never overlap.
        dialog = std::make_unique<PaymentEntryDialog>(
            service, consultationTarget(), permission.get(),
            PaymentEntryDialog::Options {
                .refunded = std::move(refunded),
                .account = std::move(account),
                .inlineForm = inlineForm,
                .onRecorded = [this](const PaymentReceipt &r) { recorded.push_back(r); },
                .onSaving = [this](bool saving) { savingCalls.push_back(saving); }});
        // show() returns at once, unlike exec(), so the test keeps control and can work the
        // widgets.
        dialog->show();
        return *dialog;
    }

    // Uses EXPECT because the function returns a value, and gtest's ASSERT macros can return only
    // from void functions. A misspelt or missing name is reported by that name before the null
    // pointer is handed back.
    template<typename T>
    T *find(const QString &name) const
    {
        T *widget = dialog->findChild<T *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    // isVisibleTo asks whether the widget would be seen if the form itself were on screen, so the
    // answer does not depend on the form being open. A widget that does not exist counts as not
    // shown, the same as a hidden one.
    bool shown(const QString &name) const
    {
        QWidget *widget = dialog->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(dialog.get());
    }
    QCheckBox *tick() const { return find<QCheckBox>(u"paymentConfirmTick"_s); }
    QPushButton *button(const QString &name) const { return find<QPushButton>(name); }
    QLineEdit *field(const QString &name) const { return find<QLineEdit>(name); }
    QString label(const QString &name) const { return find<QLabel>(name)->text(); }

    // Calls save() directly instead of clicking, so it also reaches the form's own checks where
    // the button is hidden or disabled. If a check refuses the save, saving() is already false and
    // the wait ends at once.
    void pressSave()
    {
        dialog->save();
        ASSERT_TRUE(waitUntil([&] { return !dialog->saving(); }));
    }
    // Counts over the whole test, across every form opened in it. Loops that send therefore note
    // the count first and compare with that, while tests that must send nothing can compare with
    // zero.
    qsizetype recordCalls() const
    {
        qsizetype n = 0;
        // The comparison adds 1 or 0, so requests with another action are passed over.
        for (const auto &sent : secure.sent())
            n += sent.action == u"recordPayment";
        return n;
    }

    // The form gets a bare pointer to this. Members are destroyed in reverse order, so even
    // without TearDown the form would go before the permission.
    std::unique_ptr<PaymentPermission> permission;
    std::unique_ptr<PaymentEntryDialog> dialog;
    // Filled by onRecorded alone, so it stays empty when a receipt is dropped, even if the back
    // end wrote the entry.
    std::vector<PaymentReceipt> recorded;
    // One true as a save starts and one false as it ends, whatever the outcome. A save refused by
    // the form's own checks adds nothing.
    std::vector<bool> savingCalls;
};

TEST_F(PaymentEntryDialogTest, ShortFormInlineSavesTheBalanceOnceTickAndMethodAreGiven)
{
    // With no earlier payment the balance is the whole bill: 15000 paise, shown as ₹ 150.00 and
    // later sent as 15000.
    open(consultationAccount(consultationBill(15000)), true);
    EXPECT_TRUE(dialog->shortForm());
    EXPECT_EQ(tick()->text(), u"परामर्श शुल्क ₹ 150.00 प्राप्त"_s);
    EXPECT_EQ(dialog->focusWidget(), tick());
    EXPECT_TRUE(shown(u"paymentAutoSaveHint"_s));
    // Inline there is no button to press: the tick and the method together start the save, in the
    // moment the second of them is given.
    EXPECT_FALSE(shown(u"paymentEntrySave"_s));
    EXPECT_FALSE(shown(u"paymentAmount"_s));

    tick()->click();
    EXPECT_EQ(recordCalls(), 0); // no method yet
    button(u"paymentUpiChip"_s)->click();
    // Waiting for the receipt is enough to check savingCalls below as well, since the end of the
    // save is told before the receipt is handed on.
    ASSERT_TRUE(waitUntil([&] { return recorded.size() == 1; }));

    ASSERT_EQ(recordCalls(), 1);
    const ValueMap &sent = secure.sent()[0].payload;
    EXPECT_EQ(sent[u"amountPaise"], Value(15000));
    EXPECT_EQ(sent[u"method"], Value(u"upi"_s));
    EXPECT_EQ(sent[u"reference"], Value(u""_s));
    // The bill and its total go along with the amount, so the request names the bill the user was
    // looking at.
    EXPECT_EQ(sent[u"expectedBillId"], Value(u"7"_s));
    EXPECT_EQ(sent[u"expectedAmountPaise"], Value(15000));
    // The operation id drawn by the form becomes the id of the recorded entry. This is what lets a
    // repeated request be recognised as the same payment.
    EXPECT_EQ(recorded[0].id(), sent[u"operationId"].text());
    EXPECT_EQ(savingCalls, (std::vector<bool> {true, false}));
    EXPECT_TRUE(dialog->saved());
    EXPECT_TRUE(shown(u"paymentShortSaved"_s));
    EXPECT_EQ(label(u"paymentShortSaved"_s), u"परामर्श शुल्क की प्राप्ति सेव हो गई है।"_s);
    // Once saved, the tick gives way to the message, so the finished form offers nothing to save a
    // second time.
    EXPECT_FALSE(shown(u"paymentConfirmTick"_s));
}

TEST_F(PaymentEntryDialogTest, ShortFormShowsWhatIsLeftAfterAnEarlierPayment)
{
    PaymentTotals totals;
    totals.revision = 1;
    // The earlier payment came wholly in cash, so the two totals agree. The label then shows 15000
    // - 5000 = 10000 paise, as ₹ 100.00, and its wording changes to speak of the remainder.
    totals.receivedPaise = totals.cashReceivedPaise = 5000;
    open(consultationAccount(consultationBill(15000), totals), true);
    EXPECT_EQ(tick()->text(), u"शेष परामर्श शुल्क ₹ 100.00 प्राप्त"_s);
}

TEST_F(PaymentEntryDialogTest, MoreOptionsFillTheBalanceClearTheTickAndParseTheTypedAmount)
{
    open(consultationAccount(consultationBill(15000)), true);
    tick()->click();
    // The tick confirmed the fixed balance. Now that the amount can be edited it no longer
    // confirms anything certain, so it is cleared and has to be given again.
    button(u"paymentMoreOptions"_s)->click();
    EXPECT_FALSE(tick()->isChecked());
    EXPECT_EQ(field(u"paymentAmount"_s)->text(), u"150.00"_s);
    EXPECT_EQ(tick()->text(), u"मैंने दर्ज किया गया परामर्श शुल्क प्राप्त कर लिया है।"_s);
    EXPECT_FALSE(shown(u"paymentAutoSaveHint"_s));
    EXPECT_FALSE(shown(u"paymentMoreOptions"_s));
    EXPECT_TRUE(shown(u"paymentEntrySave"_s));

    // With more options nothing saves by itself, and UPI still needs no reference here.
    button(u"paymentUpiChip"_s)->click();
    EXPECT_EQ(label(u"paymentReferenceLabel"_s), u"UPI संदर्भ (वैकल्पिक)"_s);
    // Spaces around the amount are dropped and a single decimal counts as tenths of a rupee: "
    // 50.5 " is 50 rupees 50 paise, sent as 5050.
    field(u"paymentAmount"_s)->setText(u" 50.5 "_s);
    tick()->click();
    // The form is inline and has both its method and its tick, which in the short form would
    // already have sent the payment.
    EXPECT_EQ(recordCalls(), 0);
    pressSave();
    ASSERT_EQ(recordCalls(), 1);
    EXPECT_EQ(secure.sent()[0].payload[u"amountPaise"], Value(5050));
    EXPECT_EQ(recorded.size(), 1u);
}

TEST_F(PaymentEntryDialogTest, LabelsFollowTheFormAndTheMethod)
{
    // Tests on the bill rule out the short form, so this one opens with the amount field, the
    // method box and cash as the method chosen at the start.
    open(consultationAccount(testBill(45000)), false);
    EXPECT_FALSE(dialog->shortForm()); // tests on the bill
    EXPECT_EQ(dialog->windowTitle(), u"वास्तविक भुगतान दर्ज करें"_s);
    EXPECT_EQ(dialog->focusWidget(), field(u"paymentAmount"_s));
    EXPECT_EQ(label(u"paymentAmountLabel"_s), u"राशि ₹ (आंशिक भुगतान भी कर सकते हैं)"_s);
    EXPECT_EQ(tick()->text(), u"मैंने यह राशि वास्तव में प्राप्त करके जाँच ली है।"_s);
    auto *method = find<QComboBox>(u"paymentMethodBox"_s);
    EXPECT_EQ(method->currentText(), u"नकद"_s);
    EXPECT_EQ(label(u"paymentReferenceLabel"_s), u"संदर्भ (वैकल्पिक)"_s);
    EXPECT_EQ(label(u"paymentNoteLabel"_s), u"नोट (वैकल्पिक)"_s);
    method->setCurrentIndex(1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // to make the change count as one made by hand.
    emit method->activated(1);
    EXPECT_EQ(dialog->method(), PaymentMethod::upi);
    // In the full form UPI makes the reference required, whereas cash leaves it optional. The
    // label has to follow the method at once, or the refusal on saving would come as a surprise.
    EXPECT_EQ(label(u"paymentReferenceLabel"_s), u"UPI transaction / refund संदर्भ (आवश्यक)"_s);
    EXPECT_EQ(button(u"paymentEntrySave"_s)->text(), u"रसीद सेव करें"_s);
    field(u"paymentAmount"_s)->setText(u"450"_s);
    field(u"paymentReference"_s)->setText(u"UPI-771204"_s);
    test::keepScreenshot(dialog.get(), u"payment_full_form_with_tests"_s);

    dialog.reset();
    // A refund is opened from the receipt alone, without an account.
    open(std::nullopt, false, cashPayment());
    EXPECT_EQ(dialog->windowTitle(), u"मूल रसीद से रिफंड"_s);
    EXPECT_EQ(label(u"paymentRefundOf"_s), u"मूल रसीद: PayCash0001"_s);
    EXPECT_EQ(tick()->text(), u"मैंने यह राशि वास्तव में वापस कर दी है।"_s);
    EXPECT_EQ(label(u"paymentNoteLabel"_s), u"रिफंड का कारण (आवश्यक)"_s);
    // A refund goes back the way the payment came.
    EXPECT_EQ(dialog->method(), PaymentMethod::upi);
    // The box is disabled as well as preset, so the user cannot send the money back by another
    // method than the receipt's UPI.
    EXPECT_FALSE(find<QComboBox>(u"paymentMethodBox"_s)->isEnabled());
    field(u"paymentAmount"_s)->setText(u"150"_s);
    field(u"paymentNote"_s)->setText(u"Patient left before the consultation"_s);
    test::keepScreenshot(dialog.get(), u"payment_refund_form"_s);
}

TEST_F(PaymentEntryDialogTest, TheKeyboardFillsEachFormFromItsFirstFieldAndEnterMovesOnThenSaves)
{
    // Each step: a key (or text) for the field with the focus, then the field that should
    // have it. Enter never sets the tick: Space does, as on any check box.
    struct Step
    {
        // Typed into the focused field before the key is pressed; empty when the step is a key
        // alone.
        QString typed;
        Qt::Key key = Qt::Key_unknown;
        // Empty on the step that starts a save, where the focus is not checked.
        QString focusAfter;
        /// Where the user moves first, by mouse.
        QString focusBefore = {};
    };
    const QString tickName = u"paymentConfirmTick"_s;
    const struct
    {
        const char *name;
        Value bill;
        bool inlineForm;
        QString first;
        // In the short form, Enter on a chip both picks its method and saves. Space on the tick,
        // Enter to the cash chip, Tab to the UPI chip and Enter there thus sends 15000 by UPI.
        std::vector<Step> steps;
        qint64 amountPaise;
        // Empty marks the case that must send nothing; the amount beside it is then not looked at.
        QString method;
    } cases[] = {
        {"full form",
         testBill(45000),
         false,
         u"paymentAmount"_s,
         {{u"200"_s, Qt::Key_Return, u"paymentMethodBox"_s},
          {{}, Qt::Key_Return, u"paymentReference"_s},
          {u"slip 4"_s, Qt::Key_Return, u"paymentNote"_s},
          {{}, Qt::Key_Enter, tickName},
          {{}, Qt::Key_Space, tickName},
          {{}, Qt::Key_Return, {}}},
         20000,
         u"cash"_s},
        {"short form",
         consultationBill(15000),
         false,
         tickName,
         {{{}, Qt::Key_Space, tickName},
          {{}, Qt::Key_Return, u"paymentCashChip"_s},
          {{}, Qt::Key_Tab, u"paymentUpiChip"_s},
          {{}, Qt::Key_Return, {}}},
         15000,
         u"upi"_s},
        {"short form inline",
         consultationBill(15000),
         true,
         tickName,
         {{{}, Qt::Key_Space, tickName},
          {{}, Qt::Key_Return, u"paymentCashChip"_s},
          {{}, Qt::Key_Return, {}}},
         15000,
         u"cash"_s},
        {"short form with more options",
         consultationBill(15000),
         true,
         tickName,
         // A save refused for want of the tick takes the focus to the tick.
         {{{}, Qt::Key_Return, u"paymentCashChip"_s},
          {{}, Qt::Key_Return, tickName},
          {{}, Qt::Key_Return, u"paymentAmount"_s, u"paymentMoreOptions"_s},
          {{}, Qt::Key_Return, u"paymentReference"_s},
          {{}, Qt::Key_Return, u"paymentNote"_s},
          {{}, Qt::Key_Return, tickName}},
         0,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        // Earlier cases have sent requests of their own, so this case is measured from here.
        const qsizetype before = recordCalls();
        open(consultationAccount(c.bill), c.inlineForm);
        // An ASSERT, because the steps send their keys to whatever has the focus: from a wrong
        // start every later step would mislead.
        ASSERT_EQ(dialog->focusWidget(), dialog->findChild<QWidget *>(c.first));
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.focusAfter.toStdString());
            if (!step.focusBefore.isEmpty())
                dialog->findChild<QWidget *>(step.focusBefore)->setFocus(Qt::MouseFocusReason);
            // Read afresh for each step, so the keys follow the focus the form itself has set, as
            // a real keyboard would.
            QWidget *focused = dialog->focusWidget();
            ASSERT_TRUE(focused);
            if (!step.typed.isEmpty())
                QTest::keyClicks(focused, step.typed);
            QTest::keyClick(focused, step.key);
            // A save in flight locks the inputs, which moves the focus on by itself.
            if (!step.focusAfter.isEmpty()) {
                EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QWidget *>(step.focusAfter))
                    << (dialog->focusWidget() ? dialog->focusWidget()->objectName().toStdString()
                                              : "none");
            }
        }
        if (c.method.isEmpty()) {
            // Nothing ticked: Enter on the last field asks for the tick and sends nothing.
            EXPECT_FALSE(tick()->isChecked());
            // The method was picked on the way, by Enter on the cash chip, so the tick is what is
            // still missing.
            EXPECT_EQ(dialog->errorText(), kConfirmFirst);
            EXPECT_EQ(recordCalls(), before);
            EXPECT_FALSE(dialog->operationId());
            dialog.reset();
            continue;
        }
        // Both conditions are needed. The request is counted while its answer is still awaited,
        // and saving() is also false when no save has begun.
        ASSERT_TRUE(waitUntil([&] { return recordCalls() == before + 1 && !dialog->saving(); }));
        const ValueMap &sent = secure.sent().back().payload;
        EXPECT_EQ(sent[u"amountPaise"], Value(c.amountPaise));
        EXPECT_EQ(sent[u"method"], Value(c.method));
        EXPECT_TRUE(dialog->saved());
        // The modal form closes itself as accepted once the receipt is there. An inline form is
        // not asked for a dialog result.
        if (!c.inlineForm) {
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
        }
        dialog.reset();
    }
}

TEST_F(PaymentEntryDialogTest, EnterOnTheLastFieldWithoutTheTickAsksForItAndSendsNothing)
{
    const struct
    {
        const char *name;
        Value bill;
        QString last;
    } cases[] = {
        {"full form", testBill(45000), u"paymentConfirmTick"_s},
        {"short form", consultationBill(15000), u"paymentCashChip"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(consultationAccount(c.bill), false);
        // The amount field exists in the short form too, though hidden there. In the full form
        // this fills the one other thing a save needs, since cash is already chosen, so the
        // missing tick is the sole reason to refuse.
        field(u"paymentAmount"_s)->setText(u"100"_s);
        QWidget *last = dialog->findChild<QWidget *>(c.last);
        last->setFocus();
        QTest::keyClick(last, Qt::Key_Return);
        EXPECT_FALSE(tick()->isChecked());
        EXPECT_EQ(dialog->errorText(), kConfirmFirst);
        EXPECT_EQ(label(u"paymentEntryError"_s), kConfirmFirst);
        EXPECT_EQ(recordCalls(), 0);
        // An id is drawn only for an entry that passes the checks, so a refusal here leaves
        // nothing to retry.
        EXPECT_FALSE(dialog->operationId());
        EXPECT_TRUE(dialog->isVisible());
        dialog.reset();
    }
}

TEST_F(PaymentEntryDialogTest, EscClosesTheModalFormFromAnyFieldAndRecordsNothing)
{
    const struct
    {
        const char *name;
        Value bill;
        QString field;
    } cases[] = {
        {"full form, amount", testBill(45000), u"paymentAmount"_s},
        {"full form, method", testBill(45000), u"paymentMethodBox"_s},
        {"full form, tick", testBill(45000), u"paymentConfirmTick"_s},
        {"short form, tick", consultationBill(15000), u"paymentConfirmTick"_s},
        {"short form, chip", consultationBill(15000), u"paymentUpiChip"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Opened as modal, where the tick and the chip do not save by themselves. Inline, the same
        // two clicks would have sent the payment before Esc was pressed.
        open(consultationAccount(c.bill), false);
        // All but the save is given: Esc still records nothing.
        if (!dialog->shortForm())
            field(u"paymentAmount"_s)->setText(u"100"_s);
        else
            button(u"paymentCashChip"_s)->click();
        tick()->click();
        QWidget *focused = dialog->findChild<QWidget *>(c.field);
        focused->setFocus();
        // Sent to the field and not to the form, so a field that kept Esc for itself, as the
        // method box might, would fail the case.
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(dialog->recorded());
        EXPECT_FALSE(dialog->operationId());
        EXPECT_EQ(recordCalls(), 0);
        dialog.reset();
    }
}

TEST_F(PaymentEntryDialogTest, OwnChecksStopASaveBeforeAnythingIsSentOrAnIdIsDrawn)
{
    struct Case
    {
        const char *name;
        bool refund;
        bool tests; // a bill with tests: the full form
        QString amount;
        // Unset for the refund, whose method comes from its receipt and whose method box is
        // locked.
        std::optional<PaymentMethod> method;
        QString reference;
        QString note;
        bool ticked;
        QString error;
        /// The field the error is shown under, with the focus.
        QString faulty;
    };
    // Each is one character over its limit: 121 against 120 for the reference, 301 against 300 for
    // the note.
    const QString longReference = QString(121, u'R');
    const QString longNote = QString(301, u'N');
    const Case cases[] = {
        {"empty amount",
         false,
         true,
         u""_s,
         PaymentMethod::cash,
         {},
         {},
         true,
         kRupeeForm,
         u"paymentAmount"_s},
        {"amount in another form",
         false,
         true,
         u"1,500"_s,
         PaymentMethod::cash,
         {},
         {},
         true,
         kRupeeForm,
         u"paymentAmount"_s},
        {"zero amount",
         false,
         true,
         u"0"_s,
         PaymentMethod::cash,
         {},
         {},
         true,
         kConfirmFirst,
         u"paymentAmount"_s},
        {"no tick",
         false,
         true,
         u"100"_s,
         PaymentMethod::cash,
         {},
         {},
         false,
         kConfirmFirst,
         u"paymentConfirmTick"_s},
        {"full form UPI without reference",
         false,
         true,
         u"100"_s,
         PaymentMethod::upi,
         u"  "_s,
         {},
         true,
         kReferenceAndReason,
         u"paymentReference"_s},
        {"reference too long",
         false,
         true,
         u"100"_s,
         PaymentMethod::cash,
         longReference,
         {},
         true,
         kReferenceAndReason,
         u"paymentReference"_s},
        {"note too long",
         false,
         true,
         u"100"_s,
         PaymentMethod::cash,
         {},
         longNote,
         true,
         kReferenceAndReason,
         u"paymentNote"_s},
        {"refund without reason", true, false, u"100"_s, std::nullopt, u"UPI-9"_s, u"   "_s, true,
         kReferenceAndReason, u"paymentNote"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so that the check below speaks of this save alone.
        savingCalls.clear();
        if (c.refund)
            open(std::nullopt, false, cashPayment());
        else
            open(consultationAccount(c.tests ? testBill(45000) : consultationBill(15000)), false);
        field(u"paymentAmount"_s)->setText(c.amount);
        if (c.method) {
            auto *method = find<QComboBox>(u"paymentMethodBox"_s);
            // The box lists cash at index 0 and UPI at index 1.
            method->setCurrentIndex(*c.method == PaymentMethod::cash ? 0 : 1);
            emit method->activated(method->currentIndex());
        }
        // The fields hold at most their limits; the check stands for text pasted around them.
        field(u"paymentReference"_s)->setMaxLength(1000);
        field(u"paymentNote"_s)->setMaxLength(1000);
        field(u"paymentReference"_s)->setText(c.reference);
        field(u"paymentNote"_s)->setText(c.note);
        // Sets the state outright where a click would toggle it, so the same line serves the case
        // without the tick.
        tick()->setChecked(c.ticked);
        pressSave();
        EXPECT_EQ(dialog->errorText(), c.error);
        EXPECT_TRUE(shown(u"paymentEntryError"_s));
        EXPECT_TRUE(
            test::errorBesideField(find<QLabel>(u"paymentEntryError"_s), find<QWidget>(c.faulty)));
        // The checks run before an id is drawn, before onSaving is told and before the inputs are
        // locked. The user can therefore correct the field and save as if for the first time.
        EXPECT_EQ(dialog->operationId(), std::nullopt);
        EXPECT_TRUE(savingCalls.empty());
        EXPECT_TRUE(field(u"paymentAmount"_s)->isEnabled());
        EXPECT_EQ(recordCalls(), 0);
        dialog.reset();
    }
}

TEST_F(PaymentEntryDialogTest, AFailedAttemptLocksTheEntryAndTheRetrySendsTheSameRequest)
{
    open(consultationAccount(testBill(45000)), false);
    field(u"paymentAmount"_s)->setText(u"200"_s);
    // Surrounding spaces are trimmed as the request is built: " R-1 " is sent as "R-1".
    field(u"paymentReference"_s)->setText(u" R-1 "_s);
    tick()->click();
    // The back end writes the entry and then loses the answer, so the form cannot know whether the
    // money was recorded.
    loseReply = true;
    pressSave();

    const QString lost
        = u"The request timed out. Refresh to check the result before trying again."_s;
    EXPECT_EQ(dialog->errorText(), lost);
    // The id is kept because the outcome is unknown. A new id on the retry could record the same
    // payment twice.
    ASSERT_TRUE(dialog->operationId());
    EXPECT_TRUE(shown(u"paymentRetryHint"_s));
    EXPECT_EQ(label(u"paymentRetryHint"_s),
              u"उसी अनुरोध से फिर जाँचें। नया भुगतान करने से पहले रसीद सूची देखें।"_s);
    EXPECT_EQ(button(u"paymentEntrySave"_s)->text(), u"उसी रसीद की पुष्टि करें"_s);
    for (const QString &name : {u"paymentAmount"_s, u"paymentReference"_s, u"paymentNote"_s})
        EXPECT_FALSE(field(name)->isEnabled()) << name.toStdString();
    EXPECT_FALSE(tick()->isEnabled());
    EXPECT_FALSE(find<QComboBox>(u"paymentMethodBox"_s)->isEnabled());
    // A lost answer ends the save too, so whoever opened the form is not left waiting.
    EXPECT_EQ(savingCalls, (std::vector<bool> {true, false}));

    // The answer was lost after the write; the retry asks for the same entry and gets it.
    loseReply = false;
    field(u"paymentAmount"_s)->setText(u"999"_s); // locked for the user; never read again
    pressSave();
    ASSERT_EQ(recordCalls(), 2);
    ValueMap first = secure.sent()[0].payload;
    ValueMap second = secure.sent()[1].payload;
    // The whole payload is compared, not just the id. The retry repeats the 20000 paise of the
    // first send although the field now says 999, which would have been 99900.
    EXPECT_EQ(second, first);
    EXPECT_EQ(first[u"amountPaise"], Value(20000));
    // The total of the bill, not the part being paid: 45000 expected against 20000 given.
    EXPECT_EQ(first[u"expectedAmountPaise"], Value(45000));
    EXPECT_EQ(first[u"reference"], Value(u"R-1"_s));
    EXPECT_EQ(dialog->recorded()->id(), first[u"operationId"].text());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(PaymentEntryDialogTest, ARefusedRefundLeavesTheFormToCorrectAndSendAnew)
{
    const QString aboveRefundable = u"रिफंड राशि प्राप्त राशि से अधिक है।"_s;
    open(std::nullopt, false, cashPayment());
    // ₹ 500 is 50000 paise against a receipt of 15000. The form sends it all the same and leaves
    // this limit to the back end, whose refusal is scripted below.
    field(u"paymentAmount"_s)->setText(u"500"_s);
    field(u"paymentReference"_s)->setText(u"UPI-9"_s);
    field(u"paymentNote"_s)->setText(u"Test not done"_s);
    tick()->setChecked(true);
    // This code is a definite refusal: nothing was written, so the form may let go of the id and
    // unlock the fields.
    refusal = SecureApiException(aboveRefundable, u"failed-precondition"_s);
    pressSave();

    // Nothing was written: the entry is the user's again, the error in view under the amount.
    EXPECT_EQ(dialog->errorText(), aboveRefundable);
    EXPECT_EQ(dialog->operationId(), std::nullopt);
    for (const QString &name : {u"paymentAmount"_s, u"paymentReference"_s, u"paymentNote"_s})
        EXPECT_TRUE(field(name)->isEnabled()) << name.toStdString();
    EXPECT_TRUE(tick()->isEnabled());
    EXPECT_FALSE(shown(u"paymentRetryHint"_s));
    EXPECT_EQ(button(u"paymentEntrySave"_s)->text(), u"रसीद सेव करें"_s);
    EXPECT_TRUE(
        test::errorBesideField(find<QLabel>(u"paymentEntryError"_s), field(u"paymentAmount"_s)));

    refusal.reset();
    field(u"paymentAmount"_s)->setText(u"50"_s);
    // The tick, the reference and the note have stayed as they were, so correcting the amount is
    // enough to send again.
    pressSave();
    ASSERT_EQ(recordCalls(), 2);
    const ValueMap first = secure.sent()[0].payload;
    const ValueMap second = secure.sent()[1].payload;
    // A corrected amount is a different request and so needs its own id. Under the old one it
    // would pass for a repeat of the refund of 50000.
    EXPECT_NE(second[u"operationId"], first[u"operationId"]);
    EXPECT_EQ(second[u"amountPaise"], Value(5000));
    ASSERT_TRUE(dialog->recorded());
    EXPECT_EQ(dialog->recorded()->id(), second[u"operationId"].text());
}

TEST_F(PaymentEntryDialogTest, ARefusalAfterAnUnknownOutcomeKeepsTheSameEntry)
{
    open(std::nullopt, false, cashPayment());
    field(u"paymentAmount"_s)->setText(u"50"_s);
    field(u"paymentReference"_s)->setText(u"UPI-9"_s);
    field(u"paymentNote"_s)->setText(u"Test not done"_s);
    tick()->setChecked(true);
    loseReply = true;
    pressSave();
    // Taken after the lost answer, to compare with what the form holds once the retry is refused.
    const std::optional<QString> operation = dialog->operationId();
    ASSERT_TRUE(operation);

    // The first send may have been recorded: the retry's refusal must not free a second one.
    loseReply = false;
    // On a first send this code would free the entry. Here it speaks for the retry alone and says
    // nothing about whether the earlier send was written.
    refusal = SecureApiException(u"लॉगिन बदल गया है।"_s, u"permission-denied"_s);
    pressSave();
    EXPECT_EQ(dialog->errorText(), u"लॉगिन बदल गया है।"_s);
    EXPECT_EQ(dialog->operationId(), operation);
    // Still locked, so the user can only repeat the same request and cannot turn it into a second
    // refund.
    EXPECT_FALSE(field(u"paymentAmount"_s)->isEnabled());
    EXPECT_TRUE(shown(u"paymentRetryHint"_s));
    EXPECT_TRUE(test::inView(find<QLabel>(u"paymentEntryError"_s)));
}

TEST_F(PaymentEntryDialogTest, ARefundIsCheckedAgainstTheBillItsReceiptNamesOrNotSentAtAll)
{
    const QString unconfirmed = u"भुगतान की पुष्टि नहीं हुई। इंटरनेट और अनुमति जाँचें। रसीद की जाँच "
                                u"किए बिना दोबारा पैसे न लें।"_s;
    const Value paid = cashPayment().data();
    const struct
    {
        const char *name;
        // The receipt's data with at most one field changed. The changed values look equal to the
        // right ones, such as 7 for "7" or 15000.0 for 15000, but their type differs, and the form
        // refuses them instead of converting.
        Value entry;
        bool sent;
    } cases[] = {
        {"as recorded", paid, true},
        {"bill id as a number", test::with(paid, {{u"billId"_s, 7}}), false},
        {"bill total as a double", test::with(paid, {{u"sourceAmountPaise"_s, 15000.0}}), false},
        {"bill total as text", test::with(paid, {{u"sourceAmountPaise"_s, u"15000"_s}}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = recordCalls();
        open(std::nullopt, false, PaymentReceipt(u"PayCash0001"_s, c.entry));
        field(u"paymentAmount"_s)->setText(u"50"_s);
        field(u"paymentReference"_s)->setText(u"UPI-9"_s);
        field(u"paymentNote"_s)->setText(u"Test not done"_s);
        tick()->setChecked(true);
        pressSave();
        if (c.sent) {
            ASSERT_EQ(recordCalls(), before + 1);
            const ValueMap payload = secure.sent().last().payload;
            EXPECT_EQ(payload[u"refundOf"], Value(u"PayCash0001"_s));
            EXPECT_EQ(payload[u"expectedBillId"], Value(u"7"_s));
            // Both expected values come from the receipt: its billId and its sourceAmountPaise.
            // The typed 50 becomes 5000 and goes only into amountPaise.
            EXPECT_EQ(payload[u"expectedAmountPaise"], Value(15000));
            EXPECT_EQ(payload[u"amountPaise"], Value(5000));
        } else {
            // Without a readable bill there is nothing to check the refund against, so the form
            // stops before the back end is asked.
            EXPECT_EQ(recordCalls(), before);
            EXPECT_EQ(dialog->errorText(), unconfirmed);
            EXPECT_FALSE(dialog->saved());
        }
        dialog.reset();
    }
}

TEST_F(PaymentEntryDialogTest, ModalFormClosesWithTheReceipt)
{
    auto *parent = new QWidget;
    // Owns the parent, and with it a form still open if an assertion leaves the test early.
    const std::unique_ptr<QWidget> owner(parent);
    // The task stays unfinished while the form is open and ends with the receipt, so it is started
    // here and not waited for until the form has been filled.
    auto opened = startTask(showPaymentEntryDialog(parent, service, consultationTarget(),
                                                   permission.get(), std::nullopt,
                                                   consultationAccount(consultationBill(15000))));
    PaymentEntryDialog *form = nullptr;
    // The assignment inside the condition is meant: it stores the form as soon as it appears among
    // the parent's children.
    ASSERT_TRUE(waitUntil([&] { return (form = parent->findChild<PaymentEntryDialog *>()); }));
    // The modal short form saves only on the button.
    form->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
    form->findChild<QPushButton *>(u"paymentCashChip"_s)->click();
    EXPECT_EQ(recordCalls(), 0);
    form->findChild<QPushButton *>(u"paymentEntrySave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return opened->done(); }));
    const std::optional<PaymentReceipt> receipt = opened->result();
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->method(), u"cash"_s);
    EXPECT_EQ(receipt->amountPaise(), 15000);
    // The receipt is more than an answer held by the form: an entry with its id is found in the
    // ledger.
    EXPECT_TRUE(entry(receipt->id()));
}

TEST_F(PaymentEntryDialogTest, NothingClosesTheModalFormWhileItSaves)
{
    open(consultationAccount(testBill(45000)), false);
    field(u"paymentAmount"_s)->setText(u"100"_s);
    tick()->click();
    // Keeps the answer back, so the form can be examined in the middle of a save.
    secure.hold();
    dialog->save();
    ASSERT_TRUE(waitUntil([&] { return secure.waiting() == 1; }));
    EXPECT_EQ(button(u"paymentEntrySave"_s)->text(), u"सेव हो रहा है…"_s);
    EXPECT_FALSE(button(u"paymentEntryClose"_s)->isEnabled());
    // Esc and close() are separate ways out, and both must be refused. A form closed now would
    // take away the place where the outcome is shown.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());

    secure.release();
    ASSERT_TRUE(waitUntil([&] { return !dialog->saving(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(PaymentEntryDialogTest, AReceiptIsDroppedWhenPermissionGoesOrTheUserChangesDuringTheSave)
{
    const struct
    {
        const char *name;
        // Applied once the request has reached the back end, so the checks made before sending
        // have already passed.
        std::function<void(PaymentEntryDialogTest &)> change;
    } cases[] = {
        {"permission withdrawn", [](PaymentEntryDialogTest &t) { t.permission->setValue(false); }},
        {"another user",
         [](PaymentEntryDialogTest &t) {
             t.signedIn = PaymentIdentity {u"staff-2"_s, {}};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have withdrawn permission or changed the user, and a form opened
        // in that state would not send.
        permission->setValue(true);
        signedIn = PaymentIdentity {test::ledgerOwner, std::nullopt};
        recorded.clear();
        for (const bool inlineForm : {true, false}) {
            open(consultationAccount(consultationBill(15000)), inlineForm);
            tick()->click();
            // Must come before the chip is clicked, because inline that click sends at once and
            // the answer could arrive before the change is made.
            secure.hold();
            button(u"paymentCashChip"_s)->click();
            // The modal form waits for an explicit save, whereas the inline one is already
            // sending.
            if (!inlineForm)
                dialog->save();
            ASSERT_TRUE(waitUntil([&] { return secure.waiting() == 1; }));
            c.change(*this);
            secure.hold(false);
            secure.release();
            ASSERT_TRUE(waitUntil([&] { return !dialog->saving(); }));
            // The form asks again about permission and user when the answer comes. A receipt that
            // arrives under changed conditions is neither shown as saved nor passed to onRecorded,
            // and the modal form does not close as accepted.
            EXPECT_FALSE(dialog->saved());
            EXPECT_TRUE(recorded.empty());
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_NE(dialog->result(), QDialog::Accepted);
            dialog.reset();
            // Restored within the inner loop, so the modal form also starts with permission and
            // with the first user.
            permission->setValue(true);
            signedIn = PaymentIdentity {test::ledgerOwner, std::nullopt};
        }
    }
}

TEST_F(PaymentEntryDialogTest, WithoutPermissionOrWithAnotherUserTheFormSavesNothing)
{
    open(consultationAccount(testBill(45000)), false);
    // The open form hears of this at once and hides its content, without waiting for a save to be
    // tried.
    permission->setValue(false);
    EXPECT_TRUE(shown(u"paymentPermissionGone"_s));
    EXPECT_EQ(label(u"paymentPermissionGone"_s), u"भुगतान अनुमति हट गई है।"_s);
    EXPECT_FALSE(shown(u"paymentEntryContent"_s));
    EXPECT_FALSE(button(u"paymentEntrySave"_s)->isEnabled());

    permission->setValue(true);
    EXPECT_FALSE(shown(u"paymentPermissionGone"_s));
    field(u"paymentAmount"_s)->setText(u"100"_s);
    tick()->click();
    // Unlike lost permission, a change of user is checked here only through the save, which must
    // compare the present user with the one the form was opened for.
    signedIn = PaymentIdentity {u"staff-2"_s, {}};
    pressSave();
    // The entry is complete, with amount, tick and the preset cash method, so the change of user
    // is what stops it, before an id is drawn or onSaving is told.
    EXPECT_EQ(recordCalls(), 0);
    EXPECT_EQ(dialog->operationId(), std::nullopt);
    EXPECT_TRUE(savingCalls.empty());
}

TEST_F(PaymentEntryDialogTest, OnSavingEndsEvenWhenTheFormIsGone)
{
    open(consultationAccount(consultationBill(15000)), true);
    tick()->click();
    secure.hold();
    button(u"paymentCashChip"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return secure.waiting() == 1; }));
    // Destroys the form while its request is still unanswered. The callbacks capture the fixture
    // and not the form, so they can still be called afterwards.
    dialog.reset();
    secure.release();
    // There is no form left to ask whether it is saving, so the wait looks at the calls
    // themselves.
    ASSERT_TRUE(waitUntil([&] { return savingCalls.size() == 2; }));
    EXPECT_EQ(savingCalls, (std::vector<bool> {true, false}));
    // The end of the save is still told, so the opener can drop its waiting state, but the receipt
    // is not delivered on behalf of a form that is gone.
    EXPECT_TRUE(recorded.empty());
}

} // namespace
} // namespace parvelo::payment_entry_dialog_test
