// "issuePathologyBill" over loopback: a linked lab's bill is written once, as the lab reads it,
// and every refusal leaves the store as it was.
#include "backend/actions/back_end_actions.h"
#include "models/diagnostics/pathology_bill.h"

#include "support/case_name.h"
#include "support/diagnostic_documents.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

#include <map>
#include <optional>

namespace parvelo::issue_pathology_bill_test {
namespace {

using namespace Qt::StringLiterals;
using test::with;

// Part of the bill path and the uid in every token that issue() builds, so the caller is the same
// lab in each case. kLab and kOrder must stay above kBillPath: constants in one file are
// initialised top to bottom, and the path is joined from them.
const QString kLab = u"Lab00000000000000000000001"_s;
const QString kPhone = u"+919812345678"_s;
const QString kClinic = u"b1"_s;
const QString kOtherClinic = u"b2"_s;
const QString kOrder = u"b1_2025-03-04_7_1"_s;
// Twenty characters. ShortRequestId sends the same text without its last letter, nineteen in all,
// and is refused.
const QString kRequestId = u"Rq0123456789abcdefgh"_s;
// The bill is stored under the order's own id, so one lab and one order can have only one bill
// path. The repeat test depends on this.
const QString kBillPath = u"pathology_billing/"_s + kLab + u"/bills/"_s + kOrder;
const QString kUserPath = u"users/"_s + kLab;
// Clinic id, two underscores, then the phone number. kClinic and kPhone are spelled out again
// here, so changing either means changing this path too, or the seeded link no longer matches the
// caller.
const QString kLinkPath = u"pathology_memberships/b1__+919812345678"_s;
const QString kOrderPath = u"diagnostic_clinics/b1/orders/"_s + kOrder;

const QString kReview = u"Review the test prices and discount."_s;
const QString kNoPhone = u"Sign in with your verified laboratory mobile number."_s;
const QString kInactive = u"Your account is not active. Contact support or sign in again."_s;
const QString kNotLinked = u"This laboratory is not linked to the clinic."_s;
const QString kOrderGone = u"This test order is no longer available."_s;
const QString kNotShared = u"This test order is not shared with laboratories."_s;

// Builds the items list in the order given. Prices go in as qint64, because the action tells
// integers from other types: the refusal cases send a double and a text and expect both to be
// turned down.
ValueList priced(std::initializer_list<std::pair<const char *, qint64>> prices)
{
    ValueList items;
    for (const auto &[name, paise] : prices)
        items.emplace_back(
            ValueMap {{u"testName"_s, QString::fromUtf8(name)}, {u"pricePaise"_s, paise}});
    return items;
}

// The order's three tests: 250 + 0 + 500 rupees, 50 off.
ValueList kPrices()
{
    return priced({{"CBC", 25000}, {"Lipid Profile", 0}, {"Thyroid Profile", 50000}});
}

// The payload that succeeds: subtotal 75000 paise, discount 5000, total 70000. The discount is a
// Value rather than an integer so that a caller can pass one of any type.
ValueMap request(const ValueList &items = kPrices(), const Value &discount = Value(5000))
{
    return ValueMap {{u"businessId"_s, kClinic},
                     {u"orderId"_s, kOrder},
                     {u"requestId"_s, kRequestId},
                     {u"items"_s, items},
                     {u"discountPaise"_s, discount}};
}

// The membership document that ties the lab's phone to clinic b1. Its operator, lab name, address
// and phone reappear in the bill's lab block. Passing false keeps the document but marks it
// inactive, which must be refused just like a missing link.
ValueMap link(bool active = true)
{
    return ValueMap {{u"schemaVersion"_s, 1},
                     {u"businessId"_s, kClinic},
                     {u"phoneE164"_s, kPhone},
                     {u"clinicName"_s, "City Clinic"},
                     {u"doctorName"_s, "Dr. Meera Rao"},
                     {u"operatorName"_s, "Ravi Kumar"},
                     {u"labName"_s, "Sunrise Pathology"},
                     {u"address"_s, "4 Mall Road, Kanpur"},
                     {u"details"_s, ""},
                     {u"active"_s, active}};
}

ValueMap labAccount(const QString &status = u"active"_s)
{
    return ValueMap {{u"role"_s, "pathology"}, {u"status"_s, status}, {u"name"_s, "Ravi Kumar"}};
}

/// What one attempt finds and sends: the seeded documents by path, the payload, the number
/// the token carries.
struct Attempt
{
    // The defaults together make an attempt that succeeds, so a refusal case needs to state only
    // what it changes. Keying by path lets a case drop a document with erase or replace it by
    // assignment.
    std::map<QString, ValueMap> documents {
        {kUserPath, labAccount()},
        {kLinkPath, link()},
        {kOrderPath, test::diagnosticReferralDocument().map()},
    };
    ValueMap payload = request();
    // An empty optional stands for a token without a phone number, which differs from one carrying
    // a malformed number; both are refused with kNoPhone.
    std::optional<QString> phone = kPhone;
};

class IssuePathologyBillTest : public test::StoreHostFixture
{
public:
    void SetUp() override { startHost(backEndActions()); }

    void arrange(const Attempt &attempt)
    {
        // Seeds whatever the attempt holds at this moment, so changes to its documents must be
        // made before this call.
        std::vector<test::Seed> seeds;
        for (const auto &[path, data] : attempt.documents)
            seeds.push_back({path, data});
        seed(seeds);
    }

    Reply issue(const ValueMap &payload, const std::optional<QString> &phone = kPhone)
    {
        return call(u"issuePathologyBill"_s, payload, token(kLab, phone));
    }

    /// Every document an attempt could touch, by path.
    std::map<QString, Value> world() const
    {
        std::map<QString, Value> out;
        for (const QString &name :
             QStringList {u"pathology_billing/"_s + kLab + u"/bills"_s, u"users"_s,
                          u"pathology_memberships"_s, u"diagnostic_clinics/b1/orders"_s,
                          u"diagnostic_clinics/b2/orders"_s, u"backend_idempotency"_s}) {
            for (const StoredDocument &document : collection(name))
                out.emplace(document.path, document.data);
        }
        return out;
    }
};

TEST_F(IssuePathologyBillTest, WritesABillTheLabReadsBack)
{
    arrange(Attempt {});
    const Reply reply = issue(request());
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.data(), Value(ValueMap {{u"billId"_s, kOrder}}));

    const Value stored = document(kBillPath);
    ASSERT_TRUE(stored.isMap());
    // Read through the model the lab uses, so a stored shape that the model cannot parse fails
    // here. The raw fields are checked separately below.
    const PathologyBill bill = PathologyBill::fromMap(stored);
    EXPECT_EQ(bill.billId(), kOrder);
    EXPECT_EQ(bill.pathologyUid(), kLab);
    EXPECT_EQ(bill.subtotalPaise(), 75000);
    EXPECT_EQ(bill.discountPaise(), 5000);
    EXPECT_EQ(bill.totalPaise(), 70000);
    // Compares the whole list, so the order of the tests and the entry priced at 0 must both
    // survive.
    EXPECT_EQ(Value(bill.items()), Value(kPrices()));
    // The commit time, which the store keeps after every earlier write.
    EXPECT_GE(bill.createdAt(), clock.now());
    EXPECT_LT(bill.createdAt(), clock.now() + std::chrono::seconds(1));
    // Whole-map equality: the clinic and doctor names also held in the link must not appear here.
    EXPECT_EQ(Value(bill.lab()),
              Value(ValueMap {{u"operatorName"_s, "Ravi Kumar"},
                              {u"labName"_s, "Sunrise Pathology"},
                              {u"address"_s, "4 Mall Road, Kanpur"},
                              {u"phoneE164"_s, kPhone}}));
    EXPECT_EQ(bill.order().orderId(), kOrder);
    // What the order was when billed; its later status is not part of the bill.
    EXPECT_TRUE(stored[u"orderSnapshot"][u"status"].isNull());
    EXPECT_EQ(stored[u"createdBy"], Value(kLab));
    EXPECT_EQ(stored[u"businessId"], Value(kClinic));
    EXPECT_EQ(stored[u"orderId"], Value(kOrder));
    EXPECT_EQ(stored[u"requestId"], Value(kRequestId));
}

TEST_F(IssuePathologyBillTest, RepeatsKeepTheFirstBill)
{
    arrange(Attempt {});
    ASSERT_EQ(issue(request()).status, 200);
    const Value first = document(kBillPath);
    ASSERT_TRUE(first.isMap());
    // Moves time on so that a bill written again would carry a different createdAt and fail the
    // comparison with the first one, even when its prices are the same.
    clock.advance(std::chrono::minutes(5));

    // A real change of mind: subtotal 99900 + 100 + 1 = 100001, no discount and a new request id.
    // It still gets a 200 with the same bill id, so the first bill holds per order and not merely
    // per request id.
    const ValueMap otherPrices = with(
        request(priced({{"CBC", 99900}, {"Lipid Profile", 100}, {"Thyroid Profile", 1}}), Value(0)),
        {{u"requestId"_s, u"Zz0123456789abcdefgh"_s}});
    for (const ValueMap &again : {request(), otherPrices}) {
        SCOPED_TRACE(encodeJson(Value(again)).toStdString());
        const Reply reply = issue(again);
        EXPECT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
        EXPECT_EQ(reply.data(), Value(ValueMap {{u"billId"_s, kOrder}}));
        EXPECT_EQ(document(kBillPath), first);
        // Catches a second bill saved under some other id, which comparing kBillPath alone would
        // miss.
        EXPECT_EQ(collection(u"pathology_billing/"_s + kLab + u"/bills"_s).size(), 1u);
    }
}

struct RefusalCase
{
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture; they reach only the
    // attempt and the file's constants.
    void (*change)(Attempt &);
    const char *code;
    QString message;
};

// A separate suite name is needed because GoogleTest does not allow TEST_F and TEST_P tests to
// share one fixture class.
class IssuePathologyBillRefusal : public IssuePathologyBillTest,
                                  public ::testing::WithParamInterface<RefusalCase>
{ };

TEST_P(IssuePathologyBillRefusal, WritesNothing)
{
    const RefusalCase &c = GetParam();
    Attempt attempt;
    // The change comes before seeding, since it may edit the documents, and the snapshot comes
    // after, so that it holds the seeded state and only the call can alter it.
    c.change(attempt);
    arrange(attempt);
    const std::map<QString, Value> before = world();
    const Reply reply = issue(attempt.payload, attempt.phone);
    EXPECT_EQ(reply.errorCode(), Value(QString::fromUtf8(c.code)))
        << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(c.message));
    EXPECT_EQ(world(), before);
    EXPECT_TRUE(document(kBillPath).isNull());
}

// The cases rely on insert replacing the value that request() already put under this key.
void setPayload(Attempt &attempt, const QString &key, const Value &value)
{
    attempt.payload.insert(key, value);
}

// Each row spoils a working attempt and names the code and message expected back. Boundary rows
// sit just past the edge: the subtotal is 25000 + 0 + 50000 = 75000, so a discount of 75001 would
// leave a total of -1. A discount of 5000.0 equals the good value in amount and is refused for its
// type alone.
const RefusalCase kRefusals[] = {
    {"DiscountAsADouble", [](Attempt &s) { setPayload(s, u"discountPaise"_s, Value(5000.0)); },
     "invalid-argument", kReview},
    {"PriceAsText",
     [](Attempt &s) {
         ValueList items = kPrices();
         items[0] = ValueMap {{u"testName"_s, "CBC"}, {u"pricePaise"_s, "250"}};
         setPayload(s, u"items"_s, items);
     },
     "invalid-argument", kReview},
    {"ShortRequestId", [](Attempt &s) { setPayload(s, u"requestId"_s, u"Rq0123456789abcdefg"_s); },
     "invalid-argument", kReview},
    {"RequestIdWithLineBreak",
     [](Attempt &s) { setPayload(s, u"requestId"_s, u"Rq0123456789abcdefgh\n"_s); },
     "invalid-argument", kReview},
    {"BusinessIdWithSlash", [](Attempt &s) { setPayload(s, u"businessId"_s, u"b1/orders"_s); },
     "invalid-argument", kReview},
    {"NoOrderId", [](Attempt &s) { s.payload.remove(u"orderId"_s); }, "invalid-argument", kReview},
    {"NoPhone", [](Attempt &s) { s.phone.reset(); }, "permission-denied", kNoPhone},
    {"PhoneNotE164", [](Attempt &s) { s.phone = u"9812345678"_s; }, "permission-denied", kNoPhone},
    {"InactiveAccount", [](Attempt &s) { s.documents[kUserPath] = labAccount(u"disabled"_s); },
     "permission-denied", kInactive},
    {"NoAccount", [](Attempt &s) { s.documents.erase(kUserPath); }, "permission-denied", kInactive},
    {"UnlinkedLab", [](Attempt &s) { s.documents.erase(kLinkPath); }, "permission-denied",
     kNotLinked},
    {"RevokedLink", [](Attempt &s) { s.documents[kLinkPath] = link(false); }, "permission-denied",
     kNotLinked},
    {"MissingOrder", [](Attempt &s) { s.documents.erase(kOrderPath); }, "not-found", kOrderGone},
    // The lab is linked to b1 only; b2's order stays out of its reach.
    {"AnotherClinicsOrder",
     [](Attempt &s) {
         // The order really exists under b2 and names b2 as its clinic, so the refusal comes from
         // the missing link and not from a missing order.
         s.documents[u"diagnostic_clinics/b2/orders/"_s + kOrder]
             = test::withDiagnosticField(test::diagnosticReferralDocument(), {u"businessId"_s},
                                         Value(kOtherClinic))
                   .map();
         setPayload(s, u"businessId"_s, kOtherClinic);
     },
     "permission-denied", kNotLinked},
    {"UnsharedOrder",
     [](Attempt &s) {
         s.documents[kOrderPath] = test::withDiagnosticField(test::diagnosticReferralDocument(),
                                                             {u"pathologyShared"_s}, Value(false))
                                       .map();
     },
     "failed-precondition", kNotShared},
    {"WrongTestName",
     [](Attempt &s) {
         setPayload(s, u"items"_s,
                    priced({{"CBC", 25000}, {"Lipid", 0}, {"Thyroid Profile", 50000}}));
     },
     "invalid-argument", kReview},
    {"TestsInAnotherOrder",
     [](Attempt &s) {
         // Names, prices and subtotal are all those of the good request; only the positions
         // differ. Items must therefore follow the order's own sequence.
         setPayload(s, u"items"_s,
                    priced({{"Lipid Profile", 0}, {"CBC", 25000}, {"Thyroid Profile", 50000}}));
     },
     "invalid-argument", kReview},
    {"OneTestMissing",
     [](Attempt &s) {
         // The subtotal is still 25000, above the 5000 discount, so the missing third test is the
         // only thing wrong.
         setPayload(s, u"items"_s, priced({{"CBC", 25000}, {"Lipid Profile", 0}}));
     },
     "invalid-argument", kReview},
    {"PriceAboveTheLimit",
     [](Attempt &s) {
         setPayload(s, u"items"_s,
                    priced({{"CBC", 100'000'001}, {"Lipid Profile", 0}, {"Thyroid Profile", 0}}));
     },
     "invalid-argument", kReview},
    {"NegativePrice",
     [](Attempt &s) {
         setPayload(s, u"items"_s,
                    priced({{"CBC", -1}, {"Lipid Profile", 0}, {"Thyroid Profile", 50000}}));
         // With no discount, the subtotal of -1 + 0 + 50000 = 49999 raises no objection of its
         // own, which leaves the negative price as the reason.
         setPayload(s, u"discountPaise"_s, 0);
     },
     "invalid-argument", kReview},
    {"DiscountOnePaisaAboveTheSubtotal",
     [](Attempt &s) { setPayload(s, u"discountPaise"_s, 75001); }, "invalid-argument", kReview},
};

// GoogleTest needs the generated names to be unique within the suite and free of spaces and
// punctuation, so a new row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, IssuePathologyBillRefusal, ::testing::ValuesIn(kRefusals),
                         test::CaseName {});

} // namespace
} // namespace parvelo::issue_pathology_bill_test
