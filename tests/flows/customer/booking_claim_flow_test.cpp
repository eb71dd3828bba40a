// A counter's walk-in joins a patient's own app, as the clinic and the patient would do it: the
// owner issues the token and takes the fee at the counter and gives the patient a six-digit code;
// the patient, signed in an hour earlier, types it in the customer app and proves the booking's
// mobile once with an OTP in the browser. The booking then shows under "My tokens" with what the
// clinic shares about it, and no other account can take it.

#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "services/drafts/private_draft_controller.h"
#include "support/drivers/patient_intake_driver.h"
#include "support/drivers/prescription_driver.h"
#include "support/drivers/typing.h"
#include "support/fakes/time/shifted_clock.h"
#include "support/fixtures/customer/customer_program_fixture.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/staff_booking_form.h"
#include "ui/booking/staff_booking_receipt_dialog.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/customer/customer_dashboard.h"
#include "ui/customer/customer_token_card.h"
#include "ui/customer/customer_token_list.h"
#include "ui/payments/payment_entry_dialog.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::booking_claim_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString patientDigits = u"9800000071"_s;
const QString otherDigits = u"9800000072"_s;

class BookingClaimFlowTest : public CustomerProgramFixture
{
protected:
    void SetUp() override
    {
        CustomerProgramFixture::SetUp();
        cloudClock = &cloudTime;
    }

    /// The owner's clinic with a fee of 150 and the owner's program at its login page; the
    /// patient's program beside it, signed in by phone an hour ago.
    void openBoth()
    {
        AdminTool::BusinessSeed clinic = ashaClinic();
        clinic.feeRupees = u"150"_s;
        owner = createOwnerWithBusiness(ownerEmail, clinic);
        clock.setNow(SystemClock().now());
        queueId = QueueSchema::queueId(owner, businessDate(clock.now()));
        ASSERT_NO_FATAL_FAILURE(openProgram(thisComputer));
        ASSERT_TRUE(waitForPage(u"login"_s));

        // The patient signed in an hour before the visit; the cloud dates that sign-in so.
        cloudTime.setOffset(-1h);
        ASSERT_NO_FATAL_FAILURE(openCustomerProgram());
        ASSERT_NO_FATAL_FAILURE(signInCustomer(patientDigits));
        ASSERT_TRUE(waitForTokens(0));
        cloudTime.setOffset(0us);
    }

    /// The owner signs in, issues a walk-in for the patient from "Walk-in Entry" and takes the
    /// fee in cash in the receipt dialog; the dialog stays open.
    void issueWalkInPaidInCash()
    {
        signIn(ownerEmail);
        ASSERT_TRUE(waitUntil(
            [&] {
                auto *home = qobject_cast<BusinessHome *>(shownPage());
                return home && home->pageState() == u"queueHome"_s;
            },
            20s));
        auto *home = qobject_cast<BusinessHome *>(shownPage());
        for (QAbstractButton *tile : home->findChild<DashboardMenuGrid *>()->tiles()) {
            if (tile->text() == u"Walk-in Entry"_s)
                tile->click();
        }
        StaffBookingForm *form = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            auto *walkIn = qobject_cast<WalkInScreen *>(shownPage());
            form = walkIn ? walkIn->form() : nullptr;
            return form && form->pageState() == u"ready"_s && form->draftController()
                && !form->draftController()->loading();
        }));
        typeText(form->findChild<QLineEdit *>(u"staffBookingName"_s), u"Sunita Devi"_s);
        typeText(form->findChild<QLineEdit *>(u"staffBookingPhone"_s), patientDigits);
        clock.advance(PatientBookingAutofill::lookupDelay);
        ASSERT_TRUE(waitUntil([&] {
            return autofillStatus(form) == u"New patient. Details will be saved with the token."_s;
        }));
        typeText(form->findChild<QLineEdit *>(u"patient-age"_s), u"41"_s);
        chooseGender(form, u"Female"_s);
        typeText(form->findChild<QPlainTextEdit *>(u"patient-address"_s), u"Mill Road"_s);
        form->findChild<QPushButton *>(u"staffBookingGenerate"_s)->click();
        ASSERT_TRUE(waitUntil(
            [&] {
                receipt = window->findChild<StaffBookingReceiptDialog *>();
                return receipt && receipt->isVisible();
            },
            20s));
        ASSERT_TRUE(waitUntil(
            [&] { return receipt->paymentForm() && receipt->paymentForm()->isVisible(); }, 20s));
        PaymentEntryDialog *fee = receipt->paymentForm();
        fee->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
        fee->findChild<QPushButton *>(u"paymentCashChip"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return receipt->inlineReceipt().has_value(); }, 20s));
    }

    /// "मरीज की ऐप में टोकन जोड़ें" under the receipt, "कोड बनाएँ", and the code it shows.
    QString makeTheCode()
    {
        QPushButton *claim = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (QPushButton *button : receipt->findChildren<QPushButton *>()) {
                if (button->text() == u"मरीज की ऐप में टोकन जोड़ें"_s && button->isVisible())
                    claim = button;
            }
            return claim && claim->isEnabled();
        }));
        if (!claim)
            return {};
        claim->click();
        QPushButton *make = nullptr;
        EXPECT_TRUE(waitUntil([&] { return make = shownButton(u"कोड बनाएँ"_s); }));
        if (!make)
            return {};
        make->click();
        const QRegularExpression sixDigits(QRegularExpression::anchoredPattern(u"[0-9]{6}"_s));
        QString code;
        EXPECT_TRUE(waitUntil([&] { return !(code = shownLabel(sixDigits)).isEmpty(); }, 20s));
        if (QPushButton *close = shownButton(u"Close"_s))
            close->click();
        return code;
    }

    /// Signs the patient's program out and another account in, by its own phone.
    void switchCustomer(const QString &digits)
    {
        dashboard()->findChild<QPushButton *>(u"customerBottomBarAccount"_s)->click();
        QPushButton *signOut = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            signOut = dashboard() ? dashboard()->findChild<QPushButton *>(u"accountSignOut"_s)
                                  : nullptr;
            return signOut && signOut->isVisible();
        }));
        signOut->click();
        ASSERT_NO_FATAL_FAILURE(signInCustomer(digits));
        ASSERT_TRUE(waitForTokens(0));
    }

    /// The owner closes the receipt; the walk-in form then goes back to the home by itself.
    void backToTheHome()
    {
        if (receipt)
            receipt->findChild<QPushButton *>(u"receiptClose"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<BusinessHome *>(shownPage()); }))
            << shownName().toStdString();
    }

    /// "Go to Live Queue" on the home: the walk-in opened today's queue.
    void goToTheLiveQueue()
    {
        HomeActionCard *card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            auto *home = qobject_cast<BusinessHome *>(shownPage());
            auto *holder = home ? home->findChild<QueueHomeCard *>() : nullptr;
            card = holder ? holder->card() : nullptr;
            return card && card->isVisible() && card->title() == u"Go to Live Queue"_s;
        }));
        card->click();
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<LiveQueueScreen *>(shownPage()); }));
    }

    /// The owner closes the receipt, opens today's console, calls the token and saves a
    /// prescription of two medicines for it.
    void callTheTokenAndPrescribe()
    {
        ASSERT_NO_FATAL_FAILURE(backToTheHome());
        ASSERT_NO_FATAL_FAILURE(goToTheLiveQueue());
        console = qobject_cast<LiveQueueScreen *>(shownPage());
        ASSERT_TRUE(console);
        ASSERT_TRUE(waitUntil([&] { return console->pageState() == u"console"_s; }));
        auto *callNext = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
        ASSERT_TRUE(waitUntil([&] { return callNext->isVisible() && callNext->isEnabled(); }));
        callNext->click();
        // Under load the card may still show the empty desk when the queue is no longer busy:
        // the prescription is pressed once the called token is on it.
        QPushButton *prescribe
            = console->currentTokenCard()->button(CurrentTokenCard::Action::prescription);
        ASSERT_TRUE(waitUntil(
            [&] {
                return !console->queueBusy()
                    && console->currentTokenCard()->values().token.tokenNumber() == 1
                    && prescribe->isVisible() && prescribe->isEnabled();
            },
            20s));
        prescribe->click();
        PrescriptionDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (auto *found : console->findChildren<PrescriptionDialog *>()) {
                    if (found->isVisible())
                        dialog = found;
                }
                return dialog != nullptr;
            },
            20s))
            << "no prescription dialog opened";
        ASSERT_TRUE(waitUntil([&] { return !dialog->loadingMedicines(); }, 30s))
            << "the medicine list did not load";
        const QString tablet = u"Tablet / Capsule"_s;
        ASSERT_NO_FATAL_FAILURE(prescribeMedicine(dialog, tablet, u"Azithromycin 500mg"_s));
        ASSERT_NO_FATAL_FAILURE(prescribeMedicine(dialog, tablet, u"Cetirizine 10mg"_s));
        ASSERT_NO_FATAL_FAILURE(saveVisit(dialog, 1));
        dialog->reject();
    }

    Value token(qint64 number)
    {
        for (const StoredDocument &document : stored(TokenSchema::collectionPath(queueId))) {
            if (document.data[u"tokenNumber"] == Value(number))
                return Value(document.data);
        }
        return {};
    }

    ShiftedClock cloudTime;
    QString owner;
    QString queueId;
    QPointer<StaffBookingReceiptDialog> receipt;
    QPointer<LiveQueueScreen> console;
};

TEST_F(BookingClaimFlowTest, TheCountersCodeAndOneOtpBringTheWalkInAndItsDetailsToThePatient)
{
    ASSERT_NO_FATAL_FAILURE(openBoth());
    ASSERT_NO_FATAL_FAILURE(issueWalkInPaidInCash());
    const QString code = makeTheCode();
    ASSERT_EQ(code.size(), 6) << code.toStdString();
    // The same code while the token lives: the counter may press again.
    EXPECT_EQ(token(1)[u"bookingClaimCode"], Value(code));

    // The sign-in is an hour old: the back end asks for the booking's mobile first.
    ASSERT_NO_FATAL_FAILURE(typeBookingCode(code));
    ASSERT_TRUE(
        waitUntil([&] { return showsText(u"बुकिंग वाले मोबाइल के OTP से एक बार पुष्टि करें।"_s); }, 20s))
        << shownTexts() << "; sent: " << customerSent->join(u", "_s).toStdString();
    QPushButton *sendOtp = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sendOtp = shownButton(u"मोबाइल पर OTP भेजें"_s);
        return sendOtp && sendOtp->isEnabled();
    }));
    const std::size_t pagesBefore = page->opened.size();
    sendOtp->click();
    // The browser's page takes the outbox's code; the dialog closes with the booking.
    ASSERT_TRUE(waitForTokens(1));
    ASSERT_TRUE(waitUntil([&] { return !shownButton(u"मोबाइल पर OTP भेजें"_s); }, 30s))
        << "page: " << page->problems.join(u"; "_s).toStdString();
    EXPECT_EQ(page->opened.size(), pagesBefore + 1);
    EXPECT_EQ(page->openedKinds().back(), u"phone"_s);
    CustomerTokenCard *card = onlyCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->receipt().queueId(), queueId);
    EXPECT_EQ(card->receipt().tokenNumber(), 1);
    ASSERT_TRUE(waitUntil([&] { return chipOf(card) == u"Waiting"_s; }, 20s))
        << chipOf(card).toStdString();
    const Value held = token(1);
    EXPECT_EQ(held[u"customerUid"], Value(customerUid));
    EXPECT_EQ(held[u"customerVerifiedPhone"], Value(u"+91"_s + patientDigits));
    EXPECT_TRUE(customerServer->written.isEmpty())
        << customerServer->written.join(u", "_s).toStdString();

    // The details: what the counter took, without a second OTP.
    const std::size_t pagesOpened = page->opened.size();
    card->findChild<QPushButton *>(u"tokenCardDetails"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return showsText(u"CASH RECEIVED: Rs. 150.00"_s); }, 20s));
    EXPECT_TRUE(showsText(u"STATUS: PAID"_s));
    EXPECT_TRUE(showsText(u"Sunita Devi"_s));
    EXPECT_FALSE(showsText(u"Confirm your booking"_s));
    EXPECT_EQ(page->opened.size(), pagesOpened);

    // The doctor saves the visit's prescription; the patient's refresh shows its medicines.
    ASSERT_NO_FATAL_FAILURE(callTheTokenAndPrescribe());
    QAbstractButton *refresh = nullptr;
    for (QWidget *shown : QApplication::topLevelWidgets()) {
        for (QAbstractButton *button : shown->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && button->toolTip() == u"Refresh booking details"_s)
                refresh = button;
        }
    }
    ASSERT_TRUE(refresh);
    refresh->click();
    ASSERT_TRUE(waitUntil(
        [&] { return !shownLabel(QRegularExpression(u"^1\\. .*Azithromycin 500mg"_s)).isEmpty(); },
        20s));
    EXPECT_FALSE(shownLabel(QRegularExpression(u"^2\\. .*Cetirizine 10mg"_s)).isEmpty());
    EXPECT_EQ(page->opened.size(), pagesOpened);
}

TEST_F(BookingClaimFlowTest, AnotherAccountIsRefusedAHeldTokenOffersNoCodeAndCompletionEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(openBoth());
    ASSERT_NO_FATAL_FAILURE(issueWalkInPaidInCash());
    const QString code = makeTheCode();
    ASSERT_EQ(code.size(), 6) << code.toStdString();

    // Another patient's account, signed in just now: its mobile is not the booking's.
    ASSERT_NO_FATAL_FAILURE(switchCustomer(otherDigits));
    ASSERT_NO_FATAL_FAILURE(typeBookingCode(code));
    EXPECT_TRUE(waitUntil(
        [&] {
            return showsText(u"बुकिंग वाला मोबाइल अपने खाते में जोड़ें या उसी मोबाइल वाले खाते से लॉगिन करें।"_s);
        },
        20s));
    // The owner's receipt is open beside it with a button of the same label: close this one.
    claimDialog()->reject();
    EXPECT_TRUE(token(1)[u"customerUid"].isNull());

    // The patient's own account takes it (signed in just now: no OTP asked).
    ASSERT_NO_FATAL_FAILURE(switchCustomer(patientDigits));
    ASSERT_NO_FATAL_FAILURE(typeBookingCode(code));
    ASSERT_TRUE(waitForTokens(1));

    // On the console the held token offers no code; once completed, the code is dead.
    ASSERT_NO_FATAL_FAILURE(backToTheHome());
    ASSERT_NO_FATAL_FAILURE(goToTheLiveQueue());
    console = qobject_cast<LiveQueueScreen *>(shownPage());
    ASSERT_TRUE(console);
    ASSERT_TRUE(waitUntil([&] { return console->pageState() == u"console"_s; }));
    auto *callNext = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
    ASSERT_TRUE(waitUntil([&] { return callNext->isVisible() && callNext->isEnabled(); }));
    callNext->click();
    ASSERT_TRUE(waitUntil([&] { return showsText(u"Sunita Devi"_s); }, 20s));
    EXPECT_FALSE(shownButton(u"मरीज की ऐप में टोकन जोड़ें"_s));

    auto *complete = console->findChild<QPushButton *>(u"currentTokenNext"_s);
    ASSERT_TRUE(waitUntil([&] { return complete->isVisible() && complete->isEnabled(); }, 20s));
    complete->click();
    ASSERT_TRUE(waitUntil([&] { return token(1)[u"status"] == Value(u"completed"_s); }, 20s));
    ASSERT_NO_FATAL_FAILURE(switchCustomer(otherDigits));
    ASSERT_NO_FATAL_FAILURE(typeBookingCode(code));
    EXPECT_TRUE(
        waitUntil([&] { return showsText(u"बुकिंग कोड सही नहीं है या अब मान्य नहीं है।"_s); }, 20s));
}

} // namespace
} // namespace parvelo::booking_claim_flow_test
