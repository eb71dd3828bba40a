/*
 * Checks how the host deletes expired idempotency records from its store. Requests with a key
 * leave records behind, the manual clock is moved on by days, and the tests then compare the keys
 * still stored. A forwarding server between host and store notes the commits and can step in
 * between the purge's query and its deletes. Moving the clock starts a purge, but its further
 * batches wait for later turns, so a test has to call runWaitingBatches() before it looks at the
 * final state.
 */
#include "platform/store/store_path.h"

#include "support/async/wait_until.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/store_host_fixture.h"

#include <utility>

using namespace std::chrono_literals;

namespace parvelo::idempotency_purge_test {
namespace {

const QString kAlice = QStringLiteral("Alice000000000000000000000001");
const QString kRecords = QStringLiteral("backend_idempotency");

QCoro::Task<ValueMap> echo(ActionRequest request)
{
    co_return ValueMap {{QStringLiteral("details"), request.payload[u"details"]}};
}

/// Sees every commit the host makes, and lets a test act between the purge's query and its
/// commit.
class WatchingServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        // Must be worked out first, because the query is moved away in the next statement.
        const bool purge = query.collectionPath == kRecords;
        auto running = inner()->runQuery(std::move(caller), std::move(query));
        const std::vector<StoredDocument> found = co_await running;
        // The hook is emptied before it is called, so it acts on the first purge query only. The
        // purge gets its result after the hook has returned, and thus works with a state that may
        // already be out of date.
        if (purge && afterPurgeQuery)
            std::exchange(afterPurgeQuery, {})(found);
        co_return found;
    }

    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        // Noted before the outcome is known, so commits that the store then rejects are listed
        // too.
        commits.push_back(writes);
        return inner()->commit(std::move(caller), std::move(writes));
    }

    /// The commits made only of deletes: the purge's.
    std::vector<std::vector<DocumentWrite>> deletions() const
    {
        std::vector<std::vector<DocumentWrite>> result;
        for (const auto &writes : commits) {
            // all_of() is true for an empty list, so a commit without any writes would be counted
            // as well.
            if (std::all_of(writes.begin(), writes.end(), [](const DocumentWrite &write) {
                    return write.kind == DocumentWrite::Kind::Delete;
                }))
                result.push_back(writes);
        }
        return result;
    }

    std::vector<std::vector<DocumentWrite>> commits;
    std::function<void(const std::vector<StoredDocument> &)> afterPurgeQuery;
};

// The store and the clock outlive a single host, which lets a test stop the host, move time on and
// start another over the same records.
class IdempotencyPurgeTest : public test::StoreHostFixture
{
public:
    void SetUp() override { start(); }

    void start()
    {
        // The old host has to be gone before another starts on the same store. On the first call
        // there is none, and this does nothing.
        host.reset();
        ActionRegistry actions;
        ActionOptions keyed;
        // A request to this action is remembered under the value of its requestId field, which is
        // what creates the records to purge.
        keyed.idempotencyKeyField = QStringLiteral("requestId");
        actions.add(ActionEndpoint::SecurityApi, QStringLiteral("echo"), &echo, keyed);
        startHost(std::move(actions), [this](BackEndHost::Settings &settings) {
            settings.idempotencyPurgeBatch = 2;
            // Wraps the store already chosen in the settings. Each start makes a new watcher, so
            // its list covers the present host only.
            watcher = std::make_shared<WatchingServer>(settings.store);
            settings.store = watcher;
        });
    }

    // A failed assertion leaves only this helper; the calling test goes on.
    void remember(const QString &key)
    {
        const auto reply = call(
            QStringLiteral("echo"),
            {{QStringLiteral("requestId"), key}, {QStringLiteral("details"), 1}}, token(kAlice));
        ASSERT_EQ(reply.status, 200);
    }

    /// Runs the purge's batches that wait for the next turn of the event loop.
    void runWaitingBatches()
    {
        for (int turn = 0;; ++turn) {
            // A batch's commit is answered on the event loop, once its group is durable.
            parvelo::settle();
            // No timer, or one that lies in the future, means that no batch is waiting.
            const auto next = clock.untilNextTimeout();
            if (!next || *next > 0us)
                return;
            ASSERT_LT(turn, 100) << "the purge does not end";
            // Fires the timers that are due now without letting time pass, so draining the batches
            // cannot make further records expire.
            clock.advance(0us);
        }
    }

    std::vector<QString> keys() const
    {
        std::vector<QString> result;
        for (const StoredDocument &record : collection(kRecords))
            result.push_back(record.data[u"key"].text());
        // Sorted so that comparisons do not depend on the order in which the store returns the
        // records.
        std::sort(result.begin(), result.end());
        return result;
    }

    std::shared_ptr<WatchingServer> watcher;
};

// Five records are written on day 0 and k6 on day 4. The clock then stands at day 9 less a minute,
// when all six must remain, and at day 10 plus a minute, when the first five must go in batches of
// 2, 2 and 1.
TEST_F(IdempotencyPurgeTest, OldRecordsGoInSmallBatchesWithinADayAfterTheRetention)
{
    for (const char *key : {"k1", "k2", "k3", "k4", "k5"})
        remember(QString::fromLatin1(key));
    clock.advance(4 * 24h);
    remember(QStringLiteral("k6"));
    const std::vector<QString> all {QStringLiteral("k1"), QStringLiteral("k2"),
                                    QStringLiteral("k3"), QStringLiteral("k4"),
                                    QStringLiteral("k5"), QStringLiteral("k6")};

    clock.advance(5 * 24h - 1min); // nine days, less a minute, after the first five
    EXPECT_EQ(keys(), all);

    clock.advance(24h + 2min);
    // One batch per turn of the event loop, so that requests are served in between.
    EXPECT_EQ(keys().size(), 4u);
    runWaitingBatches();
    EXPECT_EQ(keys(), std::vector<QString> {QStringLiteral("k6")});
    size_t deleted = 0;
    for (const auto &batch : watcher->deletions()) {
        EXPECT_LE(batch.size(), 2u);
        for (const DocumentWrite &write : batch)
            EXPECT_EQ(storepath::parentOf(write.path), kRecords);
        deleted += batch.size();
    }
    EXPECT_EQ(deleted, 5u);

    // Now day 14 plus a minute, so k6 has reached the age at which the first five were gone.
    clock.advance(4 * 24h);
    runWaitingBatches();
    EXPECT_TRUE(keys().empty());
}

TEST_F(IdempotencyPurgeTest, TheStartOfAHostPurgesWhatAnEarlierRunLeft)
{
    remember(QStringLiteral("k1"));
    remember(QStringLiteral("k2"));
    // The program was not running for ten days: no daily run happened meanwhile.
    host.reset();
    // The clock jumps while no host exists, so no purge timer can fire on the way.
    clock.setNow(clock.now() + 10 * 24h);
    start();
    // Starting does not delete anything by itself; the purge runs from a timer, which the next
    // step lets fire.
    EXPECT_EQ(keys().size(), 2u);
    clock.advance(1ms);
    runWaitingBatches();
    EXPECT_TRUE(keys().empty());
}

TEST_F(IdempotencyPurgeTest, ARecordWrittenAgainUnderThePurgeIsKept)
{
    for (const char *key : {"k1", "k2"})
        remember(QString::fromLatin1(key));
    host.reset();
    clock.setNow(clock.now() + 10 * 24h);
    start();

    // Between the purge's query and its commit, a request reuses the expired key k1 and
    // stores a fresh record under the same path.
    QString rewritten;
    Timestamp rewrittenAt;
    // Whichever record the query returned first is the one rewritten, so the test does not rely on
    // the store's order.
    watcher->afterPurgeQuery = [&](const std::vector<StoredDocument> &found) {
        ASSERT_FALSE(found.empty());
        const StoredDocument &old = found.front();
        rewritten = old.data[u"key"].text();
        rewrittenAt = clock.now();
        ValueMap fresh = old.data.map();
        fresh.insert(QStringLiteral("createdAt"), clock.now());
        fresh.insert(QStringLiteral("expiresAt"), clock.now() + 8 * 24h);
        // Goes straight to the store and past the watcher, as a write that the purge knows nothing
        // of.
        store->commitWrites({{DocumentWrite::Kind::Set, old.path, Value(fresh), {}, false}});
    };
    clock.advance(1ms);
    runWaitingBatches();
    // An assertion inside the hook ends only the hook, so this makes sure that it ran and did its
    // work.
    ASSERT_FALSE(rewritten.isEmpty());
    // Both old records fit into one batch of two. The rewritten one must stay, and its survival
    // must not keep the other from being deleted.
    EXPECT_EQ(keys(), std::vector<QString> {rewritten});
    // The surviving record has to be the fresh one, not the expired one left in place.
    EXPECT_EQ(collection(kRecords).front().data[u"createdAt"], Value(rewrittenAt));
}

TEST_F(IdempotencyPurgeTest, ARetentionShorterThanTheKeyLifetimeIsRefused)
{
    BackEndHost::Settings settings;
    settings.idTokens = &codec;
    settings.timers = &clock;
    settings.store = store;
    // Eight days are the limit: 191 hours are refused, and exactly 192 hours are accepted below.
    settings.idempotencyRetention = 8 * 24h - 1h;
    EXPECT_THROW(BackEndHost(settings, ActionRegistry()), std::logic_error);
    settings.idempotencyRetention = 8 * 24h;
    EXPECT_NO_THROW(BackEndHost(settings, ActionRegistry()));
}

} // namespace
} // namespace parvelo::idempotency_purge_test
