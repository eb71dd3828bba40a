/*
 * Checks who may act for a clinic's test counter, how saved amounts and the test catalogue are
 * validated, and when a catalogue save is refused. The fixture seeds a clinic whose doctor and
 * staff member are both allowed in, and a test then spoils one thing and compares the outcome.
 * Outcomes are texts: "ok", or the kind of error joined with its message. The watched store
 * records reads and commits, which shows that a refusal came early enough and wrote nothing. Its
 * record builds up until forget is called, so the order of setup, forget and call matters.
 */
#include "services/diagnostics/diagnostic_service_world.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_access_test {
namespace {

using test::argumentError;
using test::catalogItem;
using test::fields;
using test::outcomeOf;
using test::runTask;
using test::stateError;
using test::with;

// The messages are compared whole, so rewording one in the service has to be matched here.
const QString kOwnerOnly = u"Only the doctor can prescribe or configure tests."_s;
const QString kInactive = u"This clinic account is not active. Contact the administrator."_s;
const QString kPhoneNeeded = u"A verified staff mobile number is required."_s;
const QString kNoAccess = u"The doctor has not enabled your test-counter access."_s;
const QString kBadId = u"The clinic or test identifier is invalid."_s;
// A whole number outside the allowed range gives this message, while a price that is not a whole
// number at all gives kBadPrice. For a catalogue entry, -1 leads here and 12.5 leads to the other.
const QString kAmount = u"The saved counter or test amount is invalid."_s;
const QString kTooMany = u"Choose up to 500 clinic tests."_s;
const QString kSameTest = u"The same test is listed more than once."_s;
const QString kBadPrice = u"Each clinic test needs a valid saved price."_s;
const QString kBadName = u"Each test name must contain 1 to 150 characters."_s;
const QString kBadDocument = u"The saved test document is invalid."_s;
const QString kCatalogChanged = u"The clinic test catalog changed. Reload it before saving."_s;

class DiagnosticAccessTest : public test::DiagnosticServiceTest
{
public:
    // Public because the arrange functions call it through a DiagnosticAccessTest reference from
    // within a class derived from it, where protected access would not compile.
    QString catalogPath() const { return DiagnosticPaths::catalog(kClinic); }
};

// One row of the access table. arrange runs on a freshly seeded clinic, ownerOnly is handed on to
// requireAccess, and expected is "ok" or the refusal.
struct AccessCase
{
    const char *name;
    std::function<void(DiagnosticAccessTest &)> arrange;
    bool ownerOnly;
    QString expected;
};

// Each case changes one thing about a clinic where both the doctor and the staff member may
// act; the expected refusal is the first rule that change breaks.
TEST_F(DiagnosticAccessTest, AccessRuleOverTheLocalStore)
{
    using T = DiagnosticAccessTest;
    // Writes the staff member's own profile, valid except for the given changes. It does not sign
    // anyone in, so the cases do that themselves.
    const auto staffProfile = [](T &t, std::initializer_list<ValueMap::Entry> changes) {
        t.put(UserSchema::path(kStaff), with(Value(test::activeStaff(kClinic)), changes));
    };
    // Does the same for the clinic's profile, which is stored under the doctor's user id.
    const auto ownerChange = [](T &t, std::initializer_list<ValueMap::Entry> changes) {
        t.put(UserSchema::path(kClinic), with(T::ownerProfile(), changes));
    };
    const std::vector<AccessCase> cases {
        {"doctor", [](T &) {}, false, u"ok"_s},
        {"doctor_owner_only", [](T &) {}, true, u"ok"_s},
        {"staff_enabled", [](T &t) { t.signInStaff(); }, false, u"ok"_s},
        {"staff_owner_only", [](T &t) { t.signInStaff(); }, true, stateError(kOwnerOnly)},
        {"nobody_signed_in", [](T &t) { t.auth.setUser(std::nullopt); }, false,
         stateError(u"Sign in again before continuing."_s)},
        {"owner_profile_missing", [](T &t) { t.remove(UserSchema::path(kClinic)); }, false,
         stateError(kInactive)},
        {"owner_profile_of_staff_role",
         [&](T &t) {
             // The profile behind a clinic has to carry the owner's role. With another role the
             // clinic counts as inactive, the same answer as for a missing profile.
             ownerChange(t, {{u"role"_s, "staff"}});
         },
         false, stateError(kInactive)},
        {"owner_pending_registration",
         [&](T &t) {
             ownerChange(t, {{u"status"_s, "pending_registration"}});
         },
         false, stateError(kInactive)},
        {"owner_blocked",
         [&](T &t) {
             ownerChange(t, {{u"adminAccessBlocked"_s, true}});
         },
         false, stateError(kInactive)},
        {"owner_deactivated",
         [&](T &t) {
             ownerChange(t, {{u"accountDeactivated"_s, true}});
         },
         false, stateError(kInactive)},
        {"owner_flag_as_text_is_no_block",
         [&](T &t) {
             // The text "true" is not taken for a set flag. Here that means no block; in
             // staff_grant_enabled_as_text it means no access.
             ownerChange(t, {{u"adminAccessBlocked"_s, "true"}});
         },
         false, u"ok"_s},
        {"staff_of_inactive_clinic",
         [&](T &t) {
             // This staff member has a valid phone and grant, so the refusal comes from the
             // clinic's state and carries its message, not the one about counter access.
             ownerChange(t, {{u"adminAccessBlocked"_s, true}});
             t.signInStaff();
         },
         false, stateError(kInactive)},
        {"staff_without_phone", [](T &t) { t.signInStaff(std::nullopt); }, false,
         stateError(kPhoneNeeded)},
        {"staff_phone_not_e164", [](T &t) { t.signInStaff(u"9812345678"_s); }, false,
         stateError(kPhoneNeeded)},
        {"staff_grant_disabled",
         [](T &t) {
             t.put(DiagnosticPaths::staff(kClinic, kPhone), T::counterGrant(false));
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_grant_schema_2",
         [](T &t) {
             // The grant is enabled and names the right phone, yet a schema version other than the
             // expected one makes it worthless.
             t.put(DiagnosticPaths::staff(kClinic, kPhone),
                   with(T::counterGrant(true), {{u"schemaVersion"_s, 2}}));
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_grant_of_other_phone",
         [](T &t) {
             // The grant lies under the path of kPhone but names another number inside. Path and
             // field have to agree.
             t.put(DiagnosticPaths::staff(kClinic, kPhone),
                   with(T::counterGrant(true), {{u"phoneE164"_s, "+919800000000"}}));
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_grant_enabled_as_text",
         [](T &t) {
             t.put(DiagnosticPaths::staff(kClinic, kPhone),
                   with(T::counterGrant(true), {{u"enabled"_s, "true"}}));
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_grant_missing",
         [](T &t) {
             t.remove(DiagnosticPaths::staff(kClinic, kPhone));
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_assignment_of_other_clinic",
         [](T &t) {
             // The clinic's own grant is still enabled here. The assignment, stored by phone, must
             // also name this clinic, so one document alone does not let staff in.
             t.put(StaffGrantSchema::assignmentPath(kPhone), fields({{u"businessId"_s, "b2"}}));
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_assignment_missing",
         [](T &t) {
             t.remove(StaffGrantSchema::assignmentPath(kPhone));
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_account_blocked_status",
         [&](T &t) {
             staffProfile(t, {{u"status"_s, "blocked"}});
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_account_admin_blocked",
         [&](T &t) {
             staffProfile(t, {{u"adminAccessBlocked"_s, true}});
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_account_deactivated",
         [&](T &t) {
             staffProfile(t, {{u"accountDeactivated"_s, true}});
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_account_of_other_clinic",
         [&](T &t) {
             // The staff profile is a third place that names the clinic, and it has to agree with
             // the grant and the assignment.
             staffProfile(t, {{u"businessId"_s, "b2"}});
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
        {"staff_account_with_owner_role",
         [&](T &t) {
             staffProfile(t, {{u"role"_s, "owner"}});
             t.signInStaff();
         },
         false, stateError(kNoAccess)},
    };
    for (const AccessCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back what the previous case changed or removed. Cases such as owner_blocked set no
        // user themselves, so they also depend on this to undo the sign-in of the case before.
        seedClinic();
        c.arrange(*this);
        EXPECT_EQ(outcomeOf(service->requireAccess(kClinic, c.ownerOnly)), c.expected);
        EXPECT_EQ(watched->commits, 0);
    }
}

TEST_F(DiagnosticAccessTest, BadBusinessIdsAreRefusedBeforeAnyRead)
{
    // An empty id, a space on either side, and a slash, which would turn the id into more than one
    // segment of a document path. Ids with spaces are refused, not trimmed.
    for (const QString &id : {u""_s, u" b1"_s, u"b1 "_s, u"b1/orders"_s}) {
        SCOPED_TRACE(id.toStdString());
        // Clears the record, so the check below speaks for this id alone.
        watched->forget();
        EXPECT_EQ(outcomeOf(service->requireAccess(id)), argumentError(kBadId));
        // Empty lists are valid catalogues, which leaves the id as the one thing to refuse.
        EXPECT_EQ(outcomeOf(catalogs->saveCatalog(id, ValueList {}, ValueList {})),
                  argumentError(kBadId));
        EXPECT_TRUE(watched->readPaths.isEmpty()) << watched->readPaths.join(u',').toStdString();
    }
}

TEST_F(DiagnosticAccessTest, DocumentsReadByTheRule)
{
    // A staff member asking for the doctor's rights is refused before anything is read.
    signInStaff();
    // The signed-in user is not the clinic's doctor, which is enough to refuse without reading a
    // document.
    EXPECT_EQ(outcomeOf(service->requireAccess(kClinic, true)), stateError(kOwnerOnly));
    EXPECT_TRUE(watched->readPaths.isEmpty()) << watched->readPaths.join(u',').toStdString();

    // Staff are asked for all three documents; the doctor never for a grant.
    EXPECT_EQ(outcomeOf(service->requireAccess(kClinic)), u"ok"_s);
    // The record was still empty after the refused call, so it now holds the reads of the second
    // call alone.
    QStringList staffReads = watched->readPaths;
    // Both lists are sorted because the order of the reads is not part of the rule. A document
    // read twice would still fail the comparison.
    staffReads.sort();
    QStringList expected {UserSchema::path(kClinic), UserSchema::path(kStaff),
                          StaffGrantSchema::assignmentPath(kPhone),
                          DiagnosticPaths::staff(kClinic, kPhone)};
    expected.sort();
    EXPECT_EQ(staffReads, expected);

    signIn(kClinic);
    watched->forget();
    EXPECT_EQ(outcomeOf(service->requireAccess(kClinic)), u"ok"_s);
    // The doctor needs one read, the clinic's own profile, even though a staff grant exists for
    // this clinic.
    EXPECT_EQ(watched->readPaths, QStringList {UserSchema::path(kClinic)});
}

TEST_F(DiagnosticAccessTest, ASignInChangeDuringTheReadEndsTheOperation)
{
    struct Change
    {
        const char *name;
        std::function<void(DiagnosticAccessTest &)> change;
    };
    // The last change keeps the same user id and adds a phone number. That also counts as another
    // session, so comparing user ids alone would not be enough.
    const std::vector<Change> changes {
        {"signed_out", [](DiagnosticAccessTest &t) { t.auth.setUser(std::nullopt); }},
        {"other_account", [](DiagnosticAccessTest &t) { t.signIn(u"b2"_s); }},
        {"phone_added", [](DiagnosticAccessTest &t) { t.signIn(kClinic, kPhone); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        // The round before left another user or none, so the doctor signs in again.
        signIn(kClinic);
        // Changes the user from inside the store's read, when requireAccess has already begun but
        // has no answer yet.
        watched->beforeRead = [this, &c] { c.change(*this); };
        EXPECT_EQ(outcomeOf(service->requireAccess(kClinic)),
                  stateError(u"Your session changed. Reopen the clinic."_s));
        // The hook refers to the loop's current case, so it must not outlive this round.
        watched->beforeRead = nullptr;
    }
}

TEST_F(DiagnosticAccessTest, IntegerReader)
{
    // 9007199254740991, the end of the range in which a double holds every whole number exactly.
    // One more is refused.
    constexpr qint64 kLargest = (qint64(1) << 53) - 1;
    struct Case
    {
        const char *name;
        Value value;
        qint64 maximum;
        std::optional<qint64> expected;
    };
    // Null counts as 0, but any other value must be stored as an integer: 7.0 is refused although
    // it is whole, and so are "7" and true. The maximum itself is still allowed.
    const std::vector<Case> cases {
        {"absent_or_null", Value(), kLargest, 0},
        {"zero", Value(0), kLargest, 0},
        {"largest", Value(kLargest), kLargest, kLargest},
        {"two_to_53", Value(kLargest + 1), kLargest, std::nullopt},
        {"negative", Value(-1), kLargest, std::nullopt},
        {"double", Value(7.0), kLargest, std::nullopt},
        {"text", Value(u"7"_s), kLargest, std::nullopt},
        {"bool", Value(true), kLargest, std::nullopt},
        {"price_at_most", Value(100'000'000), 100'000'000, 100'000'000},
        {"price_above", Value(100'000'001), 100'000'000, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(DiagnosticCatalogEntry::storedAmount(c.value, c.maximum), *c.expected);
        } else {
            // No expected number means that the reader has to throw a StateError with the amount
            // message.
            EXPECT_EQ(test::thrownMessage<StateError>(
                          [&] { DiagnosticCatalogEntry::storedAmount(c.value, c.maximum); }),
                      kAmount);
        }
    }
}

// Builds a list that is valid in everything but possibly its length: the names differ, and the
// prices run from 0 to count - 1. With 501 entries the length is the one reason to refuse.
ValueList namedTests(int count)
{
    ValueList items;
    for (int i = 0; i < count; ++i)
        items.push_back(fields({{u"testName"_s, u"Test %1"_s.arg(i)}, {u"pricePaise"_s, i}}));
    return items;
}

TEST_F(DiagnosticAccessTest, CatalogueRule)
{
    // Exactly the longest name allowed. The padded case makes it 153 characters with its spaces
    // and still passes, so the length is counted after trimming.
    const QString name150(150, u'x');
    struct Case
    {
        const char *name;
        Value items;
        QString expected; // "ok" or the failure
    };
    // Names count as the same after trimming and without regard to case, so " cbc" collides with
    // "CBC". A price has to be an integer before its range is looked at, which is why 1500.0 is a
    // bad price and 100000001 a bad amount. A value that is not a list gets the same answer as one
    // that is too long.
    const std::vector<Case> cases {
        {"empty", ValueList {}, u"ok"_s},
        {"500_tests", namedTests(500), u"ok"_s},
        {"501_tests", namedTests(501), argumentError(kTooMany)},
        {"not_a_list", fields({}), argumentError(kTooMany)},
        {"entry_not_a_map", ValueList {Value(u"CBC"_s)}, stateError(kBadDocument)},
        {"cbc_beside_CBC", ValueList {catalogItem(u"CBC"_s, 100), catalogItem(u" cbc"_s, 200)},
         argumentError(kSameTest)},
        {"price_100000000", ValueList {catalogItem(u"CBC"_s, 100'000'000)}, u"ok"_s},
        {"price_100000001", ValueList {catalogItem(u"CBC"_s, 100'000'001)}, stateError(kAmount)},
        {"price_negative", ValueList {catalogItem(u"CBC"_s, -1)}, stateError(kAmount)},
        {"price_12_5", ValueList {catalogItem(u"CBC"_s, 12.5)}, argumentError(kBadPrice)},
        {"price_as_double", ValueList {catalogItem(u"CBC"_s, 1500.0)}, argumentError(kBadPrice)},
        {"price_as_text", ValueList {catalogItem(u"CBC"_s, u"1500"_s)}, argumentError(kBadPrice)},
        {"price_missing", ValueList {fields({{u"testName"_s, "CBC"}})}, argumentError(kBadPrice)},
        {"name_blank", ValueList {catalogItem(u"   "_s, 1)}, argumentError(kBadName)},
        {"name_not_text", ValueList {catalogItem(Value(5), 1)}, argumentError(kBadName)},
        {"name_150_padded", ValueList {catalogItem(QString(u"  "_s + name150 + u" "_s), 1)},
         u"ok"_s},
        {"name_151", ValueList {catalogItem(QString(name150 + u'y'), 1)}, argumentError(kBadName)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString outcome = u"ok"_s;
        // listOf throws directly, so the two kinds of error are caught here and turned into the
        // same texts that outcomeOf gives for tasks.
        try {
            DiagnosticCatalogEntry::listOf(c.items);
        } catch (const ArgumentError &e) {
            outcome = argumentError(e.message());
        } catch (const StateError &e) {
            outcome = stateError(e.message());
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

TEST_F(DiagnosticAccessTest, CatalogueKeepsOrderTrimsNamesAndDropsOtherFields)
{
    const ValueList items {
        with(catalogItem(u"  Thyroid Profile "_s, 45000), {{u"note"_s, "extra"}}),
        catalogItem(u"CBC"_s, 15000),
    };
    const ValueList expected {catalogItem(u"Thyroid Profile"_s, 45000),
                              catalogItem(u"CBC"_s, 15000)};
    // A round trip through the entries keeps the order, trims the spaces around the first name and
    // loses the extra note.
    EXPECT_EQ(DiagnosticCatalogEntry::toList(DiagnosticCatalogEntry::listOf(items)), expected);
    // Two lists are the same catalogue only name by name and price by price, in order.
    const auto entries
        = [](const ValueList &list) { return DiagnosticCatalogEntry::listOf(Value(list)); };
    EXPECT_TRUE(entries(expected) == entries(expected));
    // Equality is stricter than the duplicate rule: names that differ only in case could not stand
    // in one list, yet they make two lists different.
    EXPECT_FALSE(
        entries(expected)
        == entries({catalogItem(u"thyroid profile"_s, 45000), catalogItem(u"CBC"_s, 15000)}));
    EXPECT_FALSE(
        entries(expected)
        == entries({catalogItem(u"CBC"_s, 15000), catalogItem(u"Thyroid Profile"_s, 45000)}));
    // A list that is merely the beginning of the other is not equal to it.
    EXPECT_FALSE(entries(expected) == entries({expected.front()}));
}

TEST_F(DiagnosticAccessTest, SavingIntoAMissingCatalogue)
{
    // An empty loaded list agrees with a catalogue that does not exist yet, so this save creates
    // the document.
    runTask(
        catalogs->saveCatalog(kClinic, ValueList {}, ValueList {catalogItem(u" CBC "_s, 15000)}));
    const Value stored = read(catalogPath());
    EXPECT_EQ(stored[u"schemaVersion"], Value(1));
    EXPECT_EQ(stored[u"items"], Value(ValueList {catalogItem(u"CBC"_s, 15000)}));
    // Only the type is checked, since the time itself differs from run to run.
    EXPECT_TRUE(stored[u"updatedAt"].isTimestamp());
    // The doctor's user id is also the clinic's id, so kClinic stands here for the person who
    // saved.
    EXPECT_EQ(stored[u"updatedBy"], Value(kClinic));
    // Compares the full set of keys, so a field added to the document fails here until it is
    // listed.
    EXPECT_EQ(
        stored.map().keys(),
        (std::vector<QString> {u"schemaVersion"_s, u"items"_s, u"updatedAt"_s, u"updatedBy"_s}));
}

TEST_F(DiagnosticAccessTest, TwoDevicesSaveFromOneLoadedList)
{
    // Both devices start from this list. The first save raises CBC to 16000, so the second
    // device's loaded list, still at 15000, no longer matches what is stored.
    const ValueList loaded {catalogItem(u"CBC"_s, 15000)};
    put(catalogPath(), fields({{u"schemaVersion"_s, 1}, {u"items"_s, loaded}}));

    const ValueList first {catalogItem(u"CBC"_s, 16000)};
    const ValueList second {catalogItem(u"CBC"_s, 15000), catalogItem(u"ESR"_s, 8000)};
    EXPECT_EQ(outcomeOf(catalogs->saveCatalog(kClinic, loaded, first)), u"ok"_s);
    // The second save is refused as a whole. Its new ESR entry is not merged into the stored list,
    // and the doctor has to reload first.
    EXPECT_EQ(outcomeOf(otherCatalogs->saveCatalog(kClinic, loaded, second)),
              stateError(kCatalogChanged));
    EXPECT_EQ(read(catalogPath())[u"items"], Value(first));
}

TEST_F(DiagnosticAccessTest, RefusedSavesWriteNothing)
{
    const ValueList stored {catalogItem(u"CBC"_s, 15000)};
    const Value document = fields({{u"schemaVersion"_s, 1}, {u"items"_s, stored}});
    const ValueList wanted {catalogItem(u"ESR"_s, 8000)};
    // loaded is the list the caller claims to have started from and items the one to be saved.
    // reads tells whether the refusal may come only after the store was read.
    struct Case
    {
        const char *name;
        std::function<void(DiagnosticAccessTest &)> arrange;
        Value loaded;
        Value items;
        QString expected;
        bool reads;
    };
    // The doctor's right to save and the form of both lists are checked before any read. Comparing
    // with the stored catalogue and checking the clinic's state need the store, so those cases
    // expect reads.
    const std::vector<Case> cases {
        {"staff", [](DiagnosticAccessTest &t) { t.signInStaff(); }, stored, wanted,
         stateError(kOwnerOnly), false},
        {"new_list_duplicate", [](DiagnosticAccessTest &) {}, stored,
         ValueList {catalogItem(u"ESR"_s, 1), catalogItem(u"esr"_s, 2)}, argumentError(kSameTest),
         false},
        {"new_list_too_long", [](DiagnosticAccessTest &) {}, stored, namedTests(501),
         argumentError(kTooMany), false},
        {"loaded_list_bad_price", [](DiagnosticAccessTest &) {},
         ValueList {catalogItem(u"CBC"_s, 12.5)}, wanted, argumentError(kBadPrice), false},
        {"loaded_differs", [](DiagnosticAccessTest &) {}, ValueList {}, wanted,
         stateError(kCatalogChanged), true},
        {"stored_schema_2",
         [&](DiagnosticAccessTest &t) {
             // The loaded list matches the stored one here, so the schema version is the sole
             // reason for the refusal.
             t.put(t.catalogPath(), with(document, {{u"schemaVersion"_s, 2}}));
         },
         stored, wanted, stateError(u"The clinic test catalog needs review."_s), true},
        {"clinic_blocked",
         [](DiagnosticAccessTest &t) {
             t.put(UserSchema::path(kClinic),
                   with(DiagnosticAccessTest::ownerProfile(), {{u"adminAccessBlocked"_s, true}}));
         },
         stored, wanted, stateError(kInactive), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Signs the doctor in and restores both documents, because an earlier case may have
        // switched to staff, altered the catalogue or blocked the clinic. This has to happen
        // before arrange, which would otherwise be undone.
        signIn(kClinic);
        put(catalogPath(), document);
        put(UserSchema::path(kClinic), ownerProfile());
        c.arrange(*this);
        // Taken after arrange, since some cases alter the catalogue themselves, and before forget,
        // so that the setup does not count among the reads checked below.
        const Value before = read(catalogPath());
        watched->forget();
        EXPECT_EQ(outcomeOf(catalogs->saveCatalog(kClinic, c.loaded, c.items)), c.expected);
        EXPECT_EQ(!watched->readPaths.isEmpty(), c.reads);
        EXPECT_EQ(watched->commits, 0);
        // Compares the whole document, so a refused save may not even touch updatedAt or
        // updatedBy.
        EXPECT_EQ(read(catalogPath()), before);
    }
}

} // namespace
} // namespace parvelo::diagnostic_access_test
