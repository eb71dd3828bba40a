/*
 * Checks which draft a load picks, which entries reading and saving delete, the size limit, and
 * how queued operations follow each other. Drafts are seeded straight into the fake's memory, then
 * the store is asked to act and the remaining keys are examined. Loading and saving both prune
 * across all drafts, so some tests load an unrelated scope just to trigger that. Closing the
 * storage gate holds an operation midway, which makes the queue's order visible.
 */
#include "services/drafts/private_draft_store.h"

#include "platform/errors.h"
#include "support/async/run_task.h"
#include "support/fakes/gated_secure_storage.h"
#include "support/fakes/manual_clock.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::private_draft_store_test {
namespace {

using namespace test;

const Timestamp kNow = *Timestamp::fromIso8601(u"2026-01-05T04:30:00Z"_s);

// Another document id names another record, while another revision names a competing draft of the
// same record.
PrivateDraftScope prescription(const QString &documentId = u"b1_2026-01-05/3/p1"_s,
                               qint64 revision = 2)
{
    return {u"u1"_s, u"b1"_s, u"prescription"_s, documentId, revision};
}

class PrivateDraftStoreTest : public testing::Test
{
protected:
    /// Stores a draft as an earlier run would have left it.
    void put(const PrivateDraftScope &scope, Timestamp updatedAt, const QString &note = {})
    {
        putRaw(scope.key(), PrivateDraftRecord(ValueMap {{u"note"_s, note}}, scope, updatedAt));
    }
    // Key and record are passed separately so that a record can be stored under a key that is not
    // its own.
    void putRaw(const QString &key, const PrivateDraftRecord &record)
    {
        putText(key, QString::fromUtf8(record.toJson()));
    }
    void putText(const QString &key, const QString &text)
    {
        runTask(storage.memory().write(key, text));
    }
    bool holds(const QString &key) const { return storage.memoryEntries().contains(key); }

    std::optional<PrivateDraftRecord> load(const PrivateDraftScope &scope)
    {
        return runTask(store.load(scope));
    }

    ManualClock clock {kNow};
    GatedSecureStorage storage;
    PrivateDraftStore store {storage, clock};
};

TEST_F(PrivateDraftStoreTest, OffersTheDraftAtTheCurrentRevisionElseTheNewestOtherOne)
{
    const PrivateDraftScope current = prescription();
    // The current revision's draft is the oldest of the three, so matching the revision must
    // outweigh age. Of the other two, revision 0 is an hour newer than revision 1, so time decides
    // between them and not the revision number.
    put(current.withRevision(1), kNow - 2h, u"older revision"_s);
    put(current, kNow - 3h, u"current revision"_s);
    put(current.withRevision(0), kNow - 1h, u"newest other revision"_s);
    // The newest entry of all, but for another record, so it must not be offered even when the
    // current draft is gone.
    put(prescription(u"b1_2026-01-05/4/p9"_s), kNow, u"another record"_s);

    std::optional<PrivateDraftRecord> offered = load(current);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->scope(), current);
    EXPECT_EQ(offered->data()[u"note"], Value(u"current revision"_s));

    runTask(store.remove(current));
    offered = load(current);
    ASSERT_TRUE(offered) << "without it, a conflict";
    EXPECT_EQ(offered->scope(), current.withRevision(0));
    EXPECT_EQ(offered->data()[u"note"], Value(u"newest other revision"_s));

    EXPECT_FALSE(load(prescription(u"b1_2026-01-05/5/p1"_s)));
}

TEST_F(PrivateDraftStoreTest, ReadingDeletesEntriesThatCanNeverBeOffered)
{
    struct Case
    {
        const char *name;
        PrivateDraftScope scope;
        Timestamp updatedAt;
        bool kept;
    };
    // Both limits are inclusive. A draft exactly seven days old stays and one second more removes
    // it; a timestamp up to five minutes ahead is accepted as clock difference.
    const Case cases[] = {
        {"sevenDaysOld", prescription(u"d1"_s), kNow - 7 * 24h, true},
        {"sevenDaysAndOneSecondOld", prescription(u"d2"_s), kNow - 7 * 24h - 1s, false},
        {"fourMinutesAhead", prescription(u"d3"_s), kNow + 4min, true},
        {"fiveMinutesAhead", prescription(u"d4"_s), kNow + 5min, true},
        {"sixMinutesAhead", prescription(u"d5"_s), kNow + 6min, false},
    };
    for (const Case &c : cases)
        put(c.scope, c.updatedAt);
    // A value copied under another record's key would be offered for the wrong record.
    const QString copiedKey = prescription(u"d6"_s).key();
    // Stored under the key for d6 while the record inside names d7. The entry is deleted, not
    // moved to the key it names.
    putRaw(copiedKey, PrivateDraftRecord({}, prescription(u"d7"_s), kNow));
    const QString undecodable = prescription(u"d8"_s).key();
    // JSON that breaks off. Reading has to delete it and carry on, since a throw here would block
    // the drafts of other records.
    putText(undecodable, u"{\"version\":1,"_s);
    const QString foreign = u"rq57.booking.request.0123abcd"_s;
    // This text is no more decodable than the one above, so it is the key that keeps it from being
    // deleted.
    putText(foreign, u"not a draft"_s);

    EXPECT_FALSE(load(prescription(u"unrelated"_s)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holds(c.scope.key()), c.kept);
    }
    EXPECT_FALSE(holds(copiedKey));
    EXPECT_FALSE(holds(prescription(u"d7"_s).key()));
    EXPECT_FALSE(holds(undecodable));
    EXPECT_TRUE(holds(foreign)) << "other entries of the secure store are not ours";
}

TEST_F(PrivateDraftStoreTest, OnlyThe32NewestDraftsStay)
{
    // Draft i is i minutes old, so doc0 is the newest and doc32 the oldest. All are far from the
    // seven-day limit, which leaves the count as the only reason to delete one.
    for (int i = 0; i < 33; ++i)
        put(prescription(u"doc%1"_s.arg(i)), kNow - std::chrono::minutes(i));

    EXPECT_FALSE(load(prescription(u"unrelated"_s)));
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(holds(prescription(u"doc%1"_s.arg(i)).key())) << i;
    EXPECT_FALSE(holds(prescription(u"doc32"_s).key())) << "the oldest goes";
}

TEST_F(PrivateDraftStoreTest, SaveStampsTheDraftNowAndPrunes)
{
    // Eight days old, past the age limit. No load follows, so it is the save that has to remove
    // it.
    put(prescription(u"stale"_s), kNow - 8 * 24h);
    const ValueMap data {{u"medicines"_s, ValueList {u"Paracetamol 500"_s}}, {u"age"_s, 42}};
    runTask(store.save(prescription(), data));

    const auto stored = storage.memoryEntries().find(prescription().key());
    ASSERT_NE(stored, storage.memoryEntries().end());
    const PrivateDraftRecord record = PrivateDraftRecord::decode(stored->second);
    EXPECT_EQ(record.updatedAt(), kNow);
    EXPECT_EQ(record.scope(), prescription());
    EXPECT_EQ(Value(record.data()), Value(data));
    EXPECT_FALSE(holds(prescription(u"stale"_s).key()));
}

TEST_F(PrivateDraftStoreTest, ADraftPastTheSizeLimitIsNeverWritten)
{
    // Builds data whose whole record takes exactly the given number of bytes. Each x is one byte
    // in UTF-8 and needs no escaping, so with a bare record of 200 bytes, 65537 would take 65337
    // of them. The scope and time must match those of the save, as both are part of the record.
    const auto padded = [](qsizetype bytes) {
        const qsizetype bare
            = PrivateDraftRecord(ValueMap {{u"name"_s, QString()}}, prescription(), kNow)
                  .toJson()
                  .size();
        return ValueMap {{u"name"_s, QString(bytes - bare, u'x')}};
    };
    try {
        runTask(store.save(prescription(), padded(65537)));
        ADD_FAILURE() << "saved";
    } catch (const FormatError &error) {
        EXPECT_EQ(error.message(), u"Draft too large."_s);
    }
    EXPECT_EQ(storage.writeCount(), 0);

    // The limit itself is still accepted; one byte more was refused above.
    runTask(store.save(prescription(), padded(65536)));
    EXPECT_TRUE(holds(prescription().key()));
}

TEST_F(PrivateDraftStoreTest, InvalidScopesAndUnreadableStoresFail)
{
    EXPECT_THROW(load(prescription(QString())), FormatError);
    EXPECT_THROW(runTask(store.save(prescription(u"d"_s, -1), {})), FormatError);
    EXPECT_EQ(storage.calls(), QStringList()) << "nothing reaches the secure store";

    // The store passes storage errors on to its caller, unlike undecodable entries, which it
    // handles itself.
    storage.memory().setFailure(SecureStorageError::Kind::Unavailable);
    EXPECT_THROW(load(prescription()), SecureStorageError);
}

TEST_F(PrivateDraftStoreTest, OperationsRunOneAfterAnotherInTheOrderAsked)
{
    const PrivateDraftScope first = prescription(u"first"_s);
    const PrivateDraftScope second = prescription(u"second"_s);
    // With the gate closed, the first save stops inside its write and everything asked for after
    // it has to queue.
    storage.close();
    const auto saving = startTask(store.save(first, {{u"name"_s, u"Asha"_s}}));
    // Fails before it reaches the store: the ones after it still run.
    const auto refused = startTask(store.save(second, {{u"at"_s, kNow}}));
    const auto removing = startTask(store.remove(second));
    const auto loading = startTask(store.load(first));
    settle();
    EXPECT_EQ(storage.calls(), QStringList {u"write "_s + first.key()})
        << "the later operations wait for the save, not only its write";

    storage.open();
    ASSERT_TRUE(waitUntil([&] { return loading->done(); }));
    // The load was asked for last, so its end implies that the three before it have ended too.
    EXPECT_TRUE(saving->done() && removing->done() && refused->done());
    EXPECT_TRUE(refused->error());
    // A save is a write followed by a readAll for pruning, and the remove starts only after both.
    // The refused save leaves no call, and the last readAll belongs to the load.
    EXPECT_EQ(storage.calls(),
              (QStringList {u"write "_s + first.key(), u"readAll"_s, u"remove "_s + second.key(),
                            u"readAll"_s}));
    ASSERT_TRUE(loading->result());
    EXPECT_EQ(loading->result()->data()[u"name"], Value(u"Asha"_s));
}

TEST_F(PrivateDraftStoreTest, WhenIdleEndsOnceEveryQueuedOperationHasEnded)
{
    // With nothing queued the wait must end by itself, or closing an idle program would hang.
    EXPECT_NO_THROW(runTask(store.whenIdle()));

    storage.close();
    const auto saving = startTask(store.save(prescription(), {{u"name"_s, u"Asha"_s}}));
    // Started between the save and the remove, so waiting only for what was queued at this moment
    // would miss the remove.
    const auto idle = startTask(store.whenIdle());
    // Asked for while the program already waits: waited for too.
    const auto removing = startTask(store.remove(prescription(u"other"_s)));
    settle();
    EXPECT_FALSE(idle->done());

    storage.open();
    ASSERT_TRUE(waitUntil([&] { return idle->done(); }));
    EXPECT_TRUE(saving->done());
    EXPECT_TRUE(removing->done());
}

} // namespace
} // namespace parvelo::private_draft_store_test
