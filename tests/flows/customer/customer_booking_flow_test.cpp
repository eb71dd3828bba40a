// A customer's booking as a new user makes it, over the program's own wiring and one local cloud
// with two clients: the clinic owner's program on today's console, and the customer's program,
// signed in by phone on the customer side. The request reaches the clinic through the back end
// only; the clinic admits and calls it, and the customer's card follows.

#include "app/app_shell.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_store.h"
#include "support/fixtures/customer/customer_program_fixture.h"
#include "support/fixtures/local_cloud_support.h"
#include "support/fixtures/spoken_calls.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/customer/customer_booking_dialog.h"
#include "ui/customer/customer_dashboard.h"
#include "ui/customer/customer_token_card.h"
#include "ui/customer/customer_token_list.h"
#include "ui/customer/customer_tracker.h"
#include "ui/customer/live_queue_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/pending_booking_requests.h"
#include "ui/queue/queue_token_list.h"
#include "ui/queue/queue_token_rows.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/searchable_list_dialog.h"
#include "ui/widgets/forms/picker_field.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::customer_booking_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString customerDigits = u"9800000061"_s;
const QString otherCustomerDigits = u"9800000062"_s;

class CustomerBookingFlowTest : public CustomerProgramFixture
{
protected:
    // ---- the owner's program: the fixture's own ----

    /// An owner whose clinic sits in Biswan, on the console of today's queue.
    void openClinic()
    {
        owner = createOwnerWithBusiness(ownerEmail, biswan.seeded(ashaClinic()));
        // The back end dates tokens by this computer's clock; both programs agree with it.
        clock.setNow(SystemClock().now());
        today = queueDateKey(businessDate(clock.now()));
        queueId = QueueSchema::queueId(owner, businessDate(clock.now()));
        announcements = recordingSessions(spoken, clock);
        ASSERT_NO_FATAL_FAILURE(openProgram(thisComputer));
        signIn(ownerEmail);
        ASSERT_NO_FATAL_FAILURE(startTodaysQueue());
        console = qobject_cast<LiveQueueScreen *>(shownPage());
        ASSERT_TRUE(console);
        ASSERT_TRUE(waitUntil([&] { return console->pageState() == u"console"_s; }));
    }

    QList<qint64> consoleRows() const
    {
        QList<qint64> numbers;
        QueueTokenRows *rows = console->tokenList()->rows();
        for (int row = 0; row < rows->rowCount(); ++row)
            numbers << rows->numberAt(row);
        return numbers;
    }

    QString emptyText() const
    {
        auto *label = dashboard()->findChild<QLabel *>(u"tokensEmptyText"_s);
        return label && label->isVisibleTo(dashboard()) ? label->text() : QString();
    }

    /// The owner's clinic on today's console; a new customer who finds it and asks for a token
    /// paid at the clinic, and sees the request under "My tokens".
    void bookAtTheClinic()
    {
        ASSERT_NO_FATAL_FAILURE(openClinic());
        ASSERT_NO_FATAL_FAILURE(openCustomerProgram());
        ASSERT_NO_FATAL_FAILURE(signInCustomer(customerDigits));
        ASSERT_TRUE(waitForTokens(0));
        EXPECT_TRUE(waitUntil([&] { return emptyText() == u"No saved tokens for today"_s; }))
            << emptyText().toStdString();

        ASSERT_NO_FATAL_FAILURE(findTheClinicAndBook(biswan, queueId));
        auto *atClinic
            = openDialog(u"bookingPaymentChooser"_s)->findChild<QPushButton *>(u"payAtClinic"_s);
        EXPECT_TRUE(atClinic->text().startsWith(u"टोकन बुक करें • भुगतान क्लिनिक पर"_s));
        atClinic->click();
        CustomerBookingDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return dialog
                = qobject_cast<CustomerBookingDialog *>(openDialog(u"customerBookingDialog"_s));
        }));
        // The account's own mobile number, without its country code.
        EXPECT_EQ(dialog->findChild<QLineEdit *>(u"customerBookingPhone"_s)->text(),
                  customerDigits);
        typeText(dialog->findChild<QLineEdit *>(u"customerBookingName"_s), u"Ravi Kumar"_s);
        auto *demographics
            = dialog->findChild<PatientDemographicsFields *>(u"customerBookingDemographics"_s);
        demographics->setGender(u"Male"_s);
        demographics->setAddress(u"4 Station Road, Biswan"_s);
        typeText(dialog->findChild<QLineEdit *>(u"patient-age"_s), u"34"_s);
        dialog->findChild<QPushButton *>(u"customerBookingSubmit"_s)->click();

        const QString sentText = u"Booking request #1 for "_s + today
            + u" was sent. The clinic must confirm it before you join the queue."_s;
        ASSERT_TRUE(waitUntil([&] { return customerSnackBar() == sentText; }, 20s))
            << customerSnackBar().toStdString();
        EXPECT_EQ(dashboard()->section(), CustomerDashboard::Section::myTokens);
        ASSERT_TRUE(waitUntil(
            [&] {
                CustomerTokenCard *card = dashboard() ? onlyCard() : nullptr;
                return card && card->state() == CustomerTokenCard::State::showing;
            },
            20s));
        const CustomerTokenCard *card = onlyCard();
        EXPECT_EQ(card->findChild<QLabel *>(u"tokenCardNumber"_s)->text(), u"#1"_s);
        EXPECT_EQ(chipOf(card), u"Awaiting clinic confirmation"_s);
        EXPECT_EQ(sentCount(u"book"_s), 1);
    }

    // The owner's side.
    std::shared_ptr<SpokenCalls> spoken = std::make_shared<SpokenCalls>();
    QPointer<LiveQueueScreen> console;
    QString owner;
    QString today;
    QString queueId;
};

TEST_F(CustomerBookingFlowTest, TheClinicAdmitsAndCallsTheRequestAndTheCustomersCardFollows)
{
    ASSERT_NO_FATAL_FAILURE(bookAtTheClinic());

    // One token and one copy, both written by the back end; the customer's client wrote nothing.
    const std::vector<StoredDocument> tokens = stored(TokenSchema::collectionPath(queueId));
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens.front().data[u"status"], Value(u"pending_approval"_s));
    EXPECT_EQ(tokens.front().data[u"customerUid"], Value(customerUid));
    const std::vector<StoredDocument> copies = stored(u"users/"_s + customerUid + u"/bookings"_s);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front().path, UserSchema::bookingPath(customerUid, queueId, u"1"_s));
    EXPECT_TRUE(customerServer->written.isEmpty())
        << customerServer->written.join(u", "_s).toStdString();
    // The receipts file takes the booking with the next load of the history: a refresh.
    const std::uint64_t generation = dashboard()->cardGeneration();
    dashboard()->findChild<QPushButton *>(u"customerRefresh"_s)->click();
    const auto filed = [&] {
        QFile file(receiptsFile(customerUid));
        if (!file.open(QIODevice::ReadOnly))
            return ValueList();
        return decodeJson(file.readAll())[u"receipts"].list();
    };
    ASSERT_TRUE(waitUntil([&] { return filed().size() == 1; }, 20s));
    EXPECT_EQ(filed().front()[u"queueId"], Value(queueId));
    EXPECT_EQ(filed().front()[u"tokenNumber"], Value(1));
    ASSERT_TRUE(waitUntil(
        [&] {
            CustomerTokenCard *shown = onlyCard();
            return dashboard()->cardGeneration() > generation && shown
                && shown->state() == CustomerTokenCard::State::showing;
        },
        20s));
    CustomerTokenCard *card = onlyCard();
    // The new card may first read its documents from the cache; the server's answer follows.
    EXPECT_TRUE(waitUntil([&] { return chipOf(card) == u"Awaiting clinic confirmation"_s; }))
        << chipOf(card).toStdString();

    // The owner admits the request on the console: the customer's token waits in the queue.
    QWidget *request = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            request = console->bookingRequests()->findChild<QWidget *>(u"pending-booking-1"_s);
            return request && request->isVisibleTo(console);
        },
        20s));
    request->findChild<QPushButton *>(u"acceptBookingButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return consoleRows() == QList<qint64> {1}; }, 20s));
    ASSERT_TRUE(waitUntil([&] { return chipOf(card) == u"Waiting"_s; }, 20s))
        << chipOf(card).toStdString();
    EXPECT_FALSE(card->isCustomersTurn());

    // The owner calls it: the customer's turn, with the bell, in green.
    auto *callNext = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
    ASSERT_TRUE(waitUntil([&] { return callNext->isVisible() && callNext->isEnabled(); }));
    callNext->click();
    ASSERT_TRUE(waitUntil([&] { return card->isCustomersTurn(); }, 20s))
        << chipOf(card).toStdString();
    EXPECT_EQ(chipOf(card), u"Your turn"_s);
    auto *turn = card->findChild<QLabel *>(u"tokenCardTurn"_s);
    EXPECT_TRUE(turn->isVisibleTo(card));
    EXPECT_EQ(turn->text(), u"Please report to the clinic desk now."_s);
    EXPECT_EQ(card->findChild<QLabel *>(u"tokenCardChipIcon"_s)->pixmap().toImage(),
              signPixmap(Sign::Bell, paletteColour(ColourRole::Success), 18).toImage());
    EXPECT_EQ(card->property("accent").toString(), lookName(ColourRole::Success));
    EXPECT_EQ(card->findChild<QLabel *>(u"tokenCardNumber"_s)->property("tone").toString(),
              lookName(ColourRole::Success));
    EXPECT_TRUE(customerServer->written.isEmpty())
        << customerServer->written.join(u", "_s).toStdString();
}

TEST_F(CustomerBookingFlowTest, AfterARestartTheBookingComesBackFromTheHistoryForItsCustomerOnly)
{
    ASSERT_NO_FATAL_FAILURE(bookAtTheClinic());

    // After a restart of the customer's program the list comes from the back end's history:
    // the receipts file is gone, and the screen never read it anyway.
    closeCustomerProgram();
    QFile::remove(receiptsFile(customerUid));
    ASSERT_FALSE(QFile::exists(receiptsFile(customerUid)));
    const int pagesBefore = sentCount(u"myBookings"_s);
    ASSERT_NO_FATAL_FAILURE(openCustomerProgram());
    const QString firstCustomer = customerUid;
    ASSERT_NO_FATAL_FAILURE(signInCustomer(customerDigits));
    EXPECT_EQ(customerUid, firstCustomer);
    ASSERT_TRUE(waitForTokens(1));
    EXPECT_GT(sentCount(u"myBookings"_s), pagesBefore);
    EXPECT_EQ(
        onlyCard()->receipt(),
        CustomerBookingReceipt(customerUid, owner, u"Asha Clinic"_s, businessDate(clock.now()), 1));

    // Another customer on the same computer never sees it.
    dashboard()->findChild<QPushButton *>(u"customerBottomBarAccount"_s)->click();
    QPushButton *signOut = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        signOut
            = dashboard() ? dashboard()->findChild<QPushButton *>(u"accountSignOut"_s) : nullptr;
        return signOut && signOut->isVisible();
    }));
    signOut->click();
    ASSERT_NO_FATAL_FAILURE(signInCustomer(otherCustomerDigits));
    EXPECT_NE(customerUid, firstCustomer);
    ASSERT_TRUE(waitForTokens(0));
    EXPECT_TRUE(waitUntil([&] { return emptyText() == u"No saved tokens for today"_s; }))
        << emptyText().toStdString();
    EXPECT_TRUE(stored(u"users/"_s + customerUid + u"/bookings"_s).empty());
    EXPECT_TRUE(customerServer->written.isEmpty())
        << customerServer->written.join(u", "_s).toStdString();
}

TEST_F(CustomerBookingFlowTest, TheOnlineChoiceHandsThePaymentPageToTheBrowser)
{
    ASSERT_NO_FATAL_FAILURE(openClinic());
    ASSERT_NO_FATAL_FAILURE(openCustomerProgram());
    ASSERT_NO_FATAL_FAILURE(signInCustomer(customerDigits));
    ASSERT_TRUE(waitForTokens(0));
    const struct
    {
        const char *name;
        bool opens;
        QString told;
    } cases[] = {
        {"opened", true,
         u"टोकन और रसीद ब्राउज़र में मिलेंगे। ऐप में बुकिंग जोड़ने के लिए उसका बुकिंग कोड और बुकिंग "
         u"वाले मोबाइल का OTP इस्तेमाल करें।"_s},
        {"not opened", false, u"भुगतान पेज नहीं खुला। इंटरनेट जाँचकर फिर प्रयास करें।"_s},
    };
    bool searched = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        customerUrls.setOpens(c.opens);
        const std::size_t asked = customerUrls.requested().size();
        if (!searched) {
            ASSERT_NO_FATAL_FAILURE(findTheClinicAndBook(biswan, queueId));
            searched = true;
        } else {
            auto *card = dashboard()->findChild<LiveQueueCard *>(u"liveQueueCard-"_s + queueId);
            ASSERT_TRUE(card);
            card->findChild<QPushButton *>(u"liveQueueBook"_s)->click();
            ASSERT_TRUE(
                waitUntil([] { return openDialog(u"bookingPaymentChooser"_s) != nullptr; }));
        }
        openDialog(u"bookingPaymentChooser"_s)->findChild<QPushButton *>(u"payOnline"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return customerSnackBar() == c.told; }))
            << customerSnackBar().toStdString();
        ASSERT_EQ(customerUrls.requested().size(), asked + 1);
        const QUrl opened = customerUrls.requested().back();
        // The sign-in page's site: the local cloud's own origin.
        EXPECT_EQ(opened.adjusted(QUrl::RemovePath | QUrl::RemoveQuery),
                  cloud->handoffSite().origin);
        EXPECT_EQ(opened.path(), u"/pay.html"_s);
        const QUrlQuery query(opened);
        ASSERT_EQ(query.queryItems().size(), 2);
        EXPECT_EQ(query.queryItems().at(0), qMakePair(u"clinicId"_s, owner));
        EXPECT_EQ(query.queryItems().at(1), qMakePair(u"date"_s, today));
        EXPECT_FALSE(openDialog(u"customerBookingDialog"_s));
    }
    EXPECT_EQ(sentCount(u"book"_s), 0);
    EXPECT_TRUE(stored(TokenSchema::collectionPath(queueId)).empty());
}

} // namespace
} // namespace parvelo::customer_booking_flow_test
