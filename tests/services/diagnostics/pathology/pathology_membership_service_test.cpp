/*
 * Saves and revokes a clinic's lab links through the service, over a local SQLite store and a fake
 * sign-in, then reads the stored document back. The fixture signs in the owner and stores an
 * active profile before each test; a test changes that state, calls save or revoke, and gets the
 * outcome as a message, with one fixed value for success. The refusal table plants an active link,
 * lets each case spoil one thing, and checks both the text shown and that the link is unchanged.
 */
#include "services/diagnostics/pathology/pathology_membership_service.h"

#include "models/accounts/user_schema.h"
#include "models/diagnostics/pathology_membership.h"
#include "platform/errors.h"
#include "platform/store/document_write.h"
#include "platform/store/firestore.h"
#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sqlite_server_test.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_membership_service_test {
namespace {

using test::FakeAuthClient;
using test::fields;
using test::runTask;
using test::thrownMessage;
using test::with;
namespace Schema = PathologyMembershipSchema;

// Both a business id and the owner's sign-in uid: the fixture signs in this id and stores the
// owner profile under it.
const QString kClinic = u"clinic-1"_s;
const QString kOtherClinic = u"clinic-2"_s;
// The stored form of the number that typed() enters as ten digits, so a save from that entry lands
// on kLinkPath.
const QString kPhone = u"+919876543210"_s;
const QString kLinkPath = Schema::path(kClinic, kPhone);
// A fixed time for stored links, 1,700,000,000 seconds after the Unix epoch, so a timestamp
// written by the service can be told from one it left alone.
constexpr Timestamp kFirstSaved = Timestamp::fromMicros(1'700'000'000'000'000);

// A profile that may save links. The blanks around businessName are deliberate: the saved
// clinicName must come out as "Sharma Clinic". The changes replace fields or add ones missing
// here, such as adminAccessBlocked.
Value activeOwner(std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"role"_s, u"owner"_s},
                        {u"status"_s, u"active"_s},
                        {u"businessName"_s, u"  Sharma Clinic "_s},
                        {u"name"_s, u"Dr. Sharma"_s},
                        {u"category"_s, u"Clinic"_s}}),
                changes);
}

// A link as an earlier save and removal would leave it: inactive, with outdated clinic and doctor
// names and both times equal to kFirstSaved. Tests that need a live link pass active as true.
Value storedLink(std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"schemaVersion"_s, qint64(1)},
                        {u"businessId"_s, kClinic},
                        {u"phoneE164"_s, kPhone},
                        {u"clinicName"_s, u"Old Clinic Name"_s},
                        {u"doctorName"_s, u"Dr. Old"_s},
                        {u"operatorName"_s, u"Ravi"_s},
                        {u"labName"_s, u"City Lab"_s},
                        {u"address"_s, u""_s},
                        {u"details"_s, u""_s},
                        {u"active"_s, false},
                        {u"createdAt"_s, kFirstSaved},
                        {u"updatedAt"_s, kFirstSaved}}),
                changes);
}

// A form entry with blanks around the filled fields, so a plain save also checks the trimming: "
// 9876543210 " must be stored as +919876543210. Details stay empty, which is allowed.
PathologyLinkEntry typed(QString phone = u" 9876543210 "_s)
{
    return {std::move(phone), u" Ravi Kumar "_s, u" City Lab "_s, u" Main Road "_s, u""_s};
}

// The members are public because the functions in the refusal table take the fixture by reference
// and work on it from outside the class.
class PathologyMembershipServiceTest : public test::SqliteServerTest
{
public:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        if (HasFatalFailure())
            return;
        // The store client acts as the owner throughout. Tests that change who is signed in do so
        // in auth, which is what the service is given.
        client = std::make_unique<Firestore>(sqlite, CallerIdentity {kClinic, {}});
        auth.addAccount(kClinic, u"owner1@example.in"_s, u"secret1"_s);
        auth.addAccount(kOtherClinic, u"owner2@example.in"_s, u"secret2"_s);
        // The signed-in uid equals the business id, which is what makes this user the clinic's
        // owner; the refusals sign in kOtherClinic or nobody to break that.
        auth.setCurrentUser(kClinic);
        put(UserSchema::path(kClinic), activeOwner());
    }

    void TearDown() override { runTask(client->terminate()); }

    // Runs one save to its end and turns the outcome into a value: the text of a UserFacingError,
    // or kSucceeded when nothing is thrown. The service is made afresh for each call, so no state
    // carries over between calls except through the store and auth.
    test::ThrownMessage save(PathologyLinkEntry entry, QString businessId = kClinic)
    {
        const PathologyMembershipService service(*client, auth);
        return thrownMessage<UserFacingError>(
            [&] { runTask(service.save(businessId, std::move(entry))); });
    }

    // The counterpart of save() for removals. The phone goes to the service as given, so a test
    // can pass ten digits, the full number or a bad one.
    test::ThrownMessage revoke(QString phone = kPhone, QString businessId = kClinic)
    {
        const PathologyMembershipService service(*client, auth);
        return thrownMessage<UserFacingError>([&] { runTask(service.revoke(businessId, phone)); });
    }

    using SqliteServerTest::put;
    using SqliteServerTest::read;

    /// The owner's profile; null removes it.
    void setOwner(const Value &profile)
    {
        // A missing profile is a state of its own, not a profile with empty fields, so null
        // deletes the document.
        if (!profile.isNull()) {
            put(UserSchema::path(kClinic), profile);
            return;
        }
        DocumentWrite removal;
        removal.kind = DocumentWrite::Kind::Delete;
        removal.path = UserSchema::path(kClinic);
        // Committed straight to the store, past the service and its client, since this only
        // arranges the scene.
        sqlite->commitWrites({removal});
    }

    std::unique_ptr<Firestore> client;
    FakeAuthClient auth;
};

// Compared with the result of save() or revoke(), so a refusal where success is expected prints
// its text in the failure.
const test::ThrownMessage kSucceeded(test::kNothingThrown);

TEST_F(PathologyMembershipServiceTest, AFirstSaveWritesTheWholeActiveLinkWithTheOwnersNames)
{
    // Trimming comes before cutting: 2 blanks, 170 letters and 1 blank become 170 letters, then
    // 160. Cutting first would keep the 2 blanks and leave 158 letters after the trim.
    setOwner(activeOwner({{u"businessName"_s, QString(u"  "_s + QString(170, u'A') + u" "_s)}}));
    ASSERT_EQ(save(typed()), kSucceeded);

    const Value link = read(kLinkPath);
    ASSERT_TRUE(link.isMap());
    // Compared as an ordered list, so an extra, missing or moved field fails. The profile's role,
    // status and category must not reach the link.
    EXPECT_EQ(
        link.map().keys(),
        (std::vector<QString> {u"schemaVersion"_s, u"businessId"_s, u"phoneE164"_s, u"clinicName"_s,
                               u"doctorName"_s, u"operatorName"_s, u"labName"_s, u"address"_s,
                               u"details"_s, u"active"_s, u"createdAt"_s, u"updatedAt"_s}));
    EXPECT_EQ(link[u"schemaVersion"], Value(qint64(1)));
    EXPECT_EQ(link[u"businessId"], Value(kClinic));
    EXPECT_EQ(link[u"phoneE164"], Value(kPhone));
    // A long clinic name is cut to 160, while a typed lab name of 161 letters is refused: the
    // owner cannot correct the former in this form.
    EXPECT_EQ(link[u"clinicName"], Value(QString(160, u'A')));
    EXPECT_EQ(link[u"doctorName"], Value(u"Dr. Sharma"_s));
    EXPECT_EQ(link[u"operatorName"], Value(u"Ravi Kumar"_s));
    EXPECT_EQ(link[u"labName"], Value(u"City Lab"_s));
    EXPECT_EQ(link[u"address"], Value(u"Main Road"_s));
    EXPECT_EQ(link[u"details"], Value(u""_s));
    EXPECT_EQ(link[u"active"], Value(true));
    EXPECT_TRUE(link[u"createdAt"].isTimestamp());
    // A first save stamps both fields with the same time; a later one moves updatedAt alone.
    EXPECT_EQ(link[u"createdAt"], link[u"updatedAt"]);
    // What save() writes must also pass the check that decides whether a link gives this phone
    // access.
    EXPECT_TRUE(isActivePathologyMembership(link, kPhone));
}

TEST_F(PathologyMembershipServiceTest, ASaveAfterARemovalKeepsTheFirstCreationAndRefreshesNames)
{
    put(kLinkPath, storedLink());
    // The full number is accepted as well as the ten digits, and both lead to the same document,
    // so the old link is updated.
    ASSERT_EQ(save(typed(u"+919876543210"_s)), kSucceeded);

    const Value link = read(kLinkPath);
    EXPECT_EQ(link[u"active"], Value(true));
    EXPECT_EQ(link[u"createdAt"], Value(kFirstSaved));
    EXPECT_NE(link[u"updatedAt"], Value(kFirstSaved));
    // Taken from the profile as it is now, in place of the old names in the stored link.
    EXPECT_EQ(link[u"clinicName"], Value(u"Sharma Clinic"_s));
    EXPECT_EQ(link[u"doctorName"], Value(u"Dr. Sharma"_s));
}

TEST_F(PathologyMembershipServiceTest, ARemovalLeavesTheLinkAsItWasButInactive)
{
    // The extra field is one the service does not know. It must survive, which it would not if the
    // removal rewrote the link from known fields.
    put(kLinkPath, storedLink({{u"active"_s, true}, {u"extra"_s, u"kept"_s}}));
    ASSERT_EQ(revoke(u"9876543210"_s), kSucceeded);

    const Value link = read(kLinkPath);
    EXPECT_EQ(link[u"active"], Value(false));
    EXPECT_NE(link[u"updatedAt"], Value(kFirstSaved));
    // With updatedAt set back, the whole document must equal the stored one with active false, so
    // nothing but these two fields may have changed.
    EXPECT_EQ(with(link, {{u"updatedAt"_s, kFirstSaved}}),
              storedLink({{u"active"_s, false}, {u"extra"_s, u"kept"_s}}));
}

TEST_F(PathologyMembershipServiceTest, ARemovalByAnOwnerSinceBlockedStillTakesAccessAway)
{
    put(kLinkPath, storedLink({{u"active"_s, true}}));
    // The same block that refuses a save lets a removal through: a blocked owner can take access
    // away but not give it.
    setOwner(activeOwner({{u"adminAccessBlocked"_s, true}, {u"status"_s, u"blocked"_s}}));
    ASSERT_EQ(revoke(), kSucceeded);
    EXPECT_EQ(read(kLinkPath)[u"active"], Value(false));
}

TEST_F(PathologyMembershipServiceTest, RemovingALinkThatIsGoneSucceedsWritingNothing)
{
    EXPECT_EQ(revoke(), kSucceeded);
    // The fixture stores no link, so a null read shows that the removal did not create an inactive
    // one.
    EXPECT_TRUE(read(kLinkPath).isNull());
}

// Every refusal: its text, and the link exactly as it was.
struct RefusalCase
{
    const char *name;
    // Left empty when the fixture's state already fits and the operation itself brings the fault.
    std::function<void(PathologyMembershipServiceTest &)> arrange;
    std::function<test::ThrownMessage(PathologyMembershipServiceTest &)> operation;
    QString text;
};

class PathologyMembershipRefusalTest : public PathologyMembershipServiceTest,
                                       public testing::WithParamInterface<RefusalCase>
{ };

TEST_P(PathologyMembershipRefusalTest, WritesNothing)
{
    // The link is stored before arrange runs, so a case can replace it. It is read again after
    // arrange, so the comparison covers only what the operation did.
    const RefusalCase &c = GetParam();
    put(kLinkPath, storedLink({{u"active"_s, true}}));
    // Calling an empty std::function throws, so a case without a scene is passed over.
    if (c.arrange)
        c.arrange(*this);
    const Value before = read(kLinkPath);
    EXPECT_EQ(c.operation(*this), c.text);
    EXPECT_EQ(read(kLinkPath), before);
}

// For cases where the state is at fault: the entry and the number are good, so the refusal can
// only come from what arrange set up.
const auto saveTyped = [](PathologyMembershipServiceTest &w) { return w.save(typed()); };
const auto revokeLink = [](PathologyMembershipServiceTest &w) { return w.revoke(); };

// For cases about the text fields: the number is valid, so the check of the number cannot refuse
// first.
PathologyLinkEntry withNames(QString operatorName, QString labName, QString address = {},
                             QString details = {})
{
    return {u"9876543210"_s, std::move(operatorName), std::move(labName), std::move(address),
            std::move(details)};
}

const QString kNotOwner = u"Only the clinic owner can manage pathology access."_s;
// Used by saves alone; a removal asks for no active account.
const QString kInactive
    = u"An active clinic account is required to add or update pathology access."_s;
const QString kBadNumber = u"Enter a valid 10-digit mobile number."_s;

// Blanks around a number are trimmed, but a blank or dash inside it is refused, and so are digits
// outside 0 to 9. A business id with a slash, which would add a segment to a document path, gets
// the not-owner text.
INSTANTIATE_TEST_SUITE_P(
    Refusals, PathologyMembershipRefusalTest,
    testing::Values(
        RefusalCase {
            "NumberWithCountryCodeAndBlank",
            {},
            [](PathologyMembershipServiceTest &w) { return w.save(typed(u"+91 9876543210"_s)); },
            kBadNumber},
        RefusalCase {
            "NumberOfNineDigits",
            {},
            [](PathologyMembershipServiceTest &w) { return w.save(typed(u"987654321"_s)); },
            kBadNumber},
        RefusalCase {
            "NumberWithDash",
            {},
            [](PathologyMembershipServiceTest &w) { return w.save(typed(u"98765-43210"_s)); },
            kBadNumber},
        RefusalCase {
            "NumberInDevanagari",
            {},
            [](PathologyMembershipServiceTest &w) { return w.save(typed(u"९८७६५४३२१०"_s)); },
            kBadNumber},
        RefusalCase {"BlankOperatorName",
                     {},
                     [](PathologyMembershipServiceTest &w) {
                         // Two blanks count as no name, the same as the empty lab name in the next
                         // case.
                         return w.save(withNames(u"  "_s, u"City Lab"_s));
                     },
                     u"Enter the operator name and pathology lab name."_s},
        RefusalCase {
            "BlankLabName",
            {},
            [](PathologyMembershipServiceTest &w) { return w.save(withNames(u"Ravi"_s, u""_s)); },
            u"Enter the operator name and pathology lab name."_s},
        RefusalCase {"OperatorNameTooLong",
                     {},
                     [](PathologyMembershipServiceTest &w) {
                         // Each of the four length cases makes one field too long and keeps the
                         // others short, because the text names the field at fault.
                         return w.save(withNames(QString(121, u'a'), u"Lab"_s));
                     },
                     u"The operatorName field is too long."_s},
        RefusalCase {"LabNameTooLong",
                     {},
                     [](PathologyMembershipServiceTest &w) {
                         return w.save(withNames(u"Ravi"_s, QString(161, u'a')));
                     },
                     u"The labName field is too long."_s},
        RefusalCase {"AddressTooLong",
                     {},
                     [](PathologyMembershipServiceTest &w) {
                         return w.save(withNames(u"Ravi"_s, u"Lab"_s, QString(301, u'a')));
                     },
                     u"The address field is too long."_s},
        RefusalCase {"DetailsTooLong",
                     {},
                     [](PathologyMembershipServiceTest &w) {
                         return w.save(withNames(u"Ravi"_s, u"Lab"_s, {}, QString(501, u'a')));
                     },
                     u"The details field is too long."_s},
        RefusalCase {"SaveByStaff",
                     [](PathologyMembershipServiceTest &w) { w.auth.setCurrentUser(kOtherClinic); },
                     saveTyped, kNotOwner},
        RefusalCase {"SaveSignedOut",
                     [](PathologyMembershipServiceTest &w) { w.auth.setCurrentUser(std::nullopt); },
                     saveTyped, kNotOwner},
        RefusalCase {
            "SaveForABusinessIdWithASlash",
            {},
            [](PathologyMembershipServiceTest &w) { return w.save(typed(), u"clinic-1/x"_s); },
            kNotOwner},
        RefusalCase {"OwnerBlocked",
                     [](PathologyMembershipServiceTest &w) {
                         // The status stays active here and in the deactivated case, so the flag
                         // alone must refuse.
                         w.setOwner(activeOwner({{u"adminAccessBlocked"_s, true}}));
                     },
                     saveTyped, kInactive},
        RefusalCase {"OwnerDeactivated",
                     [](PathologyMembershipServiceTest &w) {
                         w.setOwner(activeOwner({{u"accountDeactivated"_s, true}}));
                     },
                     saveTyped, kInactive},
        RefusalCase {"OwnerNotActive",
                     [](PathologyMembershipServiceTest &w) {
                         // The reverse: neither flag is set, and the status alone must refuse.
                         w.setOwner(activeOwner({{u"status"_s, u"pending_registration"_s}}));
                     },
                     saveTyped, kInactive},
        RefusalCase {"OwnerProfileMissing",
                     [](PathologyMembershipServiceTest &w) { w.setOwner(Value()); }, saveTyped,
                     kInactive},
        RefusalCase {"StoredLinkOfAnotherClinic",
                     [](PathologyMembershipServiceTest &w) {
                         // Stored at this clinic's own path, so the path does not settle whose
                         // link it is; the businessId inside must match too.
                         w.put(kLinkPath, storedLink({{u"businessId"_s, kOtherClinic}}));
                     },
                     saveTyped, u"This pathology assignment is invalid. Please contact support."_s},
        RefusalCase {"RevokeByStaff",
                     [](PathologyMembershipServiceTest &w) { w.auth.setCurrentUser(kOtherClinic); },
                     revokeLink, kNotOwner},
        RefusalCase {"RevokeByANonOwner",
                     [](PathologyMembershipServiceTest &w) {
                         // The uid still matches the clinic, so the first check passes and the
                         // role in the profile refuses, with a text of its own.
                         w.setOwner(activeOwner({{u"role"_s, u"staff"_s}}));
                     },
                     revokeLink, u"Only the clinic owner can remove pathology access."_s},
        RefusalCase {"RevokeOfAnotherClinicsLink",
                     [](PathologyMembershipServiceTest &w) {
                         // Kept active, so a removal that went through would show as a change from
                         // true to false.
                         w.put(kLinkPath,
                               storedLink({{u"businessId"_s, kOtherClinic}, {u"active"_s, true}}));
                     },
                     revokeLink, u"This assignment does not belong to your clinic."_s},
        RefusalCase {"RevokeOfABadNumber",
                     {},
                     [](PathologyMembershipServiceTest &w) { return w.revoke(u"12345"_s); },
                     kBadNumber}),
    test::CaseName());

} // namespace
} // namespace parvelo::pathology_membership_service_test
