/*
 * Checks how a request to delete an owner's account is built, read back and judged. pendingData
 * copies the owner's profile into a new record, and snapshotText trims and shortens the copied
 * texts. AccountDeletionRequest::read takes a stored record together with the uid it should belong
 * to, and checkedStatus then either gives the status or throws a StateError. The last test joins
 * both halves by reading back the record that pendingData has just built.
 */
#include "models/accounts/account_deletion_request.h"

#include "platform/errors.h"
#include "platform/store/field_value.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::account_deletion_request_test {
namespace {

namespace Schema = AccountDeletionRequestSchema;

// The account each record is read for; a record that names another owner or requester counts as
// damaged.
const QString uid = u"owner-1"_s;

// Builds a valid pending record and lays the changes over it, so a case spells out only what it
// breaks. A change can replace a field but cannot remove one, which is why the case with a missing
// schema version builds its own map.
Value record(std::initializer_list<ValueMap::Entry> changes)
{
    ValueMap data {{u"schemaVersion"_s, 1},
                   {u"ownerId"_s, uid},
                   {u"requestedBy"_s, uid},
                   {u"status"_s, u"pending"_s},
                   {u"clinicName"_s, u"Asha Clinic"_s}};
    for (const auto &[key, value] : changes)
        data.insert(key, value);
    return Value(std::move(data));
}

// The limit counts UTF-16 units after trimming. With 199 letters and a two-unit character, a cut
// at 200 would keep half of the surrogate pair, so the result ends at 199. With 198 letters the
// pair fills units 199 and 200 and stays. A value that is no text gives an empty string.
TEST(AccountDeletionRequest, SnapshotTextIsTrimmedAndCutWithoutSplittingACharacter)
{
    // U+1F600 takes two UTF-16 units.
    const QString face = QString::fromUcs4(U"\U0001F600");
    struct Case
    {
        const char *name;
        Value value;
        int limit;
        QString expected;
    };
    const Case cases[] = {
        {"not a text", Value(42), 200, QString()},
        {"null", Value(), 200, QString()},
        {"trimmed", Value(u"  Asha Clinic \n"_s), 200, u"Asha Clinic"_s},
        {"250 characters to 200", Value(QString(250, u'a')), 200, QString(200, u'a')},
        {"40 characters to 30", Value(QString(40, u'9')), 30, QString(30, u'9')},
        {"exactly the limit", Value(QString(30, u'9')), 30, QString(30, u'9')},
        {"trimmed before it is measured", Value(u"  "_s + QString(30, u'9') + u"  "_s), 30,
         QString(30, u'9')},
        {"a cut inside a pair falls one unit earlier", Value(QString(199, u'a') + face + u"b"_s),
         200, QString(199, u'a')},
        {"a pair that fits whole is kept", Value(QString(198, u'a') + face + u"b"_s), 200,
         QString(198, u'a') + face},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Schema::snapshotText(c.value, c.limit), c.expected);
    }
}

// A missing document is no error: the status is simply absent. A present record must have the
// integer 1 as its schema version, since 1.0 is refused, and must name the same uid as owner and
// requester. The status is then matched exactly, without case folding.
TEST(AccountDeletionRequest, OnlyARecordTheProgramWroteHasAStatus)
{
    const QString damaged = Schema::malformedRecordMessage;
    const QString unknown = Schema::unknownStatusMessage;
    struct Case
    {
        const char *name;
        std::optional<Value> data;
        // Empty both when there is no document and when an error is expected; the error text tells
        // the two apart.
        std::optional<AccountDeletionRequestStatus> status;
        QString error = {};
    };
    const Case cases[] = {
        {"no document", std::nullopt, std::nullopt},
        {"pending", record({}), AccountDeletionRequestStatus::pending},
        {"accepted", record({{u"status"_s, u"accepted"_s}}),
         AccountDeletionRequestStatus::accepted},
        {"schema version 2", record({{u"schemaVersion"_s, 2}}), std::nullopt, damaged},
        {"schema version as a double", record({{u"schemaVersion"_s, 1.0}}), std::nullopt, damaged},
        {"schema version missing", Value(ValueMap {{u"ownerId"_s, uid}, {u"requestedBy"_s, uid}}),
         std::nullopt, damaged},
        {"sent by someone else", record({{u"requestedBy"_s, u"staff-1"_s}}), std::nullopt, damaged},
        {"another owner's", record({{u"ownerId"_s, u"owner-2"_s}}), std::nullopt, damaged},
        {"rejected", record({{u"status"_s, u"rejected"_s}}), std::nullopt, unknown},
        {"status in capitals", record({{u"status"_s, u"PENDING"_s}}), std::nullopt, unknown},
        {"status not a text", record({{u"status"_s, true}}), std::nullopt, unknown},
        // A damaged record says so even when its status reads well.
        {"damaged and rejected", record({{u"requestedBy"_s, 7}, {u"status"_s, u"rejected"_s}}),
         std::nullopt, damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reading stands outside the try block, so a damaged record must still be read without an
        // exception and be refused only when its status is asked for.
        const AccountDeletionRequest request = AccountDeletionRequest::read(c.data, uid);
        try {
            // When checkedStatus throws, control skips the next check and the message is compared
            // instead. An expected error that is not thrown fails on the next line, and an
            // unexpected one fails against the empty text.
            EXPECT_EQ(request.checkedStatus(), c.status);
            EXPECT_TRUE(c.error.isEmpty());
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), c.error);
        }
    }
}

// The role must be exactly owner. A uid that is missing or null does not count against the
// profile, but one that is present must be the same text, so a number or another owner's uid is
// refused.
TEST(AccountDeletionRequest, OnlyAnOwnersOwnProfileNamesTheOwner)
{
    struct Case
    {
        const char *name;
        std::optional<Value> profile;
        bool owner;
    };
    const Case cases[] = {
        {"missing profile", std::nullopt, false},
        {"owner without uid", Value(ValueMap {{u"role"_s, u"owner"_s}}), true},
        {"owner with null uid", Value(ValueMap {{u"role"_s, u"owner"_s}, {u"uid"_s, Value()}}),
         true},
        {"owner with own uid", Value(ValueMap {{u"role"_s, u"owner"_s}, {u"uid"_s, uid}}), true},
        {"owner with another uid",
         Value(ValueMap {{u"role"_s, u"owner"_s}, {u"uid"_s, u"owner-2"_s}}), false},
        {"owner with a uid that is no text",
         Value(ValueMap {{u"role"_s, u"owner"_s}, {u"uid"_s, 1}}), false},
        {"staff", Value(ValueMap {{u"role"_s, u"staff"_s}}), false},
        {"customer", Value(ValueMap {{u"role"_s, u"customer"_s}}), false},
        {"no role", Value(ValueMap {{u"uid"_s, uid}}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Schema::namesOwner(c.profile, uid), c.owner);
    }
}

// The 250-letter business name is cut to 200 units and the 40-digit phone to 30, while the
// doctor's name only loses its outer spaces. The profile's businessName and name become clinicName
// and doctorName in the record.
TEST(AccountDeletionRequest, APendingRequestCopiesTheProfileCut)
{
    const Value profile(ValueMap {{u"role"_s, u"owner"_s},
                                  {u"businessName"_s, QString(250, u'c')},
                                  {u"name"_s, u" Dr. Asha "_s},
                                  {u"phone"_s, QString(40, u'9')}});
    const Value data = Schema::pendingData(uid, profile);
    // Comparing the key lists as vectors also fixes the order in which the fields are written.
    EXPECT_EQ(
        data.map().keys(),
        (std::vector<QString> {u"schemaVersion"_s, u"ownerId"_s, u"requestedBy"_s, u"status"_s,
                               u"requestedAt"_s, u"clinicName"_s, u"doctorName"_s, u"phone"_s}));
    EXPECT_EQ(data[u"schemaVersion"], Value(1));
    EXPECT_EQ(data[u"ownerId"], Value(uid));
    EXPECT_EQ(data[u"requestedBy"], Value(uid));
    EXPECT_EQ(data[u"status"], Value(u"pending"_s));
    // The time is a marker for the server to fill in, not a local clock reading, so its kind is
    // checked instead of a value.
    EXPECT_EQ(FieldValue::kindOf(data[u"requestedAt"]), FieldValue::Kind::ServerTimestamp);
    EXPECT_EQ(data[u"clinicName"], Value(QString(200, u'c')));
    EXPECT_EQ(data[u"doctorName"], Value(u"Dr. Asha"_s));
    EXPECT_EQ(data[u"phone"], Value(QString(30, u'9')));
    // What the program writes is what it reads back as valid.
    EXPECT_EQ(AccountDeletionRequest::read(data, uid).checkedStatus(),
              AccountDeletionRequestStatus::pending);
}

} // namespace
} // namespace parvelo::account_deletion_request_test
