/*
 * Runs the customer's profile service through a store client against a scripted server backed by
 * SQLite, and checks who may read or save a profile and what a save changes. Tests put documents
 * in directly, call the service, and then compare both the outcome, turned into text by
 * outcomeOf(), and the stored document. The signed-in user is a fixture member that the service
 * asks for through a callback. Server hooks change it, or the document, between a read and the
 * steps that follow, which is how the tests reach the service's later checks. The server's list of
 * reads shows whether a refusal came before or after the server was asked.
 */
#include "services/customer/customer_profile_service.h"

#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "support/async/store_test_support.h"
#include "support/case_name.h"
#include "support/fakes/store/scripted_document_server.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sqlite_server_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::customer_profile_service_test {
namespace {

using test::fields;
using test::runTask;
using test::with;
using test::without;

const QString kUid = u"customer-1"_s;
// Has to name the document of kUid, since the service is given the uid and the tests prepare and
// inspect the path.
const QString kPath = u"users/customer-1"_s;
const QString kSessionChanged = u"Your sign-in session changed. Please sign in again."_s;
const QString kUnavailable = u"This customer profile is unavailable. Please sign in again."_s;
const QString kNameRefused = u"Enter a name of up to 100 characters."_s;

// The starting point of the cases, which change a field or two of it. The nested notifications and
// the contact fields are there to show that a save of the name leaves them alone.
const Value kProfile = fields({{u"role"_s, u"customer"_s},
                               {u"uid"_s, kUid},
                               {u"name"_s, u"Ravi"_s},
                               {u"email"_s, u"ravi@example.in"_s},
                               {u"phone"_s, u"+919812345678"_s},
                               {u"notifications"_s, fields({{u"token"_s, u"t-1"_s}})}});

// What a call threw: its type and message, or "none".
template<typename T>
QString outcomeOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const StateError &e) {
        return u"StateError: "_s + QString::fromUtf8(e.what());
    } catch (const ArgumentError &e) {
        return u"ArgumentError: "_s + QString::fromUtf8(e.what());
    } catch (const StoreException &e) {
        return u"StoreException: "_s + e.code();
    }
    return u"none"_s;
}

class CustomerProfileServiceTest : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A failed ASSERT in the base class only leaves its own SetUp(), so it has to be asked for
        // here before sqlite is used.
        if (HasFatalFailure())
            return;
        server = std::make_shared<test::ScriptedDocumentServer>(sqlite);
        client = std::make_unique<Firestore>(server, CallerIdentity {kUid, {}});
        // The callback reads the member at the time of each question, so a test can change the
        // session in the middle of a call. The client's own identity stays kUid throughout.
        service = std::make_unique<CustomerProfileService>(*client, [this] { return signedIn; });
    }
    void TearDown() override { runTask(client->terminate()); }

    QString save(const QString &name, const QString &uid = kUid)
    {
        // Email and phone are left empty on purpose: the name test would notice if the save wrote
        // them over the stored ones.
        return outcomeOf(service->save(uid, CustomerContactProfile {name, {}, {}}));
    }

    std::shared_ptr<test::ScriptedDocumentServer> server;
    std::unique_ptr<Firestore> client;
    std::optional<QString> signedIn = kUid;
    // Declared last, so it is destroyed before the client and before the signedIn value its
    // callback reads.
    std::unique_ptr<CustomerProfileService> service;
};

TEST_F(CustomerProfileServiceTest, ReadsTheContactProfile)
{
    put(kPath, kProfile);
    EXPECT_EQ(runTask(service->read(kUid)),
              (CustomerContactProfile {u"Ravi"_s, u"ravi@example.in"_s, u"+919812345678"_s}));
}

TEST_F(CustomerProfileServiceTest, ReadsOnlyFromTheServer)
{
    put(kPath, kProfile);
    // This earlier read gives the client a chance to keep the document, so the next one would come
    // out wrong if it were answered from a cache.
    runTask(service->read(kUid));
    // The administrators block the account; a cached copy would still show it.
    put(kPath, with(kProfile, {{u"adminAccessBlocked"_s, true}}));
    EXPECT_EQ(outcomeOf(service->read(kUid)), u"StateError: "_s + kUnavailable);

    put(kPath, kProfile);
    runTask(service->read(kUid));
    runTask(client->disableNetwork());
    EXPECT_EQ(outcomeOf(service->read(kUid)), u"StoreException: unavailable"_s)
        << "offline, the read fails rather than answering from the cache";
}

struct StandingCase
{
    const char *name;
    std::optional<Value> document; // none: missing
    bool usable;
};

class CustomerProfileStandingTest : public CustomerProfileServiceTest,
                                    public testing::WithParamInterface<StandingCase>
{ };

TEST_P(CustomerProfileStandingTest, ReadAndSaveAcceptOnlyAUsableCustomerProfile)
{
    const StandingCase &c = GetParam();
    // Without a document nothing is put, and the save must then refuse rather than create one; the
    // comparison with the earlier state covers this too.
    if (c.document)
        put(kPath, *c.document);
    const Value before = read(kPath);

    const QString refused = u"StateError: "_s + kUnavailable;
    EXPECT_EQ(outcomeOf(service->read(kUid)), c.usable ? u"none"_s : refused);
    EXPECT_EQ(save(u"Ravi Kumar"_s), c.usable ? u"none"_s : refused);
    if (c.usable)
        EXPECT_EQ(read(kPath)[u"name"], Value(u"Ravi Kumar"_s));
    else
        EXPECT_EQ(read(kPath), before) << "nothing written";
}

// An absent or null uid is accepted, but one that names somebody else is not. The role must be
// there and be customer. The two blocking flags count only as the boolean true: the text "true"
// and the number 1 leave the profile usable.
INSTANTIATE_TEST_SUITE_P(
    Documents, CustomerProfileStandingTest,
    testing::Values(
        StandingCase {"Usable", kProfile, true},
        StandingCase {"WithoutAUidField", without(kProfile, u"uid"), true},
        StandingCase {"WithANullUid", with(kProfile, {{u"uid"_s, Value()}}), true},
        StandingCase {
            "FlagsNotExactlyTrue",
            with(kProfile, {{u"accountDeactivated"_s, u"true"_s}, {u"adminAccessBlocked"_s, 1}}),
            true},
        StandingCase {"Missing", std::nullopt, false},
        StandingCase {"AnotherUsersUid", with(kProfile, {{u"uid"_s, u"customer-2"_s}}), false},
        StandingCase {"AnOwner", with(kProfile, {{u"role"_s, u"owner"_s}}), false},
        StandingCase {"WithoutARole", without(kProfile, u"role"), false},
        StandingCase {"Deactivated", with(kProfile, {{u"accountDeactivated"_s, true}}), false},
        StandingCase {"Blocked", with(kProfile, {{u"adminAccessBlocked"_s, true}}), false}),
    test::CaseName());

struct NameCase
{
    const char *name;
    QString typed;
    std::optional<QString> saved; // none: refused
};

class CustomerProfileNameTest : public CustomerProfileServiceTest,
                                public testing::WithParamInterface<NameCase>
{ };

// One comparison of the whole document covers both outcomes: either the trimmed name is the sole
// difference or there is none.
TEST_P(CustomerProfileNameTest, SavesTheTrimmedNameAloneOrNothing)
{
    const NameCase &c = GetParam();
    put(kPath, kProfile);
    EXPECT_EQ(save(c.typed), c.saved ? u"none"_s : u"ArgumentError: "_s + kNameRefused);
    const Value expected = c.saved ? with(kProfile, {{u"name"_s, *c.saved}}) : kProfile;
    // Every other field, nested ones included, stays as it was.
    EXPECT_EQ(read(kPath), expected);
}

// The limit applies after trimming: 2 blanks, 100 letters and 1 blank are 103 characters typed and
// 100 saved, while 1 blank and 101 letters are refused. Tabs and line breaks are trimmed as blanks
// are.
INSTANTIATE_TEST_SUITE_P(
    Names, CustomerProfileNameTest,
    testing::Values(NameCase {"Plain", u"Ravi Kumar"_s, u"Ravi Kumar"_s},
                    NameCase {"BlanksAround", u"  \tरवि कुमार \n"_s, u"रवि कुमार"_s},
                    NameCase {"HundredAfterTrimming", u"  "_s + QString(100, u'a') + u" "_s,
                              QString(100, u'a')},
                    NameCase {"HundredAndOneAfterTrimming", u" "_s + QString(101, u'a'),
                              std::nullopt},
                    NameCase {"BlanksOnly", u"   \t "_s, std::nullopt},
                    NameCase {"Empty", u""_s, std::nullopt}),
    test::CaseName());

TEST_F(CustomerProfileServiceTest, ARefusedNameIsRefusedBeforeTheSessionIsAsked)
{
    put(kPath, kProfile);
    signedIn.reset();
    // Both the name and the session are wrong here, and the name's error is the one reported. With
    // a good name the session's error follows, still without a read.
    EXPECT_EQ(save(u" "_s), u"ArgumentError: "_s + kNameRefused);
    EXPECT_EQ(save(u"Ravi Kumar"_s), u"StateError: "_s + kSessionChanged);
    EXPECT_TRUE(server->reads.empty());
    EXPECT_EQ(read(kPath), kProfile);
}

TEST_F(CustomerProfileServiceTest, AnotherSessionReadsAndWritesNothing)
{
    put(kPath, kProfile);
    // In the last two cases the session and the requested uid agree, so equality alone does not
    // let a call through: an empty uid and one containing slashes, which would lead to a different
    // document, are refused as well.
    const struct
    {
        const char *name;
        std::optional<QString> signedIn;
        QString uid;
    } cases[] = {
        {"nobody signed in", std::nullopt, kUid},
        {"another account signed in", u"customer-2"_s, kUid},
        {"another account asked for", kUid, u"customer-2"_s},
        {"an empty uid", u""_s, u""_s},
        {"a uid naming another document", u"customer-1/bookings/x"_s, u"customer-1/bookings/x"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        signedIn = c.signedIn;
        EXPECT_EQ(outcomeOf(service->read(c.uid)), u"StateError: "_s + kSessionChanged);
        EXPECT_EQ(save(u"Mallory"_s, c.uid), u"StateError: "_s + kSessionChanged);
    }
    // Checked after all the cases, so none of them reached the server, neither to read nor to
    // save.
    EXPECT_TRUE(server->reads.empty());
    EXPECT_EQ(read(kPath), kProfile);
}

TEST_F(CustomerProfileServiceTest, ASessionThatChangesDuringTheReadIsRefusedAfterIt)
{
    put(kPath, kProfile);
    // The session is right when the call starts and changes once the document has been read, so a
    // check made only at the start would hand the profile to the wrong user.
    server->afterRead = [this](const QString &) { signedIn = u"customer-2"_s; };
    EXPECT_EQ(outcomeOf(service->read(kUid)), u"StateError: "_s + kSessionChanged);
    EXPECT_EQ(server->reads, std::vector<QString> {kPath});
}

TEST_F(CustomerProfileServiceTest, ASessionThatChangesInTheTransactionWritesNothing)
{
    put(kPath, kProfile);
    server->afterRead = [this](const QString &) { signedIn = u"customer-2"_s; };
    EXPECT_EQ(save(u"Ravi Kumar"_s), u"StateError: "_s + kSessionChanged);
    // A single read: the changed session ends the transaction and is not treated as a conflict to
    // try again.
    EXPECT_EQ(server->reads, std::vector<QString> {kPath});
    EXPECT_EQ(read(kPath), kProfile);
}

TEST_F(CustomerProfileServiceTest, ASessionThatChangesDuringTheCommitIsReportedAfterIt)
{
    put(kPath, kProfile);
    // Runs after the write is done, so this change can no longer stop the save and affects only
    // what the caller is told.
    server->afterCommit = [this] { signedIn = u"customer-2"_s; };
    EXPECT_EQ(save(u"Ravi Kumar"_s), u"StateError: "_s + kSessionChanged);
    // The name landed: the caller hears that the session changed, not that it failed.
    EXPECT_EQ(read(kPath)[u"name"], Value(u"Ravi Kumar"_s));
}

TEST_F(CustomerProfileServiceTest, TheSaveRechecksADocumentThatChangedBeforeItsCommit)
{
    put(kPath, kProfile);
    // The administrators block the account between the transaction's read and its commit:
    // the store runs the body again, which reads the blocked document and refuses.
    bool blocked = false;
    server->afterRead = [this, &blocked](const QString &) {
        // exchange() returns the old value: false on the first read, which goes on to block the
        // account, and true on the second, which leaves. Without the flag each rerun would change
        // the document again and the transaction would keep conflicting.
        if (std::exchange(blocked, true))
            return;
        put(kPath, with(kProfile, {{u"adminAccessBlocked"_s, true}}));
    };
    EXPECT_EQ(save(u"Ravi Kumar"_s), u"StateError: "_s + kUnavailable);
    EXPECT_EQ(read(kPath)[u"name"], Value(u"Ravi"_s));
    // The first read saw a usable profile and the second the blocked one, which shows that the
    // standing is checked inside the transaction's body and not once before it.
    EXPECT_EQ(server->reads.size(), 2u);
}

} // namespace
} // namespace parvelo::customer_profile_service_test
