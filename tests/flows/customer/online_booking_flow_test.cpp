// A booking paid online, as a patient and a clinic would meet it: the customer finds the clinic
// in the app and chooses to pay online; the browser takes the local pay page and the gateway's
// checkout (played over real HTTP with the pages' own Origin), and the receipt's six-digit code
// brings the token into the app with one OTP. The clinic sees the money on the token's account,
// in the day's ledger and in its online bookings; a free follow-up settled at the counter leaves
// the online money for review and the account closed to collection.

#include "models/accounts/user_schema.h"
#include "models/booking/patient_schema.h"
#include "models/business/business_clock.h"
#include "models/payments/online_payment_intent.h"
#include "models/payments/payment_ledger.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/shown_widgets.h"
#include "support/fakes/time/shifted_clock.h"
#include "support/fixtures/customer/customer_program_fixture.h"
#include "support/fixtures/customer/pay_page_player.h"
#include "ui/booking/patient/patient_identity_picker.h"
#include "ui/business/home/business_home.h"
#include "ui/customer/customer_dashboard.h"
#include "ui/customer/customer_token_card.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/payments/payment_permission.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/reports/online_booking_card.h"
#include "ui/reports/online_booking_report_screen.h"
#include "ui/widgets/home_action_card.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::online_booking_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString patientDigits = u"9800000081"_s;
const QString patientId = u"Patient00000000000081"_s;

const PayPagePlayer::Details ravi {u"Ravi Kumar"_s, patientDigits, u"Male"_s,
                                   u"4 Station Road, Biswan"_s, u"34"_s};

class OnlineBookingFlowTest : public CustomerProgramFixture
{
protected:
    void SetUp() override
    {
        CustomerProgramFixture::SetUp();
        cloudClock = &cloudTime;
    }

    /// An owner whose clinic in Biswan charges 300 with five days of free follow-up, on the
    /// console of today's queue; the clinic's register knows the patient from a paid visit
    /// yesterday.
    void openClinic()
    {
        owner = createOwnerWithBusiness(ownerEmail, biswan.seeded(ashaClinic()));
        clock.setNow(SystemClock().now());
        today = businessDate(clock.now());
        queueId = QueueSchema::queueId(owner, today);

        DocumentWrite followUp;
        followUp.kind = DocumentWrite::Kind::Merge;
        followUp.path = UserSchema::path(owner);
        followUp.data = Value(ValueMap {{u"followUpDays"_s, 5}});
        DocumentWrite patient;
        patient.path = PatientSchema::path(owner, patientId);
        patient.data = Value(ValueMap {{u"schemaVersion"_s, 1},
                                       {u"businessId"_s, owner},
                                       {u"patientId"_s, patientId},
                                       {u"name"_s, ravi.name},
                                       {u"phone"_s, patientDigits},
                                       {u"age"_s, ravi.age},
                                       {u"gender"_s, ravi.gender},
                                       {u"address"_s, ravi.address},
                                       {u"lastChargedVisitAt"_s, clock.now() - 24h}});
        ASSERT_NO_FATAL_FAILURE(openProgram(thisComputer));
        commitInCloud({followUp, patient});
        signIn(ownerEmail);
        ASSERT_NO_FATAL_FAILURE(startTodaysQueue());
        console = qobject_cast<LiveQueueScreen *>(shownPage());
        ASSERT_TRUE(console);
        ASSERT_TRUE(waitUntil([&] { return console->pageState() == u"console"_s; }));
    }

    /// The patient's program, signed in by phone an hour before.
    void openPatientsProgram()
    {
        cloudTime.setOffset(-1h);
        ASSERT_NO_FATAL_FAILURE(openCustomerProgram());
        ASSERT_NO_FATAL_FAILURE(signInCustomer(patientDigits));
        ASSERT_TRUE(waitForTokens(0));
        cloudTime.setOffset(0us);
    }

    /// The pay page's address as the program hands it to the browser.
    QUrl payPage() const
    {
        QUrl address = cloud->handoffSite().origin;
        address.setPath(u"/pay.html"_s);
        QUrlQuery query;
        query.addQueryItem(u"clinicId"_s, owner);
        query.addQueryItem(u"date"_s, queueDateKey(today));
        address.setQuery(query);
        return address;
    }

    /// The page's form sent, the checkout opened and paid, and the return confirmed.
    PayPagePlayer::Answer payOnThePage(PayPagePlayer &player)
    {
        const PayPagePlayer::Answer started = runTask(player.start(ravi));
        EXPECT_TRUE(started.ok()) << started.message().toStdString();
        const PayPagePlayer::Answer order = runTask(player.openCheckout());
        EXPECT_EQ(order.body[u"amountPaise"], Value(31000));
        const PayPagePlayer::Answer paid = runTask(player.pay());
        EXPECT_TRUE(paid.ok()) << paid.message().toStdString();
        return runTask(player.confirm());
    }

    std::vector<StoredDocument> tokens() { return stored(TokenSchema::collectionPath(queueId)); }

    std::vector<StoredDocument> entries()
    {
        return stored(u"payment_ledgers/"_s + owner + u"/entries"_s);
    }

    std::vector<StoredDocument> intents()
    {
        return stored(OnlinePaymentIntentSchema::dayCollectionPath(owner, queueDateKey(today)));
    }

    PaymentLedgerScreen *waitForLedger()
    {
        PaymentLedgerScreen *screen = nullptr;
        const bool loaded = waitUntil(
            [&] {
                screen = qobject_cast<PaymentLedgerScreen *>(shownPage());
                return screen && screen->permission()->value() && !screen->busy();
            },
            20s);
        EXPECT_TRUE(loaded) << shownName().toStdString();
        return loaded ? screen : nullptr;
    }

    static QString labelText(QWidget *page, const QString &name)
    {
        auto *label = page->findChild<QLabel *>(name);
        return label && label->isVisible() ? label->text() : QString();
    }

    void back(const QString &button)
    {
        auto *arrow = shownPage()->findChild<QAbstractButton *>(button);
        ASSERT_TRUE(arrow);
        arrow->click();
        settle();
    }

    ShiftedClock cloudTime;
    QString owner;
    QDate today;
    QString queueId;
    QPointer<LiveQueueScreen> console;
};

TEST_F(OnlineBookingFlowTest, APatientPaysOnlineAddsTheBookingAndTheClinicSeesTheMoney)
{
    ASSERT_NO_FATAL_FAILURE(openClinic());
    ASSERT_NO_FATAL_FAILURE(openPatientsProgram());

    // The finder's online choice hands the pay page to the browser.
    ASSERT_NO_FATAL_FAILURE(findTheClinicAndBook(biswan, queueId));
    const std::size_t opened = customerUrls.requested().size();
    openDialog(u"bookingPaymentChooser"_s)->findChild<QPushButton *>(u"payOnline"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return customerUrls.requested().size() == opened + 1; }));
    PayPagePlayer player(customerUrls.requested().back());
    ASSERT_TRUE(runTask(player.openPage())) << player.problems.join(u"; "_s).toStdString();

    const PayPagePlayer::Answer quote = runTask(player.quote());
    ASSERT_TRUE(quote.ok()) << quote.message().toStdString();
    EXPECT_EQ(quote.body[u"businessName"], Value(u"Asha Clinic"_s));
    EXPECT_EQ(quote.body[u"consultationPaise"], Value(30000));
    EXPECT_EQ(quote.body[u"serviceChargePaise"], Value(1000));
    EXPECT_EQ(quote.body[u"totalPaise"], Value(31000));

    const PayPagePlayer::Answer receipt = payOnThePage(player);
    ASSERT_TRUE(receipt.ok()) << receipt.message().toStdString();
    EXPECT_EQ(receipt.body[u"tokenNumber"], Value(1));
    EXPECT_EQ(receipt.body[u"totalPaise"], Value(31000));
    const QString code = receipt.body[u"bookingCode"].toText().value_or(QString());
    ASSERT_TRUE(QRegularExpression(u"^[0-9]{6}$"_s).match(code).hasMatch()) << code.toStdString();
    EXPECT_TRUE(player.problems.isEmpty()) << player.problems.join(u"; "_s).toStdString();

    // The paid booking waits in the queue without the clinic's admission.
    ASSERT_EQ(tokens().size(), 1u);
    const Value token(tokens().front().data);
    EXPECT_EQ(token[u"status"], Value(u"waiting"_s));
    EXPECT_EQ(token[u"onlinePaymentStatus"], Value(u"paid"_s));
    EXPECT_TRUE(token[u"customerUid"].isNull());
    EXPECT_TRUE(token[u"bookingAdmissionStatus"].isNull());

    // In the app: the code and one OTP of the booking's mobile.
    ASSERT_NO_FATAL_FAILURE(typeBookingCode(code));
    QPushButton *sendOtp = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            sendOtp = shownButton(u"मोबाइल पर OTP भेजें"_s);
            return sendOtp && sendOtp->isEnabled();
        },
        20s))
        << shownTexts();
    sendOtp->click();
    ASSERT_TRUE(waitForTokens(1));
    CustomerTokenCard *card = onlyCard();
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return chipOf(card) == u"Waiting"_s; }, 20s))
        << chipOf(card).toStdString();
    card->findChild<QPushButton *>(u"tokenCardDetails"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return showsText(u"प्रारंभिक शुल्क: ₹ 300.00"_s); }, 20s))
        << shownTexts();
    EXPECT_TRUE(
        showsText(u"क्लिनिक पर मरीज की पहचान और मुफ्त फॉलो-अप की जाँच के बाद अंतिम शुल्क तय होगा।"_s));

    // The clinic: one online entry in the day's ledger.
    console->findChild<QPushButton *>(u"liveQueueWallet"_s)->click();
    PaymentLedgerScreen *day = waitForLedger();
    ASSERT_TRUE(day);
    ASSERT_EQ(day->receipts().size(), 1u);
    EXPECT_EQ(day->receipts().front().method(), kOnlinePaymentMethod.toString());
    EXPECT_EQ(day->receipts().front().amountPaise(), 30000);
    keepScreenshot(window.get(), u"online_booking_flow_day_ledger"_s);
    ASSERT_NO_FATAL_FAILURE(back(u"ledgerBack"_s));

    // The counter settles the fee: the patient's free follow-up.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LiveQueueScreen *>(shownPage()); }));
    auto *callNext = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
    ASSERT_TRUE(waitUntil([&] { return callNext->isVisible() && callNext->isEnabled(); }, 20s));
    callNext->click();
    QPushButton *payments = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            payments = console->findChild<QPushButton *>(u"currentTokenPayments"_s);
            return payments && payments->isVisible() && payments->isEnabled();
        },
        20s));
    payments->click();
    PaymentLedgerScreen *account = waitForLedger();
    ASSERT_TRUE(account && account->account());
    auto *finalize = account->findChild<QPushButton *>(u"ledgerFinalizeButton"_s);
    ASSERT_TRUE(finalize->isVisible());
    finalize->click();
    PatientIdentityPicker *picker = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            picker = window->findChild<PatientIdentityPicker *>();
            return picker && picker->isVisible() && !picker->isLoading();
        },
        20s));
    auto *matches = picker->findChild<QListWidget *>(u"patientMatches"_s);
    ASSERT_EQ(matches->count(), 1);
    QTest::keyClick(matches, Qt::Key_Down);
    QTest::keyClick(matches, Qt::Key_Return);
    // The online money now exceeds the settled fee: the account holds it for review and takes
    // nothing more.
    const QString underReview = u"ऑनलाइन भुगतान का आंशिक रिफंड जाँच में है। अभी दोबारा शुल्क प्राप्त न करें।"_s;
    ASSERT_TRUE(waitUntil(
        [&] { return account->accountErrorText() == underReview && !account->busy(); }, 20s))
        << account->errorText().value_or(QString()).toStdString() << "; " << shownTexts();
    EXPECT_FALSE(account->account());
    EXPECT_FALSE(account->errorText()) << account->errorText()->toStdString();
    EXPECT_FALSE(account->findChild<QPushButton *>(u"ledgerRecordButton"_s)->isEnabled());
    EXPECT_FALSE(account->findChild<QPushButton *>(u"ledgerFinalizeButton"_s)->isVisible());
    EXPECT_FALSE(showsText(u"प्रारंभिक शुल्क (पुष्टि बाकी): 1 • ₹ 300.00"_s));
    ASSERT_EQ(tokens().size(), 1u);
    EXPECT_EQ(Value(tokens().front().data)[u"onlinePaymentStatus"], Value(u"refund_review"_s));

    // Its online bookings list the token as booked.
    ASSERT_NO_FATAL_FAILURE(back(u"ledgerBack"_s));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LiveQueueScreen *>(shownPage()); }));
    ASSERT_NO_FATAL_FAILURE(back(u"liveQueueBack"_s));
    HomeActionCard *online = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        online = shownPage()->findChild<HomeActionCard *>(u"onlineBookingCard"_s);
        return online && online->isVisible();
    }));
    online->click();
    OnlineBookingReportScreen *report = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            report = qobject_cast<OnlineBookingReportScreen *>(shownPage());
            return report && !report->loading() && report->records().size() == 1;
        },
        20s));
    EXPECT_EQ(labelText(report, u"onlineBookingTokens"_s), u"ऑनलाइन टोकन: 1"_s);
    EXPECT_EQ(labelText(report, u"onlineBookingDue"_s), u"क्लिनिक को देय: ₹ 300.00"_s);
    const QList<OnlineBookingCard *> cards = report->findChildren<OnlineBookingCard *>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_TRUE(cards.front()->header()->text().startsWith(u"टोकन 1"_s))
        << cards.front()->header()->text().toStdString();
    keepScreenshot(window.get(), u"online_booking_flow_report"_s);

    // The patient's details now say only that the online money is under review.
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
        [&] {
            return showsText(u"ऑनलाइन भुगतान का आंशिक रिफंड जाँच में है। दोबारा भुगतान करने से "
                             u"पहले सहायता से संपर्क करें।"_s);
        },
        20s))
        << shownTexts();
    EXPECT_FALSE(showsText(u"प्रारंभिक शुल्क: ₹ 300.00"_s));
}

TEST_F(OnlineBookingFlowTest, ACancelledCheckoutBooksNothingAndARepeatedConfirmationBooksOnce)
{
    ASSERT_NO_FATAL_FAILURE(openClinic());
    PayPagePlayer player(payPage());
    ASSERT_TRUE(runTask(player.openPage())) << player.problems.join(u"; "_s).toStdString();
    ASSERT_TRUE(runTask(player.quote()).ok());

    // Cancelled at the checkout: no payment, so nothing to confirm and no token.
    ASSERT_TRUE(runTask(player.start(ravi)).ok());
    const QString cancelledOrder = player.orderId();
    ASSERT_TRUE(runTask(player.openCheckout()).ok());
    ASSERT_TRUE(runTask(player.cancel()).ok());
    EXPECT_FALSE(runTask(player.pay()).ok());
    EXPECT_TRUE(tokens().empty());
    EXPECT_TRUE(entries().empty());

    // The page starts again with a new request: a new order.
    const PayPagePlayer::Answer receipt = payOnThePage(player);
    ASSERT_TRUE(receipt.ok()) << receipt.message().toStdString();
    EXPECT_NE(player.orderId(), cancelledOrder);

    // The confirmation sent again (its reply lost, or the page reloaded) and twice at once.
    const PayPagePlayer::Answer again = runTask(player.confirm());
    ASSERT_TRUE(again.ok()) << again.message().toStdString();
    EXPECT_EQ(again.body, receipt.body);
    auto first = player.confirm();
    auto second = player.confirm();
    const PayPagePlayer::Answer one = runTask(std::move(first));
    const PayPagePlayer::Answer two = runTask(std::move(second));
    EXPECT_EQ(one.body, receipt.body);
    EXPECT_EQ(two.body, receipt.body);

    EXPECT_EQ(tokens().size(), 1u);
    EXPECT_EQ(entries().size(), 1u);
    int booked = 0;
    int pending = 0;
    for (const StoredDocument &intent : intents()) {
        const QString status = Value(intent.data)[u"status"].toText().value_or(QString());
        booked += status == u"booked"_s;
        pending += status == u"payment_pending"_s;
    }
    EXPECT_EQ(booked, 1);
    EXPECT_EQ(pending, 1) << "the cancelled checkout's intent stays unpaid";
    EXPECT_TRUE(player.problems.isEmpty()) << player.problems.join(u"; "_s).toStdString();
}

} // namespace
} // namespace parvelo::online_booking_flow_test
