// "recordPayment" against a medical store's bill: the store's own ledger, the packing draft
// naming the latest bill, checked as the client checks it; no token anywhere is read or written.
#include "backend/actions/back_end_actions.h"
#include "models/payments/payment_ledger.h"
#include "models/pharmacy/pharmacy_membership.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_seeds.h"
#include "support/fixtures/payments/pharmacy_ledger_seeds.h"
#include "support/fixtures/store_host_fixture.h"

#include <map>
#include <vector>

namespace parvelo::record_pharmacy_bill_payment_test {
namespace {

using namespace Qt::StringLiterals;
using test::with;

// The signed-in uid and the ledger id are the same string, so the paths below all sit under this
// one store. These constants are initialised in the order written, so each must stay below those
// it is built from.
const QString kStore = test::kStoreUid;
const QString kLedger = u"payment_ledgers/"_s + kStore;
// The account id is made from the encounter and not from a bill, so a corrected bill carries on
// with the money already taken under the earlier one.
const QString kAccountPath = kLedger + u"/accounts/pharmacy__"_s + test::kBillingEncounter;
const QString kDraftPath = PaymentPaths::pharmacyDraft(test::storeTarget());
const QString kFirstBillPath = PaymentPaths::pharmacyBill(test::storeTarget(), u"bill-1"_s);
const QString kCorrectionPath = PaymentPaths::pharmacyBill(test::storeTarget(), u"bill-2"_s);
// An encounter of the same clinic other than the billed one, for the case where a draft names a
// bill that belongs elsewhere.
const QString kOtherEncounter = test::feedEncounterId(test::kBillingClinic, test::kStoreToday, 8);

// Expected both when the target has no packing draft and when its draft names no bill yet.
const QString kMissing = u"पहले इस मरीज का मेडिकल बिल सेव करें।"_s;
// Expected for an unpriced medicine, and also when the bill found carries another store's uid or
// another encounter.
const QString kNotPayable = u"भुगतान से पहले सभी दवाइयों की कीमत वाला नया संशोधित बिल सेव करें। "
                            u"पुराना बिल सुरक्षित रहेगा।"_s;
const QString kBillChanged = u"बिल बदल गया है। भुगतान खाता दोबारा खोलकर जाँचें।"_s;
const QString kAboveBalance = u"राशि बकाया से अधिक है। भुगतान खाता दोबारा खोलकर जाँचें।"_s;

/// Token 7's bill with one medicine given back and the other priced: ₹125.50.
const Value kCorrection
    = test::issuedBillDocument({PharmacyPackingLine(true, 12550), PharmacyPackingLine::notPacked},
                               0, u"bill-1"_s, u"एक दवा वापस"_s);

// Builds a cash request that holds what a client would have seen on bill-1. Only the amount and
// the target vary here; a test that needs another method or other expected values changes the
// returned request.
PaymentRecordRequest payment(const QString &operationId, qint64 amount = test::kPricedTotal,
                             PaymentTarget target = test::storeTarget())
{
    PaymentRecordRequest request {std::move(target)};
    request.operationId = operationId;
    request.amountPaise = amount;
    // The expected bill and amount say what the payer was shown, separately from the amount being
    // paid. A part payment therefore still expects the full total.
    request.expectedBillId = u"bill-1"_s;
    request.expectedAmountPaise = test::kPricedTotal;
    return request;
}

class RecordPharmacyBillPaymentTest : public test::StoreHostFixture
{
public:
    void SetUp() override
    {
        startHost(backEndActions());
        // The clinic has removed the store's link: the store still collects for its own bills.
        const auto [linkId, link] = test::storeLink(test::kBillingClinic);
        seed({{u"users/"_s + kStore, test::storeAccount().map()},
              {PharmacyMembershipSchema::collection.toString() + u'/' + linkId,
               with(link, {{u"active"_s, false}}).map()}});
    }

    // Signs in as kStore whatever target the request names, which is what lets the case aimed at
    // the ledger of store-2 reach the ownership refusal.
    Reply record(const PaymentRecordRequest &request)
    {
        return call(u"recordPayment"_s, request.payload(), token(kStore, test::kStorePhone));
    }

    /// Every document a recording could touch, by path.
    std::map<QString, Value> world() const
    {
        // Keyed by path, so two snapshots compare equal whatever order the collections return
        // their documents in.
        std::map<QString, Value> out;
        // The idempotency records are included so that a refused call which still claimed its
        // operation id would show up as a change.
        for (const QString &name : QStringList {
                 kLedger + u"/entries"_s, kLedger + u"/accounts"_s, u"daily_queues"_s,
                 u"pharmacy_billing/"_s + kStore + u"/drafts"_s,
                 u"pharmacy_billing/"_s + kStore + u"/bills"_s, u"backend_idempotency"_s}) {
            for (const StoredDocument &document : collection(name))
                out.emplace(document.path, document.data);
        }
        return out;
    }
};

// Checks the message as well as the code, because most refusals share failed-precondition and only
// the text tells which check stopped the payment.
void expectRefused(const test::StoreHostFixture::Reply &reply, const QString &code,
                   const QString &message)
{
    EXPECT_EQ(reply.errorCode(), Value(code)) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(message));
}

// One refused recording: the documents seeded on top of SetUp's, the request sent, and the exact
// error expected.
struct RefusalCase
{
    const char *name;
    std::vector<test::Seed> documents;
    PaymentRecordRequest request;
    QString code;
    QString message;
};

class RecordPharmacyBillPaymentRefusal : public RecordPharmacyBillPaymentTest,
                                         public ::testing::WithParamInterface<RefusalCase>
{ };

TEST_P(RecordPharmacyBillPaymentRefusal, WritesNothing)
{
    const RefusalCase &c = GetParam();
    seed(c.documents);
    // Taken after seeding, so the comparison covers only what the refused call did.
    const std::map<QString, Value> before = world();
    expectRefused(record(c.request), c.code, c.message);
    EXPECT_EQ(world(), before);
}

const QString kRefused = u"failed-precondition"_s;

// The draft decides which bill is collected. An empty billId stands for a draft from which no bill
// has been issued.
test::Seed draftNaming(const QString &billId, const QString &path = kDraftPath)
{
    return {path, test::packingDraftDocument(billId).map()};
}

// Always stored at the path of bill-1; cases pass a changed document to make that bill unreadable
// or not payable.
test::Seed firstBill(const Value &bill = test::issuedBillDocument())
{
    return {kFirstBillPath, bill.map()};
}

// Each row spoils one thing about an otherwise payable setup, so its message points to one check.
// NoDraft, for example, stores a good bill but nothing that names it. The table uses the constants
// and helpers above and must stay below them.
const RefusalCase kRefusals[] = {
    {"NoDraft", {firstBill()}, payment(u"op-refused"_s), kRefused, kMissing},
    {"NoBillIssuedYet", {draftNaming(QString())}, payment(u"op-refused"_s), kRefused, kMissing},
    {"AnotherBusiness",
     {draftNaming(u"bill-1"_s), firstBill()},
     payment(u"op-refused"_s, test::kPricedTotal,
             PaymentTarget::pharmacy(u"clinic-2"_s, test::kBillingEncounter, kStore)),
     kRefused,
     kMissing},
    {"MissingBill",
     {draftNaming(u"bill-1"_s)},
     payment(u"op-refused"_s),
     kRefused,
     u"सेव किया मेडिकल बिल नहीं मिला।"_s},
    {"BillOfSchema2",
     {draftNaming(u"bill-1"_s),
      firstBill(with(test::issuedBillDocument(), {{u"schemaVersion"_s, 2}}))},
     payment(u"op-refused"_s),
     kRefused,
     u"Invalid saved bill."_s},
    {"UnpricedMedicine",
     {draftNaming(u"bill-1"_s),
      firstBill(test::issuedBillDocument(
          {PharmacyPackingLine(true, 12550), PharmacyPackingLine::packedWithoutPrice}, 0))},
     [] {
         // The priced line alone comes to 12550 with no discount. Amount and expected amount both
         // use that figure, so the refusal comes from the medicine without a price and not from a
         // changed total.
         PaymentRecordRequest request = payment(u"op-refused"_s, 12550);
         request.expectedAmountPaise = 12550;
         return request;
     }(),
     kRefused,
     kNotPayable},
    {"BillOfAnotherUid",
     {draftNaming(u"bill-1"_s),
      firstBill(test::issuedBillDocument(test::kPricedLines, test::kPricedDiscount, {}, {},
                                         u"store-2"_s))},
     payment(u"op-refused"_s),
     kRefused,
     kNotPayable},
    {"AnotherEncounter",
     {draftNaming(u"bill-1"_s,
                  PaymentPaths::pharmacyDraft(
                      PaymentTarget::pharmacy(test::kBillingClinic, kOtherEncounter, kStore))),
      firstBill()},
     payment(u"op-refused"_s, test::kPricedTotal,
             PaymentTarget::pharmacy(test::kBillingClinic, kOtherEncounter, kStore)),
     kRefused,
     kNotPayable},
    {"AnotherStoresLedger",
     {draftNaming(u"bill-1"_s), firstBill()},
     payment(u"op-refused"_s, test::kPricedTotal,
             PaymentTarget::pharmacy(test::kBillingClinic, test::kBillingEncounter, u"store-2"_s)),
     u"permission-denied"_s,
     u"यह मेडिकल खाता आपका नहीं है।"_s},
    {"AimedAtTheOlderBillAfterACorrection",
     {draftNaming(u"bill-2"_s), firstBill(), {kCorrectionPath, kCorrection.map()}},
     payment(u"op-refused"_s, 12550),
     kRefused,
     kBillChanged},
    {"UpiWithoutReference",
     {draftNaming(u"bill-1"_s), firstBill()},
     [] {
         PaymentRecordRequest request = payment(u"op-refused"_s);
         // The reference stays empty, which is accepted for cash but not for UPI.
         request.method = PaymentMethod::upi;
         return request;
     }(),
     u"invalid-argument"_s,
     u"राशि, भुगतान संदर्भ और रिफंड का कारण जाँचें।"_s},
    {"MoreThanTheBill",
     {draftNaming(u"bill-1"_s), firstBill()},
     payment(u"op-refused"_s, test::kPricedTotal + 1),
     kRefused,
     kAboveBalance},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecordPharmacyBillPaymentRefusal, ::testing::ValuesIn(kRefusals),
                         test::CaseName());

TEST_F(RecordPharmacyBillPaymentTest, ACashPaymentIsOneEntryWithThePatientAndTheBillsAmount)
{
    seed({draftNaming(u"bill-1"_s), firstBill()});

    // No method is set on this request, and the stored entry below shows that it counts as cash.
    const Reply reply = record(payment(u"op-cash"_s));
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    // The operation id sent by the client comes back as the entry's id.
    EXPECT_EQ(reply.data(), Value(ValueMap {{u"entryId"_s, u"op-cash"_s}}));
    const std::vector<StoredDocument> entries = collection(kLedger + u"/entries"_s);
    ASSERT_EQ(entries.size(), 1u);
    const Value stored = entries.front().data;
    // The creation time can't be known beforehand, so it is checked to be a timestamp and then
    // copied into the expected map.
    const std::optional<Timestamp> createdAt = stored[u"createdAt"].toTimestamp();
    ASSERT_TRUE(createdAt);
    // Compares the whole document, so an added, missing or renamed field fails the test too.
    EXPECT_EQ(stored,
              Value(ValueMap {{u"kind"_s, u"pharmacy"_s},
                              {u"businessId"_s, test::kBillingClinic},
                              {u"sourceId"_s, test::kBillingEncounter},
                              {u"parentId"_s, QString()},
                              {u"schemaVersion"_s, 1},
                              {u"createdAt"_s, *createdAt},
                              {u"operation"_s, u"payment"_s},
                              {u"method"_s, u"cash"_s},
                              {u"amountPaise"_s, test::kPricedTotal},
                              {u"accountId"_s, QString(u"pharmacy__"_s + test::kBillingEncounter)},
                              {u"patientName"_s, u"Patient 7"_s},
                              {u"billId"_s, u"bill-1"_s},
                              {u"sourceAmountPaise"_s, test::kPricedTotal},
                              {u"reference"_s, QString()},
                              {u"note"_s, QString()},
                              {u"refundOf"_s, QString()},
                              {u"actorUid"_s, kStore}}));
    // Read back as the client reads it.
    EXPECT_TRUE(PaymentReceipt(u"op-cash"_s, stored).belongsTo(test::storeTarget()));
    // The account holds running totals beside the entry, and its first payment brings the revision
    // to 1.
    const PaymentTotals totals = PaymentTotals::fromData(document(kAccountPath));
    EXPECT_EQ(totals.revision, 1);
    EXPECT_EQ(totals.cashReceivedPaise, test::kPricedTotal);
    EXPECT_TRUE(test::storeTarget().matches(document(kAccountPath)));
    EXPECT_TRUE(collection(u"daily_queues"_s).empty()) << "a medical bill has no token";

    // The bill is paid: nothing more is taken against it.
    expectRefused(record(payment(u"op-more"_s, 1)), kRefused, kAboveBalance);
}

TEST_F(RecordPharmacyBillPaymentTest, ACorrectionBecomesTheBillThatIsCollected)
{
    seed({draftNaming(u"bill-1"_s), firstBill()});
    ASSERT_EQ(record(payment(u"op-first"_s, 10000)).status, 200);

    // One medicine comes back: the corrected bill is ₹125.50, of which ₹100 is in.
    seed({draftNaming(u"bill-2"_s), {kCorrectionPath, kCorrection.map()}});
    // Still expects bill-1 and its total. 2550 is just what the correction leaves open (12550 -
    // 10000), so the refusal is about the bill and not the balance.
    PaymentRecordRequest rest = payment(u"op-rest"_s, 2550);
    expectRefused(record(rest), kRefused, kBillChanged);
    // Both expected values must move to the new bill. The operation id stays op-rest, which shows
    // that a refused attempt does not use it up.
    rest.expectedBillId = u"bill-2"_s;
    rest.expectedAmountPaise = 12550;
    rest.method = PaymentMethod::upi;
    rest.reference = u"UPI-4471"_s;
    const Reply reply = record(rest);
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    const Value entry = document(kLedger + u"/entries/op-rest"_s);
    EXPECT_EQ(entry[u"billId"], Value(u"bill-2"_s));
    EXPECT_EQ(entry[u"sourceAmountPaise"], Value(qint64(12550)));
    EXPECT_EQ(entry[u"reference"], Value(u"UPI-4471"_s));
    const PaymentTotals totals = PaymentTotals::fromData(document(kAccountPath));
    // 10000 in cash against bill-1 plus 2550 by UPI against bill-2 makes 12550, while the UPI
    // total counts the second payment alone.
    EXPECT_EQ(totals.receivedPaise, 12550);
    EXPECT_EQ(totals.upiReceivedPaise, 2550);
}

} // namespace
} // namespace parvelo::record_pharmacy_bill_payment_test
