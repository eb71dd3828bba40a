/*
 * Checks how a clinic owner gives a medical store access and takes it away, with the real service
 * working on a Firestore client over an SQLite-backed server. The fixture signs in an active
 * owner, and its `save` and `revoke` turn a refusal into its text, so that a test can compare it
 * with the expected one. Tests seed the link or the owner's profile straight on the server, run
 * one operation and read the stored link back. The refusals are a table run by one parameterised
 * test, which also checks that the link did not change.
 */
#include "services/pharmacy/pharmacy_membership_service.h"

#include "models/accounts/user_schema.h"
#include "models/pharmacy/pharmacy_membership.h"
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

namespace parvelo::pharmacy_membership_service_test {
namespace {

using test::FakeAuthClient;
using test::fields;
using test::runTask;
using test::thrownMessage;
using test::with;
namespace Schema = PharmacyMembershipSchema;

const QString kClinic = u"clinic-1"_s;
const QString kOtherClinic = u"clinic-2"_s;
const QString kPhone = u"+919876543210"_s;
// Uses the two constants above it, which must stay above: objects at namespace scope in one source
// file are initialised in the order they are defined.
const QString kLinkPath = Schema::path(kClinic, kPhone);
// A fixed stamp for seeded links, so a test can tell a time that was kept from one that was
// written anew.
constexpr Timestamp kFirstSaved = Timestamp::fromMicros(1'700'000'000'000'000);

// A profile that passes the owner checks. `changes` are laid over it, so a case names only the
// field that should make the difference.
Value activeOwner(std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"role"_s, u"owner"_s},
                        {u"status"_s, u"active"_s},
                        {u"businessName"_s, u"  Sharma Clinic "_s},
                        {u"name"_s, u"Dr. Sharma"_s},
                        {u"category"_s, u"Clinic"_s}}),
                changes);
}

// Inactive unless a case says otherwise, with both times equal to kFirstSaved. The removal tests
// and the refusals set `active` to true themselves, because a removal that failed would not show
// on a link that is already inactive.
Value storedLink(std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"schemaVersion"_s, qint64(1)},
                        {u"businessId"_s, kClinic},
                        {u"phoneE164"_s, kPhone},
                        {u"operatorName"_s, u"Ravi"_s},
                        {u"medicalName"_s, u"Asha Medical"_s},
                        {u"address"_s, u""_s},
                        {u"details"_s, u""_s},
                        {u"active"_s, false},
                        {u"createdAt"_s, kFirstSaved},
                        {u"updatedAt"_s, kFirstSaved}}),
                changes);
}

// The blanks around the values are deliberate: the first-save test expects them gone from the
// stored link, and " 9876543210 " to be stored as +919876543210. The initialiser is positional, so
// it must follow the field order of PharmacyMembershipEntry: phone, operator, store, address,
// details.
PharmacyMembershipEntry typed(QString phone = u" 9876543210 "_s)
{
    return {std::move(phone), u" Ravi Kumar "_s, u" Asha Medical "_s, u" Main Road "_s, u""_s};
}

class PharmacyMembershipServiceTest : public test::SqliteServerTest
{
public:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // An ASSERT that fails inside the base SetUp returns from that function only. This check
        // keeps the lines below from running on a fixture that was never finished.
        if (HasFatalFailure())
            return;
        // The store client gets its identity here, once. A case that later changes the current
        // user of `auth` changes only who the service sees as signed in, not the identity the
        // client was built with.
        client = std::make_unique<Firestore>(sqlite, CallerIdentity {kClinic, {}});
        auth.addAccount(kClinic, u"owner1@example.in"_s, u"secret1"_s);
        auth.addAccount(kOtherClinic, u"owner2@example.in"_s, u"secret2"_s);
        auth.setCurrentUser(kClinic);
        // Put on the server directly, so the profile is there before the service first looks for
        // it.
        put(UserSchema::path(kClinic), activeOwner());
    }

    void TearDown() override { runTask(client->terminate()); }

    // Makes a new service for each call, so nothing passes from one call to the next except
    // through the store and `auth`. The task runs to its end inside the lambda, so a refusal
    // thrown after a suspension is caught as well as one thrown at once.
    test::ThrownMessage save(PharmacyMembershipEntry entry, QString businessId = kClinic)
    {
        const PharmacyMembershipService service(*client, auth);
        return thrownMessage<UserFacingError>(
            [&] { runTask(service.save(businessId, std::move(entry))); });
    }

    // The default phone is in the stored form with +91, while the removal test passes the ten
    // digits alone. Both must lead to the same link.
    test::ThrownMessage revoke(QString phone = kPhone, QString businessId = kClinic)
    {
        const PharmacyMembershipService service(*client, auth);
        return thrownMessage<UserFacingError>([&] { runTask(service.revoke(businessId, phone)); });
    }

    using SqliteServerTest::put;
    using SqliteServerTest::read;

    /// The owner's profile; null removes it.
    void setOwner(const Value &profile)
    {
        if (!profile.isNull()) {
            put(UserSchema::path(kClinic), profile);
            return;
        }
        // The delete is committed on the server itself and does not pass through the client or the
        // service under test.
        DocumentWrite removal;
        removal.kind = DocumentWrite::Kind::Delete;
        removal.path = UserSchema::path(kClinic);
        sqlite->commitWrites({removal});
    }

    std::unique_ptr<Firestore> client;
    FakeAuthClient auth;
};

// What `save` and `revoke` return when no refusal was thrown. The tests compare with it by
// ASSERT_EQ or EXPECT_EQ, so an unexpected refusal shows its text in the failure.
const test::ThrownMessage kSucceeded(test::kNothingThrown);

TEST_F(PharmacyMembershipServiceTest, AFirstSaveWritesTheWholeActiveLink)
{
    ASSERT_EQ(save(typed()), kSucceeded);

    const Value link = read(kLinkPath);
    ASSERT_TRUE(link.isMap());
    // Compares the keys as a sequence, so a field that is added, dropped or moved fails here even
    // if the values below are right.
    EXPECT_EQ(link.map().keys(),
              (std::vector<QString> {u"schemaVersion"_s, u"businessId"_s, u"phoneE164"_s,
                                     u"operatorName"_s, u"medicalName"_s, u"address"_s,
                                     u"details"_s, u"active"_s, u"createdAt"_s, u"updatedAt"_s}));
    EXPECT_EQ(link[u"schemaVersion"], Value(qint64(1)));
    EXPECT_EQ(link[u"businessId"], Value(kClinic));
    EXPECT_EQ(link[u"phoneE164"], Value(kPhone));
    EXPECT_EQ(link[u"operatorName"], Value(u"Ravi Kumar"_s));
    EXPECT_EQ(link[u"medicalName"], Value(u"Asha Medical"_s));
    EXPECT_EQ(link[u"address"], Value(u"Main Road"_s));
    // Details left empty are still written, as an empty text, so the link has the same ten keys
    // whatever the owner filled in.
    EXPECT_EQ(link[u"details"], Value(u""_s));
    EXPECT_EQ(link[u"active"], Value(true));
    EXPECT_TRUE(link[u"createdAt"].isTimestamp());
    // A first save must use one and the same time for both fields; two separate readings of a
    // clock could differ.
    EXPECT_EQ(link[u"createdAt"], link[u"updatedAt"]);
    // Ties the written form to the model's own test of an active link, so the writer and that test
    // can't drift apart unnoticed.
    EXPECT_TRUE(isActivePharmacyMembership(link, kPhone));
}

TEST_F(PharmacyMembershipServiceTest, ASecondSaveKeepsTheFirstCreation)
{
    ASSERT_EQ(save(typed()), kSucceeded);
    const Value first = read(kLinkPath);
    // The first save typed ten digits with blanks and this one the full +91 form. Both have to
    // reach kLinkPath; if this one went to another path, the link read below would still hold the
    // old updatedAt.
    ASSERT_EQ(save(typed(u"+919876543210"_s)), kSucceeded);
    const Value second = read(kLinkPath);
    EXPECT_EQ(second[u"createdAt"], first[u"createdAt"]);
    // Shows that the second save did write; without it, the creation check above would also pass
    // for a save that did nothing.
    EXPECT_NE(second[u"updatedAt"], first[u"updatedAt"]);
}

TEST_F(PharmacyMembershipServiceTest, ASaveAfterARemovalMakesTheSameLinkActiveAgain)
{
    // The seeded link is inactive, the state a removal leaves behind. As a removal keeps the
    // document, the save finds it and can carry the first createdAt over.
    put(kLinkPath, storedLink());
    ASSERT_EQ(save(typed(u"+919876543210"_s)), kSucceeded);

    const Value link = read(kLinkPath);
    EXPECT_EQ(link[u"active"], Value(true));
    EXPECT_EQ(link[u"createdAt"], Value(kFirstSaved));
    EXPECT_NE(link[u"updatedAt"], Value(kFirstSaved));
}

TEST_F(PharmacyMembershipServiceTest, ARemovalLeavesTheLinkAsItWasButInactive)
{
    // "extra" is a field that a first save does not write. It stands for whatever else the
    // document may hold, which a removal must not drop.
    put(kLinkPath, storedLink({{u"active"_s, true}, {u"extra"_s, u"kept"_s}}));
    ASSERT_EQ(revoke(u"9876543210"_s), kSucceeded);

    const Value link = read(kLinkPath);
    EXPECT_EQ(link[u"active"], Value(false));
    EXPECT_NE(link[u"updatedAt"], Value(kFirstSaved));
    // Puts the old updatedAt back and then compares the whole document, so any change other than
    // `active` and `updatedAt` fails the test.
    EXPECT_EQ(with(link, {{u"updatedAt"_s, kFirstSaved}}),
              storedLink({{u"active"_s, false}, {u"extra"_s, u"kept"_s}}));
}

TEST_F(PharmacyMembershipServiceTest, ARemovalByAnOwnerSinceBlockedStillTakesAccessAway)
{
    put(kLinkPath, storedLink({{u"active"_s, true}}));
    // A save is refused for an owner with adminAccessBlocked set, but a removal must still pass:
    // it asks for the owner's role and not for an active account. Asking for both here would leave
    // a store with access that its owner could no longer end.
    setOwner(activeOwner({{u"adminAccessBlocked"_s, true}, {u"status"_s, u"blocked"_s}}));
    ASSERT_EQ(revoke(), kSucceeded);
    EXPECT_EQ(read(kLinkPath)[u"active"], Value(false));
}

TEST_F(PharmacyMembershipServiceTest, RemovingALinkThatIsGoneSucceedsWritingNothing)
{
    // No link was seeded. The read after it makes sure that the removal did not leave a new,
    // inactive document behind.
    EXPECT_EQ(revoke(), kSucceeded);
    EXPECT_TRUE(read(kLinkPath).isNull());
}

// Every refusal: its text, and the link exactly as it was.
struct RefusalCase
{
    const char *name;
    // May be empty, for a case that needs only the seeded link and the active owner.
    std::function<void(PharmacyMembershipServiceTest &)> arrange;
    std::function<test::ThrownMessage(PharmacyMembershipServiceTest &)> operation;
    QString text;
};

// Joins the fixture with the case parameter, so the table's functions can work on the running test
// through a reference to its base class.
class PharmacyMembershipRefusalTest : public PharmacyMembershipServiceTest,
                                      public testing::WithParamInterface<RefusalCase>
{ };

TEST_P(PharmacyMembershipRefusalTest, WritesNothing)
{
    const RefusalCase &c = GetParam();
    // An active link whose names differ from what the cases type, so both a save and a removal
    // that slipped through would alter it.
    put(kLinkPath, storedLink({{u"active"_s, true}}));
    // Runs after the link is seeded because some cases put another link over it. An empty
    // std::function throws when called, hence the test.
    if (c.arrange)
        c.arrange(*this);
    // Read after `arrange`, so that the case's own changes count as the starting state and not as
    // something the operation wrote.
    const Value before = read(kLinkPath);
    EXPECT_EQ(c.operation(*this), c.text);
    EXPECT_EQ(read(kLinkPath), before);
}

// Both use the default arguments, which succeed for the standard owner, so a refusal can come only
// from what the case arranged.
const auto saveTyped = [](PharmacyMembershipServiceTest &w) { return w.save(typed()); };
const auto revokeLink = [](PharmacyMembershipServiceTest &w) { return w.revoke(); };

// The phone is a good one, so the number check passes and the refusal has to come from one of the
// text fields.
PharmacyMembershipEntry withNames(QString operatorName, QString medicalName, QString address = {},
                                  QString details = {})
{
    return {u"9876543210"_s, std::move(operatorName), std::move(medicalName), std::move(address),
            std::move(details)};
}

// The three texts separate the reasons: the first is for a signed-in user who is not the clinic,
// for nobody signed in, or for a malformed business id; the second for the right user whose
// profile is blocked, inactive or gone; the third for the number.
const QString kNotOwner = u"Only the clinic owner can manage medical access."_s;
const QString kInactive = u"Only an active clinic owner can manage medical access."_s;
const QString kBadNumber = u"Enter a valid 10-digit mobile number."_s;

// Each case departs from a good call in one way, so its text can be traced to one rule. "+91
// 9876543210" fails for the blank inside it, since "+919876543210" passes in the tests above, and
// ten Devanagari digits fail though they are digits too.
INSTANTIATE_TEST_SUITE_P(
    Refusals, PharmacyMembershipRefusalTest,
    testing::Values(
        RefusalCase {
            "NumberWithCountryCodeAndBlank",
            {},
            [](PharmacyMembershipServiceTest &w) { return w.save(typed(u"+91 9876543210"_s)); },
            kBadNumber},
        RefusalCase {"NumberOfNineDigits",
                     {},
                     [](PharmacyMembershipServiceTest &w) { return w.save(typed(u"987654321"_s)); },
                     kBadNumber},
        RefusalCase {
            "NumberWithDash",
            {},
            [](PharmacyMembershipServiceTest &w) { return w.save(typed(u"98765-43210"_s)); },
            kBadNumber},
        RefusalCase {
            "NumberInDevanagari",
            {},
            [](PharmacyMembershipServiceTest &w) { return w.save(typed(u"९८७६५४३२१०"_s)); },
            kBadNumber},
        RefusalCase {"BlankOperatorName",
                     {},
                     [](PharmacyMembershipServiceTest &w) {
                         // Two blanks count as no name once trimmed. The next case leaves out the
                         // store name instead; both give the same text, so either one alone is
                         // enough to refuse.
                         return w.save(withNames(u"  "_s, u"Asha Medical"_s));
                     },
                     u"Enter the operator name and medical store name."_s},
        RefusalCase {
            "BlankMedicalName",
            {},
            [](PharmacyMembershipServiceTest &w) { return w.save(withNames(u"Ravi"_s, u""_s)); },
            u"Enter the operator name and medical store name."_s},
        RefusalCase {"OperatorNameTooLong",
                     {},
                     [](PharmacyMembershipServiceTest &w) {
                         // 121 characters, with a good number and store name, so the text must
                         // name operatorName as the field at fault.
                         return w.save(withNames(QString(121, u'a'), u"Store"_s));
                     },
                     u"The operatorName field is too long."_s},
        RefusalCase {"MedicalNameTooLong",
                     {},
                     [](PharmacyMembershipServiceTest &w) {
                         return w.save(withNames(u"Ravi"_s, QString(161, u'a')));
                     },
                     u"The medicalName field is too long."_s},
        RefusalCase {"AddressTooLong",
                     {},
                     [](PharmacyMembershipServiceTest &w) {
                         // Both names are short and good, so the refusal must be about the
                         // address, here 301 characters.
                         return w.save(withNames(u"Ravi"_s, u"Store"_s, QString(301, u'a')));
                     },
                     u"The address field is too long."_s},
        RefusalCase {"DetailsTooLong",
                     {},
                     [](PharmacyMembershipServiceTest &w) {
                         // The empty address passed before it shows that address may be left out:
                         // the refusal is for the 501 characters of details.
                         return w.save(withNames(u"Ravi"_s, u"Store"_s, {}, QString(501, u'a')));
                     },
                     u"The details field is too long."_s},
        RefusalCase {"SaveByStaff",
                     [](PharmacyMembershipServiceTest &w) { w.auth.setCurrentUser(kOtherClinic); },
                     saveTyped, kNotOwner},
        RefusalCase {"SaveSignedOut",
                     [](PharmacyMembershipServiceTest &w) { w.auth.setCurrentUser(std::nullopt); },
                     saveTyped, kNotOwner},
        RefusalCase {
            "SaveForABusinessIdWithASlash",
            {},
            [](PharmacyMembershipServiceTest &w) { return w.save(typed(), u"clinic-1/x"_s); },
            kNotOwner},
        RefusalCase {"OwnerBlocked",
                     [](PharmacyMembershipServiceTest &w) {
                         // `status` stays "active", so the block flag has to be enough by itself.
                         // The deactivated case does the same with its own flag, and the one after
                         // it changes only the status.
                         w.setOwner(activeOwner({{u"adminAccessBlocked"_s, true}}));
                     },
                     saveTyped, kInactive},
        RefusalCase {"OwnerDeactivated",
                     [](PharmacyMembershipServiceTest &w) {
                         w.setOwner(activeOwner({{u"accountDeactivated"_s, true}}));
                     },
                     saveTyped, kInactive},
        RefusalCase {"OwnerNotActive",
                     [](PharmacyMembershipServiceTest &w) {
                         w.setOwner(activeOwner({{u"status"_s, u"pending_registration"_s}}));
                     },
                     saveTyped, kInactive},
        RefusalCase {"OwnerProfileMissing",
                     [](PharmacyMembershipServiceTest &w) { w.setOwner(Value()); }, saveTyped,
                     kInactive},
        RefusalCase {"StoredLinkOfAnotherClinic",
                     [](PharmacyMembershipServiceTest &w) {
                         // The path is that of clinic-1 but the businessId inside names clinic-2.
                         // A save therefore has to look at the stored fields before it writes over
                         // them.
                         w.put(kLinkPath, storedLink({{u"businessId"_s, kOtherClinic}}));
                     },
                     saveTyped, u"This medical assignment is invalid. Please contact support."_s},
        RefusalCase {"RevokeByStaff",
                     [](PharmacyMembershipServiceTest &w) { w.auth.setCurrentUser(kOtherClinic); },
                     revokeLink, kNotOwner},
        RefusalCase {"RevokeByANonOwner",
                     [](PharmacyMembershipServiceTest &w) {
                         // The signed-in user still matches the business id and only the role in
                         // the profile is wrong, which is why the text is not kNotOwner.
                         w.setOwner(activeOwner({{u"role"_s, u"staff"_s}}));
                     },
                     revokeLink, u"Only the clinic owner can remove medical access."_s},
        RefusalCase {"RevokeOfAnotherClinicsLink",
                     [](PharmacyMembershipServiceTest &w) {
                         // The link stays active, so a removal that went through in spite of the
                         // mismatch would show in the comparison with the state before.
                         w.put(kLinkPath,
                               storedLink({{u"businessId"_s, kOtherClinic}, {u"active"_s, true}}));
                     },
                     revokeLink, u"This assignment does not belong to your clinic."_s},
        RefusalCase {"RevokeOfABadNumber",
                     {},
                     [](PharmacyMembershipServiceTest &w) { return w.revoke(u"12345"_s); },
                     kBadNumber}),
    test::CaseName());

} // namespace
} // namespace parvelo::pharmacy_membership_service_test
