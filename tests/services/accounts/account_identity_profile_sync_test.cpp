/*
 * Runs AccountIdentityProfileSync against a SQLite document server in a temporary folder, with a
 * fake auth client supplying the login identity. Each test writes the profile directly to the
 * server, sets the signed-in user, runs the sync through a Firestore store and reads the profile
 * back from the server. Between store and server sits a hooked server that counts reads and can
 * change the session or the profile in the middle of a transaction. The tests cover which login
 * fields are copied, which profiles are refused, and what happens when the user or the profile
 * changes during the sync.
 */
#include "services/accounts/account_identity_profile_sync.h"

#include "backend/store/sqlite_document_server.h"
#include "platform/auth/auth_exception.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "support/async/store_test_support.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/forwarding_document_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::account_identity_profile_sync_test {
namespace {

using namespace test;

const QString uid = u"user-1"_s;
const QString profilePath = u"users/user-1"_s;
// The same text is expected for every refused profile, whatever the reason for the refusal.
const QString refused = u"This profile cannot be updated. Please sign in again."_s;

Value doc(std::initializer_list<ValueMap::Entry> entries)
{
    return Value(ValueMap(entries));
}

/// Passes every call on to the real server and runs `afterRead` once a read has been
/// answered, as another device or the user could act in the middle of the transaction.
class HookedServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Nothing runs while this is empty. Once set, it runs after every read, including the reads of
    // a repeated transaction.
    std::function<void()> afterRead;
    // Counts calls and not documents, so a transaction that starts over shows up as a further
    // read.
    int reads = 0;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        return hookedGet(this, std::move(caller), std::move(paths));
    }

private:
    // Works through `self` across a suspension, so the server must outlive the task. The fixture
    // keeps it in a shared pointer for that.
    static QCoro::Task<std::vector<std::optional<StoredDocument>>>
    hookedGet(HookedServer *self, CallerIdentity caller, std::vector<QString> paths)
    {
        auto reading = self->inner()->batchGet(std::move(caller), std::move(paths));
        std::vector<std::optional<StoredDocument>> result = co_await reading;
        // The hook runs before the result is handed back, so the sync still receives the profile
        // as it was before the hook's change.
        ++self->reads;
        if (self->afterRead)
            self->afterRead();
        co_return result;
    }
};

/// A user whose login methods a test lists: a password email and a phone provider, each
/// only when given.
AuthUser loginUser(std::optional<QString> email, bool emailVerified, std::optional<QString> phone,
                   bool phoneLinked = true)
{
    AuthUser user;
    user.uid = uid;
    user.email = email;
    user.emailVerified = emailVerified;
    user.phoneNumber = phone;
    // The password provider is added for an unverified address too, so `emailVerified` alone tells
    // the two situations apart.
    if (email)
        user.providerData.append({u"password"_s, email, std::nullopt});
    // With `phoneLinked` false the user still has a phone number but no phone login, which is the
    // combination that must not be copied.
    if (phone && phoneLinked)
        user.providerData.append({u"phone"_s, std::nullopt, phone});
    return user;
}

class AccountIdentityProfileSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The database file is created inside this folder, so setup stops here if the folder could
        // not be made.
        ASSERT_TRUE(folder.isValid());
        server = std::make_shared<SqliteDocumentServer>(folder.path() + u"/documents.sqlite"_s);
        hooked = std::make_shared<HookedServer>(server);
        // The caller of the store is fixed to `uid` and does not follow the auth client. A test
        // can therefore change the signed-in user without touching the store.
        store = std::make_unique<Firestore>(hooked, CallerIdentity {uid, {}});
        sync = std::make_unique<AccountIdentityProfileSync>(*store, auth);
    }

    void TearDown() override
    {
        // The sync was built on the store, so it is released first. Settling afterwards lets
        // pending work finish while the server and the auth client still exist.
        sync.reset();
        store.reset();
        settle();
    }

    void writeProfile(const Value &data)
    {
        // Replaces the whole document. The write goes to the real server directly, so it neither
        // counts as a read nor runs the hook.
        server->commitWrites({{DocumentWrite::Kind::Set, profilePath, data, {}, false}});
    }

    void writeFields(const Value &fields)
    {
        // Merges, so the fields that are not named keep their values.
        server->commitWrites({{DocumentWrite::Kind::Merge, profilePath, fields, {}, false}});
    }

    std::optional<StoredDocument> profile() const
    {
        // One answer comes back for the one path, empty if the document is missing. The hooked
        // server is bypassed, so `reads` does not change.
        return server->getDocuments({profilePath}).at(0);
    }

    void run() { runTask(sync->sync(uid)); }

    // Declared first and so destroyed last, after the server that has its file in here.
    QTemporaryDir folder;
    std::shared_ptr<SqliteDocumentServer> server;
    std::shared_ptr<HookedServer> hooked;
    std::unique_ptr<Firestore> store;
    FakeAuthClient auth;
    std::unique_ptr<AccountIdentityProfileSync> sync;
};

TEST_F(AccountIdentityProfileSyncTest, CopiesOnlyTheConfirmedLoginIdentityThatDiffers)
{
    // The profile starts with an old email and no phone, so the result shows for each field
    // whether it was copied.
    const Value owner = doc({{u"uid"_s, uid},
                             {u"role"_s, u"owner"_s},
                             {u"status"_s, u"active"_s},
                             {u"businessName"_s, u"Asha Clinic"_s},
                             {u"email"_s, u"old@example.in"_s}});
    struct Case
    {
        const char *name;
        AuthUser user;
        Value expectedEmail;
        Value expectedPhone;
    };
    // The blank address is marked verified but is empty once trimmed, so the old one stays. An
    // expected null phone means that the field was never added.
    const std::vector<Case> cases {
        {"verified email and linked phone, trimmed",
         loginUser(u"  asha@example.in "_s, true, u" +919800000001"_s), Value(u"asha@example.in"_s),
         Value(u"+919800000001"_s)},
        {"unverified email is never copied",
         loginUser(u"new@example.in"_s, false, u"+919800000001"_s), Value(u"old@example.in"_s),
         Value(u"+919800000001"_s)},
        {"a phone number without the phone login is not copied",
         loginUser(u"asha@example.in"_s, true, u"+919800000001"_s, false),
         Value(u"asha@example.in"_s), Value()},
        {"blank email", loginUser(u"   "_s, true, std::nullopt), Value(u"old@example.in"_s),
         Value()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each case, so values copied by the case before do not carry over.
        writeProfile(owner);
        auth.setUser(c.user);
        run();
        const std::optional<StoredDocument> after = profile();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->data[u"email"], c.expectedEmail);
        EXPECT_EQ(after->data[u"phone"], c.expectedPhone);
        // The profile's other fields are left as they were.
        EXPECT_EQ(after->data[u"businessName"], Value(u"Asha Clinic"_s));
        EXPECT_EQ(after->data[u"role"], Value(u"owner"_s));
    }
}

TEST_F(AccountIdentityProfileSyncTest, AProfileThatAlreadyShowsTheIdentityIsNotWritten)
{
    writeProfile(doc({{u"role"_s, u"customer"_s},
                      {u"email"_s, u"asha@example.in"_s},
                      {u"phone"_s, u"+919800000001"_s}}));
    const std::optional<StoredDocument> before = profile();
    // The unverified address differs but may not be copied, so nothing is left to write.
    auth.setUser(loginUser(u"asha@example.in"_s, true, u"+919800000001"_s));
    run();
    auth.setUser(loginUser(u"other@example.in"_s, false, u"+919800000001"_s));
    run();
    const std::optional<StoredDocument> after = profile();
    ASSERT_TRUE(after);
    // An unchanged time shows that there was no write at all, not even one with the same values.
    EXPECT_EQ(after->updateTime, before->updateTime);
    EXPECT_EQ(after->data, before->data);
}

TEST_F(AccountIdentityProfileSyncTest, AProfileThatMayNotBeUpdatedIsRefusedAndLeftAlone)
{
    // A null value marks the case in which the profile is deleted instead of written.
    const Value missing;
    const std::vector<std::pair<const char *, Value>> cases {
        {"missing profile", missing},
        {"someone else's profile", doc({{u"uid"_s, u"user-2"_s}, {u"role"_s, u"owner"_s}})},
        {"uid of another type", doc({{u"uid"_s, 1}, {u"role"_s, u"owner"_s}})},
        {"no role", doc({{u"uid"_s, uid}, {u"status"_s, u"active"_s}})},
        {"unknown role", doc({{u"role"_s, u"admin"_s}})},
        {"role not text", doc({{u"role"_s, true}})},
        {"deactivated", doc({{u"role"_s, u"staff"_s}, {u"accountDeactivated"_s, true}})},
        {"blocked by the administrator",
         doc({{u"role"_s, u"customer"_s}, {u"adminAccessBlocked"_s, true}})},
    };
    // The login identity is valid and the same for all cases, so a refusal can only be due to the
    // profile.
    auth.setUser(loginUser(u"asha@example.in"_s, true, u"+919800000001"_s));
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name);
        if (data.isNull())
            server->commitWrites({{DocumentWrite::Kind::Delete, profilePath, {}, {}, false}});
        else
            writeProfile(data);
        const std::optional<StoredDocument> before = profile();
        try {
            run();
            ADD_FAILURE() << "the profile should have been refused";
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), refused);
        }
        const std::optional<StoredDocument> after = profile();
        ASSERT_EQ(after.has_value(), before.has_value());
        if (after) {
            EXPECT_EQ(after->updateTime, before->updateTime);
            // None of the profiles above holds an email, so finding one would mean that the sync
            // had written.
            EXPECT_FALSE(after->data.contains(u"email"));
        }
    }

    // A null uid is no one else's, and flags that are not the boolean true do not refuse.
    writeProfile(doc({{u"uid"_s, Value()},
                      {u"role"_s, u"pathology"_s},
                      {u"accountDeactivated"_s, u"true"_s},
                      {u"adminAccessBlocked"_s, false}}));
    // A refusal would throw here and fail the test, so "pathology" counts as an accepted role,
    // unlike "admin" above.
    run();
    EXPECT_EQ(profile()->data[u"email"], Value(u"asha@example.in"_s));
}

TEST_F(AccountIdentityProfileSyncTest, AnotherSignedInUserGetsUserMismatchAndNothingIsWritten)
{
    // A changed session is reported as an AuthException with a code, while a refused profile is a
    // StateError. A StateError would not be caught here and would fail the test.
    const auto expectMismatch = [this] {
        try {
            run();
            ADD_FAILURE() << "the sync should have failed";
        } catch (const AuthException &error) {
            EXPECT_EQ(error.code(), u"user-mismatch"_s);
            EXPECT_EQ(error.message(),
                      u"Your session changed. Close this screen and sign in again."_s);
        }
    };
    writeProfile(doc({{u"role"_s, u"owner"_s}}));

    // Before anything is read.
    AuthUser other = loginUser(u"other@example.in"_s, true, std::nullopt);
    // `run` still asks for "user-1", so the signed-in user and the requested one now differ.
    other.uid = u"user-2"_s;
    auth.setUser(other);
    expectMismatch();
    // No read at all shows that the session is compared before the transaction starts.
    EXPECT_EQ(hooked->reads, 0);

    // While the transaction reads the profile: the other user's identity is never copied.
    auth.setUser(loginUser(u"asha@example.in"_s, true, std::nullopt));
    // The sync starts with the right user and passes its first check. The user is then swapped
    // while the profile is being read, so the session has to be compared again before the write.
    hooked->afterRead = [this, other] { auth.setUser(other); };
    expectMismatch();
    EXPECT_FALSE(profile()->data.contains(u"email"));
}

TEST_F(AccountIdentityProfileSyncTest, AProfileChangedDuringTheTransactionIsCheckedAgain)
{
    writeProfile(doc({{u"role"_s, u"staff"_s}, {u"businessId"_s, u"owner-1"_s}}));
    auth.setUser(loginUser(u"asha@example.in"_s, true, u"+919800000001"_s));

    // The administrator deactivates the account after the first read: the second run sees it.
    hooked->afterRead = [this] {
        hooked->afterRead = nullptr;
        // This changes the document after the transaction has read it, which forces a new run. The
        // merge keeps the staff role, so the second run can only be refused for the deactivation.
        writeFields(doc({{u"accountDeactivated"_s, true}}));
    };
    try {
        run();
        ADD_FAILURE() << "the deactivated profile should have been refused";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), refused);
    }
    // The first read returns the active profile and the second the deactivated one. A count of 1
    // would mean that the outdated profile had been relied on.
    EXPECT_EQ(hooked->reads, 2);
    EXPECT_FALSE(profile()->data.contains(u"email"));
}

} // namespace
} // namespace parvelo::account_identity_profile_sync_test
