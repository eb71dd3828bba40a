// The ledger service against the real back end over loopback: a walk-in token issued by the
// program's own queue service, its fee recorded, retried, refunded and read back, and an online
// booking's fee settled, each step read through the client's own readers.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/payments/payment_ledger.h"
#include "models/queue/queue_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/payments/payment_ledger_service.h"
#include "services/queue/queue_service.h"

#include "support/async/run_task.h"
#include "support/diagnostic_documents.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/local_cloud_support.h"
#include "support/fixtures/payment_ledger_seeds.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parvelo::payment_recording_round_trip_test {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::with;

// Ties the seeded patient record to the token issued for it and to the booking settled with it.
const QString kPatientId = u"P-ravi-0001"_s;

// Gives each test its own back end in a temporary folder, with an owner account, the clinic's
// profile and one patient record. Tests seed the back end's store directly with write() and act
// through the client's ledger service.
class PaymentRecordingRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud = std::make_unique<LocalCloud>(test::quickCloudSettings(dir.path()), backEndActions(),
                                             backEndTriggers());
        // The back end must be running before the auth client and SecureApi are given its address.
        cloud->start();
        auth = test::authClientFor(*cloud);
        // This configuration is static, shared by the whole process, which is why TearDown clears
        // it again.
        SecureApi::configure({cloud->hostUrl(), auth.get(), nullptr});
        // The account is really created, so the uid is known only now. The document paths, the
        // queue id and the client's identity are all built from it and have to come later.
        owner = runTask(
                    auth->createUserWithEmailAndPassword(u"owner@example.in"_s, u"owner pass 1"_s))
                    .uid;
        today = businessDate(clock.now());
        queueId = QueueSchema::queueId(owner, today);
        // The profile holds the fee in rupees: 150 here is the balance of 15000 paise the walk-in
        // test expects.
        write(u"users/"_s + owner, with(test::clinicOwnerProfile(), {{u"consultationFee"_s, 150}}));
        write(u"patients_history/"_s + owner + u"/patients/"_s + kPatientId,
              test::patientRecord(owner, kPatientId));
        firestore = std::make_unique<Firestore>(cloud->clientServer(), CallerIdentity {owner, {}});
        ledger = std::make_unique<PaymentLedgerService>(*firestore, *auth, timers, clock,
                                                        SecureApi::callFunction());
    }

    void TearDown() override
    {
        // The ledger service was built on the Firestore client, so it goes before the client is
        // terminated, and the back end stops last.
        ledger.reset();
        // SetUp can end early, before the client exists.
        if (firestore)
            runTask(firestore->terminate());
        SecureApi::configure({});
        cloud->stop();
    }

    // Puts a document straight into the back end's store, past the client and its cache, on the
    // thread the cloud runs on. The lambda refers to this call's arguments, so it has to finish
    // before write() returns.
    void write(const QString &path, const ValueMap &data)
    {
        cloud->runOnCloudThread([&] {
            cloud->store()->commitWrites(
                {{DocumentWrite::Kind::Set, path, Value(data), {}, false}});
        });
    }

    // Builds a cash request for `amount` paise, with the bill id and bill total taken from the
    // view. Each call draws a new operation id, so a retry must send the same request again; a
    // second call to cash() would be a new payment.
    PaymentRecordRequest cash(const PaymentAccountView &view, qint64 amount) const
    {
        return {view.target(), ledger->newOperationId(), amount, PaymentMethod::cash, {}, {}, {},
                view.billId(), view.amountPaise()};
    }

    // Members are destroyed in reverse order, so the folder, clock and timers outlive the back end
    // and the services that use them.
    QTemporaryDir dir;
    SystemClock clock;
    SystemTimerFactory timers;
    std::unique_ptr<LocalCloud> cloud;
    std::unique_ptr<RestAuthClient> auth;
    std::unique_ptr<Firestore> firestore;
    std::unique_ptr<PaymentLedgerService> ledger;
    QString owner;
    QDate today;
    QString queueId;
};

TEST_F(PaymentRecordingRoundTrip, AWalkInsFeeIsRecordedOnceAndRefunded)
{
    QueueService queue(*firestore, SecureApi::callFunction());
    const IssuedToken issued = runTask(queue.issueTokenWithReceipt(
        today, newBookingRequestId(), owner, test::patientTokenData(kPatientId)));
    // The issued token's number, as text, is what names this visit's account within the day's
    // queue.
    const PaymentTarget target
        = PaymentTarget::consultation(owner, queueId, QString::number(issued.tokenNumber()));

    const PaymentAccountView opened = runTask(ledger->load(target));
    ASSERT_TRUE(opened.isSimpleConsultation());
    // The amounts below all assume 15000, so the test stops here if the fee came out differently.
    ASSERT_EQ(opened.balancePaise(), 15000);
    const PaymentRecordRequest payment = cash(opened, opened.balancePaise());
    const PaymentReceipt receipt = runTask(ledger->record(payment));
    // The entry takes the request's operation id as its own id, so sending the request twice
    // points at one entry.
    EXPECT_EQ(receipt.id(), payment.operationId);
    EXPECT_EQ(receipt.amountPaise(), 15000);
    EXPECT_EQ(receipt.actorUid(), owner);
    EXPECT_EQ(receipt.data()[u"patientName"], Value(u"Ravi Kumar"_s));

    // The same request again, as after a lost reply: the same entry and nothing more.
    const PaymentReceipt again = runTask(ledger->record(payment));
    EXPECT_EQ(again.data(), receipt.data());
    const PaymentAccountView paid = runTask(ledger->load(target));
    // Two sends have left one revision: the repeat did not count as a second change to the
    // account.
    EXPECT_EQ(paid.totals().revision, 1);
    EXPECT_EQ(paid.totals().cashReceivedPaise, 15000);
    EXPECT_EQ(paid.balancePaise(), 0);
    EXPECT_EQ((*paid.tokenView())[u"paymentStatus"], Value(u"paid"_s));

    // A refund starts as an ordinary cash request with a new operation id and a positive amount.
    // Naming the original receipt in refundOf is what turns it into one.
    PaymentRecordRequest refund = cash(paid, 5000);
    refund.refundOf = receipt.id();
    refund.note = u"Dressing not needed"_s;
    EXPECT_TRUE(runTask(ledger->record(refund)).isRefund());
    const PaymentAccountView refunded = runTask(ledger->load(target));
    EXPECT_EQ(refunded.totals().revision, 2);
    // The balance goes from 0 back up to 5000, and the token is unpaid again although 10000 of the
    // 15000 is still held.
    EXPECT_EQ(refunded.balancePaise(), 5000);
    EXPECT_EQ((*refunded.tokenView())[u"paymentStatus"], Value(u"unpaid"_s));

    const PaymentReceiptPage page
        = runTask(ledger->receipts({owner, target.accountId(), {}, {}, {}}));
    // The payment and its refund; the repeated request has added no third entry.
    ASSERT_EQ(page.receipts.size(), 2u);
}

TEST_F(PaymentRecordingRoundTrip, AnOnlineBookingIsSettledThenCollectable)
{
    const QString dateKey = queueDateKey(today);
    // Turns a walk-in token into an online booking: booked by the customer, with a fee not yet
    // final and no patient id. The 15000 in the token and in its bill must agree.
    ValueMap booking = test::walkInToken(owner, dateKey, 1, 15000);
    booking.insert(u"billing"_s, test::consultationBill(15000, 7));
    booking.insert(u"bookedByCustomer"_s, true);
    booking.insert(u"consultationFeeFinalized"_s, false);
    booking.remove(u"patientId");
    write(u"daily_queues/"_s + queueId, test::openQueue(owner, dateKey, 1));
    write(u"daily_queues/"_s + queueId + u"/tokens/1"_s, booking);
    // The "1" has to match the token document written just above.
    const PaymentTarget target = PaymentTarget::consultation(owner, queueId, u"1"_s);

    const PaymentAccountView waiting = runTask(ledger->load(target));
    // Until the fee is settled the account can be read but not collected on.
    EXPECT_TRUE(waiting.needsFeeFinalization());
    EXPECT_FALSE(waiting.canCollect());
    // Settling returns the updated view, so the checks and the payment below use it without
    // another load. It also links the patient the booking lacked.
    const PaymentAccountView settled = runTask(ledger->finalizeConsultationFee(target, kPatientId));
    EXPECT_FALSE(settled.needsFeeFinalization());
    EXPECT_TRUE(settled.canCollect());
    EXPECT_EQ((*settled.tokenView())[u"patientId"], Value(kPatientId));
    const PaymentReceipt receipt = runTask(ledger->record(cash(settled, settled.balancePaise())));
    EXPECT_EQ(receipt.amountPaise(), 15000);
}

TEST_F(PaymentRecordingRoundTrip, AClinicTestBillIsCollectedAgainstItsSavedBill)
{
    // The order's id extends the queue's id, and it serves as the bill's id as well, as the
    // receipt shows below.
    const QString order = queueId + u"_1_1"_s;
    const PaymentTarget target = PaymentTarget::diagnostic(owner, order);
    // The path comes from the target itself, so the bill lies where the ledger will look for it.
    // It must be there before the load.
    write(PaymentPaths::diagnosticBill(target), test::clinicTestBill(owner, order).map());

    const PaymentAccountView opened = runTask(ledger->load(target));
    EXPECT_EQ(opened.patientName(), u"Asha Devi");
    ASSERT_EQ(opened.balancePaise(), 15000);
    const PaymentRecordRequest payment = cash(opened, opened.balancePaise());
    const PaymentReceipt receipt = runTask(ledger->record(payment));
    EXPECT_EQ(receipt.data()[u"billId"], Value(order));
    EXPECT_EQ(receipt.data()[u"sourceAmountPaise"], Value(15000));
    // The repeat rule holds for test bills too: the same request gives back the same entry, and
    // the revision below stays at 1.
    EXPECT_EQ(runTask(ledger->record(payment)).data(), receipt.data());

    const PaymentAccountView paid = runTask(ledger->load(target));
    EXPECT_EQ(paid.totals().revision, 1);
    EXPECT_EQ(paid.balancePaise(), 0);
}

} // namespace
} // namespace parvelo::payment_recording_round_trip_test
