/*
 * Drives the finalizeConsultationFee action through a test host and checks how it ties an online
 * booking to a patient and fixes the fee. SetUp seeds an owner, a queue, an unsettled booking and
 * a patient; a test then changes documents with seed(), calls finalize(), and reads the token back
 * or compares world() snapshots. view() joins the queue, token and account documents, so a test
 * can also ask whether the ledger would now take money. The refusal table runs through one
 * parameterized test that expects an exact error and no change in the store.
 */
#include "backend/actions/back_end_actions.h"
#include "models/payments/payment_ledger.h"
#include "models/queue/follow_up_service.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_seeds.h"
#include "support/fixtures/store_host_fixture.h"

#include <functional>
#include <map>

namespace parvelo::finalize_consultation_fee_test {
namespace {

using namespace Qt::StringLiterals;
using test::with;

// These constants are built from one another at start-up in the order written, so each must stand
// below the ones it uses.
const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kPatient = u"Patient00000000000001"_s;
const QString kOtherPatient = u"Patient00000000000002"_s;
// The fixture's clock reads 29 May 2026 in India.
const QString kToday = u"2026-05-29"_s;
const QString kQueueId = kOwner + u"_"_s + kToday;
const QString kQueuePath = u"daily_queues/"_s + kQueueId;
const QString kTokenPath = kQueuePath + u"/tokens/3"_s;
const QString kPatientPath = u"patients_history/"_s + kOwner + u"/patients/"_s + kPatient;
// The account id joins kind, queue and token number, so this path has to change together with
// kTokenPath.
const QString kAccountPath
    = u"payment_ledgers/"_s + kOwner + u"/accounts/consultation__"_s + kQueueId + u"__3"_s;
const qint64 kFee = 20000;

// A customer's online booking: quoted at the clinic's fee with a week's follow-up window, not
// yet linked to a patient record.
ValueMap onlineBooking()
{
    // The booking starts as a walk-in token and has its patient fields taken out again; finalizing
    // has to fill patientId, age and gender from the patient record.
    ValueMap token = test::walkInToken(kOwner, kToday, 3, kFee);
    token.insert(u"billing"_s, test::consultationBill(kFee, 7));
    token.insert(u"bookedByCustomer"_s, true);
    token.insert(u"consultationFeeFinalized"_s, false);
    token.insert(u"customerName"_s, u"Ravi"_s);
    token.remove(u"patientId");
    token.remove(u"age");
    token.remove(u"gender");
    return token;
}

// What the gateway wrote for the booking's fee paid online.
ValueMap paidOnline(qint64 paise)
{
    // receivedPaise repeats the online amount because it is the total over cash, UPI and online:
    // with 20000 paid, both stand at 20000 and the rest at 0.
    return {{u"kind"_s, u"consultation"_s},    {u"businessId"_s, kOwner},
            {u"sourceId"_s, u"3"_s},           {u"parentId"_s, kQueueId},
            {u"schemaVersion"_s, 1},           {u"revision"_s, 1},
            {u"receivedPaise"_s, paise},       {u"refundedPaise"_s, 0},
            {u"cashReceivedPaise"_s, 0},       {u"cashRefundedPaise"_s, 0},
            {u"upiReceivedPaise"_s, 0},        {u"upiRefundedPaise"_s, 0},
            {u"onlineReceivedPaise"_s, paise}, {u"onlineRefundedPaise"_s, 0}};
}

// Two days before the queue date, within the window.
const Timestamp kRecentVisit = Timestamp::fromMSecs(1'779'827'200'000);

// Names the queue and token 3 that SetUp seeds; the refusal cases start from this valid request
// and spoil one field.
ValueMap request(const QString &patientId = kPatient)
{
    return {{u"businessId"_s, kOwner},
            {u"queueId"_s, kQueueId},
            {u"tokenId"_s, u"3"_s},
            {u"patientId"_s, patientId}};
}

class FinalizeConsultationFeeTest : public test::StoreHostFixture
{
public:
    void SetUp() override
    {
        startHost(backEndActions());
        seed({{u"users/"_s + kOwner, test::clinicOwnerProfile()},
              {kQueuePath, test::openQueue(kOwner, kToday, 3)},
              {kTokenPath, onlineBooking()},
              {kPatientPath, test::patientRecord(kOwner, kPatient)}});
    }

    Reply finalize(const ValueMap &payload)
    {
        return call(u"finalizeConsultationFee"_s, payload, token(kOwner));
    }

    std::map<QString, Value> world() const
    {
        // Keyed by path, so comparing two snapshots does not depend on the order in which the
        // store lists documents. It covers tokens and accounts, not the queue or the patient
        // record.
        std::map<QString, Value> out;
        for (const QString &name : QStringList {kQueuePath + u"/tokens"_s,
                                                u"payment_ledgers/"_s + kOwner + u"/accounts"_s}) {
            for (const StoredDocument &document : collection(name))
                out.emplace(document.path, document.data);
        }
        return out;
    }

    /// The account as the ledger's readers take it now.
    PaymentAccountView view() const
    {
        const PaymentTarget target = PaymentTarget::consultation(kOwner, kQueueId, u"3"_s);
        // Before any payment there is no account document and the totals come from a null value;
        // AnUnpaidBookingOpensForCollection relies on that leaving the whole fee due.
        const Value account = document(kAccountPath);
        return PaymentAccountView::fromConsultation(
            target, document(kQueuePath), document(kTokenPath), PaymentTotals::fromData(account));
    }
};

TEST_F(FinalizeConsultationFeeTest, AFollowUpWithinTheWindowBecomesFree)
{
    // The last charged visit, 27 May, lies two days before the queue date of 29 May and so inside
    // the seven days the booking was quoted with; the fee drops from 20000 to 0.
    seed({{kPatientPath,
           with(test::patientRecord(kOwner, kPatient), {{u"lastChargedVisitAt"_s, kRecentVisit}})},
          {kAccountPath, paidOnline(kFee)}});
    const Reply reply = finalize(request());
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.data(),
              Value(ValueMap {{u"patientId"_s, kPatient}, {u"consultationFeeFinalized"_s, true}}));

    // This local hides the fixture's token() for the rest of the test; the later calls still work
    // because finalize() makes its own bearer.
    const Value token = document(kTokenPath);
    EXPECT_EQ(token[u"patientId"], Value(kPatient));
    EXPECT_EQ(token[u"consultationFeeFinalized"], Value(true));
    EXPECT_EQ(token[u"customerName"], Value(u"Ravi Kumar"_s));
    EXPECT_EQ(token[u"age"], Value(u"34"_s));
    EXPECT_EQ(token[u"gender"], Value(u"Male"_s));
    EXPECT_EQ(token[u"isFollowUp"], Value(true));
    EXPECT_EQ(token[u"billing"][u"consultationPaise"], Value(0));
    // The charge falls to 0 while the base keeps 20000, so the bill still shows what was waived.
    EXPECT_EQ(token[u"billing"][u"baseConsultationPaise"], Value(kFee));
    // kRecentVisit is 20:26:40 UTC on 26 May, which is 01:56:40 on 27 May in India. The anchor is
    // the Indian date; a date taken in UTC would be one day early and fail here.
    EXPECT_EQ(token[u"billing"][u"followUpAnchorDate"], Value(u"2026-05-27"_s));
    // A bill of 0 leaves the token unpaid, even though 20000 has come in online.
    EXPECT_EQ(token[u"paymentStatus"], Value(u"unpaid"_s));
    // The fee paid online is now more than the bill: someone must look before money moves.
    EXPECT_EQ(token[u"onlinePaymentStatus"], Value(u"refund_review"_s));
    EXPECT_FALSE(requiresConsultationFeeFinalization(token));

    // Settling again for the same patient changes nothing.
    const std::map<QString, Value> before = world();
    EXPECT_EQ(finalize(request()).data(), reply.data());
    EXPECT_EQ(world(), before);
    // The second patient has no record here, yet the answer is not not-found: a settled token is
    // refused before a missing patient is reported.
    const Reply other = finalize(request(kOtherPatient));
    EXPECT_EQ(other.errorCode(), Value(u"failed-precondition"_s));
    EXPECT_EQ(other.errorMessage(), Value(u"इस टोकन का शुल्क दूसरे मरीज के लिए तय हो चुका है।"_s));
    EXPECT_EQ(world(), before);
}

TEST_F(FinalizeConsultationFeeTest, AChargedVisitPaidOnlineIsPaidAndLoads)
{
    // No recent charged visit is seeded, so the full fee applies: 20000 billed less 20000 received
    // online leaves a balance of 0.
    seed({{kAccountPath, paidOnline(kFee)}});
    ASSERT_EQ(finalize(request()).status, 200);
    const Value token = document(kTokenPath);
    EXPECT_EQ(token[u"billing"][u"consultationPaise"], Value(kFee));
    EXPECT_EQ(token[u"isFollowUp"], Value(false));
    EXPECT_EQ(token[u"paymentStatus"], Value(u"paid"_s));
    EXPECT_TRUE(token[u"onlinePaymentStatus"].isNull());
    const PaymentAccountView settled = view();
    EXPECT_FALSE(settled.needsFeeFinalization());
    // canCollect() tells that the account is open, not that money is due; it is true here with
    // nothing left to pay.
    EXPECT_TRUE(settled.canCollect());
    EXPECT_EQ(settled.balancePaise(), 0);
}

TEST_F(FinalizeConsultationFeeTest, AnUnpaidBookingOpensForCollection)
{
    // While the fee is unsettled the view asks for finalization and holds collection back. No
    // account is seeded, so after the call the whole 20000 is due.
    EXPECT_TRUE(view().needsFeeFinalization());
    EXPECT_FALSE(view().canCollect());
    ASSERT_EQ(finalize(request()).status, 200);
    const PaymentAccountView settled = view();
    EXPECT_TRUE(settled.canCollect());
    EXPECT_EQ(settled.balancePaise(), kFee);
    EXPECT_EQ(document(kTokenPath)[u"paymentStatus"], Value(u"unpaid"_s));
}

struct RefusalCase
{
    const char *name;
    ValueMap payload;
    // Applied after SetUp's seeds, so a case can put its own document at a path that SetUp already
    // filled.
    std::vector<test::Seed> seeds;
    const char *code;
    QString message;
};

class FinalizeConsultationFeeRefusal : public FinalizeConsultationFeeTest,
                                       public ::testing::WithParamInterface<RefusalCase>
{ };

TEST_P(FinalizeConsultationFeeRefusal, WritesNothing)
{
    const RefusalCase &c = GetParam();
    seed(c.seeds);
    // Taken after the case's seeds and before the call; taken any earlier, the seeds themselves
    // would look like writes by the action.
    const std::map<QString, Value> before = world();
    const Reply reply = finalize(c.payload);
    EXPECT_EQ(reply.errorCode(), Value(QString::fromLatin1(c.code)))
        << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(c.message));
    EXPECT_EQ(world(), before);
}

// Both texts must be defined above kRefusals, which copies them while it is being initialised.
const QString kIdentity = u"भुगतान की पहचान सही नहीं है।"_s;
const QString kMismatch = u"चुना गया मरीज इस टोकन से मेल नहीं खाता।"_s;

// The code tells the kinds of refusal apart: a malformed id such as "03" or ".." is
// invalid-argument, a well-formed id without a document is not-found, and a document in the wrong
// state is failed-precondition. The last two cases share one message, so just the code separates a
// missing patient from one with another phone.
const RefusalCase kRefusals[] = {
    {"QueueOfAnotherBusiness",
     with(request(), {{u"queueId"_s, u"Owner0000000000000000000002_2026-05-29"_s}}),
     {},
     "invalid-argument",
     kIdentity},
    {"QueueOfNoRealDay",
     with(request(), {{u"queueId"_s, QString(kOwner + u"_2026-02-30"_s)}}),
     {},
     "invalid-argument",
     kIdentity},
    {"TokenIdNotANumber",
     with(request(), {{u"tokenId"_s, u"03"_s}}),
     {},
     "invalid-argument",
     kIdentity},
    {"PatientIdADotSegment", request(u".."_s), {}, "invalid-argument", kIdentity},
    {"PatientIdNotText", with(request(), {{u"patientId"_s, 5}}), {}, "invalid-argument", kIdentity},
    {"NoSuchToken",
     with(request(), {{u"tokenId"_s, u"9"_s}}),
     {},
     "not-found",
     u"यह टोकन अब उपलब्ध नहीं है। कतार दोबारा खोलें।"_s},
    {"WalkInToken",
     request(),
     {{kTokenPath, test::walkInToken(kOwner, kToday, 3, kFee)}},
     "failed-precondition",
     u"इस टोकन के शुल्क की पुष्टि आवश्यक नहीं है।"_s},
    {"AlreadySettledForAnother",
     request(),
     {{kTokenPath,
       with(onlineBooking(),
            {{u"consultationFeeFinalized"_s, true}, {u"patientId"_s, kOtherPatient}})}},
     "failed-precondition",
     u"इस टोकन का शुल्क दूसरे मरीज के लिए तय हो चुका है।"_s},
    {"NoSuchPatient", request(kOtherPatient), {}, "not-found", kMismatch},
    {"PatientWithAnotherPhone",
     request(),
     {{kPatientPath, with(test::patientRecord(kOwner, kPatient), {{u"phone"_s, u"9800000000"_s}})}},
     "failed-precondition",
     kMismatch},
};

INSTANTIATE_TEST_SUITE_P(Cases, FinalizeConsultationFeeRefusal, ::testing::ValuesIn(kRefusals),
                         test::CaseName());

TEST_F(FinalizeConsultationFeeTest, StaffNeedThePaymentsGrant)
{
    const QString staff = u"Staff0000000000000000000001"_s;
    const QString phone = u"+919812300000"_s;
    // The grant is filed under the clinic and a phone number, so the bearer has to carry the same
    // phone as the grant's path.
    seed({{u"users/"_s + staff, test::activeStaff(kOwner)},
          {test::staffGrantPath(kOwner, phone), test::staffGrant(kOwner, phone)}});
    const Reply refused = call(u"finalizeConsultationFee"_s, request(), token(staff, phone));
    EXPECT_EQ(refused.errorCode(), Value(u"permission-denied"_s));
    EXPECT_EQ(refused.errorMessage(), Value(u"संचालक से स्टाफ की भुगतान अनुमति चालू करवाएँ।"_s));
    EXPECT_EQ(document(kTokenPath), Value(onlineBooking()));

    // Nothing but canManagePayments changes between the two calls, so the earlier refusal can be
    // put down to the missing grant.
    seed({{test::staffGrantPath(kOwner, phone),
           with(test::staffGrant(kOwner, phone), {{u"canManagePayments"_s, true}})}});
    EXPECT_EQ(call(u"finalizeConsultationFee"_s, request(), token(staff, phone)).status, 200);
}

} // namespace
} // namespace parvelo::finalize_consultation_fee_test
