/*
 * Feeds stored map values, some of them partial or damaged, to the token, queue and patient record
 * readers and checks both what the getters report and what toMap() gives back. The table tests
 * start from one good value and alter copies of it, so a row differs from the base only in the
 * field it is about. A getter may turn a bad value down, but the map handed back must still carry
 * it, so that reading and saving a document loses nothing. One test goes the other way and builds
 * a token through its setters, checking the order of the keys.
 */
#include "models/billing/billing.h"
#include "models/booking/patient_record.h"
#include "models/queue/queue_document.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_document.h"
#include "platform/errors.h"
#include "support/fixtures/consultation_documents.h"
#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::token_document_test {
namespace {

using test::consultationToken;
using test::paidOnlineBooking;
using test::patientRecord;

// The fixtures are built with this business and date, and belongsTo() is asked about the same
// pair, so a change here moves both sides of the ownership cases together.
const QString kBusiness = u"owner-1"_s;
const QString kDate = u"2026-03-12"_s;

// Works on a copy of the map, so the base can serve many cases. A key that is already there takes
// the new value and a key that is not there is added, which lets the same helper damage a field or
// bring in an unknown one.
Value withFields(const Value &base, std::initializer_list<ValueMap::Entry> changes)
{
    ValueMap map = base.map();
    for (const auto &[key, value] : changes)
        map.insert(key, value);
    return Value(std::move(map));
}

// Takes the key out altogether, which is a different case from withFields with Value(): there the
// key stays and holds null. Several readers below must tell the two apart.
Value without(const Value &base, QStringView key)
{
    ValueMap map = base.map();
    map.remove(key);
    return Value(std::move(map));
}

// The stored shapes of tokens, from the fixtures the screens and the back end are tested on,
// with the damaged and partial forms that the readers meet in old or hand-edited queues.
TEST(TokenDocumentTest, ReadsStoredShapesAndGivesThemBackUnchanged)
{
    // The base of most rows: token 7, waiting, linked to patient-1 and with no flag set. A row's
    // expected values therefore repeat these except where its change shows.
    const Value walkIn = consultationToken(kBusiness, u"patient-1"_s, 7, kDate);
    const struct
    {
        const char *name;
        Value stored;
        // Empty when the stored number can't be used. The text "7" is not converted, while the
        // whole double 7.0 reads as 7.
        std::optional<qint64> number;
        // QString() stands for a status that is missing or not a text. Qt compares a null string
        // equal to an empty one, so these rows ask for an empty status and do not tell the two
        // kinds apart.
        QString status;
        bool followUp;
        bool vip;
        bool emergency;
        // Says whether patientId() gives anything but null. It is false both for the online
        // booking and for a walk-in whose key was removed.
        bool linked;
    } cases[] = {
        {"linked walk-in", walkIn, 7, u"waiting"_s, false, false, false, true},
        {"online booking", paidOnlineBooking(kBusiness, 3, kDate), 3, u"waiting"_s, false, false,
         false, false},
        // Online bookings never jump the queue, whatever their flags say.
        {"online booking flagged",
         withFields(paidOnlineBooking(kBusiness, 3, kDate),
                    {{u"isVip"_s, true}, {u"isEmergency"_s, true}}),
         3, u"waiting"_s, false, false, false, false},
        {"counter emergency", withFields(walkIn, {{u"isEmergency"_s, true}}), 7, u"waiting"_s,
         false, false, true, true},
        {"follow-up", withFields(walkIn, {{u"isFollowUp"_s, true}}), 7, u"waiting"_s, true, false,
         false, true},
        {"number as whole double", withFields(walkIn, {{u"tokenNumber"_s, 7.0}}), 7, u"waiting"_s,
         false, false, false, true},
        {"number as text", withFields(walkIn, {{u"tokenNumber"_s, u"7"_s}}), std::nullopt,
         u"waiting"_s, false, false, false, true},
        {"flags as texts", withFields(walkIn, {{u"isFollowUp"_s, u"true"_s}, {u"isVip"_s, 1}}), 7,
         u"waiting"_s, false, false, false, true},
        {"status not a text", withFields(walkIn, {{u"status"_s, 3}}), 7, QString(), false, false,
         false, true},
        {"status missing", without(walkIn, u"status"), 7, QString(), false, false, false, true},
        {"patient id missing", without(walkIn, u"patientId"), 7, u"waiting"_s, false, false, false,
         false},
        {"unknown keys kept", withFields(walkIn, {{u"recalledBy"_s, u"Staff"_s}}), 7, u"waiting"_s,
         false, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TokenDocument token = TokenDocument::fromMap(c.stored);
        EXPECT_EQ(token.tokenNumber(), c.number);
        EXPECT_EQ(token.status(), c.status);
        // Ties the two status readers together: in the rows without a usable status, hasStatus()
        // must answer false just as status() comes back empty.
        EXPECT_EQ(token.hasStatus(u"waiting"), c.status == u"waiting");
        EXPECT_EQ(token.isFollowUp(), c.followUp);
        EXPECT_EQ(token.isVip(), c.vip);
        EXPECT_EQ(token.isEmergency(), c.emergency);
        EXPECT_EQ(!token.patientId().isNull(), c.linked);
        EXPECT_EQ(Value(token.toMap()), c.stored);
        // Keys are compared as a sequence, so a reader that kept every field but reordered them,
        // or moved a damaged one to the end, would fail here.
        EXPECT_EQ(token.toMap().keys(), c.stored.map().keys());
    }
}

// Optional getters have three answers: no value for an absent key, a null Value for a stored null,
// and the stored Value otherwise. Folding the first two together would change a document when it
// is written back.
TEST(TokenDocumentTest, KeepsAbsentApartFromStoredNullAndDamagedValuesAsStored)
{
    const Value walkIn = consultationToken(kBusiness, u"patient-1"_s, 7, kDate);
    const TokenDocument plain = TokenDocument::fromMap(walkIn);
    EXPECT_FALSE(plain.addedBy().has_value());
    EXPECT_FALSE(plain.actionBy().has_value());
    // An assertion rather than an expectation, because the next line reads the bill out of this
    // field and means nothing without it.
    ASSERT_TRUE(plain.billing().has_value());
    // Amounts are whole paise, so 25000 is 250 rupees.
    EXPECT_EQ(plain.bill().consultationPaise(), 25000);

    // Three kinds of damage in one token: two nulls under optional keys and a number where the
    // patient id should be a text.
    const TokenDocument nulls = TokenDocument::fromMap(withFields(
        walkIn, {{u"addedBy"_s, Value()}, {u"billing"_s, Value()}, {u"patientId"_s, 42}}));
    // The expected side is wrapped on purpose. It is an optional that holds a null Value, which is
    // not equal to std::nullopt, so an addedBy() that treated null as absent would fail.
    EXPECT_EQ(nulls.addedBy(), std::optional<Value>(Value()));
    EXPECT_EQ(nulls.billing(), std::optional<Value>(Value()));
    // The raw field and its parsed form part ways here: billing() hands over the stored null,
    // while bill() has nothing to build from and throws.
    EXPECT_THROW(nulls.bill(), StateError);
    // A damaged link stays visible as such: readers refuse it instead of taking it as none.
    EXPECT_EQ(nulls.patientId(), Value(42));

    // Counter fields keep what was typed, numbers included.
    const TokenDocument typed
        = TokenDocument::fromMap(withFields(walkIn, {{u"age"_s, 34}, {u"weight"_s, 61.5}}));
    EXPECT_EQ(typed.age(), Value(34));
    EXPECT_EQ(typed.weight(), Value(61.5));

    // A value that is no map gives an empty document instead of an exception. The list holds a
    // perfectly good token, yet it is not unwrapped.
    for (const Value &notAMap : {Value(), Value(u"token"_s), Value(ValueList {walkIn})}) {
        SCOPED_TRACE(notAMap.debugString().toStdString());
        const TokenDocument token = TokenDocument::fromMap(notAMap);
        EXPECT_EQ(token.tokenNumber(), std::nullopt);
        EXPECT_TRUE(token.toMap().isEmpty());
    }
}

TEST(TokenDocumentTest, SettersReplaceInPlaceAndRequestFieldsOverrideWhatWasSet)
{
    // The calls are in a deliberate order, since each new key is appended. Status is set second
    // and again at the very end, which shows whether a repeated set moves its key.
    TokenDocument token;
    token.setTokenNumber(4);
    token.setStatus(u"waiting");
    token.setBusinessId(kBusiness);
    token.setPaymentStatus(u"unpaid");
    token.setRequestFields(
        ValueMap {{u"customerName"_s, u"Ravi"_s}, {u"isEmergency"_s, true}, {u"age"_s, Value()}});
    // Only the business name is filled in, so the other issuer fields are still at their defaults
    // when the issuer is written into the token.
    TokenIssuer issuer;
    issuer.businessName = u"Sehat Clinic"_s;
    token.setIssuer(issuer);
    token.setStatus(u"skipped");

    // Status still stands second although its last value came after the issuer, so a setter
    // overwrites in place. Request fields follow in the order of their map, and the issuer's name
    // comes last.
    EXPECT_EQ(
        token.toMap().keys(),
        (std::vector<QString> {u"tokenNumber"_s, u"status"_s, u"businessId"_s, u"paymentStatus"_s,
                               u"customerName"_s, u"isEmergency"_s, u"age"_s, u"businessName"_s}));
    EXPECT_TRUE(token.hasStatus(u"skipped"));
    EXPECT_TRUE(token.isEmergency());
    EXPECT_EQ(token.tokenNumber(), 4);
    // A request's null is carried as sent; null profile copies are left off.
    EXPECT_TRUE(token.toMap().contains(u"age"));
    EXPECT_FALSE(token.toMap().contains(u"ownerName"));
}

TEST(QueueDocumentTest, ReadsCountersStatusAndOwnership)
{
    // The whole double 5.0 must read as the counter 5. No getter here reads the tehsil key, so it
    // shows that fields unknown to the reader survive the round trip.
    const Value stored = ValueMap {{u"businessId"_s, kBusiness}, {u"date"_s, kDate},
                                   {u"currentToken"_s, 2},       {u"totalIssued"_s, 5.0},
                                   {u"completedTokens"_s, 1},    {u"status"_s, u"paused"_s},
                                   {u"tehsil"_s, u"Bassi"_s}};
    const struct
    {
        const char *name;
        Value stored;
        // A missing counter reads as 0, as in a queue that has issued nothing, but a damaged one
        // reads as no value. Taking the text "5" for 0 would look like an empty queue.
        std::optional<qint64> current;
        std::optional<qint64> issued;
        // Absent and null both mean active, while a value of the wrong type gives an empty status,
        // so damage is never mistaken for an open queue.
        QString status;
        // Owner fields that are absent do not count against the queue. A field that is present
        // must match, and a stored null counts as present, so a null date makes the answer false.
        bool ours;
    } cases[] = {
        {"paused", stored, 2, 5, u"paused"_s, true},
        {"no status is active", without(stored, u"status"), 2, 5, u"active"_s, true},
        {"stored null status is active", withFields(stored, {{u"status"_s, Value()}}), 2, 5,
         u"active"_s, true},
        {"status not a text", withFields(stored, {{u"status"_s, true}}), 2, 5, QString(), true},
        {"counters missing", without(without(stored, u"currentToken"), u"totalIssued"), 0, 0,
         u"paused"_s, true},
        {"counter damaged", withFields(stored, {{u"totalIssued"_s, u"5"_s}}), 2, std::nullopt,
         u"paused"_s, true},
        {"no owner fields", without(without(stored, u"businessId"), u"date"), 2, 5, u"paused"_s,
         true},
        {"other business", withFields(stored, {{u"businessId"_s, u"owner-2"_s}}), 2, 5, u"paused"_s,
         false},
        {"stored null date", withFields(stored, {{u"date"_s, Value()}}), 2, 5, u"paused"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QueueDocument queue = QueueDocument::fromMap(c.stored);
        EXPECT_EQ(queue.currentToken(), c.current);
        EXPECT_EQ(queue.totalIssued(), c.issued);
        EXPECT_EQ(queue.status(), c.status);
        EXPECT_EQ(queue.belongsTo(kBusiness, kDate), c.ours);
        EXPECT_EQ(Value(queue.toMap()), c.stored);
    }
    // Checked apart from the table because its rows hold no closed queue.
    EXPECT_TRUE(
        QueueDocument::fromMap(withFields(stored, {{u"status"_s, u"closed"_s}})).isClosed());
}

TEST(PatientRecordTest, ReadsStoredFieldsAndKeepsDamageVisible)
{
    const Value stored = Value(patientRecord(kBusiness, u"patient-1"_s));
    const Timestamp anchor = Timestamp::fromMSecs(1773000000000);
    const struct
    {
        const char *name;
        Value stored;
        std::optional<QString> age;
        std::optional<QString> address;
        // Needed because address() is empty for both an absent and a damaged field. Absent leaves
        // this true, while the number 5 makes it false.
        bool addressReadable;
        std::optional<Timestamp> lastCharged;
        // Plays the same part for the charged visit: lastChargedVisitAt() is empty in both cases,
        // and only this flag separates a visit never charged from a text stored in place of a
        // timestamp.
        bool lastChargedDamaged;
    } cases[] = {
        {"as written", stored, u"34"_s, u"Ward 5, Bassi"_s, true, std::nullopt, false},
        {"no address yet", without(stored, u"address"), u"34"_s, std::nullopt, true, std::nullopt,
         false},
        {"address damaged", withFields(stored, {{u"address"_s, 5}}), u"34"_s, std::nullopt, false,
         std::nullopt, false},
        {"age a number", withFields(stored, {{u"age"_s, 34}}), std::nullopt, u"Ward 5, Bassi"_s,
         true, std::nullopt, false},
        {"charged visit", withFields(stored, {{u"lastChargedVisitAt"_s, anchor}}), u"34"_s,
         u"Ward 5, Bassi"_s, true, anchor, false},
        {"charged visit as text", withFields(stored, {{u"lastChargedVisitAt"_s, u"2026"_s}}),
         u"34"_s, u"Ward 5, Bassi"_s, true, std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PatientRecord record = PatientRecord::fromMap(c.stored);
        EXPECT_TRUE(record.isMap());
        EXPECT_EQ(record.patientId(), u"patient-1"_s);
        EXPECT_EQ(record.age(), c.age);
        EXPECT_EQ(record.address(), c.address);
        EXPECT_EQ(record.addressReadable(), c.addressReadable);
        EXPECT_EQ(record.lastChargedVisitAt(), c.lastCharged);
        EXPECT_EQ(record.lastChargedVisitDamaged(), c.lastChargedDamaged);
        // The damaged rows matter most here: an age stored as the number 34 is not reported by
        // age(), yet must come back as that number.
        EXPECT_EQ(Value(record.toMap()), c.stored);
    }
    // Input that is no map is reported through isMap() and does not throw, so a caller has to ask
    // before relying on the fields.
    EXPECT_FALSE(PatientRecord::fromMap(Value(u"record"_s)).isMap());
}

} // namespace
} // namespace parvelo::token_document_test
