// The payment ledger over the program's own wiring and the real local back end, tried as a
// counter would: a walk-in's fee taken at the token, the token's account from the console, the
// day's cash count from the console's and the report's wallet with a refund and the drawer
// counted, and a staff member's open day view following the owner's switch.

#include "backend/admin/admin_tool.h"
#include "models/booking/patient_schema.h"
#include "models/business/business_clock.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/business/business_access_controller.h"
#include "services/drafts/private_draft_controller.h"
#include "support/documents_folder_inside.h"
#include "support/drivers/patient_intake_driver.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_print_service.h"
#include "support/fixtures/console_fixture.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_seeds.h"
#include "support/pdf_tools.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/patient/patient_identity_picker.h"
#include "ui/booking/staff_booking_form.h"
#include "ui/booking/staff_booking_receipt_dialog.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/business/home/queue_home_card.h"
#include "ui/payments/ledger_receipt_dialog.h"
#include "ui/payments/payment_entry_dialog.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/payments/payment_permission.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/reports/daily_report_screen.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::payment_ledger_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString staffEmail = u"staff@example.in"_s;
const QString staffPhone = u"+919800000002"_s;

// These flows move between the home, the console and the ledger, with the fixture's console
// pointer as the shared state. It stays usable while a ledger is opened over the console and
// closed again, but must be set anew through goToConsole() once the console has been left for the
// home. Ledger pages are obtained through waitForLedger(), because their permission and their
// receipts both arrive later than the page.
class PaymentLedgerFlowTest : public ConsoleFixture
{
protected:
    // Null while any other page is shown.
    PaymentLedgerScreen *ledger() const { return qobject_cast<PaymentLedgerScreen *>(shownPage()); }

    /// Leaves the page shown by its back arrow.
    void back(const QString &button)
    {
        // The arrow's name differs from page to page, so asserting on it also catches a call made
        // while the wrong page is shown.
        auto *arrow = shownPage()->findChild<QAbstractButton *>(button);
        ASSERT_TRUE(arrow);
        arrow->click();
        settle();
    }

    /// Books a new walk-in through "Walk-in Entry" and takes its fee in cash in the receipt
    /// dialog, then closes it.
    void issueWalkInAndTakeCash(const QString &name, const QString &phone)
    {
        ASSERT_NO_FATAL_FAILURE(clickTile(u"Walk-in Entry"_s));
        StaffBookingForm *form = nullptr;
        // Typing begins only once the form is ready and its draft has finished loading, so a draft
        // that arrives late cannot mix with the typed entries.
        ASSERT_TRUE(waitUntil([&] {
            auto *page = qobject_cast<WalkInScreen *>(shownPage());
            form = page ? page->form() : nullptr;
            return form && form->pageState() == u"ready"_s && form->draftController()
                && !form->draftController()->loading();
        }));
        typeText(form->findChild<QLineEdit *>(u"staffBookingName"_s), name);
        typeText(form->findChild<QLineEdit *>(u"staffBookingPhone"_s), phone);
        // The patient lookup waits for a pause in typing, measured on the test clock. Advancing
        // that clock makes the lookup due without a real delay.
        clock.advance(PatientBookingAutofill::lookupDelay);
        // This status shows that the lookup has finished and found nobody. The remaining details
        // are filled in only then, since a match would have supplied them itself.
        ASSERT_TRUE(waitUntil([&] {
            return autofillStatus(form) == u"New patient. Details will be saved with the token."_s;
        }));
        typeText(form->findChild<QLineEdit *>(u"patient-age"_s), u"40"_s);
        chooseGender(form, u"Male"_s);
        typeText(form->findChild<QPlainTextEdit *>(u"patient-address"_s), u"Mill Road"_s);
        form->findChild<QPushButton *>(u"staffBookingGenerate"_s)->click();
        StaffBookingReceiptDialog *receipt = nullptr;
        // The receipt dialog appears once the token is booked, and its payment form is a separate
        // part that may show later. Both must be visible before the fee can be taken.
        ASSERT_TRUE(waitUntil(
            [&] {
                receipt = window->findChild<StaffBookingReceiptDialog *>();
                return receipt && receipt->isVisible() && receipt->paymentForm()
                    && receipt->paymentForm()->isVisible();
            },
            std::chrono::seconds(20)))
            << snackBarText().toStdString();
        PaymentEntryDialog *fee = receipt->paymentForm();
        // The confirmation is ticked before the cash chip is clicked, because the chip itself
        // records the payment. No amount is typed and no save button follows.
        fee->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
        fee->findChild<QPushButton *>(u"paymentCashChip"_s)->click();
        // The inline receipt has a value only after the payment is recorded, so closing the dialog
        // earlier could leave the fee unrecorded.
        ASSERT_TRUE(waitUntil([&] { return receipt->inlineReceipt().has_value(); },
                              std::chrono::seconds(20)));
        receipt->findChild<QPushButton *>(u"receiptClose"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }, std::chrono::seconds(20)));
    }

    /// Opens the console again from the home's queue card.
    void goToConsole()
    {
        HomeActionCard *card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The home, its queue card holder and the card itself can each be missing while the
            // page is being built, so every step is tested on each poll.
            auto *holder = home() ? home()->findChild<QueueHomeCard *>() : nullptr;
            card = holder ? holder->card() : nullptr;
            return card && card->isVisible();
        }));
        card->click();
        ASSERT_TRUE(waitUntil([&] {
            // The fixture's console pointer is replaced here, since the console opened now is not
            // the page it pointed to before.
            console = qobject_cast<LiveQueueScreen *>(shownPage());
            return console && console->pageState() == u"console"_s;
        }));
    }

    /// Waits until the ledger page is shown, permitted and loaded.
    PaymentLedgerScreen *waitForLedger()
    {
        PaymentLedgerScreen *screen = nullptr;
        // Both conditions are needed: the page is shown before the permission is known, and a
        // permitted page may still be loading its receipts.
        const bool loaded = waitUntil(
            [&] {
                screen = ledger();
                return screen && screen->permission()->value() && !screen->busy();
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(loaded) << shownName().toStdString();
        // Returns null on a timeout. The expectation above does not stop the test, so callers
        // assert the pointer before using it.
        return loaded ? screen : nullptr;
    }

    /// The dialogs shown over the window, by class and object name.
    QString openDialogs() const
    {
        QStringList names;
        // Searches the window's whole tree, and is used in a failure message to tell which dialog
        // was in the way.
        for (QDialog *dialog : window->findChildren<QDialog *>()) {
            if (dialog->isVisible())
                names << QString::fromLatin1(dialog->metaObject()->className()) + u':'
                        + dialog->objectName();
        }
        return names.join(u", "_s);
    }

    static QString text(QWidget *page, const QString &name)
    {
        // Unlike a check through shows(), this reads a hidden label as well. Only a missing one
        // gives an empty string.
        auto *label = page->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }
    static bool shows(QWidget *page, const QString &name)
    {
        auto *widget = page->findChild<QWidget *>(name);
        // Visibility is judged relative to the page, so a widget counts as shown even if the page
        // itself is covered or not on the screen.
        return widget && widget->isVisibleTo(page);
    }
};

TEST_F(PaymentLedgerFlowTest, AWalkInsFeeShowsOnItsAccountAndTheDayCountsTheDrawerAfterARefund)
{
    ConsoleSetup setup;
    setup.ownerEmail = ownerEmail;
    // The fee is given in rupees as text, the way it would be typed. The amounts expected in this
    // test all follow from this 150.
    setup.feeRupees = u"150"_s;
    ASSERT_NO_FATAL_FAILURE(openConsole(setup));
    // The fixture opens the console, while the walk-in tile is on the home, so the console is left
    // first.
    ASSERT_NO_FATAL_FAILURE(back(u"liveQueueBack"_s));
    ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(issueWalkInAndTakeCash(u"Gopal Das"_s, u"9876543219"_s));
    EXPECT_EQ(served(u"recordPayment"_s), 1);

    // The token's account, from the console's current token.
    ASSERT_NO_FATAL_FAILURE(goToConsole());
    auto *callNext = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
    ASSERT_TRUE(callNext);
    // Calling the next patient makes the new walk-in the current token, and the payments button
    // belongs to the current token.
    callNext->click();
    QPushButton *payments = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            payments = console->findChild<QPushButton *>(u"currentTokenPayments"_s);
            return payments && payments->isVisible();
        },
        std::chrono::seconds(20)));
    payments->click();
    PaymentLedgerScreen *account = waitForLedger();
    ASSERT_TRUE(account);
    // The page can finish loading without an account, so this is asserted separately and prints
    // the page's own error.
    ASSERT_TRUE(account->account())
        << account->accountErrorText().value_or(QString()).toStdString();
    EXPECT_EQ(text(account, u"ledgerTitle"_s), u"भुगतान / बकाया"_s);
    EXPECT_EQ(text(account, u"ledgerBillLine"_s), u"वर्तमान बिल: 1 • ₹ 150.00"_s);
    EXPECT_EQ(text(account, u"ledgerTotalsLine"_s), u"प्राप्त: ₹ 150.00 • वापस: ₹ 0.00"_s);
    // The balance is the bill less what was kept: 150 - (150 - 0) = 0. With nothing due, the
    // record button below is disabled.
    EXPECT_EQ(text(account, u"ledgerBalanceLine"_s), u"बकाया: ₹ 0.00"_s);
    EXPECT_EQ(account->receipts().size(), 1u);
    EXPECT_FALSE(account->findChild<QPushButton *>(u"ledgerRecordButton"_s)->isEnabled());
    keepScreenshot(window.get(), u"ledger_flow_account"_s);
    ASSERT_NO_FATAL_FAILURE(back(u"ledgerBack"_s));

    // The wallet: today's receipts with the cash count, and a refund from the day view.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LiveQueueScreen *>(shownPage()); }));
    console->findChild<QPushButton *>(u"liveQueueWallet"_s)->click();
    PaymentLedgerScreen *day = waitForLedger();
    ASSERT_TRUE(day);
    // A ledger with no target is the day's view. The token's account, opened from the payments
    // button, is the same page class with a target.
    EXPECT_FALSE(day->target());
    EXPECT_EQ(day->day(), today);
    EXPECT_EQ(text(day, u"ledgerTitle"_s), u"भुगतान / कैश मिलान"_s);
    EXPECT_EQ(text(day, u"cashCountNet"_s), u"शुद्ध प्राप्ति: ₹ 150.00"_s);
    ASSERT_EQ(day->receipts().size(), 1u);
    // The receipt's id is part of its row's name. The refund button is searched for inside that
    // row, because its own name does not tell receipts apart.
    const QString paid = day->receipts().front().id();
    day->findChild<QWidget *>(u"ledgerReceipt_"_s + paid)
        ->findChild<QPushButton *>(u"ledgerRefund"_s)
        ->click();
    PaymentEntryDialog *refund = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        refund = window->findChild<PaymentEntryDialog *>();
        return refund && refund->isVisible();
    }));
    // A partial refund, 50 of the 150 paid, keeps received, returned and net amounts different
    // from each other, so a mix-up between them would show.
    typeText(refund->findChild<QLineEdit *>(u"paymentAmount"_s), u"50"_s);
    typeText(refund->findChild<QLineEdit *>(u"paymentNote"_s), u"Charged twice for the file"_s);
    // A refund has to be confirmed by the tick just as a payment does, so it is set before saving.
    refund->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
    refund->save();
    // The wait matches only the first word and the full text is compared afterwards, so a changed
    // wording fails with both texts printed instead of a timeout.
    ASSERT_TRUE(
        waitUntil([&] { return snackBarText().startsWith(u"वापसी"_s); }, std::chrono::seconds(20)))
        << (refund ? refund->errorText().value_or(QString()).toStdString() : "");
    EXPECT_EQ(snackBarText(), u"वापसी दर्ज हो गई है। भुगतान का जोड़ अपडेट हो गया है।"_s);
    // The payment and its refund are two separate receipts. The page must also be idle again
    // before its sums are read.
    ASSERT_TRUE(waitUntil([&] { return day->receipts().size() == 2 && !day->busy(); },
                          std::chrono::seconds(20)));
    // A refund goes through the same server call as a payment, which brings the count from 1 to 2.
    EXPECT_EQ(served(u"recordPayment"_s), 2);
    // The refund does not reduce the cash received: 150 came in, 50 went out, and the net is 150 -
    // 50 = 100.
    EXPECT_EQ(text(day, u"cashCountCash"_s), u"नकद प्राप्त: ₹ 150.00 • नकद वापस: ₹ 50.00"_s);
    EXPECT_EQ(text(day, u"cashCountNet"_s), u"शुद्ध प्राप्ति: ₹ 100.00"_s);
    // The counted drawer is compared with the net cash, so 100 counted against 100 expected leaves
    // a difference of 0.
    typeText(day->findChild<QLineEdit *>(u"cashCountField"_s), u"100"_s);
    EXPECT_EQ(text(day, u"cashCountDifference"_s), u"नकद अंतर: ₹ 0.00"_s);
    keepScreenshot(window.get(), u"ledger_flow_day"_s);
    ASSERT_NO_FATAL_FAILURE(back(u"ledgerBack"_s));

    // The account shows the refund too, and its combined slip carries the payment as it is now.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LiveQueueScreen *>(shownPage()); }));
    console->findChild<QPushButton *>(u"currentTokenPayments"_s)->click();
    account = waitForLedger();
    ASSERT_TRUE(account && account->account());
    EXPECT_EQ(text(account, u"ledgerTotalsLine"_s), u"प्राप्त: ₹ 150.00 • वापस: ₹ 50.00"_s);
    // The refund reopens part of the bill: 150 - (150 - 50) = 50 is due again, although the amount
    // received still reads 150.
    EXPECT_EQ(text(account, u"ledgerBalanceLine"_s), u"बकाया: ₹ 50.00"_s);
    EXPECT_EQ(account->receipts().size(), 2u);

    FakePrintService printer;
    // The fake printer is in force for as long as this object lives. It is declared after the
    // printer so that it is destroyed first.
    const ScopedPrintService scopedPrinter(printer);
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    // Redirects the documents folder into the temporary one, so the saved PDF does not land among
    // the user's files. It is declared after that folder for the same reason of destruction order.
    const DocumentsFolderInside documents(user.path());
    account->findChild<QPushButton *>(u"ledgerCombinedButton"_s)->click();
    LedgerReceiptDialog *combined = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        combined = window->findChild<LedgerReceiptDialog *>();
        return combined && combined->isVisible();
    }));
    EXPECT_EQ(combined->titleText(), u"टोकन सहित भुगतान रसीद"_s);
    combined->findChild<QPushButton *>(u"combinedReceiptThermal"_s)->click();
    // The printed bytes arrive before the page has finished its printing state, and the PDF step
    // below needs the page free again.
    ASSERT_TRUE(waitUntil([&] { return !printer.received.empty() && !account->printing(); },
                          std::chrono::seconds(30)))
        << snackBarText().toStdString();
    EXPECT_EQ(printer.lastJobName, u"Thermal_Token_1"_s);
    // The received job is written out as a file because the text reader works on a path. It also
    // stays available for looking at.
    const QString slip = savedFile(lookFolder(u"payment_ledger_flow"_s), u"Thermal_Token_1.pdf"_s,
                                   printer.received.back());
    const QStringList lines = pdfTextLines(slip);
    // The slip states the net after the refund, 150 - 50 = 100, and not the amount first paid.
    EXPECT_TRUE(lines.contains(u"NET RECEIVED: Rs. 100.00"_s)) << lines.join(u'\n').toStdString();

    combined->findChild<QPushButton *>(u"combinedReceiptPdf"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText().startsWith(u"संयुक्त रसीद सुरक्षित: "_s); },
                          std::chrono::seconds(30)))
        << snackBarText().toStdString();
    const QString reports = QDir(user.path() + u"/Documents/ParveloReports"_s).absolutePath();
    // The folder starts empty, so exactly one file means that the save ran once and the thermal
    // print left nothing here.
    const QStringList files = QDir(reports).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // Only the start of the name is fixed, so the full name is taken from the folder listing for
    // the message check that follows.
    EXPECT_TRUE(files[0].startsWith(u"Parvelo_Report_Token_1_"_s)) << files[0].toStdString();
    EXPECT_EQ(snackBarText(),
              u"संयुक्त रसीद सुरक्षित: "_s + QDir::toNativeSeparators(reports + u'/' + files[0]));
    // The dialog is closed before the page's back arrow is used.
    combined->reject();
    ASSERT_NO_FATAL_FAILURE(back(u"ledgerBack"_s));

    // The report's wallet opens the same day.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LiveQueueScreen *>(shownPage()); }));
    ASSERT_NO_FATAL_FAILURE(back(u"liveQueueBack"_s));
    ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }));
    // The same day is now reached by another way, through the daily report. Equal receipts and net
    // show that both wallets read the same records.
    ASSERT_NO_FATAL_FAILURE(clickTile(u"Daily Report"_s));
    DailyReportScreen *report = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (report = qobject_cast<DailyReportScreen *>(shownPage())); }));
    report->findChild<QPushButton *>(u"dailyReportWallet"_s)->click();
    day = waitForLedger();
    ASSERT_TRUE(day);
    EXPECT_EQ(day->day(), today);
    EXPECT_EQ(day->receipts().size(), 2u);
    EXPECT_EQ(text(day, u"cashCountNet"_s), u"शुद्ध प्राप्ति: ₹ 100.00"_s);
}

// The business gate builds its pages anew whenever the access decision changes, the payment
// right included: switched off, the open day view goes with the console it was opened from, so
// nothing of the ledger stays on the screen; switched on, the wallet opens and loads it again.
TEST_F(PaymentLedgerFlowTest, AStaffMembersDayViewGoesWithTheOwnersPaymentSwitchAndComesBack)
{
    ConsoleSetup setup;
    setup.ownerEmail = ownerEmail;
    setup.feeRupees = u"150"_s;
    // The console is opened by the staff member, although the business belongs to the owner.
    setup.signInEmail = staffEmail;
    // This step creates the staff account and grants its rights before the console is opened. The
    // account comes first, because the grant names it by its phone number.
    setup.beforeOpening = [this] {
        admin().createAccount(staffEmail, password, staffPhone);
        admin().grantStaff(ownerEmail, staffPhone, true, true);
    };
    ASSERT_NO_FATAL_FAILURE(openConsole(setup));
    auto *wallet = console->findChild<QPushButton *>(u"liveQueueWallet"_s);
    // The button exists before the payment right is known, so its visibility is awaited instead of
    // its presence.
    ASSERT_TRUE(waitUntil([&] { return wallet->isVisible(); }));
    wallet->click();
    // A guarded pointer is needed because the page is expected to be destroyed later in the test,
    // and its turning null is the proof.
    QPointer<PaymentLedgerScreen> day = waitForLedger();
    ASSERT_TRUE(day);
    EXPECT_TRUE(shows(day, u"ledgerEmpty"_s));

    // Only the last argument, the payment right, changes. The staff member keeps the other one and
    // so still has a home to return to.
    admin().grantStaff(ownerEmail, staffPhone, true, false);
    // The page must be destroyed, not merely hidden. The limit is longer than elsewhere because
    // the change has to travel from the server to the open program.
    ASSERT_TRUE(waitUntil([&] { return !day && home() != nullptr; }, std::chrono::seconds(40)))
        << shownName().toStdString();

    admin().grantStaff(ownerEmail, staffPhone, true, true);
    // The pages are built anew once the gate has decided on the payment right again; a console
    // opened from the home before that goes with them.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *holder = home() ? home()->findChild<QueueHomeCard *>() : nullptr;
            // The right is checked before the card is trusted, since a home built before the
            // decision would still offer a visible card.
            if (!businessGate() || !businessGate()->controller().access().canManagePayments())
                return false;
            return holder && holder->card() && holder->card()->isVisible();
        },
        std::chrono::seconds(40)));
    ASSERT_NO_FATAL_FAILURE(goToConsole());
    // The earlier wallet button was destroyed along with its console, so it has to be found again
    // in the new one.
    wallet = console->findChild<QPushButton *>(u"liveQueueWallet"_s);
    ASSERT_TRUE(waitUntil([&] { return wallet->isVisible(); }));
    wallet->click();
    day = waitForLedger();
    ASSERT_TRUE(day);
    // The permission notice and the empty list are both checked, so the page is shown to have
    // loaded and not just to have opened.
    EXPECT_FALSE(shows(day, u"ledgerPermissionText"_s));
    EXPECT_TRUE(shows(day, u"ledgerEmpty"_s));
}

TEST_F(PaymentLedgerFlowTest, AnOnlineBookingsFeeIsConfirmedOnceItsPatientIsChosen)
{
    ConsoleSetup setup;
    setup.ownerEmail = ownerEmail;
    setup.feeRupees = u"150"_s;
    ASSERT_NO_FATAL_FAILURE(openConsole(setup));
    const QString patientId = u"Patient00000000000001"_s;
    // The amount is in paise: 15000 makes the ₹150.00 shown on the bill line.
    ValueMap booking = walkInToken(owner, queueDateKey(today), 1, 15000);
    // These changes turn a walk-in into a customer's own booking: the fee is marked as not final,
    // and no saved patient is attached. The missing patient id is what the counter has to settle.
    booking.insert(u"bookedByCustomer"_s, true);
    booking.insert(u"consultationFeeFinalized"_s, false);
    booking.insert(u"customerName"_s, u"Ravi Kumar"_s);
    booking.remove(u"patientId");
    DocumentWrite token;
    token.path = TokenSchema::path(queueId, 1);
    token.data = Value(booking);
    DocumentWrite patient;
    patient.path = PatientSchema::path(owner, patientId);
    patient.data = Value(patientRecord(owner, patientId));
    // Both documents are committed together, before the ledger opens, so the picker has a saved
    // patient to find.
    commitInCloud({token, patient});

    const TokenDocument booked = TokenDocument::fromMap(Value(booking));
    // The ledger is opened directly through the shell with the token as its argument, so the test
    // does not depend on the token being called at the console first.
    shell->screens().open(
        console,
        {.page = ConsolePage::TokenPayments,
         .scope = {.businessId = owner, .role = u"owner"_s},
         .arguments = ConsoleToken {
             TokenAddress::of(owner, queueId, booked.tokenNumber().value_or(0)).value(), booked}});
    PaymentLedgerScreen *account = waitForLedger();
    ASSERT_TRUE(account && account->account())
        << (account ? account->accountErrorText().value_or(QString()).toStdString() : "");
    // Until the fee is confirmed, the line calls it an initial fee. The amount is already ₹150.00,
    // yet neither a payment nor a combined slip is offered.
    EXPECT_EQ(text(account, u"ledgerBillLine"_s), u"प्रारंभिक शुल्क (पुष्टि बाकी): 1 • ₹ 150.00"_s);
    auto *finalize = account->findChild<QPushButton *>(u"ledgerFinalizeButton"_s);
    ASSERT_TRUE(finalize->isVisible());
    EXPECT_EQ(finalize->text(), u"मरीज चुनें / फॉलो-अप शुल्क तय करें"_s);
    EXPECT_FALSE(account->findChild<QPushButton *>(u"ledgerRecordButton"_s)->isEnabled());
    EXPECT_FALSE(account->findChild<QPushButton *>(u"ledgerCombinedButton"_s)->isEnabled());
    keepScreenshot(window.get(), u"ledger_flow_fee_to_confirm"_s);

    // The booking's number has a saved patient: the counter picks that person.
    finalize->click();
    PatientIdentityPicker *picker = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The picker becomes visible before its search ends, so the list is read only once
            // loading is over.
            picker = window->findChild<PatientIdentityPicker *>();
            return picker && picker->isVisible() && !picker->isLoading();
        },
        std::chrono::seconds(20)));
    auto *matches = picker->findChild<QListWidget *>(u"patientMatches"_s);
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->count(), 1);
    EXPECT_EQ(matches->item(0)->text(), u"Ravi Kumar"_s);
    // The Down key makes the match current and Return chooses it, so the choice is made from the
    // keyboard alone.
    QTest::keyClick(matches, Qt::Key_Down);
    QTest::keyClick(matches, Qt::Key_Return);
    // The account is replaced by a fresh one after the server call, so it is read again on each
    // poll until it no longer asks for a fee decision.
    ASSERT_TRUE(waitUntil(
        [&] {
            return account->account() && !account->account()->needsFeeFinalization()
                && !account->busy();
        },
        std::chrono::seconds(20)))
        << account->errorText().value_or(QString()).toStdString() << " over "
        << openDialogs().toStdString();
    EXPECT_EQ(served(u"finalizeConsultationFee"_s), 1);
    // The amount stays at ₹150.00 and only the wording changes to the current bill. With the full
    // sum still due, recording a payment becomes possible.
    EXPECT_EQ(text(account, u"ledgerBillLine"_s), u"वर्तमान बिल: 1 • ₹ 150.00"_s);
    EXPECT_FALSE(finalize->isVisible());
    EXPECT_TRUE(account->findChild<QPushButton *>(u"ledgerRecordButton"_s)->isEnabled());
    // The token is read through another counter's connection and from the server, so the result
    // does not come from the program's own cache.
    const Value settled
        = runTask(otherCounter->doc(TokenSchema::path(queueId, 1)).get(Source::Server)).data();
    // The seeded booking had no patient id, so finding one here proves that the choice was stored
    // with the token.
    EXPECT_EQ(settled[u"patientId"], Value(patientId));
}

} // namespace
} // namespace parvelo::payment_ledger_flow_test
