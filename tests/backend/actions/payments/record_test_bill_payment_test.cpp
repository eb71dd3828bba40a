// "recordPayment" against a clinic test bill: the saved bill is the only source, checked as the
// client checks it, and the consultation's token is never touched.
#include "backend/actions/back_end_actions.h"
#include "models/payments/payment_ledger.h"

#include "support/case_name.h"
#include "support/diagnostic_documents.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_seeds.h"
#include "support/fixtures/store_host_fixture.h"

#include <map>
#include <optional>

namespace parvelo::record_test_bill_payment_test {
namespace {

using namespace Qt::StringLiterals;
using test::with;

const QString kOwner = u"Owner0000000000000000000001"_s;
// The fixture's clock reads 29 May 2026 in India.
const QString kToday = u"2026-05-29"_s;
// A queue id is the business id and the day joined by an underscore. The order ids below extend it
// with "_1_1" and "_2_1", so the two orders share owner and day and differ only in their suffix.
const QString kQueueId = kOwner + u"_"_s + kToday;
const QString kOrder = kQueueId + u"_1_1"_s;
const QString kOtherOrder = kQueueId + u"_2_1"_s;
const QString kBillPath = u"diagnostic_clinics/"_s + kOwner + u"/bills/"_s + kOrder;
const QString kLedger = u"payment_ledgers/"_s + kOwner;
const QString kAccountPath = kLedger + u"/accounts/diagnostic__"_s + kOrder;
// All amounts are in paise: 15000 is 150 rupees. The figure has to equal the total that
// test::clinicTestBill puts in its bill, since each accepted payment sends it as the expected
// amount.
const qint64 kBillTotal = 15000;

const QString kBillMissing = u"पहले क्लिनिक टेस्ट बिल सेव करें।"_s;
const QString kNotThisBill = u"टेस्ट बिल की पहचान मेल नहीं खाती।"_s;
const QString kBillChanged = u"बिल बदल गया है। भुगतान खाता दोबारा खोलकर जाँचें।"_s;
const QString kAboveBalance = u"राशि बकाया से अधिक है। भुगतान खाता दोबारा खोलकर जाँचें।"_s;
const QString kAboveRefundable = u"वापसी मूल भुगतान की शेष राशि से अधिक नहीं हो सकती।"_s;

PaymentTarget testBill()
{
    return PaymentTarget::diagnostic(kOwner, kOrder);
}

// The expected id and total describe the bill as the client saw it, and stay whole even when
// `amount` is only a part. A part payment of 10000 therefore still expects a bill of 15000 and is
// not taken for a changed bill.
PaymentRecordRequest payment(const QString &operationId, qint64 amount = kBillTotal)
{
    PaymentRecordRequest request {testBill()};
    request.operationId = operationId;
    request.amountPaise = amount;
    request.expectedBillId = kOrder;
    request.expectedAmountPaise = kBillTotal;
    return request;
}

// A refund is a payment request with `refundOf` set to the entry id of the payment it gives back.
// The amount stays positive; the direction comes from that field, not from a sign.
PaymentRecordRequest refund(const QString &operationId, const QString &refundOf, qint64 amount)
{
    PaymentRecordRequest request = payment(operationId, amount);
    request.refundOf = refundOf;
    request.note = u"CBC not done today"_s;
    return request;
}

class RecordTestBillPaymentTest : public test::StoreHostFixture
{
public:
    void SetUp() override
    {
        startHost(backEndActions());
        // The referred patient's token stays in the day queue, awaiting tests and unpaid.
        seed({{u"users/"_s + kOwner, test::clinicOwnerProfile()},
              {u"daily_queues/"_s + kQueueId, test::openQueue(kOwner, kToday, 1)},
              {u"daily_queues/"_s + kQueueId + u"/tokens/1"_s,
               with(test::walkInToken(kOwner, kToday, 1, 30000),
                    {{u"status"_s, u"awaiting_tests"_s}})}});
    }

    Reply record(const PaymentRecordRequest &request)
    {
        return call(u"recordPayment"_s, request.payload(), token(kOwner));
    }

    // The bill is stored at kBillPath whatever owner or order its content names. The rows
    // "AnotherClinicsBill" and "AnotherOrdersBill" depend on this to put a foreign bill where the
    // right one is looked up.
    void saveBill(const Value &bill) { seed({{kBillPath, bill.map()}}); }

    /// Every document a recording could touch, by path.
    std::map<QString, Value> world() const
    {
        // Keyed by path, so two snapshots compare equal whatever order the collections are listed
        // in. The idempotency collection is included so that a refusal which left a record behind
        // would show up as a difference.
        std::map<QString, Value> out;
        for (const QString &name : QStringList {
                 kLedger + u"/entries"_s, kLedger + u"/accounts"_s, u"daily_queues"_s,
                 u"daily_queues/"_s + kQueueId + u"/tokens"_s,
                 u"diagnostic_clinics/"_s + kOwner + u"/bills"_s, u"backend_idempotency"_s}) {
            for (const StoredDocument &document : collection(name))
                out.emplace(document.path, document.data);
        }
        return out;
    }
};

void expectRefused(const test::StoreHostFixture::Reply &reply, const QString &message)
{
    EXPECT_EQ(reply.errorCode(), Value(u"failed-precondition"_s))
        << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(message));
}

// One refused request. A `bill` of nullopt means that nothing is stored at the bill's path, which
// differs from a stored bill that is wrong.
struct RefusalCase
{
    const char *name;
    std::optional<Value> bill;
    PaymentRecordRequest request;
    QString message;
};

class RecordTestBillPaymentRefusal : public RecordTestBillPaymentTest,
                                     public ::testing::WithParamInterface<RefusalCase>
{ };

TEST_P(RecordTestBillPaymentRefusal, WritesNothing)
{
    const RefusalCase &c = GetParam();
    if (c.bill)
        saveBill(*c.bill);
    // Taken after the bill is saved, so that the test's own write does not count as a change.
    const std::map<QString, Value> before = world();
    expectRefused(record(c.request), c.message);
    EXPECT_EQ(world(), before);
}

// These rows are built during static initialisation, so the constants they use must stay defined
// above them in this file. Each row departs from a good request in one respect: "MoreThanTheBill",
// for instance, asks for 15001 against a bill of 15000 and changes nothing else.
const RefusalCase kRefusals[] = {
    {"NoBillSavedYet", std::nullopt, payment(u"op-early"_s), kBillMissing},
    {"BillOfSchema2", with(test::clinicTestBill(kOwner, kOrder), {{u"schemaVersion"_s, 2}}),
     payment(u"op-refused"_s), u"The saved test bill is invalid."_s},
    {"BillThatDiffersFromItsReferral",
     test::withDiagnosticField(test::clinicTestBill(kOwner, kOrder),
                               {u"clinicBill"_s, u"totalPaise"_s}, Value(100)),
     payment(u"op-refused"_s), u"The saved test bill does not match its referral."_s},
    {"AnotherClinicsBill", test::clinicTestBill(u"Owner0000000000000000000002"_s, kOrder),
     payment(u"op-refused"_s), kNotThisBill},
    {"AnotherOrdersBill", test::clinicTestBill(kOwner, kOtherOrder), payment(u"op-refused"_s),
     kNotThisBill},
    {"BillTotalChanged", test::clinicTestBill(kOwner, kOrder),
     [] {
         // The amount paid stays at 15000, equal to the saved bill; only the total the client
         // claims to have seen, 60000, disagrees with it.
         PaymentRecordRequest request = payment(u"op-refused"_s);
         request.expectedAmountPaise = 60000;
         return request;
     }(),
     kBillChanged},
    {"BillIdChanged", test::clinicTestBill(kOwner, kOrder),
     [] {
         // The target still names kOrder, so the bill is found and matches it. Only the id the
         // client expects differs, which gives the "changed" message and not the identity one.
         PaymentRecordRequest request = payment(u"op-refused"_s);
         request.expectedBillId = kOtherOrder;
         return request;
     }(),
     kBillChanged},
    {"MoreThanTheBill", test::clinicTestBill(kOwner, kOrder),
     payment(u"op-refused"_s, kBillTotal + 1), kAboveBalance},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecordTestBillPaymentRefusal, ::testing::ValuesIn(kRefusals),
                         test::CaseName());

TEST_F(RecordTestBillPaymentTest, ACashPaymentIsRecordedAgainstTheBillAndNoTokenIsWritten)
{
    saveBill(test::clinicTestBill(kOwner, kOrder));
    // Kept to compare at the end: neither the payments nor the refund may alter the consultation's
    // token.
    const Value token = document(u"daily_queues/"_s + kQueueId + u"/tokens/1"_s);

    const Reply reply = record(payment(u"op-cbc"_s, 10000));
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.data(), Value(ValueMap {{u"entryId"_s, u"op-cbc"_s}}));
    const Value stored = document(kLedger + u"/entries/op-cbc"_s);
    // The time is read from the entry itself and reused in the expected document, so the
    // comparison proves that it is a timestamp but not which one.
    const std::optional<Timestamp> createdAt = stored[u"createdAt"].toTimestamp();
    ASSERT_TRUE(createdAt);
    // The whole document is compared, so a missing or an additional field fails too. `amountPaise`
    // is what was paid now, 10000, while `sourceAmountPaise` is the full bill of 15000.
    EXPECT_EQ(stored,
              Value(ValueMap {{u"kind"_s, u"diagnostic"_s},
                              {u"businessId"_s, kOwner},
                              {u"sourceId"_s, kOrder},
                              {u"parentId"_s, QString()},
                              {u"schemaVersion"_s, 1},
                              {u"createdAt"_s, *createdAt},
                              {u"operation"_s, u"payment"_s},
                              {u"method"_s, u"cash"_s},
                              {u"amountPaise"_s, 10000},
                              {u"accountId"_s, QString(u"diagnostic__"_s + kOrder)},
                              {u"patientName"_s, u"Asha Devi"_s},
                              {u"billId"_s, kOrder},
                              {u"sourceAmountPaise"_s, kBillTotal},
                              {u"reference"_s, QString()},
                              {u"note"_s, QString()},
                              {u"refundOf"_s, QString()},
                              {u"actorUid"_s, kOwner}}));
    // Read back as the client reads it.
    const PaymentReceipt receipt(u"op-cbc"_s, stored);
    EXPECT_TRUE(receipt.belongsTo(testBill()));
    const PaymentTotals totals = PaymentTotals::fromData(document(kAccountPath));
    // The first entry brings the account to revision 1. A repeated request must leave it there,
    // which the snapshot comparison further down covers.
    EXPECT_EQ(totals.revision, 1);
    EXPECT_EQ(totals.cashReceivedPaise, 10000);
    EXPECT_TRUE(testBill().matches(document(kAccountPath)));
    EXPECT_EQ(document(u"daily_queues/"_s + kQueueId + u"/tokens/1"_s), token);

    // The reply was lost and the counter presses again: the same entry, nothing more.
    const std::map<QString, Value> before = world();
    EXPECT_EQ(record(payment(u"op-cbc"_s, 10000)).data(), reply.data());
    EXPECT_EQ(world(), before);

    // What is left of the bill, and no more.
    expectRefused(record(payment(u"op-rest"_s, 5001)), kAboveBalance);
    // 10000 of 15000 is paid, so 5000 is left: 5001 was refused just above and 5000 is accepted.
    // The same operation id serves both attempts, which shows that a refused request does not use
    // up its id.
    ASSERT_EQ(record(payment(u"op-rest"_s, 5000)).status, 200);
    EXPECT_EQ(PaymentTotals::fromData(document(kAccountPath)).receivedPaise, kBillTotal);

    // A refund gives back at most what its payment took.
    expectRefused(record(refund(u"op-back"_s, u"op-rest"_s, 5001)), kAboveRefundable);
    // The limit is set by the payment named in `refundOf`, not by the account. "op-rest" took
    // 5000, so 5001 is refused although the account has received 15000 in all.
    const Reply back = record(refund(u"op-back"_s, u"op-rest"_s, 5000));
    ASSERT_EQ(back.status, 200) << encodeJson(back.body).toStdString();
    EXPECT_EQ(document(kLedger + u"/entries/op-back"_s)[u"billId"], Value(kOrder));
    // Refunds are totalled in a field of their own.
    EXPECT_EQ(PaymentTotals::fromData(document(kAccountPath)).refundedPaise, 5000);
    EXPECT_EQ(document(u"daily_queues/"_s + kQueueId + u"/tokens/1"_s), token);
}

} // namespace
} // namespace parvelo::record_test_bill_payment_test
