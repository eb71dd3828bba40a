/*
 * Runs one set of tests against whichever document server a factory makes, going through Firestore
 * clients rather than the server's own interface. The fixture gives each test a fresh folder,
 * server and client, and further clients on the same server play the rivals. The transaction
 * bodies are free coroutines that report through shared state, so a test can park one run at a
 * gate, let a rival commit, and then see whether the parked run is repeated. Listener tests
 * collect snapshots in vectors and pump the event loop until the expected ones arrive.
 */
#pragma once

// The contract every DocumentServer must meet, seen through the store client. Include this
// header in one test file per server and instantiate StoreContract with its factory.

#include "platform/async/completion.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "platform/store/store_path.h"
#include "support/store_test_support.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace parvelo::test {

using namespace Qt::StringLiterals;

struct StoreServerFactory
{
    // Printed by PrintTo() as the parameter's value in test output.
    std::string name;
    /// A fresh, empty server keeping its data in `folder`; a second call with the same
    /// folder gives a server on the same data.
    std::function<std::shared_ptr<DocumentServer>(const QString &folder)> make;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StoreServerFactory; otherwise failures would show the parameter as raw bytes.
inline void PrintTo(const StoreServerFactory &factory, std::ostream *os)
{
    *os << factory.name;
}

class StoreContract : public testing::TestWithParam<StoreServerFactory>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_folder.isValid());
        // Made only after the folder is known to exist, since a failed ASSERT_TRUE leaves SetUp()
        // at once.
        server = GetParam().make(_folder.path());
        store
            = std::make_unique<Firestore>(server, CallerIdentity {u"uid-1"_s, u"+919800000001"_s});
    }

    void TearDown() override
    {
        // A server on another thread may still have answers on their way; they reach their
        // callers only through this thread's loop.
        // A call under way holds the server until its answer is back on this thread.
        const std::weak_ptr<DocumentServer> inUse = server;
        // The fixture gives up its client and its own pointer before waiting; while it held
        // either, the server could not be expected to expire. The weak pointer watches without
        // prolonging the server's life. A test that has already reset the server passes straight
        // through, as an empty weak pointer counts as expired.
        store.reset();
        server.reset();
        EXPECT_TRUE(waitUntil([&] { return inUse.expired(); }));
        settle();
    }

    std::unique_ptr<Firestore> secondClient()
    {
        // A different user on the same server object. Tests use it as a rival writer, and as a
        // reader that did not make the write it checks.
        return std::make_unique<Firestore>(server, CallerIdentity {u"uid-2"_s, {}});
    }
    // Builds a new server on the fixture's folder. A test that wants to prove data was kept on
    // disk releases the first server before calling this.
    std::shared_ptr<DocumentServer> reopenServer() { return GetParam().make(_folder.path()); }

    QTemporaryDir _folder;
    std::shared_ptr<DocumentServer> server;
    std::unique_ptr<Firestore> store;
};

namespace contract {

inline Value map(std::initializer_list<ValueMap::Entry> entries)
{
    // Entries keep the order they are written in, which the type test relies on when it compares
    // keys.
    return Value(ValueMap(entries));
}

// Reduces a snapshot to its ids in result order, so one comparison checks both membership and
// sorting.
inline QStringList ids(const QuerySnapshot &snapshot)
{
    QStringList out;
    for (const auto &doc : snapshot.docs())
        out << doc.id();
    return out;
}

// Shared between a test and a transaction body that may run several times. The body counts its
// runs and logs what it read; the test watches these to learn when the first run is parked, then
// completes the gate. Later runs pass the gate without waiting.
struct RaceState
{
    int runs = 0;
    std::vector<qint64> seen;
    parvelo::Completion<> gate; // the first run waits here
    bool holdFirstRun = true;
    // Points at the test's own client pointer, so that variable has to outlive the transaction.
    // Only alwaysConflictingBody() uses it.
    std::unique_ptr<Firestore> *rival = nullptr;
};

inline QCoro::Task<qint64> incrementBody(Transaction tx, DocumentReference counter,
                                         std::shared_ptr<RaceState> state)
{
    ++state->runs;
    const auto snapshot = co_await tx.get(counter);
    const qint64 value = snapshot.exists() ? snapshot.get(u"value"_s).toInt().value_or(0) : 0;
    // Logged before the gate, so a test can tell that the read has been answered and the run is
    // about to wait.
    state->seen.push_back(value);
    if (state->holdFirstRun && state->runs == 1)
        co_await state->gate;
    // Uses the value read before the gate. If a rival committed meanwhile, this write rests on an
    // old read and the commit has to be refused, or one increment would be lost.
    tx.set(counter, map({{u"value"_s, value + 1}}));
    co_return value + 1;
}

inline QCoro::Task<bool> createIfAbsentBody(Transaction tx, DocumentReference doc, QString owner,
                                            std::shared_ptr<RaceState> state)
{
    ++state->runs;
    const auto snapshot = co_await tx.get(doc);
    if (state->holdFirstRun && state->runs == 1)
        co_await state->gate;
    // The snapshot was taken before the gate, so a held first run still believes the document is
    // absent after a rival has created it. Only the check at commit can then stop the second
    // creation.
    if (snapshot.exists())
        co_return false;
    tx.set(doc, map({{u"owner"_s, owner}}));
    co_return true;
}

inline QCoro::Task<void> alwaysConflictingBody(Transaction tx, DocumentReference doc,
                                               std::shared_ptr<RaceState> state)
{
    ++state->runs;
    co_await tx.get(doc);
    // Another client changes what was just read, every time.
    Value changed = map({{u"run"_s, state->runs}});
    auto writing = (*state->rival)->doc(doc.path()).set(changed);
    // The rival's write has to be finished before this body returns, so that it falls between the
    // read and the commit.
    co_await writing;
    tx.set(doc, map({{u"mine"_s, true}}));
}

inline QCoro::Task<int> throwingBody(Transaction tx, DocumentReference doc)
{
    // Queued ahead of the throw so that the test can check that an abandoned transaction writes
    // nothing.
    tx.set(doc, map({{u"written"_s, true}}));
    throw StateError(u"Patient details changed at another counter. Search again."_s);
    // Never reached, but it makes this function a coroutine: without it the exception would leave
    // the call itself instead of arriving through the task.
    co_return 0;
}

inline QCoro::Task<qint64> concurrentReadsBody(Transaction tx, DocumentReference a,
                                               DocumentReference b)
{
    // Both reads are started before either is awaited, so they are under way together. Both
    // documents need an integer n, since the optionals are dereferenced unchecked.
    auto first = tx.get(a);
    auto second = tx.get(b);
    const auto sa = co_await first;
    const auto sb = co_await second;
    const qint64 sum = *sa.get(u"n"_s).toInt() + *sb.get(u"n"_s).toInt();
    tx.update(a, map({{u"sum"_s, sum}}));
    co_return sum;
}

/// Reads `a`, `missing` and `b` in one call; in its first run a rival changes `b` between that
/// read and the commit, so that run cannot commit.
inline QCoro::Task<qint64> readAllBody(Transaction tx, DocumentReference a,
                                       DocumentReference missing, DocumentReference b,
                                       DocumentReference rivalB,
                                       std::shared_ptr<std::vector<QStringList>> seen)
{
    std::vector<DocumentReference> documents {a, missing, b};
    auto reading = tx.getAll(std::move(documents));
    const std::vector<DocumentSnapshot> read = co_await reading;
    QStringList run;
    for (const DocumentSnapshot &snapshot : read)
        run << (snapshot.exists()
                    ? snapshot.id() + u"="_s + QString::number(*snapshot.get(u"n"_s).toInt())
                    : snapshot.id() + u" missing"_s);
    seen->push_back(run);
    // One entry means this is the first run. The rival writes just once, so the second run can
    // commit.
    if (seen->size() == 1) {
        auto writing = rivalB.set(map({{u"n"_s, 30}}));
        co_await writing;
    }
    // Positions 0 and 2 rely on getAll() answering in the order asked. The first run adds 2 + 3
    // and is refused; the second adds 2 + 30 and commits 32.
    const qint64 sum = *read[0].get(u"n"_s).toInt() + *read[2].get(u"n"_s).toInt();
    tx.set(missing, map({{u"sum"_s, sum}}));
    co_return sum;
}

// Reads after a write are not allowed in a transaction. Online the test expects invalidArgument
// from this; offline, unavailable.
inline QCoro::Task<void> writeThenReadBody(Transaction tx, DocumentReference doc)
{
    tx.set(doc, map({{u"x"_s, 1}}));
    co_await tx.get(doc);
}

// Temporaries never sit inside a co_await expression: g++ 12 destroys some of them twice.
inline QCoro::Task<void> runIncrement(Firestore *client, DocumentReference ref,
                                      std::shared_ptr<RaceState> state, std::optional<qint64> *out)
{
    // The lambda only passes copies to a named coroutine. Were the lambda itself the coroutine,
    // its captures would be lost with the lambda object while a suspended run still needed them.
    auto running = client->runTransaction<qint64>(
        [ref, state](Transaction tx) { return incrementBody(tx, ref, state); });
    *out = co_await running;
}

inline QCoro::Task<void> runCreateIfAbsent(Firestore *client, DocumentReference ref,
                                           std::shared_ptr<RaceState> state,
                                           std::optional<bool> *out)
{
    // The owner is "first" here and "second" for the rival, so the stored document tells which
    // transaction created it.
    auto running = client->runTransaction<bool>(
        [ref, state](Transaction tx) { return createIfAbsentBody(tx, ref, u"first"_s, state); });
    *out = co_await running;
}

// Reads `doc` twice; on the first run another client changes it in between.
inline QCoro::Task<bool> rereadBody(Transaction tx, DocumentReference doc,
                                    DocumentReference rivalDoc,
                                    std::shared_ptr<std::vector<bool>> changed,
                                    std::shared_ptr<std::optional<Transaction>> last)
{
    *last = tx;
    // Each run overwrites the caller's copy of the transaction just before this, so after success
    // it belongs to the run that committed.
    auto first = tx.get(doc);
    co_await first;
    // Nothing has been logged before the first run gets here, so the rival interferes once and the
    // repeat reads the same version twice.
    if (changed->empty()) {
        auto writing = rivalDoc.set(map({{u"n"_s, 2}}));
        co_await writing;
    }
    auto again = tx.get(doc);
    co_await again;
    changed->push_back(tx.readsChanged());
    tx.set(doc, map({{u"n"_s, 3}, {u"at"_s, FieldValue::serverTimestamp()}}));
    // The body runs ahead of its commit, so no commit time is known yet and the expected result is
    // false. The test reads the time later from the saved copy.
    co_return tx.commitTime().has_value();
}

// Sets the flag once the write's task completes, which offline does not happen until the network
// is back. The flag has to outlive the task.
inline QCoro::Task<void> setAndMark(DocumentReference ref, Value data, bool *done)
{
    auto writing = ref.set(data);
    co_await writing;
    *done = true;
}

} // namespace contract

using namespace contract;

TEST_P(StoreContract, ValuesKeepTheirTypesThroughTheStore)
{
    // The microseconds end in 456, so a store that kept only milliseconds would fail the
    // comparison.
    const Timestamp at = Timestamp::fromMicros(1'767'225'600'123'456);
    // The keys run z before a, so a store that sorts them is caught, and the list puts 1 beside
    // 1.0 to show whether the two number types stay apart.
    ValueMap nested {{u"z"_s, 1}, {u"a"_s, ValueList {Value(1), Value(1.0), Value()}}};
    // Each field probes a different type. The byte value starts with a zero and holds 0xff, so it
    // survives neither treatment as a C string nor as UTF-8 text.
    const Value data = map({{u"int"_s, 7},
                            {u"double"_s, 7.0},
                            {u"null"_s, nullptr},
                            {u"at"_s, at},
                            {u"bytes"_s, Value::bytes(QByteArray("\x00\xff", 2))},
                            {u"text"_s, u"हिंदी"_s},
                            {u"nested"_s, Value(nested)}});
    runTask(store->doc(u"types/one"_s).set(data));

    auto fresh = secondClient();
    // Another client reading from the server cannot be answered out of the writer's local copy.
    const auto snapshot = runTask(fresh->doc(u"types/one"_s).get(Source::Server));
    EXPECT_EQ(snapshot.data(), data);
    EXPECT_TRUE(snapshot[u"int"].isInt());
    EXPECT_TRUE(snapshot[u"double"].isDouble());
    // A field holding null is present, unlike one that was never written.
    EXPECT_TRUE(snapshot.contains(u"null"_s));
    EXPECT_FALSE(snapshot.contains(u"absent"_s));
    EXPECT_EQ(snapshot[u"at"].toTimestamp(), at);
    EXPECT_EQ(snapshot[u"nested"].map().keys(), (std::vector<QString> {u"z"_s, u"a"_s}));
    EXPECT_TRUE(snapshot[u"nested"][u"a"].list()[1].isDouble());
}

TEST_P(StoreContract, MergeIsDeepButUpdateReplacesNamedFields)
{
    auto doc = store->doc(u"patients/p1"_s);
    runTask(doc.set(map({{u"profile"_s, map({{u"name"_s, u"Asha"_s}, {u"age"_s, 30}})},
                         {u"phone"_s, u"+919800000001"_s}})));

    // Merging goes into nested maps: age becomes 31 while name beside it and phone at the top
    // level stay.
    runTask(doc.set(map({{u"profile"_s, map({{u"age"_s, 31}})}}), SetOptions {true}));
    auto snapshot = runTask(doc.get(Source::Server));
    EXPECT_EQ(snapshot[u"profile"], map({{u"name"_s, u"Asha"_s}, {u"age"_s, 31}}));
    EXPECT_EQ(snapshot[u"phone"], Value(u"+919800000001"_s));

    // update() replaces the named field whole, so a profile given with age alone loses its name.
    runTask(doc.update(map({{u"profile"_s, map({{u"age"_s, 32}})}})));
    snapshot = runTask(doc.get(Source::Server));
    EXPECT_EQ(snapshot[u"profile"], map({{u"age"_s, 32}}));

    // A dotted key addresses one nested field, so age 32 survives as the name returns. The delete
    // marker removes phone instead of being stored.
    runTask(doc.update(
        map({{u"profile.name"_s, u"Asha Devi"_s}, {u"phone"_s, FieldValue::deleteField()}})));
    snapshot = runTask(doc.get(Source::Server));
    EXPECT_EQ(snapshot[u"profile"], map({{u"age"_s, 32}, {u"name"_s, u"Asha Devi"_s}}));
    EXPECT_FALSE(snapshot.contains(u"phone"_s));

    // In a merge the marker also works inside a nested map: only profile.age goes.
    runTask(doc.set(map({{u"profile"_s, map({{u"age"_s, FieldValue::deleteField()}})}}),
                    SetOptions {true}));
    snapshot = runTask(doc.get(Source::Server));
    EXPECT_EQ(snapshot[u"profile"], map({{u"name"_s, u"Asha Devi"_s}}));

    // Without the merge option, set() discards all the fields that were there before.
    runTask(doc.set(map({{u"only"_s, true}})));
    EXPECT_EQ(runTask(doc.get(Source::Server)).data(), map({{u"only"_s, true}}));
}

TEST_P(StoreContract, UpdateOfAMissingDocumentFailsNotFound)
{
    EXPECT_EQ(storeCodeOf([&] {
                  runTask(store->doc(u"patients/none"_s).update(map({{u"a"_s, 1}})));
              }),
              storecode::notFound);
    // The failed update must not have created the document either.
    EXPECT_FALSE(runTask(store->doc(u"patients/none"_s).get(Source::Server)).exists());
}

TEST_P(StoreContract, FieldValuesResolveAtCommit)
{
    auto doc = store->doc(u"queues/q1"_s);
    runTask(doc.set(map({{u"count"_s, 1},
                         {u"total"_s, 1.5},
                         {u"meta"_s, map({{u"createdAt"_s, FieldValue::serverTimestamp()}})}})));
    // Increments add to what is stored: 1 + 2 = 3 and 1.5 + 1 = 2.5. The missing field starts from
    // zero and becomes 5.
    runTask(doc.update(map({{u"count"_s, FieldValue::increment(2)},
                            {u"total"_s, FieldValue::increment(1)},
                            {u"fresh"_s, FieldValue::increment(5)}})));
    const auto snapshot = runTask(doc.get(Source::Server));
    EXPECT_EQ(snapshot[u"count"], Value(3));
    EXPECT_EQ(snapshot[u"total"], Value(2.5));
    EXPECT_EQ(snapshot[u"fresh"], Value(5));
    EXPECT_TRUE(snapshot.get(u"meta.createdAt"_s).isTimestamp());
}

TEST_P(StoreContract, IdsAreCheckedAndAutomaticIdsAreWellFormed)
{
    // Empty, slash-bearing and dot-only ids are refused while the reference is being built, before
    // any request is made.
    for (const QString &bad : {QString(), u"/"_s, u"."_s, u".."_s, u"a/b"_s}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(storeCodeOf([&] { store->collection(u"users"_s).doc(bad); }),
                  storecode::invalidArgument);
    }
    // Two segments name a document, so the path cannot stand for a collection.
    EXPECT_EQ(storeCodeOf([&] { store->collection(u"users/x"_s); }), storecode::invalidArgument);
    // Double underscores inside an id, and a plus sign, are legal and must not be refused along
    // with the bad ones.
    const auto grant = store->collection(u"tenant_staff"_s).doc(u"biz1__+919800000001"_s);
    runTask(grant.set(map({{u"canControlQueue"_s, true}})));
    EXPECT_TRUE(runTask(grant.get(Source::Server)).exists());

    const QRegularExpression shape(u"^[A-Za-z0-9]{20}$"_s);
    const QString first = store->collection(u"users"_s).doc().id();
    EXPECT_TRUE(shape.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, store->collection(u"users"_s).doc().id());
    // doc() without an id only makes up a name; nothing is stored until something is written.
    EXPECT_FALSE(runTask(store->collection(u"users"_s).doc(first).get(Source::Server)).exists());
}

// Adds five tokens to the contract fixture: only 3 is done, 2 and 4 are VIP, and the fees are 100,
// 200, 300, 250.0 and 500. GoogleTest treats this as a suite of its own, so instantiating
// StoreContract does not run these tests; it needs its own instantiation.
class StoreQueries : public StoreContract
{
protected:
    void SetUp() override
    {
        StoreContract::SetUp();
        // A single batch puts the five documents in place together before a test starts querying.
        auto batch = store->batch();
        for (int n = 1; n <= 5; ++n) {
            batch.set(tokens().doc(QString::number(n)),
                      map({{u"tokenNumber"_s, n},
                           {u"status"_s, n == 3 ? u"done"_s : u"waiting"_s},
                           {u"isVip"_s, n % 2 == 0},
                           {u"fee"_s, n == 4 ? Value(250.0) : Value(qint64(100 * n))}}));
        }
        runTask(batch.commit());
    }
    CollectionReference tokens()
    {
        return store->collection(u"daily_queues/b1_2026-01-05/tokens"_s);
    }
};

TEST_P(StoreQueries, PagesWithADocumentCursor)
{
    const auto base = tokens().orderBy(u"tokenNumber"_s).limit(2);
    std::vector<QStringList> pages;
    std::optional<DocumentSnapshot> last;
    // Five tokens in pages of two make three pages; the fourth pass finds an empty one and stops.
    // The bound keeps a cursor that does not advance from looping for ever.
    for (int i = 0; i < 4; ++i) {
        const auto page
            = runTask((last ? base.startAfterDocument(*last) : base).get(Source::Server));
        // Leaves before back() is called, which would be undefined on an empty page.
        if (page.empty())
            break;
        pages.push_back(ids(page));
        last = page.docs().back();
        EXPECT_FALSE(page.metadata().isFromCache);
    }
    EXPECT_EQ(pages, (std::vector<QStringList> {{u"1"_s, u"2"_s}, {u"3"_s, u"4"_s}, {u"5"_s}}));
}

TEST_P(StoreQueries, FiltersOrdersAndCursors)
{
    struct Case
    {
        const char *name;
        Query query;
        QStringList expected;
    };
    // In fee order, token 4 at 250.0 falls between 200 and 300, giving 2, 4, 3, 5. With VIPs first
    // and then status, "done" sorts before "waiting", so 3 precedes 1 and 5. A cursor may carry
    // one value more than there are orders, which is compared with the id: ending at false and "3"
    // keeps 1 and 3 but not 5.
    const Case cases[] = {
        {"default order is the id", tokens(), {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}},
        {"equalities are anded",
         tokens()
             .where(u"status"_s, WhereOp::isEqualTo, u"waiting"_s)
             .where(u"isVip"_s, WhereOp::isEqualTo, true),
         {u"2"_s, u"4"_s}},
        {"in",
         tokens().where(u"tokenNumber"_s, WhereOp::whereIn,
                        ValueList {Value(5), Value(1), Value(9)}),
         {u"1"_s, u"5"_s}},
        {"range with its order",
         tokens()
             .where(u"tokenNumber"_s, WhereOp::isGreaterThan, 1)
             .where(u"tokenNumber"_s, WhereOp::isLessThanOrEqualTo, 4)
             .orderBy(u"tokenNumber"_s, true),
         {u"4"_s, u"3"_s, u"2"_s}},
        {"ints and doubles compare as numbers",
         tokens().where(u"fee"_s, WhereOp::isGreaterThanOrEqualTo, 200.0).orderBy(u"fee"_s),
         {u"2"_s, u"4"_s, u"3"_s, u"5"_s}},
        {"equality across int and double",
         tokens().where(u"fee"_s, WhereOp::isEqualTo, 300.0),
         {u"3"_s}},
        {"several orders, id breaks ties",
         tokens().orderBy(u"isVip"_s, true).orderBy(u"status"_s),
         {u"2"_s, u"4"_s, u"3"_s, u"1"_s, u"5"_s}},
        {"cursor by values",
         tokens().orderBy(u"tokenNumber"_s).startAt({Value(2)}).endBefore({Value(5)}),
         {u"2"_s, u"3"_s, u"4"_s}},
        {"end at values with id",
         tokens().orderBy(u"isVip"_s).endAt({Value(false), Value(u"3"_s)}),
         {u"1"_s, u"3"_s}},
        {"limit", tokens().orderBy(u"tokenNumber"_s, true).limit(2), {u"5"_s, u"4"_s}},
        {"id cursor", tokens().startAfter({Value(u"2"_s)}).limit(2), {u"3"_s, u"4"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same table is put to the server and then to the cache, so filtering, sorting and
        // cursors have to agree in both places.
        EXPECT_EQ(ids(runTask(c.query.get(Source::Server))), c.expected);
        EXPECT_EQ(ids(runTask(c.query.get(Source::Cache))), c.expected)
            << "answered from the cache";
    }
}

TEST_P(StoreQueries, RefusesQueriesTheCloudRefuses)
{
    ValueList eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back(Value(i));
    // No get() is needed in these cases: the refusal comes while the query is being built. Here a
    // whereIn list of eleven values is too long.
    EXPECT_EQ(storeCodeOf([&] { tokens().where(u"tokenNumber"_s, WhereOp::whereIn, eleven); }),
              storecode::invalidArgument);
    EXPECT_EQ(
        storeCodeOf([&] {
            // Range filters on two different fields are refused.
            tokens().where(u"a"_s, WhereOp::isLessThan, 1).where(u"b"_s, WhereOp::isLessThan, 1);
        }),
        storecode::invalidArgument);
    // With a range filter, the first order has to be on the filtered field.
    EXPECT_EQ(storeCodeOf([&] { tokens().where(u"a"_s, WhereOp::isLessThan, 1).orderBy(u"b"_s); }),
              storecode::invalidArgument);
    EXPECT_EQ(storeCodeOf([&] { tokens().limit(0); }), storecode::invalidArgument);
}

TEST_P(StoreQueries, AQueryNoIndexServesIsRefusedAndADeclaredOneIsServed)
{
    const auto waiting = tokens().where(u"status"_s, WhereOp::isEqualTo, u"waiting"_s);
    // Returns the error's code and text, or two empty strings when the query was served, which
    // then fails the caller's comparison.
    const auto refused = [](const Query &query) {
        try {
            runTask(query.get(Source::Server));
        } catch (const StoreException &error) {
            return std::make_pair(error.code(), QString::fromUtf8(error.what()));
        }
        return std::make_pair(QString(), QString());
    };
    const auto [code, message] = refused(waiting.orderBy(u"fee"_s));
    EXPECT_EQ(code, storecode::failedPrecondition);
    EXPECT_TRUE(message.startsWith(u"The query requires an index."_s)) << message.toStdString();
    // The message has to name the fields involved, so that a reader learns which index to declare.
    EXPECT_TRUE(message.contains(u"status"_s) && message.contains(u"fee"_s))
        << message.toStdString();
    EXPECT_EQ(refused(tokens().orderBy(u"fee"_s).orderBy(u"tokenNumber"_s)).first,
              storecode::failedPrecondition);
    // The same filter with an indexed order is answered, descending here. Token 3 is missing
    // because it is done.
    EXPECT_EQ(ids(runTask(waiting.orderBy(u"tokenNumber"_s, true).get(Source::Server))),
              (QStringList {u"5"_s, u"4"_s, u"2"_s, u"1"_s}));
}

TEST_P(StoreContract, DocumentIdsOrderAsText)
{
    auto col = store->collection(u"pages"_s);
    for (const char *id : {"2", "10", "1", "b", "B"})
        runTask(col.doc(QString::fromLatin1(id)).set(map({{u"x"_s, 1}})));
    // Ids compare character by character, not as numbers: "10" comes before "2", and capitals come
    // before small letters.
    EXPECT_EQ(ids(runTask(col.get(Source::Server))),
              (QStringList {u"1"_s, u"10"_s, u"2"_s, u"B"_s, u"b"_s}));
    EXPECT_EQ(ids(runTask(col.orderBy(documentIdField(), true).limit(2).get(Source::Server))),
              (QStringList {u"b"_s, u"B"_s}));
}

TEST_P(StoreContract, ValuesOfDifferentTypesOrderByType)
{
    auto col = store->collection(u"mixed"_s);
    const std::vector<std::pair<QString, Value>> inOrder = {
        {u"a-null"_s, Value()},
        {u"b-bool"_s, Value(true)},
        {u"c-int"_s, Value(1)},
        {u"d-double"_s, Value(1.5)},
        {u"e-int"_s, Value(2)},
        {u"f-time"_s, Value(Timestamp::fromMicros(5))},
        {u"g-text"_s, Value(u"a"_s)},
        {u"h-bytes"_s, Value::bytes("a")},
        {u"i-list"_s, Value(ValueList {Value(1)})},
        {u"j-map"_s, map({{u"k"_s, 1}})},
    };
    // Written from last to first, so the order of insertion cannot pass for the sorted order.
    for (auto it = inOrder.rbegin(); it != inOrder.rend(); ++it)
        runTask(col.doc(it->first).set(map({{u"v"_s, it->second}})));
    // A document without the ordered field is left out of the result altogether, so this id is not
    // among the expected ones.
    runTask(col.doc(u"z-without"_s).set(map({{u"other"_s, 1}})));
    QStringList expected;
    for (const auto &[id, value] : inOrder)
        expected << id;
    EXPECT_EQ(ids(runTask(col.orderBy(u"v"_s).get(Source::Server))), expected);
    // A range filter stays within the type of its operand: from 1 upwards matches ints and
    // doubles, but not the timestamp, text or other types that sort later.
    EXPECT_EQ(
        ids(runTask(col.where(u"v"_s, WhereOp::isGreaterThanOrEqualTo, 1).get(Source::Server))),
        (QStringList {u"c-int"_s, u"d-double"_s, u"e-int"_s}));
}

TEST_P(StoreContract, WriteBatchesAreAtomic)
{
    auto batch = store->batch();
    batch.set(store->doc(u"a/1"_s), map({{u"x"_s, 1}}));
    // The second write cannot succeed, so the first, valid by itself, must not be stored either.
    batch.update(store->doc(u"a/missing"_s), map({{u"x"_s, 1}}));
    EXPECT_EQ(storeCodeOf([&] { runTask(batch.commit()); }), storecode::notFound);
    EXPECT_FALSE(runTask(store->doc(u"a/1"_s).get(Source::Server)).exists());
}

TEST_P(StoreContract, TheLoserOfATransactionRaceRunsAgainAndSeesTheWinner)
{
    auto rival = secondClient();
    const auto counter = store->doc(u"counters/c"_s);
    runTask(counter.set(map({{u"value"_s, 0}})));

    auto loser = std::make_shared<RaceState>();
    std::optional<qint64> loserResult;
    auto running = runIncrement(store.get(), counter, loser, &loserResult);

    // Waits until the loser has read 0 and is held at its gate; only then does the rival's commit
    // fall between that read and its write.
    ASSERT_TRUE(waitUntil([&] { return loser->runs == 1 && loser->seen.size() == 1; }));
    auto winner = std::make_shared<RaceState>();
    // Nobody completes the winner's gate, so without this it would wait there for ever.
    winner->holdFirstRun = false;
    const auto rivalCounter = rival->doc(counter.path());
    EXPECT_EQ(runTask(rival->runTransaction<qint64>([rivalCounter, winner](Transaction tx) {
                  return incrementBody(tx, rivalCounter, winner);
              })),
              1);
    // The first run now tries to write 1 over the winner's 1 and is refused. The second run skips
    // the gate, reads 1 and writes 2, so neither increment is lost.
    loser->gate.complete();
    runTask(std::move(running));

    EXPECT_EQ(loser->runs, 2);
    EXPECT_EQ(loser->seen, (std::vector<qint64> {0, 1}));
    EXPECT_EQ(loserResult, 2);
    EXPECT_EQ(runTask(counter.get(Source::Server))[u"value"], Value(2));
}

TEST_P(StoreContract, ATransactionSeesItsReadsChangeAndLearnsItsCommitTime)
{
    auto rival = secondClient();
    const auto doc = store->doc(u"counters/r"_s);
    runTask(doc.set(map({{u"n"_s, 1}})));
    auto changed = std::make_shared<std::vector<bool>>();
    auto last = std::make_shared<std::optional<Transaction>>();
    const auto rivalDoc = rival->doc(doc.path());
    const bool committedInBody
        = runTask(store->runTransaction<bool>([doc, rivalDoc, changed, last](Transaction tx) {
              return rereadBody(tx, doc, rivalDoc, changed, last);
          }));
    // The run that saw two versions could not commit and ran again.
    EXPECT_EQ(*changed, (std::vector<bool> {true, false}));
    EXPECT_FALSE(committedInBody);
    // The time is read from the saved copy once the transaction has finished, so copies have to
    // share their state with the one that committed.
    ASSERT_TRUE(*last && (*last)->commitTime());
    // A server timestamp written in the transaction resolves to exactly the commit time that the
    // transaction reports.
    EXPECT_EQ(runTask(doc.get(Source::Server))[u"at"], Value(*(*last)->commitTime()));
}

TEST_P(StoreContract, TwoCreateIfAbsentTransactionsCannotBothCommit)
{
    auto rival = secondClient();
    const auto doc = store->doc(u"print_jobs/o1"_s);
    auto first = std::make_shared<RaceState>();
    std::optional<bool> firstCreated;
    auto running = runCreateIfAbsent(store.get(), doc, first, &firstCreated);
    ASSERT_TRUE(waitUntil([&] { return first->runs == 1; }));

    auto second = std::make_shared<RaceState>();
    // The rival runs straight through and creates the document while the first transaction is held
    // at its gate.
    second->holdFirstRun = false;
    const auto rivalDoc = rival->doc(doc.path());
    EXPECT_TRUE(runTask(rival->runTransaction<bool>([rivalDoc, second](Transaction tx) {
        return createIfAbsentBody(tx, rivalDoc, u"second"_s, second);
    })));
    first->gate.complete();
    runTask(std::move(running));

    // The repeated run finds the rival's document and returns false, leaving the owner as
    // "second".
    EXPECT_EQ(firstCreated, false);
    EXPECT_EQ(first->runs, 2);
    EXPECT_EQ(runTask(doc.get(Source::Server))[u"owner"], Value(u"second"_s));
}

TEST_P(StoreContract, ATransactionGivesUpAfterFiveAttempts)
{
    auto rival = secondClient();
    auto state = std::make_shared<RaceState>();
    // The local client outlives the transaction, because runTask() below returns only once that
    // has ended.
    state->rival = &rival;
    const auto doc = store->doc(u"leases/l"_s);
    EXPECT_EQ(storeCodeOf([&] {
                  runTask(store->runTransaction<void>([doc, state](Transaction tx) {
                      return alwaysConflictingBody(tx, doc, state);
                  }));
              }),
              storecode::aborted);
    // Counts the body's runs: the first attempt and four repeats, after which the caller gets
    // aborted instead of a further try.
    EXPECT_EQ(state->runs, 5);
    EXPECT_FALSE(runTask(doc.get(Source::Server)).contains(u"mine"_s));
}

TEST_P(StoreContract, TransactionBodiesReturnThrowAndReadConcurrently)
{
    const auto doc = store->doc(u"t/throwing"_s);
    try {
        // The body's own exception type has to reach the caller unchanged, not wrapped in a store
        // error, and the write queued before it must vanish.
        runTask(
            store->runTransaction<int>([doc](Transaction tx) { return throwingBody(tx, doc); }));
        ADD_FAILURE() << "no exception";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), u"Patient details changed at another counter. Search again."_s);
    }
    EXPECT_FALSE(runTask(doc.get(Source::Server)).exists());

    const auto a = store->doc(u"t/a"_s);
    const auto b = store->doc(u"t/b"_s);
    runTask(a.set(map({{u"n"_s, 2}})));
    runTask(b.set(map({{u"n"_s, 3}})));
    // The two reads give 2 + 3 = 5, both as the returned value and as the sum stored on the first
    // document.
    EXPECT_EQ(runTask(store->runTransaction<qint64>(
                  [a, b](Transaction tx) { return concurrentReadsBody(tx, a, b); })),
              5);
    EXPECT_EQ(runTask(a.get(Source::Server))[u"sum"], Value(5));

    EXPECT_EQ(storeCodeOf([&] {
                  runTask(store->runTransaction<void>(
                      [a](Transaction tx) { return writeThenReadBody(tx, a); }));
              }),
              storecode::invalidArgument);
}

TEST_P(StoreContract, ATransactionReadsSeveralDocumentsInOneCallAndGuardsEach)
{
    auto rival = secondClient();
    const auto a = store->doc(u"t/a"_s);
    const auto missing = store->doc(u"t/m"_s);
    const auto b = store->doc(u"t/b"_s);
    runTask(a.set(map({{u"n"_s, 2}})));
    runTask(b.set(map({{u"n"_s, 3}})));
    auto seen = std::make_shared<std::vector<QStringList>>();
    const auto rivalB = rival->doc(b.path());
    EXPECT_EQ(runTask(store->runTransaction<qint64>([a, missing, b, rivalB, seen](Transaction tx) {
                  return readAllBody(tx, a, missing, b, rivalB, seen);
              })),
              32);
    // In the order asked, the missing one included; the rival's change to the last one read
    // made the first run's commit fail, so the body ran again and saw it.
    EXPECT_EQ(*seen,
              (std::vector<QStringList> {{u"a=2"_s, u"m missing"_s, u"b=3"_s},
                                         {u"a=2"_s, u"m missing"_s, u"b=30"_s}}));
    EXPECT_EQ(runTask(missing.get(Source::Server))[u"sum"], Value(32));
}

TEST_P(StoreContract, AMetadataListenerSeesCacheThenServerAndAPlainOneFiresOnce)
{
    const auto doc = store->doc(u"users/u1"_s);
    runTask(doc.set(map({{u"role"_s, u"owner"_s}})));
    // Without this read the listener might have no cached copy to show first.
    runTask(doc.get()); // now in the cache

    std::vector<SnapshotMetadata> withMetadata;
    std::vector<SnapshotMetadata> plain;
    auto subA = doc.addSnapshotListener(MetadataChanges::Include, {[&](const DocumentSnapshot &s) {
                                            withMetadata.push_back(s.metadata());
                                        }});
    auto subB = doc.addSnapshotListener(MetadataChanges::Exclude, {[&](const DocumentSnapshot &s) {
                                            plain.push_back(s.metadata());
                                        }});
    // Callbacks arrive through the event loop, so code that registers a listener can finish
    // setting up before the first one runs.
    EXPECT_TRUE(withMetadata.empty() && plain.empty()) << "never inside the registering call";
    ASSERT_TRUE(waitUntil([&] { return withMetadata.size() == 2; }));
    // Gives a surplus event time to arrive before the count is checked. Going from cache to server
    // changed only metadata, so the plain listener stays at one.
    drainEvents();
    EXPECT_TRUE(withMetadata[0].isFromCache);
    EXPECT_FALSE(withMetadata[1].isFromCache);
    ASSERT_EQ(plain.size(), 1u);

    // Destroying the subscription stops delivery at once.
    subA.cancel();
    runTask(doc.update(map({{u"role"_s, u"staff"_s}})));
    // Once the plain listener has its second event, the change has gone out, so the cancelled
    // listener's unchanged count means something.
    ASSERT_TRUE(waitUntil([&] { return plain.size() == 2; }));
    EXPECT_EQ(withMetadata.size(), 2u);
}

TEST_P(StoreContract, OfflineWritesStayPendingUntilReconnected)
{
    const auto doc = store->doc(u"tokens/t1"_s);
    std::vector<std::pair<Value, SnapshotMetadata>> events;
    auto sub = doc.addSnapshotListener(MetadataChanges::Include, {[&](const DocumentSnapshot &s) {
                                           events.emplace_back(s.data(), s.metadata());
                                       }});
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    EXPECT_FALSE(events.back().first.isMap()) << "missing on the server";

    runTask(store->disableNetwork());
    // A read that insists on the server fails while offline rather than falling back to the cache.
    EXPECT_EQ(storeCodeOf([&] { runTask(doc.get(Source::Server)); }), storecode::unavailable);
    EXPECT_EQ(storeCodeOf([&] {
                  runTask(store->runTransaction<void>(
                      [doc](Transaction tx) { return writeThenReadBody(tx, doc); }));
              }),
              storecode::unavailable);

    bool acknowledged = false;
    // The task is kept rather than run to its end, since waiting for it here would never finish
    // while the network is off.
    auto writing = setAndMark(doc, map({{u"n"_s, 1}, {u"at"_s, FieldValue::serverTimestamp()}}),
                              &acknowledged);
    ASSERT_TRUE(
        waitUntil([&] { return events.size() >= 2 && events.back().second.hasPendingWrites; }));
    EXPECT_TRUE(events.back().second.isFromCache);
    EXPECT_EQ(events.back().first[u"at"], Value()) << "a pending server time reads as null";
    // A read without a source still works offline and shows the unsent write, marked as pending.
    EXPECT_TRUE(runTask(doc.get()).metadata().hasPendingWrites);
    drainEvents();
    EXPECT_FALSE(acknowledged);
    // The second client is still online, so finding no document proves that the write has not
    // reached the server.
    EXPECT_FALSE(runTask(secondClient()->doc(doc.path()).get(Source::Server)).exists());

    runTask(store->enableNetwork());
    runTask(std::move(writing));
    EXPECT_TRUE(acknowledged);
    // Both flags have to clear. Only then is the snapshot the server's answer, with the null time
    // replaced by a real timestamp.
    ASSERT_TRUE(waitUntil([&] {
        return !events.back().second.hasPendingWrites && !events.back().second.isFromCache;
    }));
    EXPECT_TRUE(events.back().first[u"at"].isTimestamp());
}

TEST_P(StoreContract, QueryListenersFollowOtherClients)
{
    auto other = secondClient();
    const auto query = store->collection(u"bookings"_s)
                           .where(u"status"_s, WhereOp::isEqualTo, u"pending_approval"_s);
    std::vector<QStringList> seen;
    auto sub = query.addSnapshotListener(MetadataChanges::Exclude,
                                         {[&](const QuerySnapshot &s) { seen.push_back(ids(s)); }});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_TRUE(seen.back().isEmpty());
    runTask(other->doc(u"bookings/b1"_s).set(map({{u"status"_s, u"pending_approval"_s}})));
    ASSERT_TRUE(waitUntil([&] { return seen.back() == QStringList {u"b1"_s}; }));
    // The document still exists but no longer matches the filter, which must take it out of the
    // result just as a deletion would.
    runTask(other->doc(u"bookings/b1"_s).update(map({{u"status"_s, u"admitted"_s}})));
    ASSERT_TRUE(waitUntil([&] { return seen.back().isEmpty(); }));
}

TEST_P(StoreContract, QueryListenersFollowEveryKindOfChangeWithAndWithoutALimit)
{
    // The answer after each step is what a fresh query gives: documents enter, leave by a
    // field, are deleted, move in the order, and past a limit the next one comes in.
    auto other = secondClient();
    // A collection whose index serves the filter with the order.
    const QString collection = u"daily_queues/b2_2026-01-05/tokens"_s;
    const auto doc = [&](const QString &id) { return other->doc(collection + u"/"_s + id); };
    const auto slot = [](bool open, int n) {
        return map({{u"status"_s, open ? u"waiting"_s : u"done"_s}, {u"tokenNumber"_s, n}});
    };
    const auto all
        = store->collection(collection).where(u"status"_s, WhereOp::isEqualTo, u"waiting"_s);
    const auto ordered = all.orderBy(u"tokenNumber"_s);
    const auto firstTwo = all.orderBy(u"tokenNumber"_s).limit(2);
    std::vector<QStringList> seenAll, seenOrdered, seenFirstTwo;
    auto subAll = all.addSnapshotListener(MetadataChanges::Exclude, {[&](const QuerySnapshot &s) {
                                              auto got = ids(s);
                                              // This query asks for no order, so the ids are
                                              // sorted here to compare membership alone.
                                              got.sort();
                                              seenAll.push_back(got);
                                          }});
    auto subOrdered = ordered.addSnapshotListener(
        MetadataChanges::Exclude, {[&](const QuerySnapshot &s) { seenOrdered.push_back(ids(s)); }});
    auto subFirstTwo = firstTwo.addSnapshotListener(
        MetadataChanges::Exclude,
        {[&](const QuerySnapshot &s) { seenFirstTwo.push_back(ids(s)); }});
    ASSERT_TRUE(waitUntil(
        [&] { return !seenAll.empty() && !seenOrdered.empty() && !seenFirstTwo.empty(); }));

    struct Step
    {
        const char *what;
        // A function rather than a ready task, so each write begins at its own step and not while
        // the table is being built.
        std::function<QCoro::Task<void>()> write;
        QStringList all, ordered, firstTwo;
    };
    // The numbers decide the order: a has 5, b has 1 and c has 9. With b waiting, the first two
    // are b and a, and c is beyond the limit. When b leaves, c moves up into the limited result
    // although c itself did not change, and giving c the number 0 then puts it ahead of a.
    const std::vector<Step> steps {
        {"a enters", [&] { return doc(u"a"_s).set(slot(true, 5)); }, {u"a"_s}, {u"a"_s}, {u"a"_s}},
        {"b stays out",
         [&] { return doc(u"b"_s).set(slot(false, 1)); },
         {u"a"_s},
         {u"a"_s},
         {u"a"_s}},
        {"b enters first",
         [&] {
             return doc(u"b"_s).update(map({{u"status"_s, u"waiting"_s}}));
         },
         {u"a"_s, u"b"_s},
         {u"b"_s, u"a"_s},
         {u"b"_s, u"a"_s}},
        {"c enters last, past the limit",
         [&] { return doc(u"c"_s).set(slot(true, 9)); },
         {u"a"_s, u"b"_s, u"c"_s},
         {u"b"_s, u"a"_s, u"c"_s},
         {u"b"_s, u"a"_s}},
        {"b leaves and c comes in",
         [&] {
             return doc(u"b"_s).update(map({{u"status"_s, u"done"_s}}));
         },
         {u"a"_s, u"c"_s},
         {u"a"_s, u"c"_s},
         {u"a"_s, u"c"_s}},
        {"c moves first",
         [&] {
             return doc(u"c"_s).update(map({{u"tokenNumber"_s, 0}}));
         },
         {u"a"_s, u"c"_s},
         {u"c"_s, u"a"_s},
         {u"c"_s, u"a"_s}},
        {"a is deleted", [&] { return doc(u"a"_s).remove(); }, {u"c"_s}, {u"c"_s}, {u"c"_s}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        runTask(step.write());
        // Compares the latest snapshot of each listener, so intermediate ones are allowed as long
        // as all three settle on the expected answer.
        EXPECT_TRUE(waitUntil([&] {
            return seenAll.back() == step.all && seenOrdered.back() == step.ordered
                && seenFirstTwo.back() == step.firstTwo;
        })) << seenAll.back().join(u',').toStdString()
            << " | " << seenOrdered.back().join(u',').toStdString() << " | "
            << seenFirstTwo.back().join(u',').toStdString();
    }
}

TEST_P(StoreContract, QueryListenersShowOfflineWritesAsPendingFromTheCache)
{
    const auto query = store->collection(u"visits"_s).orderBy(u"n"_s);
    runTask(store->doc(u"visits/a"_s).set(map({{u"n"_s, 1}})));
    std::vector<std::pair<QStringList, SnapshotMetadata>> events;
    auto sub = query.addSnapshotListener(MetadataChanges::Include, {[&](const QuerySnapshot &s) {
                                             events.emplace_back(ids(s), s.metadata());
                                         }});
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events.back().first, QStringList {u"a"_s});
    EXPECT_FALSE(events.back().second.isFromCache);

    runTask(store->disableNetwork());
    // The number 0 sorts before the 1 of the stored document, so the pending write has to be
    // placed by the query's order and not merely appended.
    auto writing = store->doc(u"visits/b"_s).set(map({{u"n"_s, 0}}));
    ASSERT_TRUE(waitUntil([&] { return events.back().first.size() == 2; }));
    EXPECT_EQ(events.back().first, (QStringList {u"b"_s, u"a"_s}));
    EXPECT_EQ(events.back().second, (SnapshotMetadata {true, true}));

    runTask(store->enableNetwork());
    runTask(std::move(writing));
    // Coming back online changes the metadata but not the ids, so this waits for the flags and
    // then checks that the order held.
    ASSERT_TRUE(waitUntil([&] { return events.back().second == SnapshotMetadata {false, false}; }));
    EXPECT_EQ(events.back().first, (QStringList {u"b"_s, u"a"_s}));
}

TEST_P(StoreContract, TerminateSendsPendingWritesAndEndsEverything)
{
    const auto doc = store->doc(u"payments/p1"_s);
    bool ended = false;
    // The last callback is the one expected when the listening ends; the middle one is left empty.
    auto sub = doc.addSnapshotListener(
        MetadataChanges::Exclude, {[](const DocumentSnapshot &) {}, {}, [&] { ended = true; }});
    // Deliberately not awaited: terminate() itself has to see this write through.
    auto writing = doc.set(map({{u"amountPaise"_s, 50000}}));
    runTask(store->terminate());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(store->isTerminated());
    EXPECT_EQ(storeCodeOf([&] { runTask(doc.get()); }), storecode::failedPrecondition);
    // After termination even building a reference is refused, not just reading or writing through
    // one.
    EXPECT_EQ(storeCodeOf([&] { store->collection(u"payments"_s); }),
              storecode::failedPrecondition);
    EXPECT_EQ(storeCodeOf([&] {
                  runTask(doc.set(map({{u"x"_s, 1}})));
              }),
              storecode::failedPrecondition);
    // The write begun before termination finishes normally, without an error.
    runTask(std::move(writing));

    // Client and server are let go before reopening, so the value must come from what was kept in
    // the folder. TearDown() copes with both being empty.
    store.reset();
    server.reset();
    auto reopened = std::make_unique<Firestore>(reopenServer());
    EXPECT_EQ(runTask(reopened->doc(u"payments/p1"_s).get(Source::Server))[u"amountPaise"],
              Value(50000));
}

} // namespace parvelo::test
