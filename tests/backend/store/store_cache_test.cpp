/*
 * Checks which documents a Firestore client keeps in its cache above a real SQLite server, and
 * that dropping the rest leaves listeners, transactions and reads with whole, current data. The
 * fixture allows two recent documents and then reads eight fillers, which push out whatever
 * nothing holds; a cache-only read tells what is left. Forwarding servers between client and store
 * refuse commits, delay an answer or alter it, while put() and read() go past the client to the
 * store. The later tests set the longest step to zero, so that a large answer is filed over many
 * turns of the event loop and other work can come in between.
 */
#include "platform/async/completion.h"
#include "platform/store/firestore.h"
#include "support/async/store_test_support.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/sqlite_server_test.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace parvelo::store_cache_test {
namespace {

using namespace test;
using namespace Qt::StringLiterals;

/// Over the real server: commits can be made unreachable, so that writes stay pending with
/// nothing in flight, and a read can be held after the server answered it, as a late answer.
class ControlledServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // While set, a commit fails before it reaches the inner server, so the store stays unchanged
    // and the client keeps the write pending.
    bool commitsUnreachable = false;
    // Works once: the next batchGet takes the flag and clears it.
    bool holdNextRead = false;

    void releaseRead()
    {
        // The list is emptied before any gate opens, so a read that resumes and is followed by
        // another held one cannot change the list being walked.
        for (auto &gate : std::exchange(_gates, {}))
            gate.complete();
    }

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // Taken before the first await, so that a read started while this one waits is not held as
        // well.
        const bool hold = std::exchange(holdNextRead, false);
        auto reading = inner()->batchGet(std::move(caller), std::move(paths));
        // The server answers first and the hold comes after, so the answer can be out of date by
        // the time it is released.
        auto answer = co_await reading;
        if (hold) {
            Completion<> gate;
            // The list gets a copy while the coroutine awaits the original; completing the copy
            // resumes it, as both stand for the same completion.
            _gates.push_back(gate);
            co_await gate;
        }
        co_return answer;
    }
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        if (commitsUnreachable)
            throw StoreException(storecode::unavailable, u"unreachable"_s);
        auto committing = inner()->commit(std::move(caller), std::move(writes));
        co_return co_await committing;
    }

private:
    std::vector<Completion<>> _gates;
};

class StoreCache : public SqliteServerTest
{
public:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // Wraps the base fixture's server, so the client under test and put() work on the same
        // store.
        server = std::make_shared<ControlledServer>(sqlite);
        store.emplace(server);
        // Eight fillers against a budget of two: after readFillers() the latest are cached and the
        // first ones are gone.
        store->setRecentDocumentLimit(2);
        for (int i = 0; i < 8; ++i)
            put(filler(i), Value(ValueMap {{u"n"_s, i}}));
    }
    void TearDown() override
    {
        // A test may have terminated the client itself, and the optional is empty if the setup
        // stopped early; neither may be terminated here.
        if (store && !store->isTerminated())
            runTask(store->terminate());
    }

    static QString filler(int i) { return u"fillers/f%1"_s.arg(i); }

    /// Reads enough other documents from the server to push anything evictable out.
    void readFillers()
    {
        // Asks the server each time and goes in order, which leaves f0 the least recent and f7 the
        // most recent.
        for (int i = 0; i < 8; ++i)
            runTask(store->doc(filler(i)).get(Source::Server));
    }
    // A cache-only read of a document that is not there fails with a store error, so the code
    // "none", meaning no error, says it is cached. The server is never asked.
    bool cached(const QString &path)
    {
        return storeCodeOf([&] { runTask(store->doc(path).get(Source::Cache)); }) == u"none";
    }

    std::shared_ptr<ControlledServer> server;
    std::optional<Firestore> store;
};

TEST_F(StoreCache, KeepsAListenedDocumentAndDropsTheLeastRecentPastTheBudget)
{
    put(u"kept/doc"_s, Value(ValueMap {{u"a"_s, 1}}));
    int snapshots = 0;
    {
        // The inner block sets how long the document is held: when the subscription ends with it,
        // the document becomes evictable.
        const Subscription subscription
            = store->doc(u"kept/doc"_s)
                  .addSnapshotListener(MetadataChanges::Exclude,
                                       {[&](const DocumentSnapshot &) { ++snapshots; }, {}});
        // Without the first snapshot the document might not be in the cache yet, and the check
        // after the fillers would prove nothing.
        ASSERT_TRUE(waitUntil([&] { return snapshots > 0; }));
        readFillers();
        EXPECT_TRUE(cached(u"kept/doc"_s));
        EXPECT_FALSE(cached(filler(0))) << "past the budget, the least recent goes";
        EXPECT_TRUE(cached(filler(7)));
        // Still followed: a change reaches the listener although many reads came between.
        put(u"kept/doc"_s, Value(ValueMap {{u"a"_s, 2}}));
        ASSERT_TRUE(waitUntil([&] { return snapshots > 1; }));
        EXPECT_EQ(runTask(store->doc(u"kept/doc"_s).get(Source::Cache)).data(),
                  Value(ValueMap {{u"a"_s, 2}}));
    }
    // Ending the subscription only lifts the hold; it takes new reads to push the document out.
    readFillers();
    EXPECT_FALSE(cached(u"kept/doc"_s)) << "no longer listened to, it goes like any other";
}

TEST_F(StoreCache, APendingWriteKeepsItsBaseSoTheLocalViewStaysWhole)
{
    put(u"kept/doc"_s, Value(ValueMap {{u"a"_s, 1}, {u"b"_s, 2}}));
    // Brings the base version {a: 1, b: 2} into the cache before the write is laid over it.
    runTask(store->doc(u"kept/doc"_s).get(Source::Server));
    server->commitsUnreachable = true;
    // The update names only b. The local view {a: 1, b: 3} needs a from the cached base, so losing
    // the base would lose that field.
    auto writing = startTask(store->doc(u"kept/doc"_s).update(Value(ValueMap {{u"b"_s, 3}})));
    // Lets the commit be tried and refused, so that the write is waiting with nothing under way
    // when the fillers are read.
    drainEvents();
    readFillers();
    // Shows that eviction did take place, so the document's survival is due to the pending write.
    EXPECT_FALSE(cached(filler(0)));
    const DocumentSnapshot view = runTask(store->doc(u"kept/doc"_s).get(Source::Cache));
    EXPECT_TRUE(view.metadata().hasPendingWrites);
    EXPECT_EQ(view.data(), Value(ValueMap {{u"a"_s, 1}, {u"b"_s, 3}}));
    ASSERT_FALSE(writing->done());

    // The server is back: once the write is sent, the document is an ordinary one.
    server->commitsUnreachable = false;
    // Turning the network off and on makes the client send its pending write again.
    runTask(store->disableNetwork());
    runTask(store->enableNetwork());
    ASSERT_TRUE(waitUntil([&] { return writing->done(); }));
    // Read from the store and not through the client, to show that the write arrived there.
    EXPECT_EQ(read(u"kept/doc"_s), Value(ValueMap {{u"a"_s, 1}, {u"b"_s, 3}}));
    readFillers();
    EXPECT_FALSE(cached(u"kept/doc"_s));
}

TEST_F(StoreCache, ATransactionKeepsItsReadsUntilItEnds)
{
    put(u"kept/doc"_s, Value(ValueMap {{u"a"_s, 1}}));
    bool keptDuringBody = false;
    bool fillerDroppedDuringBody = false;
    const std::function<QCoro::Task<void>(Transaction)> body
        = [this, &keptDuringBody, &fillerDroppedDuringBody](Transaction attempt) {
              // The inner lambda captures nothing and takes all it needs as parameters, which are
              // copied into the coroutine. Captures would live in the lambda object, which is gone
              // after the call while the coroutine is still suspended. The two pointers lead to
              // locals of the test, which outlive the transaction.
              return [](StoreCache *t, Transaction transaction, bool *kept,
                        bool *dropped) -> QCoro::Task<void> {
                  auto reading = transaction.get(t->store->doc(u"kept/doc"_s));
                  const DocumentSnapshot read = co_await reading;
                  // The same reads as in readFillers(), awaited within the body so that they fall
                  // between the transaction's read and its write.
                  for (int i = 0; i < 8; ++i) {
                      auto other = t->store->doc(filler(i)).get(Source::Server);
                      co_await other;
                  }
                  *kept = t->cached(u"kept/doc"_s);
                  *dropped = !t->cached(filler(0));
                  // Built on the value read before the fillers, 1 + 1 = 2, which the last check
                  // finds in the store.
                  transaction.set(t->store->doc(u"kept/doc"_s),
                                  Value(ValueMap {{u"a"_s, *read[u"a"].toInt() + 1}}));
              }(this, attempt, &keptDuringBody, &fillerDroppedDuringBody);
          };
    runTask(store->runTransaction(body));
    EXPECT_TRUE(keptDuringBody);
    EXPECT_TRUE(fillerDroppedDuringBody);
    readFillers();
    EXPECT_FALSE(cached(u"kept/doc"_s)) << "the transaction is over";
    EXPECT_EQ(read(u"kept/doc"_s), Value(ValueMap {{u"a"_s, 2}}));
}

TEST_F(StoreCache, AQueryListenerKeepsItsAnswerAndShowsItWhole)
{
    // Four documents are twice the budget, so they can all stay only because the listener holds
    // them.
    for (int i = 0; i < 4; ++i)
        put(u"queried/q%1"_s.arg(i), Value(ValueMap {{u"n"_s, i}}));
    std::vector<int> sizes;
    {
        const Subscription subscription
            = store->collection(u"queried"_s)
                  .addSnapshotListener(
                      MetadataChanges::Exclude,
                      {[&](const QuerySnapshot &s) { sizes.push_back(s.size()); }, {}});
        ASSERT_TRUE(waitUntil([&] { return !sizes.empty(); }));
        readFillers();
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(cached(u"queried/q%1"_s.arg(i))) << i;
        // Another document of the collection changes: the refreshed snapshot still has all.
        put(u"queried/q0"_s, Value(ValueMap {{u"n"_s, 10}}));
        // At least two, since the change may be reported in more than one snapshot; the last one
        // must still hold all four.
        ASSERT_TRUE(waitUntil([&] { return sizes.size() >= 2; }));
        EXPECT_EQ(sizes.back(), 4);
    }
    readFillers();
    EXPECT_FALSE(cached(u"queried/q1"_s)) << "the listener is gone";
}

TEST_F(StoreCache, DocumentsThatJoinAQueryAnswerAreKeptWithItAndLetGoWhenTheyLeave)
{
    std::vector<int> sizes;
    const Subscription subscription
        = store->collection(u"queried"_s)
              .where(u"open"_s, WhereOp::isEqualTo, true)
              .addSnapshotListener(
                  MetadataChanges::Exclude,
                  {[&](const QuerySnapshot &s) { sizes.push_back(s.size()); }, {}});
    // The first answer is empty. It has to come before the documents are written, so that they
    // join a running query.
    ASSERT_TRUE(waitUntil([&] { return !sizes.empty(); }));
    // Written by another client: they reach this one only as changes of the server.
    for (int i = 0; i < 4; ++i)
        put(u"queried/q%1"_s.arg(i), Value(ValueMap {{u"open"_s, true}}));
    ASSERT_TRUE(waitUntil([&] { return sizes.back() == 4; }));
    readFillers();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(cached(u"queried/q%1"_s.arg(i))) << i;

    // The document still exists but no longer matches the filter, so the query lets go of it while
    // its three neighbours stay held.
    put(u"queried/q0"_s, Value(ValueMap {{u"open"_s, false}}));
    ASSERT_TRUE(waitUntil([&] { return sizes.back() == 3; }));
    readFillers();
    EXPECT_FALSE(cached(u"queried/q0"_s)) << "it left the answer";
    EXPECT_TRUE(cached(u"queried/q1"_s));
}

TEST_F(StoreCache, ReadsAfterEvictionAndAnswersPastTheBudgetAreCorrect)
{
    put(u"kept/doc"_s, Value(ValueMap {{u"v"_s, 1}}));
    runTask(store->doc(u"kept/doc"_s).get(Source::Server));
    readFillers();
    // Asserted, because the rest is about a document that has to be fetched again.
    ASSERT_FALSE(cached(u"kept/doc"_s));
    // Changed while the client has no copy. The plain read must return version 2, and the cache
    // read after it must find that version too.
    put(u"kept/doc"_s, Value(ValueMap {{u"v"_s, 2}}));
    EXPECT_EQ(runTask(store->doc(u"kept/doc"_s).get()).data(), Value(ValueMap {{u"v"_s, 2}}));
    EXPECT_EQ(runTask(store->doc(u"kept/doc"_s).get(Source::Cache)).data(),
              Value(ValueMap {{u"v"_s, 2}}));

    // An answer larger than the whole budget is given whole.
    const QuerySnapshot all = runTask(store->collection(u"fillers"_s).get());
    // Eight documents, four times the budget: the limit governs what stays in the cache, not what
    // a reader is given.
    ASSERT_EQ(all.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(all.docs().at(i)[u"n"], Value(i));
}

TEST_F(StoreCache, ALateAnswerNeverBringsBackAnOlderVersion)
{
    put(u"kept/doc"_s, Value(ValueMap {{u"v"_s, 1}}));
    // The held answer carries version 1. The client's own write then makes version 2 before that
    // answer is let through.
    server->holdNextRead = true;
    auto late = startTask(store->doc(u"kept/doc"_s).get(Source::Server));
    drainEvents();
    ASSERT_FALSE(late->done());
    runTask(store->doc(u"kept/doc"_s).set(Value(ValueMap {{u"v"_s, 2}})));
    // Within twice the budget: left to the end of the outstanding read.
    runTask(store->doc(filler(0)).get(Source::Server));
    // With kept/doc, three fillers make four documents, exactly twice the budget of two. A fourth
    // filler would go past it while the read is still held.
    runTask(store->doc(filler(1)).get(Source::Server));
    runTask(store->doc(filler(2)).get(Source::Server));
    // Version 1 arrives only now, after version 2 is in the cache, and must not replace it.
    server->releaseRead();
    ASSERT_TRUE(waitUntil([&] { return late->done(); }));
    EXPECT_EQ(runTask(store->doc(u"kept/doc"_s).get(Source::Cache)).data(),
              Value(ValueMap {{u"v"_s, 2}}));
}

/// A collection of `count` documents "big/dNNNN" with `n` = their number, in one commit.
void putMany(SqliteDocumentServer &server, int count)
{
    std::vector<DocumentWrite> writes;
    for (int i = 0; i < count; ++i) {
        DocumentWrite write;
        // Padded to four digits so that path order is number order and the answer's index equals
        // n. Unpadded, d10 would sort before d2.
        write.path = u"big/d%1"_s.arg(i, 4, 10, QChar(u'0'));
        write.data = Value(ValueMap {{u"n"_s, i}});
        writes.push_back(std::move(write));
    }
    server.commitWrites(writes);
}

/// Runs `onTurn` at each turn of the event loop until `done`; how many turns that took.
int turnsUntil(const std::function<bool()> &done, const std::function<void()> &onTurn)
{
    int turns = 0;
    QTimer ticks;
    // A timer with no interval fires once each time round the event loop, so its count tells how
    // often other work had a chance to run. It is a local and stops when the function returns.
    ticks.setInterval(0);
    QObject::connect(&ticks, &QTimer::timeout, &ticks, [&] {
        ++turns;
        onTurn();
    });
    ticks.start();
    EXPECT_TRUE(waitUntil(done));
    return turns;
}

TEST_F(StoreCache, ALargeAnswerIsFiledInStepsAndComesBackWholeAndInOrder)
{
    putMany(*sqlite, 600);
    // With no time allowed for a step, filing gives way to the event loop as often as it can,
    // whatever the speed of the machine.
    store->setLongestStep(std::chrono::microseconds(0));
    auto reading = startTask(store->collection(u"big"_s).get(Source::Server));
    const int turns = turnsUntil([&] { return reading->done(); }, [] {});
    EXPECT_GT(turns, 2) << "the event loop ran while the answer was filed";
    const QuerySnapshot answer = reading->result();
    ASSERT_EQ(answer.size(), 600);
    for (int i = 0; i < 600; ++i) {
        EXPECT_EQ(answer.docs().at(std::size_t(i))[u"n"], Value(i)) << i;
        // The documents pass through the cache on the way, yet the answer must still count as the
        // server's.
        EXPECT_FALSE(answer.docs().at(std::size_t(i)).metadata().isFromCache);
    }
    // Past the budget once filed: dropped, a step at a time.
    drainEvents();
    // Six hundred documents against a budget of two, and no listener holds them.
    EXPECT_FALSE(cached(u"big/d0000"_s));
}

TEST_F(StoreCache, ChangesWhileAnAnswerIsFiledShowInItAndNeverGoBack)
{
    putMany(*sqlite, 600);
    store->setLongestStep(std::chrono::microseconds(0));
    auto reading = startTask(store->collection(u"big"_s).get(Source::Server));
    // Empty until the first turn starts the write, so the end condition has to test the pointer
    // before asking whether it is done.
    std::shared_ptr<TaskProbe<void>> writing;
    bool changed = false;
    turnsUntil(
        [&] { return reading->done() && writing && writing->done(); },
        [&] {
            // Acts on the first turn only; later turns just let the filing go on.
            if (std::exchange(changed, true))
                return;
            // While the first steps run: a local write to a document the filing has
            // not reached, and another writer's commit to a second one.
            EXPECT_FALSE(reading->done());
            // Documents 598 and 599 are the last of the 600, so the first steps cannot have filed
            // them yet.
            writing = startTask(store->doc(u"big/d0598"_s).set(Value(ValueMap {{u"n"_s, -1}})));
            put(u"big/d0599"_s, Value(ValueMap {{u"n"_s, -2}}));
        });
    const QuerySnapshot answer = reading->result();
    ASSERT_EQ(answer.size(), 600);
    // Nothing is asserted about 599 in the answer, because the other writer's change may arrive
    // before or after it is filed.
    EXPECT_EQ(answer.docs().at(598)[u"n"], Value(-1)) << "the local write is in the answer";
    // Let the other writer's change arrive however late: the cache never goes back to the
    // answer's older version.
    ASSERT_TRUE(waitUntil(
        [&] { return runTask(store->doc(u"big/d0599"_s).get(Source::Cache))[u"n"] == Value(-2); }));
    // Checked again once everything queued has run, in case the older version was filed after the
    // newer one had been seen.
    drainEvents();
    EXPECT_EQ(runTask(store->doc(u"big/d0599"_s).get(Source::Cache))[u"n"], Value(-2));
    EXPECT_EQ(runTask(store->doc(u"big/d0598"_s).get(Source::Cache))[u"n"], Value(-1));
}

TEST_F(StoreCache, AnAnswerTerminatedWhileFiledComesBackWhole)
{
    putMany(*sqlite, 600);
    store->setLongestStep(std::chrono::microseconds(0));
    auto reading = startTask(store->collection(u"big"_s).get(Source::Server));
    std::shared_ptr<TaskProbe<void>> terminating;
    turnsUntil([&] { return reading->done() && terminating && terminating->done(); },
               [&] {
                   // Started on the first turn and only once, while most of the answer is still to
                   // be filed.
                   if (!terminating)
                       terminating = startTask(store->terminate());
               });
    // The server had already answered, so ending the client may stop the filing but not cost the
    // reader a document.
    EXPECT_EQ(reading->result().size(), 600);
}

/// Hands back the server's answers changed as a test says.
class ReshapingServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Left empty, answers pass through unchanged.
    std::function<void(std::vector<StoredDocument> &)> reshape;

    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        auto querying = inner()->runQuery(std::move(caller), std::move(query));
        auto answer = co_await querying;
        if (reshape)
            reshape(answer);
        co_return answer;
    }
};

TEST_F(StoreCache, AnAnswerOutOfShapeIsFilteredOrderedAndCut)
{
    for (int i = 0; i < 8; ++i)
        put(u"items/i%1"_s.arg(i), Value(ValueMap {{u"n"_s, i}}));
    // Makes a document the answer does not contain, from its current state in the store. Each item
    // is written once, so its update time serves as its creation time too.
    const auto outside = [this](int i) {
        return StoredDocument {u"items/i%1"_s.arg(i), read(u"items/i%1"_s.arg(i)),
                               *updateTime(u"items/i%1"_s.arg(i)),
                               *updateTime(u"items/i%1"_s.arg(i))};
    };
    // The query wants n >= 2, ordered, at most 4, so every case must end as 2, 3, 4, 5. Item 0
    // fails the filter and must go without using up a place in the limit. Item 7 passes the filter
    // but lies past the limit. The duplicate turns the answer into 2, 3, 4, 5, 2 and must be
    // counted once.
    const struct
    {
        const char *name;
        std::function<void(std::vector<StoredDocument> &)> reshape;
    } cases[] = {
        {"as answered", [](auto &) {}},
        {"reversed", [](auto &answer) { std::reverse(answer.begin(), answer.end()); }},
        {"one twice", [](auto &answer) { answer.push_back(answer.front()); }},
        {"one not matching", [&](auto &answer) { answer.insert(answer.begin(), outside(0)); }},
        {"past the limit", [&](auto &answer) { answer.push_back(outside(7)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and client for each case, so nothing cached by an earlier one can repair a
        // bad answer.
        auto reshaping = std::make_shared<ReshapingServer>(sqlite);
        reshaping->reshape = c.reshape;
        Firestore client(reshaping);
        const QuerySnapshot answer = runTask(client.collection(u"items"_s)
                                                 .where(u"n"_s, WhereOp::isGreaterThanOrEqualTo, 2)
                                                 .orderBy(u"n"_s)
                                                 .limit(4)
                                                 .get(Source::Server));
        std::vector<Value> numbers;
        for (const auto &document : answer.docs())
            numbers.push_back(document[u"n"]);
        EXPECT_EQ(numbers, (std::vector<Value> {2, 3, 4, 5}));
        // TearDown ends only the fixture's own client, so this one is ended here, before its
        // server goes.
        runTask(client.terminate());
    }
}

} // namespace
} // namespace parvelo::store_cache_test
