/*
 * Drives a profile stream against a SQLite-backed document server in a temporary folder, with a
 * fake back-end action and secure storage held in memory. A test writes the user document through
 * an admin client, and the stream listens through a second client on the same server. Delivered
 * profiles and errors land in two vectors, which the tests poll because results arrive
 * asynchronously. Each test sets the fake's switches first, then writes, watches and waits. A mark
 * in the storage records that the account's bootstrap has completed.
 */
#include "backend/store/sqlite_document_server.h"
#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/shell/routing_profile_stream.h"
#include "support/async/store_test_support.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/memory_secure_storage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::routing_profile_stream_test {
namespace {

using namespace test;

// Serves as document id, caller identity and default signed-in account. The mark key below ends in
// the same text, so the two must change together.
const QString uid = u"user-1"_s;
const QString markKey = u"provider-account-migration-v1-user-1"_s;

// The revision lets a test rewrite the document with the same role and still change its content,
// so that the listener gets a new snapshot.
Value account(const QString &role, int revision = 0)
{
    return Value(ValueMap {{u"role"_s, role}, {u"revision"_s, Value(qint64(revision))}});
}

/// The "bootstrapProfile" action as the back end answers it: records the payload, optionally
/// fails or waits for the test to let it finish.
struct FakeBootstrap
{
    // Filled before `hold` and `fail` take effect, so a size of 1 shows that a call has started,
    // not that it has ended.
    std::vector<ValueMap> payloads;
    bool fail = false;
    // Empty means that the call answers without waiting. It must be set before the call starts,
    // because run() looks at it once.
    std::optional<Completion<bool>> hold;

    // The returned function keeps a pointer to this fake, so the fake must outlive every stream
    // that holds the function.
    SecureActionCall call()
    {
        return [this](QString action, ValueMap payload) { return run(this, action, payload); };
    }

    // The coroutine takes `self` as a parameter because parameters are kept in its frame, while
    // the captures of a lambda coroutine would go away with the lambda object.
    static QCoro::Task<ValueMap> run(FakeBootstrap *self, QString action, ValueMap payload)
    {
        EXPECT_EQ(action, u"bootstrapProfile"_s);
        self->payloads.push_back(payload);
        if (self->hold) {
            auto waiting = *self->hold;
            co_await waiting;
        }
        // Read after the wait, so a test may still change the outcome while the call is held.
        if (self->fail)
            throw SecureApiException(u"Profile setup failed."_s, u"permission-denied"_s);
        co_return ValueMap {};
    }
};

class RoutingProfileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        server = std::make_shared<SqliteDocumentServer>(folder.path() + u"/documents.sqlite"_s);
        client = std::make_unique<Firestore>(server, CallerIdentity {uid, {}});
        admin = std::make_unique<Firestore>(server, CallerIdentity {u"admin"_s, {}});
        // The lambda reads `signedIn` on each call, so a test can switch or end the sign-in while
        // the stream is running.
        stream = std::make_unique<RoutingProfileStream>(*client, storage, bootstrap.call(),
                                                        [this] { return signedIn; });
    }

    void TearDown() override
    {
        // Stops delivery before the stream is destroyed. settle() comes last, while the storage,
        // the fake and the vectors still exist for any work that is left.
        subscription.cancel();
        stream.reset();
        settle();
    }

    void write(const Value &data) { runTask(admin->doc(u"users/"_s + uid).set(data)); }

    void watch()
    {
        // Counts start from zero with each watch, so a wait for two profiles concerns the current
        // subscription only.
        profiles.clear();
        errors.clear();
        RoutingProfileCallbacks callbacks;
        callbacks.onNext = [this](const RoutingProfile &profile) { profiles.push_back(profile); };
        callbacks.onError = [this](std::exception_ptr error) { errors.push_back(error); };
        subscription = stream->watch(uid, std::move(callbacks));
    }

    // The count is the total since the last watch(), not the number of new arrivals. One cached
    // and one server profile count as 1, and after a second write the caller has to pass 2.
    bool waitForServerProfile(std::size_t count = 1)
    {
        return waitUntil([&] {
            std::size_t fromServer = 0;
            for (const auto &profile : profiles)
                fromServer += profile.isFromCache ? 0 : 1;
            return fromServer >= count;
        });
    }

    // Gives a visible text for a missing key, so a failed comparison tells it apart from an empty
    // stored value.
    QString mark() const
    {
        const auto found = storage.entries().find(markKey);
        return found == storage.entries().end() ? u"(none)"_s : found->second;
    }

    QTemporaryDir folder;
    std::shared_ptr<SqliteDocumentServer> server;
    std::unique_ptr<Firestore> client;
    std::unique_ptr<Firestore> admin;
    MemorySecureStorage storage;
    FakeBootstrap bootstrap;
    std::optional<QString> signedIn = uid;
    std::unique_ptr<RoutingProfileStream> stream;
    Subscription subscription;
    std::vector<RoutingProfile> profiles;
    std::vector<std::exception_ptr> errors;
};

TEST_F(RoutingProfileStreamTest, ACustomerIsBootstrappedOncePerComputer)
{
    write(account(u"customer"_s));
    watch();
    ASSERT_TRUE(waitForServerProfile());
    ASSERT_EQ(bootstrap.payloads.size(), 1u);
    // Comparing the whole map also shows that the payload holds no other key.
    EXPECT_EQ(Value(bootstrap.payloads[0]), Value(ValueMap {{u"customerLogin"_s, true}}));
    EXPECT_EQ(mark(), u"complete"_s);
    EXPECT_EQ(profiles.back().role, u"customer"_s);
    EXPECT_TRUE(profiles.back().exists);

    // Later snapshots of the same stream and a later sign-in send nothing.
    write(account(u"customer"_s, 1));
    ASSERT_TRUE(waitForServerProfile(2));
    subscription.cancel();
    watch();
    ASSERT_TRUE(waitForServerProfile());
    EXPECT_EQ(bootstrap.payloads.size(), 1u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RoutingProfileStreamTest, OnlyCustomerAndStaffAccountsAreBootstrapped)
{
    struct Case
    {
        QString role;
        // Empty when the role must not be bootstrapped at all; otherwise the value expected in the
        // payload.
        std::optional<bool> customerLogin;
    };
    const Case cases[] = {{u"staff"_s, false},
                          {u"owner"_s, std::nullopt},
                          {u"pharmacy"_s, std::nullopt},
                          {u"pathology"_s, std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role.toStdString());
        // All roles share one fixture. Without this reset, the mark left by "staff" would fail the
        // "(none)" check for "owner".
        runTask(storage.remove(markKey));
        bootstrap.payloads.clear();
        write(account(c.role));
        watch();
        ASSERT_TRUE(waitForServerProfile());
        // Gives an unwanted call time to show up before the checks that nothing was sent.
        settle();
        if (c.customerLogin) {
            ASSERT_EQ(bootstrap.payloads.size(), 1u);
            EXPECT_EQ(bootstrap.payloads[0][u"customerLogin"_s], Value(*c.customerLogin));
            EXPECT_EQ(mark(), u"complete"_s);
        } else {
            EXPECT_TRUE(bootstrap.payloads.empty());
            EXPECT_EQ(mark(), u"(none)"_s);
        }
        // Ends this listener before the next role is written, so that it cannot react to that
        // write.
        subscription.cancel();
    }
}

TEST_F(RoutingProfileStreamTest, AFailedBootstrapIsAnErrorAndTheNextSnapshotTriesAgain)
{
    bootstrap.fail = true;
    write(account(u"staff"_s));
    watch();
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(mark(), u"(none)"_s) << "the mark waits for a successful bootstrap";
    try {
        std::rethrow_exception(errors.front());
    } catch (const SecureApiException &e) {
        EXPECT_EQ(e.message(), u"Profile setup failed."_s);
    }

    // The subscription is the one that reported the error: a failure does not end the stream. The
    // two payloads expected below are the failed call and the retry.
    bootstrap.fail = false;
    write(account(u"staff"_s, 1));
    ASSERT_TRUE(waitForServerProfile());
    EXPECT_EQ(bootstrap.payloads.size(), 2u);
    EXPECT_EQ(mark(), u"complete"_s);
}

// A successful bootstrap is remembered for the running watch even though no mark could be stored,
// so the second snapshot sends nothing and no error is reported. A new watch finds neither memory
// nor mark and sends again, which brings the count from 1 to 2.
TEST_F(RoutingProfileStreamTest, AMarkThatCannotBeWrittenIsSentAgainByTheNextStreamOnly)
{
    storage.setFailure(SecureStorageError::Kind::WriteFailed);
    write(account(u"staff"_s));
    watch();
    ASSERT_TRUE(waitForServerProfile());
    write(account(u"staff"_s, 1));
    ASSERT_TRUE(waitForServerProfile(2));
    EXPECT_EQ(bootstrap.payloads.size(), 1u);
    EXPECT_TRUE(errors.empty());

    subscription.cancel();
    watch();
    ASSERT_TRUE(waitForServerProfile());
    EXPECT_EQ(bootstrap.payloads.size(), 2u);
}

TEST_F(RoutingProfileStreamTest, AnotherSignedInAccountStopsTheBootstrap)
{
    signedIn = u"user-2"_s;
    write(account(u"customer"_s));
    watch();
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
    EXPECT_TRUE(bootstrap.payloads.empty());
    try {
        std::rethrow_exception(errors.front());
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), u"The account changed. Sign in again."_s);
    }

    // A sign-out during the bootstrap: the reply is not trusted and nothing is marked.
    signedIn = uid;
    bootstrap.hold.emplace();
    write(account(u"customer"_s, 1));
    // The sign-out must wait until the call has started. Earlier, the check before the call would
    // stop it and no payload would be recorded.
    ASSERT_TRUE(waitUntil([&] { return bootstrap.payloads.size() == 1; }));
    signedIn.reset();
    bootstrap.hold->complete(true);
    // Two, because the error from the first half of the test is still in the vector.
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(mark(), u"(none)"_s);
}

TEST_F(RoutingProfileStreamTest, SnapshotsWaitInOrderWhileTheBootstrapRuns)
{
    bootstrap.hold.emplace();
    write(account(u"customer"_s));
    watch();
    ASSERT_TRUE(waitUntil([&] { return bootstrap.payloads.size() == 1; }));
    write(account(u"customer"_s, 1));
    write(account(u"owner"_s, 2));
    settle();
    EXPECT_TRUE(profiles.empty()) << "nothing passes while the bootstrap is in flight";

    bootstrap.hold->complete(true);
    // Waits for the last write to arrive, then looks at the front: "customer" first and "owner"
    // last shows that the held snapshots kept their order.
    ASSERT_TRUE(waitUntil([&] { return !profiles.empty() && profiles.back().role == u"owner"_s; }));
    EXPECT_EQ(profiles.front().role, u"customer"_s);
    EXPECT_EQ(bootstrap.payloads.size(), 1u);
}

TEST_F(RoutingProfileStreamTest, ACachedProfileWaitsForTheServerBeforeTheBootstrap)
{
    write(account(u"customer"_s));
    // Puts the document into the client's cache; without it, the offline watch would have no
    // stored profile to deliver.
    runTask(client->doc(u"users/"_s + uid).get());
    runTask(client->disableNetwork());
    watch();
    // Does not use waitForServerProfile(), which ignores cached profiles and would time out here.
    ASSERT_TRUE(waitUntil([&] { return !profiles.empty(); }));
    EXPECT_TRUE(profiles.front().isFromCache);
    EXPECT_TRUE(profiles.front().exists);
    settle();
    EXPECT_TRUE(bootstrap.payloads.empty());

    runTask(client->enableNetwork());
    ASSERT_TRUE(waitForServerProfile());
    EXPECT_EQ(bootstrap.payloads.size(), 1u);
}

TEST_F(RoutingProfileStreamTest, AStoreThatRefusesTheListenerReportsItsCode)
{
    Firestore refusing(std::make_shared<FailingDocumentServer>(u"permission-denied"_s),
                       CallerIdentity {uid, {}});
    RoutingProfileStream refused(refusing, storage, bootstrap.call(), [this] { return signedIn; });
    RoutingProfileCallbacks callbacks;
    callbacks.onNext = [this](const RoutingProfile &profile) { profiles.push_back(profile); };
    callbacks.onError = [this](std::exception_ptr error) { errors.push_back(error); };
    // Declared last and so destroyed first, before the stream and the store it listens to.
    Subscription watching = refused.watch(uid, std::move(callbacks));
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(storeCodeOf([&] { std::rethrow_exception(errors.front()); }), u"permission-denied"_s);
    EXPECT_TRUE(bootstrap.payloads.empty());
}

// A number, a missing key and a bare text in place of the map all give no role rather than an
// error.
TEST(RoutingRoleFromData, OnlyATextRoleCounts)
{
    EXPECT_EQ(routingRoleFromData(Value(ValueMap {{u"role"_s, u"staff"_s}})), u"staff"_s);
    EXPECT_FALSE(routingRoleFromData(Value(ValueMap {{u"role"_s, Value(qint64(1))}})));
    EXPECT_FALSE(routingRoleFromData(Value(ValueMap {})));
    EXPECT_FALSE(routingRoleFromData(Value(u"owner"_s)));
}

} // namespace
} // namespace parvelo::routing_profile_stream_test
