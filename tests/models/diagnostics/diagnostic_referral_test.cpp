/*
 * Feeds altered copies of stored documents to DiagnosticReferral::fromMap and
 * DiagnosticBill::fromMap and compares the text of the StateError they throw, or its absence, with
 * the text expected. The alterations are small functions from Value to Value, built by set, drop
 * and tests and run on a fresh fixture for each table row. Other tests read accepted records
 * through their accessors, check that changing a returned map leaves the record as it was, and pin
 * ids and document paths. The two record types meet in the order snapshot: a bill carries a
 * referral inside it, which must pass the referral's own checks.
 */
#include "models/diagnostics/diagnostic_bill.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/diagnostics/diagnostic_referral.h"

#include "support/diagnostic_documents.h"
#include "support/thrown_message.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_referral_test {
namespace {

using test::diagnosticBillDocument;
using test::diagnosticReferralDocument;
using test::diagnosticTest;
using test::kNothingThrown;
using test::thrownMessage;
using test::withDiagnosticField;
using test::withDiagnosticTests;

// The messages are compared whole, so rewording one in the models, even by a full stop, fails the
// rows that expect it.
constexpr const char *kInvalidReferral = "The saved test referral is invalid.";
constexpr const char *kInvalidDocument = "The saved test document is invalid.";
// Dropping clinicBill.items from a referral gives this text; the same drop from a bill gives
// kBillReferral.
constexpr const char *kInvalidList = "The saved test list is invalid.";
constexpr const char *kTestList = "The saved referral has an invalid test list.";
constexpr const char *kTestPrice = "The saved referral test price needs review.";
constexpr const char *kBillMismatch = "The saved referral bill does not match its tests.";
// The wording says "doctor registration number" where the stored field is
// doctorRegistrationNumber, so review() cannot build it from the map and field names.
constexpr const char *kRegistration = "Review the doctor registration number before saving or "
                                      "printing tests (maximum 80 characters).";
constexpr const char *kInstructions
    = "The test instructions need review (maximum 1000 characters).";
// kInvalidBill answers a wrong schema or a field of the wrong type. kBillReferral answers a bill
// whose ids, total or items differ from those of the referral in its snapshot.
constexpr const char *kInvalidBill = "The saved test bill is invalid.";
constexpr const char *kBillReferral = "The saved test bill does not match its referral.";

using Change = std::function<Value(const Value &)>;

// Nothing is changed here: the result is a function that puts the value at the path once it is
// given a document. A dot leads into a nested map, so "clinicBill.totalPaise" becomes the two
// steps clinicBill and totalPaise.
Change set(const QString &dottedPath, Value value)
{
    // The path and the value are captured by copy because the function is stored in a table row
    // and runs after the arguments of set are gone.
    return [=](const Value &document) {
        return withDiagnosticField(document, dottedPath.split(u'.'), value);
    };
}

// Removing a field is not the same as setting it to null: a referral without pathologyShared is
// accepted, while one with pathologyShared set to Value() is refused.
Change drop(const QString &dottedPath)
{
    return [=](const Value &document) {
        // An empty optional tells the helper to remove the field, where set hands it a value to
        // store.
        return withDiagnosticField(document, dottedPath.split(u'.'), std::nullopt);
    };
}

// Use this rather than set on "tests" when the clinic bill has to follow the new list. Thirty
// tests pass this way, whereas a list put in with set leaves the fixture's bill of CBC and thyroid
// in place and can end in kBillMismatch.
Change tests(ValueList list)
{
    return [=](const Value &document) { return withDiagnosticTests(document, list); };
}

// Builds "Test 1", "Test 2" and so on. The names must differ, because a repeated name is itself
// refused and would hide the limit that a row is after.
ValueList numberedTests(int count, bool available = true, qint64 paise = 100)
{
    ValueList list;
    for (int i = 1; i <= count; ++i)
        list.push_back(diagnosticTest(u"Test "_s + QString::number(i), available, paise));
    return list;
}

// Rebuilds the message for a patient or clinic text from its map, field and limit:
// review("patient", "name", 160) gives "Review the patient name before saving or printing tests
// (maximum 160 characters)." A blank, missing, overlong or wrongly typed field expects this same
// text.
QString review(const char *map, const char *field, int maximum)
{
    return u"Review the "_s + QLatin1StringView(map) + u' ' + QLatin1StringView(field)
        + u" before saving or printing tests (maximum "_s + QString::number(maximum)
        + u" characters)."_s;
}

// What a case expects to be thrown: a fixed text or one built from the limits.
struct Expected
{
    // Neither constructor is explicit, so a braced row can hold a constant or the QString from
    // review() in the same column.
    Expected(const char *utf8)
        : text(QString::fromUtf8(utf8))
    { }
    Expected(QString message)
        : text(std::move(message))
    { }
    QString text;
};

// One row: the change is applied to the stored fixture, and the name is printed when the outcome
// differs from the expected text.
struct ReferralCase
{
    const char *name;
    Change change;
    Expected expected;
};

// Limits are tested in pairs, the last accepted value beside the first refused one: 30 and 31
// tests, prices of 100,000,000 and 100,000,001 paise, instructions of 1000 and 1001 characters. A
// row that breaks two things shows which check comes first.
TEST(DiagnosticReferralTest, FromMapRefusesEachWrongDocumentWithItsMessage)
{
    // Exactly at the limit. The row that adds a trailing blank makes 151 characters and is
    // refused, so the length is taken with the blank included. The duplicate check is looser:
    // "CBC" and " cbc" count as the same name despite case and blank.
    const QString name150 = QString(150, u'x');
    // Written out by hand so that clinicAvailable can hold the text "true" instead of a boolean,
    // which must be refused and not converted.
    const ValueList pricedByText {
        ValueMap {{u"testName"_s, "CBC"}, {u"clinicAvailable"_s, "true"}, {u"pricePaise"_s, 100}}};
    // Whole numbers are checked by type as well as value: a token of 7.0 or a total of 60000.0 is
    // refused although it equals the stored number. The fixture's clinic bill is 15000 for CBC
    // plus 45000 for thyroid, 60000 paise in all, so 60001 is a mismatch. Eleven tests at
    // 100,000,000 are each within the price limit but add up to 1,100,000,000, above the
    // 1,000,000,000 that a bill may reach.
    const std::vector<ReferralCase> cases {
        {"the stored referral", [](const Value &d) { return d; }, kNothingThrown},
        {"not a map", [](const Value &) { return Value(u"referral"_s); }, kInvalidReferral},
        {"schema 2", set(u"schemaVersion"_s, 2), kInvalidReferral},
        {"schema 1.0", set(u"schemaVersion"_s, 1.0), kInvalidReferral},
        {"token as text", set(u"tokenNumber"_s, "7"), kInvalidReferral},
        {"token as a double", set(u"tokenNumber"_s, 7.0), kInvalidReferral},
        {"revision missing", drop(u"diagnosticRevision"_s), kInvalidReferral},
        {"queue id a number", set(u"queueId"_s, 5), kInvalidReferral},
        {"clinic bill a list", set(u"clinicBill"_s, ValueList {}), kInvalidReferral},
        {"no pathologyShared", drop(u"pathologyShared"_s), kNothingThrown},
        {"pathologyShared as text", set(u"pathologyShared"_s, "true"), kInvalidReferral},
        {"pathologyShared null", set(u"pathologyShared"_s, Value()), kInvalidReferral},
        {"a test that is a text", set(u"tests"_s, ValueList {Value("CBC")}), kInvalidDocument},
        {"no test", tests({}), kTestList},
        {"31 tests", tests(numberedTests(31)), kTestList},
        {"30 tests", tests(numberedTests(30)), kNothingThrown},
        {"CBC and cbc",
         tests({diagnosticTest(u"CBC"_s, true, 100), diagnosticTest(u" cbc"_s, false)}),
         kTestPrice},
        {"a name of 150", tests({diagnosticTest(name150, true, 100)}), kNothingThrown},
        {"a name of 151 ending in a blank", tests({diagnosticTest(name150 + u' ', true, 100)}),
         kTestPrice},
        {"a blank name", tests({diagnosticTest(u"   "_s, true, 100)}), kTestPrice},
        {"availability as text", set(u"tests"_s, pricedByText), kTestPrice},
        {"outside test priced 0",
         set(u"tests"_s,
             ValueList {ValueMap {
                 {u"testName"_s, "CBC"}, {u"clinicAvailable"_s, false}, {u"pricePaise"_s, 0}}}),
         kTestPrice},
        {"outside test without a price",
         set(u"tests"_s,
             ValueList {ValueMap {{u"testName"_s, "CBC"}, {u"clinicAvailable"_s, false}}}),
         // The clinic bill still lists CBC and thyroid from the fixture.
         kBillMismatch},
        {"all outside", tests(numberedTests(3, false)), kNothingThrown},
        {"priced 100,000,000", tests({diagnosticTest(u"MRI"_s, true, 100'000'000)}),
         kNothingThrown},
        {"priced 100,000,001", tests({diagnosticTest(u"MRI"_s, true, 100'000'001)}), kTestPrice},
        {"priced -1", tests({diagnosticTest(u"MRI"_s, true, -1)}), kTestPrice},
        {"priced 12.5",
         set(u"tests"_s,
             ValueList {ValueMap {
                 {u"testName"_s, "CBC"}, {u"clinicAvailable"_s, true}, {u"pricePaise"_s, 12.5}}}),
         kTestPrice},
        {"bill items in another order",
         set(u"clinicBill.items"_s,
             ValueList {ValueMap {{u"testName"_s, "Thyroid Profile"}, {u"pricePaise"_s, 45000}},
                        ValueMap {{u"testName"_s, "CBC"}, {u"pricePaise"_s, 15000}}}),
         kBillMismatch},
        {"bill total one paisa more", set(u"clinicBill.totalPaise"_s, 60001), kBillMismatch},
        {"bill total as a double", set(u"clinicBill.totalPaise"_s, 60000.0), kBillMismatch},
        {"bill items missing", drop(u"clinicBill.items"_s), kInvalidList},
        {"a wrong total before missing items",
         [](const Value &d) {
             // The changes run from the inside out: the total becomes 1, then the items go.
             // Expecting kBillMismatch and not kInvalidList fixes the order, with the total
             // compared before the items are read.
             return drop(u"clinicBill.items"_s)(set(u"clinicBill.totalPaise"_s, 1)(d));
         },
         kBillMismatch},
        {"bill over 1,000,000,000", tests(numberedTests(11, true, 100'000'000)), kBillMismatch},
        {"blank patient name", set(u"patient.name"_s, "   "), review("patient", "name", 160)},
        {"patient name of 161", set(u"patient.name"_s, QString(161, u'a')),
         review("patient", "name", 160)},
        {"patient id missing", drop(u"patient.patientId"_s), review("patient", "patientId", 256)},
        {"patient phone of 33", set(u"patient.phone"_s, QString(33, u'9')),
         review("patient", "phone", 32)},
        {"clinic phone a number", set(u"clinic.phone"_s, 5122345678LL),
         review("clinic", "phone", 32)},
        {"clinic address of 501", set(u"clinic.address"_s, QString(501, u'a')),
         review("clinic", "address", 500)},
        {"clinic degree of 121", set(u"clinic.doctorDegree"_s, QString(121, u'a')),
         review("clinic", "doctorDegree", 120)},
        {"no registration number", drop(u"clinic.doctorRegistrationNumber"_s), kNothingThrown},
        {"registration number null", set(u"clinic.doctorRegistrationNumber"_s, Value()),
         kRegistration},
        {"registration number of 81", set(u"clinic.doctorRegistrationNumber"_s, QString(81, u'1')),
         kRegistration},
        {"instructions of 1000", set(u"instructions"_s, QString(1000, u'a')), kNothingThrown},
        {"instructions of 1001", set(u"instructions"_s, QString(1001, u'a')), kInstructions},
        {"no instructions", drop(u"instructions"_s), kInstructions},
        // The checks run in a fixed order: the shape, the tests, then the texts.
        {"schema 2 and no test",
         [](const Value &d) { return set(u"schemaVersion"_s, 2)(tests({})(d)); }, kInvalidReferral},
        {"no test and a blank patient",
         [](const Value &d) { return set(u"patient.name"_s, "")(tests({})(d)); }, kTestList},
        {"a blank patient and no instructions",
         [](const Value &d) { return drop(u"instructions"_s)(set(u"patient.name"_s, "")(d)); },
         review("patient", "name", 160)},
    };
    // EXPECT_EQ does not stop the loop, so one run reports all rows that differ.
    for (const ReferralCase &c : cases) {
        // The document is built outside the lambda, so that an exception from the change itself is
        // not taken for a refusal by fromMap.
        const Value document = c.change(diagnosticReferralDocument());
        EXPECT_EQ(thrownMessage<StateError>([&] { DiagnosticReferral::fromMap(document); }),
                  c.expected.text)
            << c.name;
    }
}

// The three defaults are an absent status read as "awaiting_tests", a createdAt that is not a time
// read as no time, and a next patient that was not passed read as null.
TEST(DiagnosticReferralTest, AccessorsReadTheDocumentAndDefaultOnlyTheirThreeFields)
{
    // The next patient is the second argument of fromMap and not a field of the stored document.
    const Value nextPatient = ValueMap {{u"tokenNumber"_s, 8}, {u"customerName"_s, "Ravi"}};
    const DiagnosticReferral referral
        = DiagnosticReferral::fromMap(diagnosticReferralDocument(), nextPatient);
    EXPECT_EQ(referral.tokenNumber(), 7);
    EXPECT_EQ(referral.diagnosticRevision(), 1);
    EXPECT_EQ(referral.orderId(), u"b1_2025-03-04_7_1"_s);
    EXPECT_EQ(referral.businessId(), u"b1"_s);
    EXPECT_EQ(referral.queueId(), u"b1_2025-03-04"_s);
    EXPECT_EQ(referral.date(), u"2025-03-04"_s);
    EXPECT_EQ(referral.status(), u"awaiting_tests"_s);
    EXPECT_EQ(referral.instructions(), u"Fasting 10 hours."_s);
    EXPECT_EQ(referral.createdAt(), test::diagnosticCreatedAt());
    EXPECT_EQ(referral.patient()[u"name"], Value("Asha Devi"));
    EXPECT_EQ(referral.clinic()[u"name"], Value("City Clinic"));
    EXPECT_EQ(referral.clinicBill()[u"totalPaise"], Value(60000));
    // ASSERT ends the test here if the size is wrong, since the next line reads index 1.
    ASSERT_EQ(referral.tests().size(), 3u);
    EXPECT_EQ(referral.tests()[1][u"testName"], Value("Lipid Profile"));
    EXPECT_EQ(referral.nextPatient(), nextPatient);
    EXPECT_EQ(referral.field(u"createdBy"), Value("u1"));
    EXPECT_TRUE(referral.field(u"pathologyShared").isTrue());

    // Both fields are left in a state that fromMap accepts, so the accessors have to cope with
    // them: status is removed and createdAt holds a text.
    const DiagnosticReferral bare = DiagnosticReferral::fromMap(withDiagnosticField(
        withDiagnosticField(diagnosticReferralDocument(), {u"status"_s}, std::nullopt),
        {u"createdAt"_s}, Value("pending")));
    EXPECT_EQ(bare.status(), u"awaiting_tests"_s);
    EXPECT_FALSE(bare.createdAt()) << "a server time not yet confirmed is no time";
    EXPECT_TRUE(bare.nextPatient().isNull());

    // Without this record, a status() that returned "awaiting_tests" for every referral would
    // still pass the checks above.
    const DiagnosticReferral returned = DiagnosticReferral::fromMap(
        withDiagnosticField(diagnosticReferralDocument(), {u"status"_s}, Value("returned")));
    EXPECT_EQ(returned.status(), u"returned"_s);
}

TEST(DiagnosticReferralTest, CopiesHandedOutNeverChangeTheRecord)
{
    const DiagnosticReferral referral = DiagnosticReferral::fromMap(diagnosticReferralDocument());
    // The copy is altered in two ways, by overwriting fields and by removing one, so a map shared
    // with the record would show up in the comparisons below.
    ValueMap copy = referral.toMap();
    copy.insert(u"tokenNumber"_s, 99);
    copy.insert(u"status"_s, "returned");
    copy.remove(u"patient");
    EXPECT_EQ(referral.tokenNumber(), 7);
    EXPECT_EQ(referral.toMap(), diagnosticReferralDocument().map());
    EXPECT_EQ(referral.status(), u"awaiting_tests"_s);

    // The snapshot is the whole document less status, returnedAt and returnedBy, the fields that
    // tell whether and by whom the referral was returned.
    const ValueMap snapshot = referral.immutableSnapshot();
    ValueMap expected = diagnosticReferralDocument().map();
    expected.remove(u"status");
    expected.remove(u"returnedAt");
    expected.remove(u"returnedBy");
    EXPECT_EQ(snapshot, expected);
    // The order is checked by itself: sorted by name, clinicBill would come before schemaVersion.
    EXPECT_EQ(snapshot.keys().front(), u"schemaVersion"_s) << "fields keep their written order";
    // Leaving the fields out of the snapshot must not take them from the record.
    EXPECT_TRUE(referral.toMap().contains(u"returnedBy"));
}

// A fault inside orderSnapshot is reported in the referral's words: without instructions it gives
// kInstructions, and with schema 2 kInvalidReferral. The bill's own schema 2 gives kInvalidBill.
TEST(DiagnosticBillTest, FromMapRefusesABillThatIsNotItsReferrals)
{
    // In the fixture billId and orderId are the same text, b1_2025-03-04_7_1, and changing either
    // one alone is refused. The clinicBill rows alter only the bill's outer copy; the one in the
    // snapshot keeps its total of 60000, so 59999 no longer agrees with it.
    const std::vector<ReferralCase> cases {
        {"the stored bill", [](const Value &d) { return d; }, kNothingThrown},
        {"schema 2", set(u"schemaVersion"_s, 2), kInvalidBill},
        {"bill id a number", set(u"billId"_s, 1), kInvalidBill},
        {"snapshot a text", set(u"orderSnapshot"_s, "x"), kInvalidBill},
        {"clinic bill missing", drop(u"clinicBill"_s), kInvalidBill},
        {"snapshot without instructions", drop(u"orderSnapshot.instructions"_s), kInstructions},
        {"snapshot schema 2", set(u"orderSnapshot.schemaVersion"_s, 2), kInvalidReferral},
        {"another bill id", set(u"billId"_s, "b1_2025-03-04_7_2"), kBillReferral},
        {"another order id", set(u"orderId"_s, "b1_2025-03-04_7_2"), kBillReferral},
        {"another business", set(u"businessId"_s, "b2"), kBillReferral},
        {"total one paisa less", set(u"clinicBill.totalPaise"_s, 59999), kBillReferral},
        {"an item at another price",
         set(u"clinicBill.items"_s,
             ValueList {ValueMap {{u"testName"_s, "CBC"}, {u"pricePaise"_s, 15000}},
                        ValueMap {{u"testName"_s, "Thyroid Profile"}, {u"pricePaise"_s, 45001}}}),
         kBillReferral},
        {"an item left out",
         set(u"clinicBill.items"_s,
             ValueList {ValueMap {{u"testName"_s, "CBC"}, {u"pricePaise"_s, 15000}}}),
         kBillReferral},
        {"items missing", drop(u"clinicBill.items"_s), kBillReferral},
    };
    for (const ReferralCase &c : cases) {
        const Value document = c.change(diagnosticBillDocument());
        EXPECT_EQ(thrownMessage<StateError>([&] { DiagnosticBill::fromMap(document); }),
                  c.expected.text)
            << c.name;
    }
}

// The bill is built from a referral already marked "returned", yet its order must read as awaiting
// tests, because the status default applies when the snapshot has none.
TEST(DiagnosticBillTest, ReadsItsItemsAndItsReferralAsAwaitingTests)
{
    // The referral was already returned when the bill was read: its snapshot keeps no status.
    const Value returned
        = withDiagnosticField(diagnosticReferralDocument(), {u"status"_s}, Value("returned"));
    const DiagnosticBill bill = DiagnosticBill::fromMap(diagnosticBillDocument(returned));
    EXPECT_EQ(bill.billId(), u"b1_2025-03-04_7_1"_s);
    EXPECT_EQ(bill.orderId(), u"b1_2025-03-04_7_1"_s);
    EXPECT_EQ(bill.businessId(), u"b1"_s);
    EXPECT_EQ(bill.totalPaise(), 60000);
    // Two items for three tests: Lipid Profile is not on the clinic's bill.
    ASSERT_EQ(bill.items().size(), 2u);
    EXPECT_EQ(bill.items()[1],
              Value(ValueMap {{u"testName"_s, "Thyroid Profile"}, {u"pricePaise"_s, 45000}}));
    // The fixture dates the bill one day after the referral, so a bill that handed out its
    // referral's time would fail here.
    EXPECT_EQ(bill.createdAt(), test::diagnosticCreatedAt() + std::chrono::hours(24));
    EXPECT_EQ(bill.field(u"createdBy"), Value("u2"));
    EXPECT_EQ(bill.order().status(), u"awaiting_tests"_s);
    EXPECT_EQ(bill.order().patient()[u"name"], Value("Asha Devi"));
    // A bill has no next patient to pass on, so its order gives null.
    EXPECT_TRUE(bill.order().nextPatient().isNull());

    // A snapshot taken through the record is what a bill stores.
    const DiagnosticReferral referral = DiagnosticReferral::fromMap(returned);
    // The fixture's snapshot is replaced by one from immutableSnapshot(), which proves that what
    // the referral writes is what the bill can read back.
    const Value stored = withDiagnosticField(diagnosticBillDocument(returned), {u"orderSnapshot"_s},
                                             referral.immutableSnapshot());
    EXPECT_EQ(thrownMessage<StateError>([&] { DiagnosticBill::fromMap(stored); }), kNothingThrown);
}

// These strings address stored documents, so a changed segment would make existing ones
// unreachable.
TEST(DiagnosticPathsTest, IdsAndPathsOfOneClinic)
{
    // The id joins queue id, token number and revision with underscores: token 7 in its second
    // revision ends in "_7_2".
    EXPECT_EQ(diagnosticOrderId(u"b1_2025-03-04"_s, 7, 2), u"b1_2025-03-04_7_2"_s);
    // Orders, bills and print jobs use the same order id as their last segment, which lets one id
    // find all three. The staff path keeps the plus sign of the phone number as it is.
    const struct
    {
        QString actual;
        const char *expected;
    } cases[] {
        {DiagnosticPaths::clinic(u"b1"_s), "diagnostic_clinics/b1"},
        {DiagnosticPaths::order(u"b1"_s, u"q_7_1"_s), "diagnostic_clinics/b1/orders/q_7_1"},
        {DiagnosticPaths::bill(u"b1"_s, u"q_7_1"_s), "diagnostic_clinics/b1/bills/q_7_1"},
        {DiagnosticPaths::catalog(u"b1"_s), "diagnostic_clinics/b1/settings/catalog"},
        {DiagnosticPaths::staff(u"b1"_s, u"+919876543210"_s),
         "diagnostic_clinics/b1/staff/+919876543210"},
        {DiagnosticPaths::counterRuntime(u"b1"_s), "diagnostic_clinics/b1/runtime/counter"},
        {DiagnosticPaths::printJob(u"b1"_s, u"q_7_1"_s), "diagnostic_clinics/b1/print_jobs/q_7_1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, QString::fromUtf8(c.expected));
}

} // namespace
} // namespace parvelo::diagnostic_referral_test
