/*
 * Checks the store client from its value rules up to its reads and writes. The first tests call
 * the ordering, validation and merge functions directly. The later ones put a Firestore in front
 * of a server that fails with a chosen code, and look at which code reaches the caller and when
 * cached data answers instead.
 */
#include "platform/store/document_write.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "platform/store/query_spec.h"
#include "support/async/store_test_support.h"
#include "support/fakes/failing_document_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace parvelo::store_client_test {
namespace {

using namespace test;

using namespace Qt::StringLiterals;

TEST(StoreValueOrder, FollowsCodePointsAndExactNumbers)
{
    using queryengine::compareValues;
    // UTF-16 puts a surrogate pair below U+FFFF; the cloud database orders by code point.
    EXPECT_LT(compareValues(Value(u"\uffff"_s), Value(u"😀"_s)), 0);
    // Strings are compared character by character and not as numbers, so "10" comes before "2".
    EXPECT_LT(compareValues(Value(u"10"_s), Value(u"2"_s)), 0);
    // NaN has a fixed place below the numbers, which keeps the order total.
    EXPECT_LT(compareValues(Value(std::nan("")), Value(-1e300)), 0);
    EXPECT_EQ(compareValues(Value(2), Value(2.0)), 0);
    // 2^53 + 1 has no exact double. Converting it before comparing would round it to 2^53 and make
    // the two values equal.
    const qint64 big = (qint64(1) << 53) + 1;
    EXPECT_GT(compareValues(Value(big), Value(double(qint64(1) << 53))), 0);
    // Values of different types are ordered by type, whatever they hold: a boolean before a
    // number, and a time before a string.
    EXPECT_LT(compareValues(Value(true), Value(0)), 0);
    EXPECT_LT(compareValues(Value(Timestamp::fromMicros(1)), Value(u""_s)), 0);
}

TEST(StoreWrites, RefusesDataTheWriteCannotCarry)
{
    const struct
    {
        const char *name;
        DocumentWrite::Kind kind;
        Value data;
    } cases[] = {
        {"delete marker in a plain set", DocumentWrite::Kind::Set,
         Value(ValueMap {{u"a"_s, FieldValue::deleteField()}})},
        {"marker inside a list", DocumentWrite::Kind::Merge,
         Value(ValueMap {{u"a"_s, Value(ValueList {FieldValue::serverTimestamp()})}})},
        {"empty path segment", DocumentWrite::Kind::Update, Value(ValueMap {{u"a..b"_s, 1}})},
        {"reserved key", DocumentWrite::Kind::Set, Value(ValueMap {{u"\u0001x"_s, 1}})},
        {"not a map", DocumentWrite::Kind::Set, Value(1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentWrite write;
        write.kind = c.kind;
        // A valid path in each case, so the refusal can come from the data alone.
        write.path = u"a/b"_s;
        write.data = c.data;
        EXPECT_EQ(storeCodeOf([&] { documentwrite::validate(write); }), storecode::invalidArgument);
    }
}

TEST(StoreWrites, PendingServerTimesReadAsNullAndMergeKeepsSiblings)
{
    DocumentWrite merge;
    merge.kind = DocumentWrite::Kind::Merge;
    merge.path = u"a/b"_s;
    // The two keys show both sides of a merge. A map with entries is merged into the stored one,
    // so "by" survives beside "at", while an empty map replaces it and "x" is gone.
    merge.data
        = Value(ValueMap {{u"meta"_s, Value(ValueMap {{u"at"_s, FieldValue::serverTimestamp()}})},
                          {u"tags"_s, Value(ValueMap {})}});
    const Value current(ValueMap {{u"meta"_s, Value(ValueMap {{u"by"_s, u"u1"_s}})},
                                  {u"tags"_s, Value(ValueMap {{u"x"_s, true}})}});
    // Without a commit time the write is still pending, and its server time reads as null.
    const auto pending = documentwrite::apply(current, merge, std::nullopt);
    EXPECT_EQ(*pending,
              Value(ValueMap {{u"meta"_s, Value(ValueMap {{u"by"_s, u"u1"_s}, {u"at"_s, nullptr}})},
                              {u"tags"_s, Value(ValueMap {})}}));
    // The same write applied with a commit time puts that time where the null was.
    const auto committed = documentwrite::apply(current, merge, Timestamp::fromMicros(9));
    EXPECT_EQ((*committed)[u"meta"][u"at"], Value(Timestamp::fromMicros(9)));
}

TEST(StoreClient, ServerErrorsReachCallersAndListenersAsEvents)
{
    Firestore store(std::make_shared<FailingDocumentServer>(storecode::permissionDenied));
    EXPECT_EQ(storeCodeOf([&] { runTask(store.doc(u"users/u1"_s).get(Source::Server)); }),
              storecode::permissionDenied);
    EXPECT_EQ(storeCodeOf([&] { runTask(store.collection(u"users"_s).get()); }),
              storecode::permissionDenied);
    EXPECT_EQ(storeCodeOf([&] { runTask(store.doc(u"users/u1"_s).set(Value(ValueMap {}))); }),
              storecode::permissionDenied);

    std::vector<QString> errors;
    int snapshots = 0;
    // The result is kept in a variable so that the listener stays registered while the test waits.
    auto sub
        = store.collection(u"users"_s)
              .addSnapshotListener(MetadataChanges::Include,
                                   {[&](const QuerySnapshot &) { ++snapshots; },
                                    [&](const StoreException &e) { errors.push_back(e.code()); }});
    EXPECT_TRUE(errors.empty()) << "never inside the registering call";
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
    // One error and no more, with the server's own code.
    EXPECT_EQ(errors, std::vector<QString> {storecode::permissionDenied});
    EXPECT_EQ(snapshots, 0);
}

TEST(StoreClient, CacheOnlyReadsOfUnknownDocumentsFailUnavailable)
{
    // The server would fail with `internal`, so the `unavailable` expected below has to come from
    // the client itself.
    Firestore store(std::make_shared<FailingDocumentServer>(storecode::internal));
    EXPECT_EQ(storeCodeOf([&] { runTask(store.doc(u"users/u1"_s).get(Source::Cache)); }),
              storecode::unavailable);
    runTask(store.disableNetwork());
    EXPECT_EQ(storeCodeOf([&] { runTask(store.doc(u"users/u1"_s).get()); }),
              storecode::unavailable);
    // A query differs from a single document here: with nothing cached it still succeeds, marked
    // as coming from the cache.
    EXPECT_TRUE(runTask(store.collection(u"users"_s).get()).metadata().isFromCache);
}

TEST(StoreClient, DefaultReadsFallBackToTheCacheWhenTheServerIsUnreachable)
{
    Firestore store(std::make_shared<FailingDocumentServer>(storecode::unavailable));
    EXPECT_EQ(storeCodeOf([&] { runTask(store.doc(u"users/u1"_s).get()); }), storecode::unavailable)
        << "nothing cached yet";
    // Not awaited, since this server never accepts the write. It stays pending, and that is what
    // gives the next read something to answer with.
    auto writing = store.doc(u"users/u1"_s).set(Value(ValueMap {{u"role"_s, u"owner"_s}}));
    const auto snapshot = runTask(store.doc(u"users/u1"_s).get());
    EXPECT_TRUE(snapshot.metadata().isFromCache);
    EXPECT_TRUE(snapshot.metadata().hasPendingWrites);
    EXPECT_EQ(snapshot[u"role"], Value(u"owner"_s));
    EXPECT_EQ(runTask(store.collection(u"users"_s).get()).size(), 1);
    // Asking for the server explicitly doesn't fall back, even though the document is now known
    // locally.
    EXPECT_EQ(storeCodeOf([&] { runTask(store.doc(u"users/u1"_s).get(Source::Server)); }),
              storecode::unavailable);
    // Terminating settles the pending write, which would otherwise have no end to wait for.
    runTask(store.terminate());
    EXPECT_EQ(storeCodeOf([&] { runTask(std::move(writing)); }), storecode::cancelled)
        << "a write that never reached the server is not reported as done";
}

} // namespace
} // namespace parvelo::store_client_test
