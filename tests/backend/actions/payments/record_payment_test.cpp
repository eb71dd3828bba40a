/*
 * Tests the recordPayment action, which takes cash and UPI payments and refunds at the counter,
 * against a host with a seeded queue and token. payment() and refund() build valid requests and
 * record() sends them; tests then check the entry, the account totals and the token status, which
 * have to move together. The refusal table spoils one thing at a time and compares world() before
 * and after. The last tests post over HTTP side by side, to check that balances hold when several
 * counters write at once and that the totals still equal the sum of the entries.
 */
#include "backend/actions/back_end_actions.h"
#include "models/payments/payment_ledger.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_seeds.h"
#include "support/fixtures/store_host_fixture.h"

#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

using namespace std::chrono_literals;

namespace parvelo::record_payment_test {
namespace {

using namespace Qt::StringLiterals;
using test::with;

const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kStaff = u"Staff0000000000000000000001"_s;
const QString kStaffPhone = u"+919812300000"_s;
// The fixture's clock reads 29 May 2026 in India.
const QString kToday = u"2026-05-29"_s;
const QString kQueueId = kOwner + u"_"_s + kToday;
const QString kQueuePath = u"daily_queues/"_s + kQueueId;
const QString kTokenPath = kQueuePath + u"/tokens/1"_s;
const QString kLedger = u"payment_ledgers/"_s + kOwner;
const QString kAccountId = u"consultation__"_s + kQueueId + u"__1"_s;
const QString kAccountPath = kLedger + u"/accounts/"_s + kAccountId;
const qint64 kFee = 15000;

// Many refusals share the code failed-precondition, so the tests tell them apart by these exact
// texts.
const QString kKeyReused = u"इस अनुरोध संख्या से अलग रसीद दर्ज है। रसीद सूची जाँचें।"_s;
const QString kBadInput = u"राशि, भुगतान संदर्भ और रिफंड का कारण जाँचें।"_s;
const QString kBillChanged = u"बिल बदल गया है। भुगतान खाता दोबारा खोलकर जाँचें।"_s;
const QString kAboveBalance = u"राशि बकाया से अधिक है। भुगतान खाता दोबारा खोलकर जाँचें।"_s;
const QString kNotThisAccount = u"मूल भुगतान रसीद इस खाते की नहीं है।"_s;
const QString kAboveRefundable = u"वापसी मूल भुगतान की शेष राशि से अधिक नहीं हो सकती।"_s;

test::ConsultationPayment payment(const QString &operationId, qint64 amount = kFee,
                                  const QString &method = u"cash"_s)
{
    test::ConsultationPayment p;
    p.businessId = kOwner;
    p.queueId = kQueueId;
    p.tokenId = u"1"_s;
    p.operationId = operationId;
    p.amountPaise = amount;
    p.method = method;
    // For a consultation the bill id is the token number, so it has to follow tokenId.
    p.expectedBillId = u"1"_s;
    // This is the bill's total, not the amount being paid: a part payment of 5000 still sends
    // 15000 here, and any other figure is refused as a changed bill.
    p.expectedAmountPaise = kFee;
    return p;
}

test::ConsultationPayment refund(const QString &operationId, const QString &refundOf, qint64 amount,
                                 const QString &method = u"cash"_s)
{
    // A refund is a payment request with refundOf set; it keeps the bill id and total, which are
    // checked for refunds too.
    test::ConsultationPayment p = payment(operationId, amount, method);
    p.refundOf = refundOf;
    p.note = u"Patient left before the consultation"_s;
    // A UPI refund is refused without a reference, while a cash refund goes through without one.
    if (method == u"upi"_s)
        p.reference = u"UPI-REFUND-1"_s;
    return p;
}

class RecordPaymentTest : public test::StoreHostFixture
{
public:
    void SetUp() override
    {
        startHost(backEndActions());
        seed({{u"users/"_s + kOwner, test::clinicOwnerProfile()},
              {kQueuePath, test::openQueue(kOwner, kToday, 1)},
              {kTokenPath, test::walkInToken(kOwner, kToday, 1, kFee)}});
    }

    Reply record(const ValueMap &payload, const QByteArray &bearer = {})
    {
        // An empty bearer means the owner's token, so this helper cannot send a call without
        // credentials.
        return call(u"recordPayment"_s, payload, bearer.isEmpty() ? token(kOwner) : bearer);
    }

    void addStaff(bool canManagePayments)
    {
        // Staff need both documents: the profile under their uid and the grant under the clinic
        // and phone. The caller's token must carry kStaffPhone for the grant to be found.
        seed({{u"users/"_s + kStaff, test::activeStaff(kOwner)},
              {test::staffGrantPath(kOwner, kStaffPhone),
               with(test::staffGrant(kOwner, kStaffPhone),
                    {{u"canManagePayments"_s, canManagePayments}})}});
    }

    /// Every document a recording could touch, by path.
    std::map<QString, Value> world() const
    {
        // The idempotency records are included, so a refused call may not leave one behind, and a
        // repeated call may not change the one it already has.
        std::map<QString, Value> out;
        for (const QString &name :
             QStringList {kLedger + u"/entries"_s, kLedger + u"/accounts"_s,
                          kQueuePath + u"/tokens"_s, u"backend_idempotency"_s}) {
            for (const StoredDocument &document : collection(name))
                out.emplace(document.path, document.data);
        }
        return out;
    }

    Value entry(const QString &id) const { return document(kLedger + u"/entries/"_s + id); }

    /// A call that runs beside others; the caller drives the event loop.
    QCoro::Task<HttpResult> post(const ValueMap &payload, const QByteArray &bearer)
    {
        // The action name travels inside the body here, next to the payload's own fields.
        ValueMap body = payload;
        body.insert(u"action"_s, u"recordPayment"_s);
        return http.postJson(endpoint(), {{"Authorization", "Bearer " + bearer}},
                             encodeJson(Value(body)), 30s);
    }

    QUrl endpoint() const
    {
        QUrl url = host->baseUrl();
        url.setPath(u"/securityApi"_s);
        return url;
    }
};

void expectRefused(const test::StoreHostFixture::Reply &reply, const char *code,
                   const QString &message)
{
    // The response body is printed on failure, since an unexpected success has no error code to
    // show.
    EXPECT_EQ(reply.errorCode(), Value(QString::fromLatin1(code)))
        << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(message));
}

TEST_F(RecordPaymentTest, WritesTheEntryTheTotalsAndTheTokenStatusOnce)
{
    const test::StoreHostFixture::Reply reply = record(payment(u"op-cash-1"_s).payload());
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.data(), Value(ValueMap {{u"entryId"_s, u"op-cash-1"_s}}));

    const Value stored = entry(u"op-cash-1"_s);
    // The server sets createdAt, so it is read first and put into the expected map. All other
    // fields are compared by value, and an unexpected extra field fails the test too.
    const std::optional<Timestamp> createdAt = stored[u"createdAt"].toTimestamp();
    ASSERT_TRUE(createdAt);
    EXPECT_EQ(stored,
              Value(ValueMap {{u"kind"_s, u"consultation"_s},
                              {u"businessId"_s, kOwner},
                              {u"sourceId"_s, u"1"_s},
                              {u"parentId"_s, kQueueId},
                              {u"schemaVersion"_s, 1},
                              {u"createdAt"_s, *createdAt},
                              {u"operation"_s, u"payment"_s},
                              {u"method"_s, u"cash"_s},
                              {u"amountPaise"_s, kFee},
                              {u"accountId"_s, kAccountId},
                              {u"patientName"_s, u"Ravi Kumar"_s},
                              {u"billId"_s, u"1"_s},
                              {u"sourceAmountPaise"_s, kFee},
                              {u"reference"_s, QString()},
                              {u"note"_s, QString()},
                              {u"refundOf"_s, QString()},
                              {u"actorUid"_s, kOwner}}));
    // refundedByEntryPaise must be there even while empty. The online totals are absent, so a
    // writer that began storing them at zero would fail this comparison.
    EXPECT_EQ(document(kAccountPath),
              Value(ValueMap {{u"kind"_s, u"consultation"_s},
                              {u"businessId"_s, kOwner},
                              {u"sourceId"_s, u"1"_s},
                              {u"parentId"_s, kQueueId},
                              {u"schemaVersion"_s, 1},
                              {u"revision"_s, 1},
                              {u"receivedPaise"_s, kFee},
                              {u"refundedPaise"_s, 0},
                              {u"cashReceivedPaise"_s, kFee},
                              {u"cashRefundedPaise"_s, 0},
                              {u"upiReceivedPaise"_s, 0},
                              {u"upiRefundedPaise"_s, 0},
                              {u"refundedByEntryPaise"_s, ValueMap {}}}));
    EXPECT_EQ(document(kTokenPath)[u"paymentStatus"], Value(u"paid"_s));
    // What the back end wrote is what the client's readers accept.
    EXPECT_NO_THROW(PaymentReceipt(u"op-cash-1"_s, stored));
    EXPECT_EQ(PaymentTotals::fromData(document(kAccountPath)).receivedPaise, kFee);

    // The reply was lost and the counter presses again: the same entry, nothing more.
    const std::map<QString, Value> before = world();
    const test::StoreHostFixture::Reply again = record(payment(u"op-cash-1"_s).payload());
    EXPECT_EQ(again.data(), reply.data());
    EXPECT_EQ(world(), before);

    // Other details under the same id are another entry, never this one.
    expectRefused(record(payment(u"op-cash-1"_s, kFee - 100).payload()), "failed-precondition",
                  kKeyReused);
    EXPECT_EQ(world(), before);
}

TEST_F(RecordPaymentTest, AfterTheKeyIsForgottenTheEntryStillAnswersTheRetry)
{
    // Paying 5000 of 15000 leaves 10000 open, so a retry treated as a new payment would fit the
    // balance and show up as a second entry.
    ASSERT_EQ(record(payment(u"op-late"_s, 5000).payload()).status, 200);
    // Past the host's key lifetime: only the entry itself remembers the request.
    clock.advance(std::chrono::hours(10 * 24));
    const Value account = document(kAccountPath);

    const test::StoreHostFixture::Reply retried = record(payment(u"op-late"_s, 5000).payload());
    EXPECT_EQ(retried.data(), Value(ValueMap {{u"entryId"_s, u"op-late"_s}}));
    EXPECT_EQ(document(kAccountPath), account);

    // The reference and the note belong to the request's identity just as the amount does: adding
    // either under the same id is refused.
    test::ConsultationPayment withReference = payment(u"op-late"_s, 5000);
    withReference.reference = u"R1"_s;
    test::ConsultationPayment withNote = payment(u"op-late"_s, 5000);
    withNote.note = u"counter 2"_s;
    // The cases differ from the stored entry in one respect each. 5001 would still fit the open
    // 10000, so it is the comparison with the entry that refuses it, not the balance.
    const std::pair<const char *, test::ConsultationPayment> others[] = {
        {"another amount", payment(u"op-late"_s, 5001)},
        {"another method", payment(u"op-late"_s, 5000, u"upi"_s)},
        {"a reference", withReference},
        {"a note", withNote},
        {"a refund", refund(u"op-late"_s, u"op-late"_s, 5000)},
        {"another account",
         [] {
             test::ConsultationPayment p = payment(u"op-late"_s, 5000);
             // Token 2 is not seeded, yet the expected answer is the reused id: the stored entry
             // is judged before the missing token is reported.
             p.tokenId = u"2"_s;
             return p;
         }()},
    };
    for (const auto &[name, other] : others) {
        SCOPED_TRACE(name);
        expectRefused(record(other.payload()), "failed-precondition", kKeyReused);
    }
    EXPECT_EQ(document(kAccountPath), account);
    // The idempotency key is past its lifetime, so one entry after all these calls shows that the
    // entry's own id prevents a second write.
    EXPECT_EQ(collection(kLedger + u"/entries"_s).size(), 1u);
}

TEST_F(RecordPaymentTest, StaffWithThePaymentsGrantRecordsUnderTheirOwnUid)
{
    addStaff(true);
    const Reply reply = record(payment(u"op-staff"_s).payload(), token(kStaff, kStaffPhone));
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    // The entry names the person who took the money, not the clinic owner whose ledger it is in.
    EXPECT_EQ(entry(u"op-staff"_s)[u"actorUid"], Value(kStaff));
}

// Selects the bearer token, and any extra documents, that WritesNothing prepares for a case.
enum class Caller { Owner, StaffWithoutPaymentsGrant, StaffWithoutPhone, OtherOwner, Nobody };

struct RefusalCase
{
    const char *name;
    // A function, so the payload is built when the test runs and not while the table is
    // initialised.
    std::function<ValueMap()> payload;
    std::vector<test::Seed> seeds;
    Caller caller;
    const char *code;
    QString message;
};

ValueMap paymentWith(std::initializer_list<ValueMap::Entry> changes)
{
    // The base request would be accepted as it stands, so the changed fields, the case's seeds or
    // the caller have to explain the refusal.
    return with(payment(u"op-refused"_s).payload(), changes);
}

ValueMap tokenWith(std::initializer_list<ValueMap::Entry> changes)
{
    return with(test::walkInToken(kOwner, kToday, 1, kFee), changes);
}

ValueMap accountWith(std::initializer_list<ValueMap::Entry> changes)
{
    // An account with 100 paise taken in cash, which leaves 14900 of the 15000 fee. It has no
    // refundedByEntryPaise and no online totals, and is still readable: MoreThanWhatIsLeft gets as
    // far as the balance check with it.
    return with(ValueMap {{u"kind"_s, u"consultation"_s},
                          {u"businessId"_s, kOwner},
                          {u"sourceId"_s, u"1"_s},
                          {u"parentId"_s, kQueueId},
                          {u"schemaVersion"_s, 1},
                          {u"revision"_s, 1},
                          {u"receivedPaise"_s, 100},
                          {u"refundedPaise"_s, 0},
                          {u"cashReceivedPaise"_s, 100},
                          {u"cashRefundedPaise"_s, 0},
                          {u"upiReceivedPaise"_s, 0},
                          {u"upiRefundedPaise"_s, 0}},
                changes);
}

const QString kIdentity = u"भुगतान की पहचान सही नहीं है।"_s;
const QString kNotThisBill = u"भुगतान खाता इस बिल से मेल नहीं खाता।"_s;
const QString kClosed = u"इस टोकन का भुगतान अब नहीं लिया जा सकता।"_s;

class RecordPaymentRefusal : public RecordPaymentTest,
                             public ::testing::WithParamInterface<RefusalCase>
{ };

TEST_P(RecordPaymentRefusal, WritesNothing)
{
    const RefusalCase &c = GetParam();
    seed(c.seeds);
    // record() turns an empty bearer into the owner's token, so a new Caller value without a
    // branch below would silently run as the owner.
    QByteArray bearer;
    switch (c.caller) {
    case Caller::Owner:
        bearer = token(kOwner);
        break;
    case Caller::StaffWithoutPaymentsGrant:
        // The phone is right and the grant exists with its payments flag off, so the refusal comes
        // from the flag.
        addStaff(false);
        bearer = token(kStaff, kStaffPhone);
        break;
    case Caller::StaffWithoutPhone:
        // The grant allows payments here and the token lacks the phone, so the refusal comes from
        // the grant not being matched to the caller.
        addStaff(true);
        bearer = token(kStaff);
        break;
    case Caller::OtherOwner:
        // This owner has a valid profile of their own, which must not open another clinic's
        // ledger.
        seed({{u"users/Owner0000000000000000000002"_s, test::clinicOwnerProfile()}});
        bearer = token(u"Owner0000000000000000000002"_s);
        break;
    case Caller::Nobody:
        // No profile is seeded for this uid, so a valid token alone is not enough.
        bearer = token(u"Unknown000000000000000001"_s);
        break;
    }
    // Taken after the case's seeds and addStaff(), so that whatever differs afterwards was written
    // by the call.
    const std::map<QString, Value> before = world();
    expectRefused(record(c.payload(), bearer), c.code, c.message);
    EXPECT_EQ(world(), before);
}

const RefusalCase kRefusals[] = {
    {"UnknownKind",
     [] {
         return paymentWith({{u"kind"_s, u"visit"_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kIdentity},
    {"IdNotText",
     [] {
         // A number is not turned into text, even though 1 would print as the right token id.
         return paymentWith({{u"sourceId"_s, 1}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kIdentity},
    {"IdWithTrailingBlank",
     [] {
         // Ids are not trimmed: "1 " is refused and not taken for token 1.
         return paymentWith({{u"sourceId"_s, u"1 "_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kIdentity},
    {"IdThatIsADotSegment",
     [] {
         // Both ids change together so that they still agree; the refusal is then about the id's
         // form and not about a ledger of another business.
         return paymentWith({{u"ownerId"_s, u".."_s}, {u"businessId"_s, u".."_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kIdentity},
    {"ConsultationWithoutQueue",
     [] {
         // The ids are well formed, but a consultation's bill lives under a queue, so an empty
         // parentId cannot match one.
         return paymentWith({{u"parentId"_s, QString()}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kNotThisBill},
    {"ClinicLedgerOfAnotherBusiness",
     [] {
         // For a consultation the ledger's owner and the business must be the same; here just the
         // owner differs.
         return paymentWith({{u"ownerId"_s, u"Owner0000000000000000000002"_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kNotThisBill},
    {"AmountAsDouble",
     [] {
         // The value is whole and equals the fee, but money has to arrive as an integer type.
         return paymentWith({{u"amountPaise"_s, 15000.0}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"AmountAsText",
     [] {
         return paymentWith({{u"amountPaise"_s, u"15000"_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"ZeroAmount",
     [] {
         return paymentWith({{u"amountPaise"_s, 0}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"AmountPastTheEntryLimit",
     [] {
         // Refused as bad input and not as above the balance, so the limit on one entry is checked
         // apart from the bill.
         return paymentWith({{u"amountPaise"_s, 1'000'000'000}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"OperationIdWithSlash",
     [] {
         // The operation id becomes the entry's document id, and a slash would split the path into
         // further segments.
         return paymentWith({{u"operationId"_s, u"op/1"_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    // "$" alone would also take a final line break, and the entry would be written under it.
    {"OperationIdEndingInALineBreak",
     [] {
         return paymentWith({{u"operationId"_s, u"op_1\n"_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"OperationIdEndingInACarriageReturn",
     [] {
         return paymentWith({{u"operationId"_s, u"op_1\r"_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"OperationIdWithALineBreakInside",
     [] {
         // A pattern matched line by line would accept this, since each of its two lines is valid
         // alone.
         return paymentWith({{u"operationId"_s, u"op\n1"_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"OperationIdMissing",
     [] {
         return paymentWith({{u"operationId"_s, Value()}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"OnlineMethodFromTheCounter",
     [] {
         // The online method is written by the back end's own payment path, so a request from the
         // counter may not claim it.
         return paymentWith({{u"method"_s, u"razorpay"_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"RefundWithoutReason",
     [] {
         // Two blanks count as no reason. The payment op-p does not exist either, so the input
         // check has to answer before the lookup.
         return with(refund(u"op-r"_s, u"op-p"_s, 100).payload(), {{u"note"_s, u"  "_s}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"UpiRefundWithoutReference",
     [] {
         // The same request with a reference would pass the input check; UPI refunds need one so
         // that the transfer can be traced.
         return with(refund(u"op-r"_s, u"op-p"_s, 100, u"upi"_s).payload(),
                     {{u"reference"_s, QString()}});
     },
     {},
     Caller::Owner,
     "invalid-argument",
     kBadInput},
    {"TestBill",
     [] {
         // The identity is acceptable for this kind, which needs no parent, but no such bill is
         // saved. Hence failed-precondition and not invalid-argument.
         return paymentWith({{u"kind"_s, u"diagnostic"_s},
                             {u"sourceId"_s, u"order-1"_s},
                             {u"parentId"_s, QString()}});
     },
     {},
     Caller::Owner,
     "failed-precondition",
     u"पहले क्लिनिक टेस्ट बिल सेव करें।"_s},
    {"PharmacyBill",
     [] {
         // For a pharmacy bill the business may differ from the ledger's owner: the case gets past
         // the check that stops a consultation and fails on the unsaved bill.
         return paymentWith({{u"kind"_s, u"pharmacy"_s},
                             {u"businessId"_s, u"Clinic000000000000000000009"_s},
                             {u"sourceId"_s, u"encounter-1"_s},
                             {u"parentId"_s, QString()}});
     },
     {},
     Caller::Owner,
     "failed-precondition",
     u"पहले इस मरीज का मेडिकल बिल सेव करें।"_s},
    {"BillTotalChanged",
     [] {
         // The page showed 10000 while the token says 15000. The amount paid would fit, so the
         // outdated total is the reason.
         return paymentWith({{u"expectedAmountPaise"_s, kFee - 5000}});
     },
     {},
     Caller::Owner,
     "failed-precondition",
     kBillChanged},
    {"BillIdChanged",
     [] {
         return paymentWith({{u"expectedBillId"_s, u"2"_s}});
     },
     {},
     Caller::Owner,
     "failed-precondition",
     kBillChanged},
    {"MoreThanTheBalance",
     [] {
         // One paisa over the fee, 15001 against 15000, marks the exact edge; paying 15000 is
         // accepted elsewhere.
         return paymentWith({{u"amountPaise"_s, kFee + 1}});
     },
     {},
     Caller::Owner,
     "failed-precondition",
     kAboveBalance},
    {"MoreThanWhatIsLeft",
     [] {
         // With 100 already received 14900 is left, and this asks for 14901. It is below the full
         // fee, so a check against the bill alone would let it through.
         return paymentWith({{u"amountPaise"_s, kFee - 99}});
     },
     {{kAccountPath, accountWith({})}},
     Caller::Owner,
     "failed-precondition",
     kAboveBalance},
    {"CancelledToken",
     [] { return paymentWith({}); },
     {{kTokenPath, tokenWith({{u"status"_s, u"cancelled"_s}})}},
     Caller::Owner,
     "failed-precondition",
     kClosed},
    {"OnlinePaymentUnderWay",
     [] { return paymentWith({}); },
     {{kTokenPath, tokenWith({{u"onlinePaymentIntentId"_s, u"order_1"_s}})}},
     Caller::Owner,
     "failed-precondition",
     kClosed},
    {"FeeNotSettled",
     [] { return paymentWith({}); },
     {{kTokenPath,
       tokenWith({{u"bookedByCustomer"_s, true}, {u"consultationFeeFinalized"_s, false}})}},
     Caller::Owner,
     "failed-precondition",
     u"पहले मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।"_s},
    {"OnlineRefundUnderReview",
     [] { return paymentWith({}); },
     {{kTokenPath, tokenWith({{u"onlinePaymentStatus"_s, u"refund_review"_s}})}},
     Caller::Owner,
     "failed-precondition",
     u"ऑनलाइन भुगतान का आंशिक रिफंड जाँच में है। अभी दोबारा शुल्क प्राप्त न करें।"_s},
    {"TokenWithoutBill",
     [] { return paymentWith({}); },
     {{kTokenPath, test::without(test::walkInToken(kOwner, kToday, 1, kFee), u"billing")}},
     Caller::Owner,
     "failed-precondition",
     u"इस पुराने टोकन में सत्यापित बिल नहीं है। पहले बिल की जाँच करें; paid निशान को रसीद नहीं माना जाएगा।"_s},
    {"AccountOfAnotherTarget",
     [] { return paymentWith({}); },
     {{kAccountPath, accountWith({{u"sourceId"_s, u"2"_s}})}},
     Caller::Owner,
     "failed-precondition",
     u"भुगतान खाता मेल नहीं खाता।"_s},
    {"AccountWithFractionalPaise",
     [] { return paymentWith({}); },
     {{kAccountPath, accountWith({{u"receivedPaise"_s, 1.5}})}},
     Caller::Owner,
     "failed-precondition",
     u"भुगतान खाते की राशि सही नहीं है।"_s},
    {"StaffWithoutPaymentsGrant",
     [] { return paymentWith({}); },
     {},
     Caller::StaffWithoutPaymentsGrant,
     "permission-denied",
     u"संचालक से स्टाफ की भुगतान अनुमति चालू करवाएँ।"_s},
    {"StaffWithoutPhone",
     [] { return paymentWith({}); },
     {},
     Caller::StaffWithoutPhone,
     "permission-denied",
     u"क्लिनिक के भुगतान की अनुमति नहीं है।"_s},
    {"OwnerOfAnotherClinic",
     [] { return paymentWith({}); },
     {},
     Caller::OtherOwner,
     "permission-denied",
     u"क्लिनिक के भुगतान की अनुमति नहीं है।"_s},
    {"CallerWithoutProfile",
     [] { return paymentWith({}); },
     {},
     Caller::Nobody,
     "permission-denied",
     u"भुगतान खाते की सक्रिय अनुमति नहीं है।"_s},
    {"BlockedOwner",
     [] { return paymentWith({}); },
     {{u"users/"_s + kOwner, with(test::clinicOwnerProfile(), {{u"adminAccessBlocked"_s, true}})}},
     Caller::Owner,
     "permission-denied",
     u"भुगतान खाते की सक्रिय अनुमति नहीं है।"_s},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecordPaymentRefusal, ::testing::ValuesIn(kRefusals),
                         test::CaseName());

TEST_F(RecordPaymentTest, RefundsReturnAtMostWhatEachPaymentTook)
{
    ASSERT_EQ(record(payment(u"op-pay"_s).payload()).status, 200);
    // Traces one payment of 15000: 10000 goes back, then 5001 is refused because 5000 is left,
    // then 5000 is accepted, and after that even 1 is too much.
    const Reply first = record(refund(u"op-back-1"_s, u"op-pay"_s, 10000).payload());
    ASSERT_EQ(first.status, 200) << encodeJson(first.body).toStdString();
    const Value stored = entry(u"op-back-1"_s);
    EXPECT_EQ(stored[u"operation"], Value(u"refund"_s));
    EXPECT_EQ(stored[u"refundOf"], Value(u"op-pay"_s));
    EXPECT_EQ(stored[u"billId"], Value(u"1"_s));
    EXPECT_EQ(stored[u"sourceAmountPaise"], Value(kFee));
    EXPECT_EQ(stored[u"note"], Value(u"Patient left before the consultation"_s));
    EXPECT_EQ(document(kAccountPath)[u"refundedByEntryPaise"],
              Value(ValueMap {{u"op-pay"_s, 10000}}));
    // After the first refund the clinic holds 5000 of 15000, so a token that was paid becomes
    // unpaid again.
    EXPECT_EQ(document(kTokenPath)[u"paymentStatus"], Value(u"unpaid"_s));

    expectRefused(record(refund(u"op-back-2"_s, u"op-pay"_s, 5001).payload()),
                  "failed-precondition", kAboveRefundable);
    // This reuses the id of the call just refused, with another amount. It succeeds because a
    // refusal stores nothing that binds the id.
    ASSERT_EQ(record(refund(u"op-back-2"_s, u"op-pay"_s, 5000).payload()).status, 200);
    expectRefused(record(refund(u"op-back-3"_s, u"op-pay"_s, 1).payload()), "failed-precondition",
                  kAboveRefundable);

    const Value account = document(kAccountPath);
    // One payment and two refunds make revision 3; refused calls do not count.
    EXPECT_EQ(account[u"revision"], Value(3));
    // Refunds are added up on their own side and never taken off receivedPaise, so the balance has
    // to be worked out from both.
    EXPECT_EQ(account[u"receivedPaise"], Value(kFee));
    EXPECT_EQ(account[u"refundedPaise"], Value(kFee));
    EXPECT_EQ(account[u"cashRefundedPaise"], Value(kFee));
    EXPECT_EQ(account[u"refundedByEntryPaise"], Value(ValueMap {{u"op-pay"_s, kFee}}));
    // The whole balance is open again once everything went back.
    ASSERT_EQ(record(payment(u"op-pay-again"_s, kFee, u"upi"_s).payload()).status, 200);
    EXPECT_EQ(document(kTokenPath)[u"paymentStatus"], Value(u"paid"_s));
}

TEST_F(RecordPaymentTest, ARefundNamesAPaymentOfThisAccountByTheSameMethod)
{
    // Of the 10000 taken, 1000 has gone back, so 9000 could still be refunded. The 100 asked for
    // below fits, which leaves the link to the payment as the thing refused.
    ASSERT_EQ(record(payment(u"op-cash"_s, 10000).payload()).status, 200);
    ASSERT_EQ(record(refund(u"op-back"_s, u"op-cash"_s, 1000).payload()).status, 200);
    const Value cash = entry(u"op-cash"_s);
    // Both seeded entries copy a real one and change one field, so they differ from a refundable
    // payment by method or by account alone.
    seed({{kLedger + u"/entries/pay_online_1"_s, with(cash.map(), {{u"method"_s, u"razorpay"_s}})},
          {kLedger + u"/entries/op-elsewhere"_s,
           with(cash.map(),
                {{u"accountId"_s, QString(u"consultation__"_s + kQueueId + u"__2"_s)}})}});
    // This refund names a proper payment but expects a bill of 14999, so it has to fail as a
    // changed bill.
    test::ConsultationPayment otherBill = refund(u"op-r"_s, u"op-cash"_s, 100);
    otherBill.expectedAmountPaise = kFee - 1;
    // The cases can share the id op-r because a refused call does not use it up.
    const std::pair<const char *, test::ConsultationPayment> cases[] = {
        {"another method", refund(u"op-r"_s, u"op-cash"_s, 100, u"upi"_s)},
        {"an online payment", refund(u"op-r"_s, u"pay_online_1"_s, 100)},
        {"a payment of another account", refund(u"op-r"_s, u"op-elsewhere"_s, 100)},
        {"a refund", refund(u"op-r"_s, u"op-back"_s, 100)},
        {"no entry", refund(u"op-r"_s, u"op-missing"_s, 100)},
        {"a dot segment", refund(u"op-r"_s, u".."_s, 100)},
    };
    const std::map<QString, Value> before = world();
    for (const auto &[name, c] : cases) {
        SCOPED_TRACE(name);
        expectRefused(record(c.payload()), "failed-precondition", kNotThisAccount);
    }
    expectRefused(record(otherBill.payload()), "failed-precondition", kBillChanged);
    EXPECT_EQ(world(), before);
}

TEST_F(RecordPaymentTest, ACancelledTokensPaymentCanStillBeRefunded)
{
    ASSERT_EQ(record(payment(u"op-pay"_s).payload()).status, 200);
    // The seed builds a fresh token, so the paid status left by the payment has to be set again by
    // hand.
    seed({{kTokenPath,
           tokenWith({{u"status"_s, u"cancelled"_s}, {u"paymentStatus"_s, u"paid"_s}})}});
    // Cancelling closes the token to new payments, not to refunds; otherwise money already taken
    // could not be given back through the ledger.
    const Reply reply = record(refund(u"op-back"_s, u"op-pay"_s, kFee).payload());
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(document(kTokenPath)[u"paymentStatus"], Value(u"unpaid"_s));
}

TEST_F(RecordPaymentTest, TwoCountersPayingOneBalanceMakeOneEntry)
{
    // The two operation ids differ, so the retry protection cannot merge the calls; the balance
    // check has to stop the second one. Both are started before the event loop is driven, so they
    // overlap.
    const auto first = test::startTask(post(payment(u"op-counter-1"_s).payload(), token(kOwner)));
    const auto second = test::startTask(post(payment(u"op-counter-2"_s).payload(), token(kOwner)));
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done(); }, 30s));
    std::vector<int> statuses {first->result().reply.status, second->result().reply.status};
    // Either counter may win, so the statuses are sorted before they are compared.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int> {200, 400}));
    // Picks the body of the call that lost. It must be refused for the balance, not for some
    // failure caused by the collision.
    const Value refused
        = decodeJson((first->result().reply.status == 200 ? second : first)->result().reply.body);
    EXPECT_EQ(refused[u"error"][u"message"], Value(kAboveBalance));
    EXPECT_EQ(collection(kLedger + u"/entries"_s).size(), 1u);
    EXPECT_EQ(document(kAccountPath)[u"revision"], Value(1));
    EXPECT_EQ(document(kAccountPath)[u"receivedPaise"], Value(kFee));
}

// One client's tally; a step is counted once, by its final answer and not by its attempts.
struct ClientRun
{
    int entries = 0;
    int refused = 0;
};

// One counter's day: payments on the shared tokens by cash and UPI, and every fifth step a
// refund of one of its own payments. A reply that promises nothing is retried under the same
// operation id, as the client does.
QCoro::Task<ClientRun> payAndRefund(NetworkHttpClient *http, QUrl url, QByteArray bearer,
                                    int client)
{
    ClientRun run;
    // Holds each accepted payment with the part of it that can still be refunded.
    std::vector<std::pair<test::ConsultationPayment, qint64>> paid;
    // Seeded with the client number, so the amounts drawn do not depend on a random start; the
    // order in which the server handles the calls can still vary.
    std::mt19937 random(client);
    for (int step = 0; step < 50; ++step) {
        test::ConsultationPayment p;
        std::pair<test::ConsultationPayment, qint64> *refunded = nullptr;
        if (step % 5 == 4 && !paid.empty()) {
            // The pointer stays valid across the co_await below because a step that refunds never
            // appends to the vector.
            refunded = &paid[random() % paid.size()];
            p = refunded->first;
            // Must come before operationId is replaced further down, or the refund would name
            // itself. The copied method, token and bill stay, since a refund has to match its
            // payment.
            p.refundOf = p.operationId;
            // Asks for at most what is left, but for no less than 1: with 120 left and 250 drawn
            // it asks for 120. With 0 left it asks for 1, which the server has to refuse.
            p.amountPaise
                = std::max<qint64>(1, std::min<qint64>(refunded->second, 1 + random() % 300));
            p.note = u"returned"_s;
        } else {
            // Spreads the clients over tokens 1 to 4: client 0 at step 0 and client 1 at step 3
            // both pay token 1, so the accounts are shared and writes can collide.
            const qint64 number = 1 + (client + step) % 4;
            p.businessId = kOwner;
            p.queueId = kQueueId;
            p.tokenId = QString::number(number);
            // At most 500 a step. Even 400 such payments come to 200000, far below the bill of
            // 1000000, so the balance does not run out.
            p.amountPaise = 1 + random() % 500;
            p.method = step % 2 ? u"upi"_s : u"cash"_s;
            p.expectedBillId = p.tokenId;
            p.expectedAmountPaise = 1'000'000;
        }
        p.reference = p.method == u"upi"_s ? u"UPI-%1-%2"_s.arg(client).arg(step) : QString();
        // Unique for each client and step, and fixed before the attempts begin, so a retry repeats
        // the request and cannot become a second payment.
        p.operationId = u"client%1-step%2"_s.arg(client).arg(step);
        ValueMap body = p.payload();
        body.insert(u"action"_s, u"recordPayment"_s);
        for (int attempt = 0; attempt < 5; ++attempt) {
            auto posting = http->postJson(url, {{"Authorization", "Bearer " + bearer}},
                                          encodeJson(Value(body)), 30s);
            const HttpResult result = co_await posting;
            // Status 0 stands for no reply at all. The server may have written the entry by then,
            // and the retry under the same id settles that.
            const int status = result.isReply() ? result.reply.status : 0;
            if (status == 200) {
                // Counted on a 200 whether the entry was new or already there, so a lost reply
                // followed by a retry still counts once.
                ++run.entries;
                if (refunded)
                    refunded->second -= p.amountPaise;
                else
                    paid.emplace_back(p, p.amountPaise);
                break;
            }
            // These answers are final and end the step. Any other status is tried again, up to
            // five times in all.
            if (status == 400 || status == 403) {
                ++run.refused;
                break;
            }
        }
    }
    co_return run;
}

TEST_F(RecordPaymentTest, EveryAccountEqualsTheSumOfItsEntriesUnderEightCounters)
{
    // Replaces SetUp's single token with four, billed at 1000000 to match the expectedAmountPaise
    // that payAndRefund() sends.
    std::vector<test::Seed> tokens {{kQueuePath, test::openQueue(kOwner, kToday, 4)}};
    for (qint64 number = 1; number <= 4; ++number)
        tokens.push_back({kQueuePath + u"/tokens/"_s + QString::number(number),
                          test::walkInToken(kOwner, kToday, number, 1'000'000)});
    seed(tokens);

    std::vector<std::shared_ptr<TaskProbe<ClientRun>>> clients;
    // The fixture's HTTP client is passed by pointer and must outlive the tasks; the address and
    // the bearer are copied into them.
    for (int client = 0; client < 8; ++client)
        clients.push_back(test::startTask(payAndRefund(&http, endpoint(), token(kOwner), client)));
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto &c) { return c->done(); });
        },
        300s));
    int accepted = 0;
    for (const auto &c : clients)
        accepted += c->result().entries;

    const std::vector<StoredDocument> entries = collection(kLedger + u"/entries"_s);
    // Each 200 has to stand for exactly one stored entry: none lost and none written twice.
    EXPECT_EQ(int(entries.size()), accepted);
    for (qint64 number = 1; number <= 4; ++number) {
        const QString accountId
            = u"consultation__"_s + kQueueId + u"__"_s + QString::number(number);
        SCOPED_TRACE(accountId.toStdString());
        std::map<QString, qint64> sums;
        std::map<QString, qint64> refundsOf;
        qint64 count = 0;
        for (const StoredDocument &e : entries) {
            if (e.data[u"accountId"] != Value(accountId))
                continue;
            ++count;
            const bool isRefund = e.data[u"operation"] == Value(u"refund"_s);
            const qint64 amount = *e.data[u"amountPaise"].toInt();
            // The key is built to equal the account's field name: a cash refund adds to
            // cashRefundedPaise, a UPI payment to upiReceivedPaise.
            sums[e.data[u"method"].text() + (isRefund ? u"RefundedPaise"_s : u"ReceivedPaise"_s)]
                += amount;
            // Gathers refunds by the payment they name, to rebuild the account's
            // refundedByEntryPaise from the entries alone.
            if (isRefund)
                refundsOf[e.data[u"refundOf"].text()] += amount;
        }
        const Value account = document(kLedger + u"/accounts/"_s + accountId);
        // The revision goes up by one with each entry, so a lost update shows here even where the
        // sums happen to agree.
        EXPECT_EQ(account[u"revision"], Value(count));
        // Looking up a key that no entry touched creates it with 0, which is what the account
        // should then hold.
        EXPECT_EQ(account[u"cashReceivedPaise"], Value(sums[u"cashReceivedPaise"_s]));
        EXPECT_EQ(account[u"cashRefundedPaise"], Value(sums[u"cashRefundedPaise"_s]));
        EXPECT_EQ(account[u"upiReceivedPaise"], Value(sums[u"upiReceivedPaise"_s]));
        EXPECT_EQ(account[u"upiRefundedPaise"], Value(sums[u"upiRefundedPaise"_s]));
        ValueMap expectedRefunds;
        for (const auto &[id, amount] : refundsOf)
            expectedRefunds.insert(id, amount);
        // Just the payments that had a refund appear in the map, so a stored zero for any other
        // payment would fail.
        EXPECT_EQ(account[u"refundedByEntryPaise"], Value(expectedRefunds));
        // Reading the account through the ledger's model checks that it is still accepted after
        // all the concurrent writes.
        EXPECT_NO_THROW(PaymentTotals::fromData(account));
    }
}

} // namespace
} // namespace parvelo::record_payment_test
