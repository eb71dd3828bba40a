#include "models/payments/payment_ledger.h"

#include "models/payments/token_payment_summary.h"
#include "platform/errors.h"
#include "support/case_name.h"
#include "support/diagnostic_documents.h"
#include "support/fixtures/payment_ledger_documents.h"
#include "support/fixtures/payments/pharmacy_ledger_seeds.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::payment_ledger_test {
namespace {

using test::fields;
using test::thrownMessage;
using test::with;
using test::without;

constexpr const char *kFine = "<nothing thrown>";
constexpr const char *kBadIdentity = "भुगतान की पहचान सही नहीं है।";
constexpr const char *kTargetMismatch = "भुगतान खाता इस बिल से मेल नहीं खाता।";
constexpr const char *kBadInput = "राशि, भुगतान संदर्भ और रिफंड का कारण जाँचें।";
constexpr const char *kBadAmount = "भुगतान खाते की राशि सही नहीं है।";
constexpr const char *kUnconfirmed = "रसीद की सर्वर से पुष्टि नहीं हुई।";

const QString kQueue = u"clinic-1_2026-03-12"_s;

PaymentTarget consultationTarget()
{
    return PaymentTarget::consultation(u"clinic-1"_s, kQueue, u"7"_s);
}

TEST(PaymentTargetTest, EachKindBuildsItsKeyAndAccountId)
{
    const PaymentTarget consultation = consultationTarget();
    EXPECT_EQ(consultation.ownerId(), u"clinic-1");
    EXPECT_EQ(consultation.parentId(), kQueue);
    EXPECT_EQ(consultation.accountId(), u"consultation__clinic-1_2026-03-12__7");
    EXPECT_EQ(consultation.fields(),
              ValueMap({{u"kind"_s, u"consultation"_s},
                        {u"businessId"_s, u"clinic-1"_s},
                        {u"sourceId"_s, u"7"_s},
                        {u"parentId"_s, kQueue}}));

    const PaymentTarget diagnostic = PaymentTarget::diagnostic(u"clinic-1"_s, u"order-9"_s);
    EXPECT_EQ(diagnostic.ownerId(), u"clinic-1");
    EXPECT_EQ(diagnostic.parentId(), u"");
    EXPECT_EQ(diagnostic.accountId(), u"diagnostic__order-9");

    const PaymentTarget pharmacy
        = PaymentTarget::pharmacy(u"clinic-1"_s, u"encounter-3"_s, u"pharmacy-uid"_s);
    EXPECT_EQ(pharmacy.ownerId(), u"pharmacy-uid");
    EXPECT_EQ(pharmacy.businessId(), u"clinic-1");
    EXPECT_EQ(pharmacy.accountId(), u"pharmacy__encounter-3");
    EXPECT_TRUE(pharmacy.isPharmacy());
}

TEST(PaymentTargetTest, ValidateRefusesMalformedAndMismatchedIds)
{
    const QString id256(256, u'a');
    const QString id257(257, u'a');
    const struct
    {
        const char *name;
        PaymentTarget target;
        const char *expected;
    } cases[] = {
        {"consultation", consultationTarget(), kFine},
        {"id of 256 characters", PaymentTarget::consultation(id256, kQueue, u"7"_s), kFine},
        {"pharmacy of another owner",
         PaymentTarget::pharmacy(u"clinic-1"_s, u"enc"_s, u"pharmacy-uid"_s), kFine},
        {"id of 257 characters", PaymentTarget::consultation(id257, kQueue, u"7"_s), kBadIdentity},
        {"trailing blank", PaymentTarget::consultation(u"clinic-1 "_s, kQueue, u"7"_s),
         kBadIdentity},
        {"leading blank in the parent", PaymentTarget::consultation(u"clinic-1"_s, u" q"_s, u"7"_s),
         kBadIdentity},
        {"slash", PaymentTarget::diagnostic(u"clinic-1"_s, u"order/9"_s), kBadIdentity},
        {"empty source", PaymentTarget::diagnostic(u"clinic-1"_s, u""_s), kBadIdentity},
        {"consultation without parent", PaymentTarget::consultation(u"clinic-1"_s, u""_s, u"7"_s),
         kTargetMismatch},
        {"diagnostic with parent",
         PaymentTarget(u"clinic-1"_s, u"clinic-1"_s, u"order-9"_s, u"q"_s, PaymentKind::diagnostic),
         kTargetMismatch},
        {"clinic owner other than business",
         PaymentTarget(u"other"_s, u"clinic-1"_s, u"7"_s, kQueue, PaymentKind::consultation),
         kTargetMismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>([&] { c.target.validate(); }), c.expected);
    }
}

TEST(PaymentTargetTest, MatchesNeedsEqualValuesOfTheSameType)
{
    const PaymentTarget target = consultationTarget();
    const Value account = Value(target.fields());
    EXPECT_TRUE(target.matches(with(account, {{u"revision"_s, 3}})));
    EXPECT_FALSE(target.matches(without(account, u"parentId")));
    EXPECT_FALSE(target.matches(with(account, {{u"sourceId"_s, 7}})));
    EXPECT_FALSE(target.matches(with(account, {{u"kind"_s, u"diagnostic"_s}})));
    EXPECT_FALSE(target.matches(Value()));
}

TEST(PaymentTargetTest, FromPayloadReadsTextsAndKnownKindsOnly)
{
    const Value payload(PaymentRecordRequest {consultationTarget()}.payload());
    EXPECT_EQ(PaymentTarget::fromPayload(payload), consultationTarget());
    for (const Value &bad : {with(payload, {{u"kind"_s, u"visitor"_s}}),
                             with(payload, {{u"ownerId"_s, 5}}), without(payload, u"parentId")}) {
        SCOPED_TRACE(bad.debugString().toStdString());
        EXPECT_EQ(thrownMessage<FormatError>([&] { PaymentTarget::fromPayload(bad); }),
                  kBadIdentity);
    }
}

TEST(PaymentMethodTest, OnlyCounterMethodsHaveAValue)
{
    EXPECT_EQ(paymentMethodFromName(u"cash"), PaymentMethod::cash);
    EXPECT_EQ(paymentMethodFromName(u"upi"), PaymentMethod::upi);
    EXPECT_EQ(paymentMethodFromName(kOnlinePaymentMethod), std::nullopt);
    EXPECT_EQ(paymentMethodName(PaymentMethod::upi), u"upi");
    EXPECT_EQ(paymentKindFromName(u"pharmacy"), PaymentKind::pharmacy);
    EXPECT_EQ(paymentKindFromName(u"Consultation"), std::nullopt);
}

// The access rule, as the client's transaction, its live stream and the back end apply it.
TEST(PaymentAccessTest, DecidesByProfileBusinessAndGrant)
{
    const QString phone = u"+919812345678"_s;
    const PaymentIdentity owner {u"clinic-1"_s, std::nullopt};
    const PaymentIdentity staff {u"staff-1"_s, phone};
    const PaymentIdentity staffWithoutPhone {u"staff-1"_s, std::nullopt};
    const Value ownerProfile(test::activeOwner());
    const Value staffProfile(test::activeStaff(u"clinic-1"_s));
    const Value grant
        = with(Value(test::staffGrant(u"clinic-1"_s, phone)), {{u"canManagePayments"_s, true}});
    const char *noActive = "भुगतान खाते की सक्रिय अनुमति नहीं है।";
    const char *notYourPharmacy = "यह मेडिकल खाता आपका नहीं है।";
    const char *inactiveClinic = "इस क्लिनिक का भुगतान खाता सक्रिय नहीं है।";
    const char *askOwner = "संचालक से स्टाफ की भुगतान अनुमति चालू करवाएँ।";
    const char *noClinic = "क्लिनिक के भुगतान की अनुमति नहीं है।";
    const struct
    {
        const char *name;
        PaymentIdentity identity;
        bool pharmacy;
        PaymentAccessDocuments documents;
        const char *expected;
    } cases[] = {
        {"owner", owner, false, {ownerProfile, {}, {}}, kFine},
        {"owner without profile", owner, false, {}, noActive},
        {"blocked owner",
         owner,
         false,
         {with(ownerProfile, {{u"adminAccessBlocked"_s, true}}), {}, {}},
         noActive},
        {"deactivated owner",
         owner,
         false,
         {with(ownerProfile, {{u"accountDeactivated"_s, true}}), {}, {}},
         noActive},
        {"pending owner",
         owner,
         false,
         {with(ownerProfile, {{u"status"_s, u"pending"_s}}), {}, {}},
         noActive},
        {"owner whose profile is not an owner's",
         owner,
         false,
         {with(ownerProfile, {{u"role"_s, u"staff"_s}}), {}, {}},
         inactiveClinic},
        {"pharmacy owner", owner, true, {ownerProfile, {}, {}}, kFine},
        {"someone else's pharmacy", staff, true, {staffProfile, {}, {}}, notYourPharmacy},
        {"granted staff", staff, false, {staffProfile, ownerProfile, grant}, kFine},
        {"staff of a blocked business",
         staff,
         false,
         {staffProfile, with(ownerProfile, {{u"adminAccessBlocked"_s, true}}), grant},
         inactiveClinic},
        {"staff of a deactivated business",
         staff,
         false,
         {staffProfile, with(ownerProfile, {{u"accountDeactivated"_s, true}}), grant},
         inactiveClinic},
        {"staff without business profile", staff, false, {staffProfile, {}, grant}, inactiveClinic},
        {"deactivated staff",
         staff,
         false,
         {with(staffProfile, {{u"accountDeactivated"_s, true}}), ownerProfile, grant},
         noActive},
        {"blocked staff",
         staff,
         false,
         {with(staffProfile, {{u"adminAccessBlocked"_s, true}}), ownerProfile, grant},
         noActive},
        {"staff flags as text suspend nothing",
         staff,
         false,
         {with(staffProfile, {{u"adminAccessBlocked"_s, u"true"_s}}), ownerProfile, grant},
         kFine},
        {"staff without grant", staff, false, {staffProfile, ownerProfile, {}}, askOwner},
        {"grant without payments",
         staff,
         false,
         {staffProfile, ownerProfile, with(grant, {{u"canManagePayments"_s, false}})},
         askOwner},
        {"grant disabled",
         staff,
         false,
         {staffProfile, ownerProfile, with(grant, {{u"enabled"_s, false}})},
         askOwner},
        {"grant of another phone",
         staff,
         false,
         {staffProfile, ownerProfile, with(grant, {{u"phoneE164"_s, u"+919800000000"_s}})},
         askOwner},
        {"grant of another business",
         staff,
         false,
         {staffProfile, ownerProfile, with(grant, {{u"businessId"_s, u"clinic-2"_s}})},
         askOwner},
        {"grant with payments as text",
         staff,
         false,
         {staffProfile, ownerProfile, with(grant, {{u"canManagePayments"_s, u"true"_s}})},
         askOwner},
        {"staff without a phone number",
         staffWithoutPhone,
         false,
         {staffProfile, ownerProfile, grant},
         noClinic},
        {"staff of another business",
         staff,
         false,
         {Value(test::activeStaff(u"clinic-2"_s)), ownerProfile, grant},
         noClinic},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<StateError>([&] {
                      evaluatePaymentLedgerAccess(c.identity, u"clinic-1"_s, c.pharmacy,
                                                  c.documents)
                          .require();
                  }),
                  c.expected);
    }
}

TEST(PaymentReceiptTest, RefusesEntriesThatAreNotReceipts)
{
    const Value entry = test::ledgerEntry(consultationTarget(), "payment", "cash", 15000);
    const struct
    {
        const char *name;
        Value data;
        const char *expected;
    } cases[] = {
        {"payment", entry, kFine},
        {"online refund",
         with(entry, {{u"operation"_s, u"refund"_s}, {u"method"_s, u"razorpay"_s}}), kFine},
        {"largest amount", with(entry, {{u"amountPaise"_s, 999'999'999'999}}), kFine},
        {"schema 2", with(entry, {{u"schemaVersion"_s, 2}}), kUnconfirmed},
        {"createdAt as text", with(entry, {{u"createdAt"_s, u"2026-03-12"_s}}), kUnconfirmed},
        {"unknown operation", with(entry, {{u"operation"_s, u"void"_s}}), kUnconfirmed},
        {"unknown method", with(entry, {{u"method"_s, u"card"_s}}), kUnconfirmed},
        {"amount 0", with(entry, {{u"amountPaise"_s, 0}}), kUnconfirmed},
        {"negative amount", with(entry, {{u"amountPaise"_s, -1}}), kBadAmount},
        {"amount as a double", with(entry, {{u"amountPaise"_s, 150.0}}), kBadAmount},
        {"amount past the bound", with(entry, {{u"amountPaise"_s, 1'000'000'000'000}}), kBadAmount},
        {"not a map", Value(u"entry"_s), kUnconfirmed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>([&] { PaymentReceipt(u"op-1"_s, c.data); }),
                  c.expected);
    }
}

TEST(PaymentReceiptTest, ActorUidNeverFailsOnADisplayPath)
{
    const Value entry = test::ledgerEntry(consultationTarget(), "payment", "upi", 500);
    const PaymentReceipt receipt(u"op-1"_s, entry);
    EXPECT_EQ(receipt.id(), u"op-1");
    EXPECT_EQ(receipt.actorUid(), u"owner-1");
    EXPECT_EQ(receipt.amountPaise(), 500);
    EXPECT_EQ(receipt.method(), u"upi");
    EXPECT_FALSE(receipt.isRefund());
    EXPECT_EQ(PaymentReceipt(u"op-1"_s, with(entry, {{u"actorUid"_s, 42}})).actorUid(), u"-");
    EXPECT_EQ(PaymentReceipt(u"op-1"_s, without(entry, u"actorUid")).actorUid(), u"-");
}

TEST(PaymentReceiptTest, ReadsTheBillAndAccountFieldsOnlyWhenTheyHaveTheirTypes)
{
    const PaymentTarget target = consultationTarget();
    const Value entry = test::ledgerEntry(target, "refund", "cash", 500);
    const struct
    {
        const char *name;
        Value data;
        std::optional<QString> billId;
        std::optional<qint64> sourceAmountPaise;
        std::optional<QString> accountId;
        bool belongs;
    } cases[] = {
        {"as recorded", entry, u"7"_s, 15000, target.accountId(), true},
        {"no bill fields", without(without(entry, u"billId"), u"sourceAmountPaise"), std::nullopt,
         std::nullopt, target.accountId(), true},
        {"bill id as a number", with(entry, {{u"billId"_s, 7}}), std::nullopt, 15000,
         target.accountId(), true},
        {"empty bill id", with(entry, {{u"billId"_s, u""_s}}), u""_s, 15000, target.accountId(),
         true},
        {"bill total as a double", with(entry, {{u"sourceAmountPaise"_s, 15000.0}}), u"7"_s,
         std::nullopt, target.accountId(), true},
        {"bill total as text", with(entry, {{u"sourceAmountPaise"_s, u"15000"_s}}), u"7"_s,
         std::nullopt, target.accountId(), true},
        {"no account id", without(entry, u"accountId"), u"7"_s, 15000, std::nullopt, false},
        {"account id as a list", with(entry, {{u"accountId"_s, ValueList {}}}), u"7"_s, 15000,
         std::nullopt, false},
        {"another account", with(entry, {{u"accountId"_s, u"consultation__clinic-1_x__8"_s}}),
         u"7"_s, 15000, u"consultation__clinic-1_x__8"_s, false},
        {"another token", with(entry, {{u"sourceId"_s, u"8"_s}}), u"7"_s, 15000, target.accountId(),
         false},
        {"kind missing", without(entry, u"kind"), u"7"_s, 15000, target.accountId(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PaymentReceipt receipt(u"op-1"_s, c.data);
        EXPECT_EQ(receipt.billId(), c.billId);
        EXPECT_EQ(receipt.sourceAmountPaise(), c.sourceAmountPaise);
        EXPECT_EQ(receipt.accountId(), c.accountId);
        EXPECT_EQ(receipt.belongsTo(target), c.belongs);
    }
}

TEST(PaymentAccountViewTest, ConsultationSourceReadsTheTokensBill)
{
    const PaymentTarget target = consultationTarget();
    const Value queue = test::paymentQueue(u"clinic-1"_s);
    const Value token
        = test::paymentToken(u"clinic-1"_s, 7, 15000, {{u"age"_s, 34}, {u"address"_s, Value()}});
    const PaymentAccountView view
        = PaymentAccountView::fromConsultation(target, queue, token, PaymentTotals::zero());
    EXPECT_EQ(view.billId(), u"7");
    EXPECT_EQ(view.patientName(), u"Ravi Kumar");
    EXPECT_EQ(view.amountPaise(), 15000);
    EXPECT_TRUE(view.canCollect());
    EXPECT_FALSE(view.legacyPaid());
    EXPECT_FALSE(view.needsFeeFinalization());
    EXPECT_TRUE(view.isSimpleConsultation());
    ASSERT_TRUE(view.tokenView());
    const Value &snapshot = *view.tokenView();
    EXPECT_EQ(snapshot[u"tokenNumber"], Value(7));
    EXPECT_EQ(snapshot[u"queueDate"], Value(u"2026-03-12"_s));
    EXPECT_EQ(snapshot[u"age"], Value(34));
    EXPECT_FALSE(snapshot.contains(u"address")) << "a null field is left out";
    EXPECT_EQ(snapshot[u"consultationFee"], Value(150));
    EXPECT_EQ(snapshot[u"totalAmount"], Value(150));
    EXPECT_EQ(snapshot[u"isFollowUp"], Value(false));
    EXPECT_EQ(snapshot[u"billing"][u"totalPaise"], Value(15000));
}

TEST(PaymentAccountViewTest, ConsultationSourceRefusesUnverifiableBills)
{
    const PaymentTarget target = consultationTarget();
    const Value queue = test::paymentQueue(u"clinic-1"_s);
    const Value token = test::paymentToken(u"clinic-1"_s, 7, 15000);
    const char *legacy = "इस पुराने टोकन में सत्यापित बिल नहीं है। पहले बिल की जाँच करें; paid निशान "
                         "को रसीद नहीं माना जाएगा।";
    const struct
    {
        const char *name;
        std::optional<Value> queue;
        std::optional<Value> token;
        const char *expected;
    } cases[] = {
        {"missing queue", std::nullopt, token, legacy},
        {"queue of another business", test::paymentQueue(u"clinic-2"_s), token, legacy},
        {"missing token", queue, std::nullopt, legacy},
        {"token of another business", queue, with(token, {{u"businessId"_s, u"clinic-2"_s}}),
         legacy},
        {"token without bill", queue, without(token, u"billing"), legacy},
        {"paid token without bill", queue,
         with(without(token, u"billing"), {{u"paymentStatus"_s, u"paid"_s}}), legacy},
        {"inconsistent bill", queue,
         with(token,
              {{u"billing"_s, with(test::consultationBilling(15000), {{u"totalPaise"_s, 1}})}}),
         "The saved bill amounts are inconsistent."},
        {"online refund under review", queue,
         with(token, {{u"onlinePaymentStatus"_s, u"refund_review"_s}}),
         "ऑनलाइन भुगतान का आंशिक रिफंड जाँच में है। अभी दोबारा शुल्क प्राप्त न करें।"},
        {"visitor", queue,
         with(token,
              {{u"billing"_s, with(test::consultationBilling(0), {{u"kind"_s, u"visitor"_s}})}}),
         "इस विजिटर का मेडिकल बिल नहीं बनता।"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<StateError>([&] {
                      PaymentAccountView::fromConsultation(target, c.queue, c.token,
                                                           PaymentTotals::zero());
                  }),
                  c.expected);
    }
}

TEST(PaymentAccountViewTest, CollectabilityFollowsTheTokenAndTheAccount)
{
    const PaymentTarget target = consultationTarget();
    const Value queue = test::paymentQueue(u"clinic-1"_s);
    const Value token = test::paymentToken(u"clinic-1"_s, 7, 15000);
    const Value online = with(token, {{u"onlinePaymentIntentId"_s, u"intent-1"_s}});
    const PaymentTotals paidOnline
        = PaymentTotals::zero().withEntry(false, kOnlinePaymentMethod, 15000);
    const Value customerBooking
        = with(token, {{u"bookedByCustomer"_s, true}, {u"consultationFeeFinalized"_s, false}});
    const struct
    {
        const char *name;
        Value token;
        PaymentTotals totals;
        bool canCollect;
        bool legacyPaid;
        bool needsFinalization;
    } cases[] = {
        {"walk-in", token, PaymentTotals::zero(), true, false, false},
        {"cancelled", with(token, {{u"status"_s, u"cancelled"_s}}), PaymentTotals::zero(), false,
         false, false},
        {"online, nothing recorded", online, PaymentTotals::zero(), false, false, false},
        {"online, paid in full", online, paidOnline, true, false, false},
        {"online, partly refunded", online,
         paidOnline.withEntry(false, kOnlinePaymentMethod, 100)
             .withEntry(true, kOnlinePaymentMethod, 100),
         false, false, false},
        {"online, paid in full but fee unconfirmed",
         with(customerBooking, {{u"onlinePaymentIntentId"_s, u"intent-1"_s}}), paidOnline, false,
         false, true},
        {"fee to confirm", customerBooking, PaymentTotals::zero(), false, false, true},
        {"marked paid without entry", with(token, {{u"paymentStatus"_s, u"paid"_s}}),
         PaymentTotals::zero(), true, true, false},
        {"marked paid with entries", with(token, {{u"paymentStatus"_s, u"paid"_s}}),
         PaymentTotals::zero().withEntry(false, u"cash", 15000), true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PaymentAccountView view
            = PaymentAccountView::fromConsultation(target, queue, c.token, c.totals);
        EXPECT_EQ(view.canCollect(), c.canCollect);
        EXPECT_EQ(view.legacyPaid(), c.legacyPaid);
        EXPECT_EQ(view.needsFeeFinalization(), c.needsFinalization);
    }
}

TEST(PaymentAccountViewTest, DerivedAmountsAndSimpleConsultation)
{
    const PaymentTarget target = consultationTarget();
    const Value queue = test::paymentQueue(u"clinic-1"_s);
    const auto view = [&](const Value &token, const PaymentTotals &totals) {
        return PaymentAccountView::fromConsultation(target, queue, token, totals);
    };
    const Value token = test::paymentToken(u"clinic-1"_s, 7, 15000);
    const PaymentTotals part = PaymentTotals::zero().withEntry(false, u"cash", 5000);
    const PaymentTotals full = part.withEntry(false, u"upi", 10000);
    const PaymentTotals over = full.withEntry(false, u"cash", 2500);
    EXPECT_EQ(view(token, part).balancePaise(), 10000);
    EXPECT_EQ(view(token, part).creditPaise(), 0);
    EXPECT_EQ(view(token, full).balancePaise(), 0);
    EXPECT_EQ(view(token, full).creditPaise(), 0);
    EXPECT_EQ(view(token, over).balancePaise(), 0);
    EXPECT_EQ(view(token, over).creditPaise(), 2500);
    EXPECT_EQ(view(token, over.withEntry(true, u"cash", 7500)).netPaise(), 10000);

    const Value testBill
        = with(token, {{u"billing"_s, test::consultationBilling(0, {{"CBC", 200}})}});
    const PaymentAccountView tests = view(testBill, PaymentTotals::zero());
    EXPECT_EQ(tests.amountPaise(), 20000);
    EXPECT_FALSE(tests.isSimpleConsultation());

    // A consultation bill that lists a test is no plain fee, whatever else it says.
    const Value listedTest = with(
        test::consultationBilling(15000),
        {{u"tests"_s, Value(ValueList {fields({{u"testName"_s, u"CBC"_s}, {u"price"_s, 0}})})}});
    const PaymentAccountView listed(target, u"7"_s, {}, 15000, {}, false, true, false,
                                    fields({{u"billing"_s, listedTest}}));
    EXPECT_FALSE(listed.isSimpleConsultation());

    const PaymentAccountView made(target, u"7"_s, {}, 15000, {}, false, true, false,
                                  fields({{u"billing"_s, u"broken"_s}}));
    EXPECT_FALSE(made.isSimpleConsultation()) << "an unreadable bill is not simple";
    const PaymentAccountView otherAmount(target, u"7"_s, {}, 20000, {}, false, true, false,
                                         view(token, {}).tokenView());
    EXPECT_FALSE(otherAmount.isSimpleConsultation());
    const PaymentAccountView noSnapshot(target, u"7"_s, {}, 15000, {}, false, true, false,
                                        std::nullopt);
    EXPECT_FALSE(noSnapshot.isSimpleConsultation());
}

TEST(PaymentAccountViewTest, TestBillSourceReadsTheSavedBill)
{
    const Value bill = test::diagnosticBillDocument();
    const PaymentTarget target = PaymentTarget::diagnostic(u"b1"_s, u"b1_2025-03-04_7_1"_s);
    const PaymentTotals part = PaymentTotals::zero().withEntry(false, u"cash", 15000);
    const PaymentAccountView view = PaymentAccountView::fromDiagnosticBill(target, bill, part);
    EXPECT_EQ(view.target(), target);
    EXPECT_EQ(view.billId(), u"b1_2025-03-04_7_1");
    EXPECT_EQ(view.patientName(), u"Asha Devi");
    EXPECT_EQ(view.amountPaise(), 60000) << "the clinic's tests only, not the outside one";
    EXPECT_EQ(view.totals(), part);
    EXPECT_EQ(view.balancePaise(), 45000);
    EXPECT_TRUE(view.canCollect());
    EXPECT_FALSE(view.legacyPaid());
    EXPECT_FALSE(view.needsFeeFinalization());
    EXPECT_FALSE(view.tokenView());
    EXPECT_FALSE(view.isSimpleConsultation());
}

TEST(PaymentAccountViewTest, TestBillSourceRefusesAMissingBrokenOrForeignBill)
{
    const Value bill = test::diagnosticBillDocument();
    const PaymentTarget target = PaymentTarget::diagnostic(u"b1"_s, u"b1_2025-03-04_7_1"_s);
    const Value otherClinic = test::diagnosticBillDocument(test::withDiagnosticField(
        test::diagnosticReferralDocument(), {u"businessId"_s}, Value(u"b2"_s)));
    const char *mismatch = "टेस्ट बिल की पहचान मेल नहीं खाती।";
    const struct
    {
        const char *name;
        PaymentTarget target;
        std::optional<Value> bill;
        const char *expected;
    } cases[] = {
        {"no bill saved", target, std::nullopt, "पहले क्लिनिक टेस्ट बिल सेव करें।"},
        {"schema 2", target, with(bill, {{u"schemaVersion"_s, 2}}),
         "The saved test bill is invalid."},
        {"total as text", target,
         test::withDiagnosticField(bill, {u"clinicBill"_s, u"totalPaise"_s}, Value(u"60000"_s)),
         "The saved test bill does not match its referral."},
        {"cheaper than its referral", target,
         test::withDiagnosticField(bill, {u"clinicBill"_s, u"totalPaise"_s}, Value(15000)),
         "The saved test bill does not match its referral."},
        {"referral snapshot without a patient name", target,
         test::withDiagnosticField(bill, {u"orderSnapshot"_s, u"patient"_s, u"name"_s},
                                   std::nullopt),
         "Review the patient name before saving or printing tests (maximum 160 characters)."},
        {"another clinic's bill", target, otherClinic, mismatch},
        {"the bill of another order", PaymentTarget::diagnostic(u"b1"_s, u"b1_2025-03-04_8_1"_s),
         bill, mismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<StateError>([&] {
                      PaymentAccountView::fromDiagnosticBill(c.target, c.bill,
                                                             PaymentTotals::zero());
                  }),
                  c.expected);
    }
}

TEST(PaymentAccountViewTest, PharmacySourceReadsTheLatestBillOfTheDraft)
{
    const PaymentTotals part = PaymentTotals::zero().withEntry(false, u"cash", 5000);
    const PaymentAccountView view = PaymentAccountView::fromPharmacyBill(
        test::storeTarget(), test::packingDraftDocument(u"bill-2"_s), test::issuedBillDocument(),
        part);
    EXPECT_EQ(view.target(), test::storeTarget());
    EXPECT_EQ(view.billId(), u"bill-2");
    EXPECT_EQ(view.patientName(), u"Patient 7") << "the name on the bill's prescription";
    EXPECT_EQ(view.amountPaise(), test::kPricedTotal) << "the packed prices less the discount";
    EXPECT_EQ(view.totals(), part);
    EXPECT_EQ(view.balancePaise(), test::kPricedTotal - 5000);
    EXPECT_TRUE(view.canCollect());
    EXPECT_FALSE(view.legacyPaid());
    EXPECT_FALSE(view.needsFeeFinalization());
    EXPECT_FALSE(view.tokenView());

    // A correction is a bill like any other: the draft's latest one is collected.
    const Value correction = test::issuedBillDocument(
        {PharmacyPackingLine(true, 12550), PharmacyPackingLine::notPacked}, 0, u"bill-1"_s,
        u"एक दवा वापस"_s);
    EXPECT_EQ(PaymentAccountView::fromPharmacyBill(test::storeTarget(),
                                                   test::packingDraftDocument(u"bill-2"_s),
                                                   correction, PaymentTotals::zero())
                  .amountPaise(),
              12550);
}

TEST(PaymentAccountViewTest, PharmacySourceRefusesWhatCannotBeCollected)
{
    const char *missing = "पहले इस मरीज का मेडिकल बिल सेव करें।";
    const char *notPayable
        = "भुगतान से पहले सभी दवाइयों की कीमत वाला नया संशोधित बिल सेव करें। पुराना बिल सुरक्षित "
          "रहेगा।";
    const PaymentTarget target = test::storeTarget();
    const Value draft = test::packingDraftDocument(u"bill-1"_s);
    const Value bill = test::issuedBillDocument();
    const QString otherClinic = u"clinic-2"_s;
    const QString otherEncounter = test::feedEncounterId(otherClinic, test::kStoreToday, 7);
    const Value otherClinicsBill
        = with(bill,
               {{u"businessId"_s, otherClinic},
                {u"encounterId"_s, otherEncounter},
                {u"prescription"_s,
                 test::feedDocument(otherClinic, test::kStoreToday, 7, test::kStoreMorning)}});
    const struct
    {
        const char *name;
        PaymentTarget target;
        std::optional<Value> draft;
        std::optional<Value> bill;
        const char *expected;
    } cases[] = {
        {"no draft", target, std::nullopt, bill, missing},
        {"a draft of another clinic", target, with(draft, {{u"businessId"_s, u"clinic-2"_s}}), bill,
         missing},
        {"no bill issued yet", target, test::packingDraftDocument(QString()), std::nullopt,
         missing},
        {"a latest bill id that is no text", target, with(draft, {{u"latestBillId"_s, 7}}), bill,
         missing},
        {"a latest bill id that names another path", target,
         with(draft, {{u"latestBillId"_s, u"bill-1/x"_s}}), bill, missing},
        {"a latest bill id that names the folder above", target,
         with(draft, {{u"latestBillId"_s, u".."_s}}), bill, missing},
        {"a latest bill id with a blank after it", target,
         with(draft, {{u"latestBillId"_s, u"bill-1 "_s}}), bill, missing},
        {"the latest bill missing", target, draft, std::nullopt, "सेव किया मेडिकल बिल नहीं मिला।"},
        {"a bill of schema 2", target, draft, with(bill, {{u"schemaVersion"_s, 2}}),
         "Invalid saved bill."},
        {"a bill whose totals do not match its lines", target, draft,
         with(bill, {{u"totalPaise"_s, 1}}), "Saved bill totals do not match its lines."},
        {"a bill of another store", target, draft,
         test::issuedBillDocument(test::kPricedLines, test::kPricedDiscount, {}, {}, u"store-2"_s),
         notPayable},
        {"the ledger of another store",
         PaymentTarget::pharmacy(test::kBillingClinic, test::kBillingEncounter, u"store-2"_s),
         draft, bill, notPayable},
        {"a bill of another visit",
         PaymentTarget::pharmacy(test::kBillingClinic,
                                 test::feedEncounterId(test::kBillingClinic, test::kStoreToday, 8),
                                 test::kStoreUid),
         draft, bill, notPayable},
        {"a bill of another clinic", target, draft, otherClinicsBill, notPayable},
        {"an unpriced medicine", target, draft,
         test::issuedBillDocument(
             {PharmacyPackingLine(true, 12550), PharmacyPackingLine::packedWithoutPrice}, 0),
         notPayable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<UserFacingError>([&] {
                      PaymentAccountView::fromPharmacyBill(c.target, c.draft, c.bill,
                                                           PaymentTotals::zero());
                  }),
                  c.expected);
    }
}

TEST(ParsePaymentPaiseTest, ReadsRupeesWithUpToTwoDecimals)
{
    const char *rupeeForm = "राशि रुपये में लिखें, अधिकतम दो दशमलव तक।";
    const struct
    {
        const char *text;
        std::optional<qint64> paise;
    } cases[] = {
        {" 12.5 ", 1250},
        {"12.05", 1205},
        {"0", 0},
        {"9999999.99", 999'999'999},
        {"150", 15000},
        {"12.", std::nullopt},
        {".5", std::nullopt},
        {"1,500", std::nullopt},
        {"1.234", std::nullopt},
        {"10000000", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
        {"१२", std::nullopt},
        {"12 .5", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        if (c.paise)
            EXPECT_EQ(parsePaymentPaise(text), *c.paise);
        else
            EXPECT_EQ(thrownMessage<FormatError>([&] { parsePaymentPaise(text); }), rupeeForm);
    }
}

PaymentRecordRequest cashPayment(PaymentTarget target = consultationTarget())
{
    PaymentRecordRequest request {std::move(target)};
    request.operationId = u"op_1-A"_s;
    request.amountPaise = 15000;
    request.expectedBillId = u"7"_s;
    request.expectedAmountPaise = 15000;
    return request;
}

struct RequestCase
{
    const char *name;
    std::function<void(PaymentRecordRequest &)> change;
    bool accepted;
};

class PaymentRecordRequestRules : public testing::TestWithParam<RequestCase>
{ };

TEST_P(PaymentRecordRequestRules, ChecksInputBeforeSending)
{
    PaymentRecordRequest request = cashPayment();
    GetParam().change(request);
    EXPECT_EQ(thrownMessage<FormatError>([&] { request.validate(); }),
              GetParam().accepted ? kFine : kBadInput);
}

const PaymentTarget kDiagnostic = PaymentTarget::diagnostic(u"clinic-1"_s, u"order-9"_s);

void asRefund(PaymentRecordRequest &r)
{
    r.refundOf = u"payment-1"_s;
    r.note = u"दोबारा आया"_s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaymentRecordRequestRules,
    testing::Values(
        RequestCase {"cash_payment", [](PaymentRecordRequest &) {}, true},
        RequestCase {"upi_consultation_without_reference",
                     [](PaymentRecordRequest &r) { r.method = PaymentMethod::upi; }, true},
        RequestCase {"upi_diagnostic_without_reference",
                     [](PaymentRecordRequest &r) {
                         r.target = kDiagnostic;
                         r.method = PaymentMethod::upi;
                     },
                     false},
        RequestCase {"upi_pharmacy_blank_reference",
                     [](PaymentRecordRequest &r) {
                         r.target = PaymentTarget::pharmacy(u"c"_s, u"e"_s, u"p"_s);
                         r.method = PaymentMethod::upi;
                         r.reference = u"   "_s;
                     },
                     false},
        RequestCase {"upi_diagnostic_with_reference",
                     [](PaymentRecordRequest &r) {
                         r.target = kDiagnostic;
                         r.method = PaymentMethod::upi;
                         r.reference = u"UTR123"_s;
                     },
                     true},
        RequestCase {"upi_refund_without_reference",
                     [](PaymentRecordRequest &r) {
                         asRefund(r);
                         r.method = PaymentMethod::upi;
                     },
                     false},
        RequestCase {"cash_refund_with_reason", asRefund, true},
        RequestCase {"refund_blank_reason",
                     [](PaymentRecordRequest &r) {
                         asRefund(r);
                         r.note = u"  "_s;
                     },
                     false},
        RequestCase {"refund_of_a_path",
                     [](PaymentRecordRequest &r) {
                         asRefund(r);
                         r.refundOf = u"a/b"_s;
                     },
                     false},
        RequestCase {"largest_amount", [](PaymentRecordRequest &r) { r.amountPaise = 999'999'999; },
                     true},
        RequestCase {"amount_past_largest",
                     [](PaymentRecordRequest &r) { r.amountPaise = 1'000'000'000; }, false},
        RequestCase {"amount_zero", [](PaymentRecordRequest &r) { r.amountPaise = 0; }, false},
        RequestCase {
            "reference_120_after_trim",
            [](PaymentRecordRequest &r) { r.reference = u" "_s + QString(120, u'r') + u" "_s; },
            true},
        RequestCase {"reference_121",
                     [](PaymentRecordRequest &r) { r.reference = QString(121, u'r'); }, false},
        RequestCase {"note_300", [](PaymentRecordRequest &r) { r.note = QString(300, u'n'); },
                     true},
        RequestCase {"note_301", [](PaymentRecordRequest &r) { r.note = QString(301, u'n'); },
                     false},
        RequestCase {"operation_id_128",
                     [](PaymentRecordRequest &r) { r.operationId = QString(128, u'x'); }, true},
        RequestCase {"operation_id_129",
                     [](PaymentRecordRequest &r) { r.operationId = QString(129, u'x'); }, false},
        RequestCase {"operation_id_with_slash",
                     [](PaymentRecordRequest &r) { r.operationId = u"op/1"_s; }, false},
        RequestCase {"operation_id_with_blank",
                     [](PaymentRecordRequest &r) { r.operationId = u"op 1"_s; }, false},
        RequestCase {"operation_id_empty", [](PaymentRecordRequest &r) { r.operationId.clear(); },
                     false},
        // "$" alone would take a final line break, and the entry would be sent under that id.
        RequestCase {"operation_id_ending_in_line_break",
                     [](PaymentRecordRequest &r) { r.operationId = u"op_1\n"_s; }, false},
        RequestCase {"operation_id_ending_in_carriage_return",
                     [](PaymentRecordRequest &r) { r.operationId = u"op_1\r"_s; }, false},
        RequestCase {"operation_id_with_line_break_inside",
                     [](PaymentRecordRequest &r) { r.operationId = u"op\n1"_s; }, false}),
    test::CaseName());

TEST(PaymentRecordRequestTest, PayloadIsTrimmedAndReadsBackStrictly)
{
    PaymentRecordRequest request = cashPayment();
    asRefund(request);
    request.method = PaymentMethod::upi;
    request.reference = u"  UTR9 "_s;
    request.note = u" दोबारा आया "_s;
    request.refundOf = u" payment-1"_s;
    const ValueMap payload = request.payload();
    std::vector<QString> keys;
    for (const auto &[key, value] : payload)
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<QString> {u"ownerId"_s, u"kind"_s, u"businessId"_s, u"sourceId"_s,
                                     u"parentId"_s, u"operationId"_s, u"amountPaise"_s, u"method"_s,
                                     u"reference"_s, u"note"_s, u"refundOf"_s, u"expectedBillId"_s,
                                     u"expectedAmountPaise"_s}));
    EXPECT_EQ(payload[u"reference"], Value(u"UTR9"_s));
    EXPECT_EQ(payload[u"note"], Value(u"दोबारा आया"_s));
    EXPECT_EQ(payload[u"refundOf"], Value(u" payment-1"_s)) << "sent untrimmed";
    EXPECT_EQ(payload[u"method"], Value(u"upi"_s));
    EXPECT_EQ(payload[u"amountPaise"], Value(15000));

    const PaymentRecordRequest read = PaymentRecordRequest::fromPayload(Value(payload));
    EXPECT_EQ(read.payload(), payload);

    const Value sent(payload);
    const struct
    {
        const char *name;
        Value payload;
        const char *expected;
    } bad[] = {
        {"amount as a double", with(sent, {{u"amountPaise"_s, 15000.0}}), kBadInput},
        {"amount as text", with(sent, {{u"amountPaise"_s, u"15000"_s}}), kBadInput},
        {"expected amount missing", without(sent, u"expectedAmountPaise"), kBadInput},
        {"online method", with(sent, {{u"method"_s, u"razorpay"_s}}), kBadInput},
        {"note missing", without(sent, u"note"), kBadInput},
        {"kind unknown", with(sent, {{u"kind"_s, u"visitor"_s}}), kBadIdentity},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>([&] { PaymentRecordRequest::fromPayload(c.payload); }),
                  c.expected);
    }
}

TEST(TokenPaymentSummaryFromAccountTest, ReducesAVerifiedAccount)
{
    const PaymentTarget target = consultationTarget();
    const auto account = [&](qint64 amount, PaymentTotals totals, bool legacyPaid = false,
                             bool needsFee = false, bool canCollect = true) {
        return PaymentAccountView(target, u"7"_s, {}, amount, totals, legacyPaid, canCollect,
                                  needsFee, std::nullopt);
    };
    const PaymentTotals paid = PaymentTotals::zero().withEntry(false, u"cash", 50000);

    const TokenPaymentSummary summary = TokenPaymentSummary::fromAccount(account(50000, paid));
    EXPECT_EQ(summary.totals(), paid);
    EXPECT_TRUE(summary.hasBillTotal());
    EXPECT_EQ(summary.consultationReceiptLines(),
              QStringList({u"CONSULTATION FEE: Rs. 500.00 RECEIVED"_s, u"METHOD: CASH"_s}));

    const TokenPaymentSummary legacy
        = TokenPaymentSummary::fromAccount(account(50000, PaymentTotals::zero(), true));
    EXPECT_EQ(legacy.totals(), std::nullopt);
    EXPECT_EQ(legacy.receiptLines(),
              QStringList({u"BILLED: Rs. 500.00"_s,
                           u"PAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER"_s}));
    EXPECT_EQ(TokenPaymentSummary::fromAccount(account(0, PaymentTotals::zero(), true)).totals(),
              PaymentTotals::zero())
        << "a free bill needs no proof";
    EXPECT_FALSE(
        TokenPaymentSummary::fromAccount(account(50000, paid, false, false, false)).canCollect());

    PaymentTotals unrecorded;
    unrecorded.cashReceivedPaise = 100;
    unrecorded.receivedPaise = 100;
    PaymentTotals unrecordedOnline;
    unrecordedOnline.onlineRefundedPaise = 5;
    PaymentTotals badSum = paid;
    badSum.receivedPaise += 1;
    const struct
    {
        const char *name;
        PaymentAccountView view;
        const char *expected;
    } refused[] = {
        {"fee to confirm", account(50000, paid, false, true),
         "पहले मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।"},
        {"negative amount", account(-1, paid), kBadAmount},
        {"amount past the bound", account(1'000'000'000'000, paid), kBadAmount},
        {"unrecorded cash", account(50000, unrecorded),
         "An unrecorded payment has nonzero totals."},
        {"unrecorded online refund", account(50000, unrecordedOnline),
         "An unrecorded payment has nonzero totals."},
        {"totals that do not add up", account(50000, badSum), "भुगतान खाते का जोड़ मेल नहीं खाता।"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>([&] { TokenPaymentSummary::fromAccount(c.view); }),
                  c.expected);
    }
}

} // namespace
} // namespace parvelo::payment_ledger_test
