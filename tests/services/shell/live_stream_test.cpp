/*
 * Feeds LiveQuery from a scripted stream, account and clock, and checks the phase, value, error
 * and number of change calls it ends with. World ties these parts together; each row of the table
 * starts a query, lets its hook push snapshots, errors or account changes, and compares the
 * outcome. Several rows deliver an answer after a restart or a change of account, which must not
 * land. Further tests cover what start() finds by itself and follow(), which tells its owner later
 * and stops when its subscription ends.
 */
#include "services/shell/live_stream.h"

#include "platform/async/attempt.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/scripted_query_stream.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::live_stream_test {
namespace {

using test::querySnapshot;
using test::ScriptedQueryStream;

const QString kCollection = u"things"_s;
const QString kUnreadable = u"unreadable thing"_s;

/// The reader of the table: the ids in order; a document marked "bad" is refused.
QStringList readIds(const QuerySnapshot &snapshot)
{
    QStringList ids;
    for (const DocumentSnapshot &document : snapshot.docs()) {
        // One bad document refuses the whole snapshot: the exception discards the ids collected so
        // far.
        if (document[u"bad"].isTrue())
            throw FormatError(kUnreadable);
        ids.append(document.id());
    }
    return ids;
}

// The documents all carry the field "bad", which is true for the id "bad" alone. A case gets an
// unreadable snapshot simply by using that id.
QuerySnapshot snapshotOf(const QStringList &ids, SnapshotMetadata metadata = {})
{
    std::vector<std::pair<QString, Value>> documents;
    for (const QString &id : ids)
        documents.emplace_back(id, Value(ValueMap {{u"bad"_s, Value(id == u"bad"_s)}}));
    return querySnapshot(kCollection, documents, metadata);
}

// Marks a snapshot as read from the local cache, which confirmedOnly does not accept as a value.
SnapshotMetadata cached()
{
    SnapshotMetadata metadata;
    metadata.isFromCache = true;
    return metadata;
}

// Marks a snapshot that contains local writes the server has not acknowledged; confirmedOnly
// refuses this as well.
SnapshotMetadata pending()
{
    SnapshotMetadata metadata;
    metadata.hasPendingWrites = true;
    return metadata;
}

/// An account that the test switches; its changes are told when the test says so.
struct ScriptedAccount
{
    // Whether the account is still the one the stream belongs to. A case can clear it without
    // telling the listeners, so that the next answer arrives before the news.
    bool holds = true;
    std::vector<std::function<void()>> listeners;

    // Both functions refer to this object, so it must stay in place for as long as a query uses
    // them.
    LiveAccount account()
    {
        return {.changes =
                    [this](std::function<void()> onChange) {
                        listeners.push_back(std::move(onChange));
                        // Ending this subscription removes nothing from listeners, so a query may
                        // still be told of changes after it has let go.
                        return Subscription([] {});
                    },
                .holds = [this] { return holds; }};
    }
    void signInAnother()
    {
        // Cleared before the listeners run, so that one asking holds() already sees the new state.
        // A listener must not subscribe again from inside the loop, as push_back could move the
        // vector under it.
        holds = false;
        for (const auto &listener : listeners)
            listener();
    }
};

/// One stream over a script, counting its changes.
struct World
{
    ScriptedQueryStream stream;
    ScriptedAccount account;
    ManualClock clock;
    int changes = 0;
    // Declared after the stream, account and clock it uses, so it is destroyed before them.
    std::unique_ptr<LiveQuery<QStringList>> live;
    /// The listeners of a source that ignores being stopped, as a slow store may still have
    /// an answer under way when the stream moves on.
    std::vector<Subscription> unstoppable;

    // Builds the query without starting it, so a test can set up the stream or the account first
    // and look at what start() does.
    void make(bool confirmedOnly, bool followAccount, bool ignoresStop = false)
    {
        LiveSource<QuerySnapshot> source = stream.factory();
        if (ignoresStop) {
            // Keeps the real subscription in unstoppable and hands out one that does nothing. The
            // query believes it has stopped the source, while the listener stays open and can
            // still deliver.
            source = [this, inner = std::move(source)](SnapshotCallbacks<QuerySnapshot> callbacks) {
                unstoppable.push_back(inner(std::move(callbacks)));
                return Subscription([] {});
            };
        }
        LiveOptions options;
        options.confirmedOnly = confirmedOnly;
        // Without this the query has no account to follow and does not notice a change of account.
        if (followAccount)
            options.account = account.account();
        // Holds the address of a member, so a World must not be moved once its query has been
        // made.
        options.timers = &clock;
        live = std::make_unique<LiveQuery<QStringList>>(std::move(source), readIds,
                                                        std::move(options), [this] { ++changes; });
    }
};

// The expected fields describe the state after happen has run, not the steps on the way there.
struct Row
{
    const char *name;
    bool confirmedOnly = false;
    bool followAccount = false;
    /// What happens after the start.
    std::function<void(World &)> happen;
    LivePhase phase;
    // Left empty, it means that value() must be null, which is not the same as an empty list of
    // ids.
    std::optional<QStringList> value;
    // The total number of change calls for the row. start() makes none, so each comes from
    // something that happen did.
    int changes;
    /// The text of error(), for the rows that fail.
    std::optional<QString> error = {};
    /// Whether the newest listener is still open afterwards.
    bool listening = true;
    /// The source goes on answering after it was stopped.
    bool ignoresStop = false;
};

class LiveStreamContract : public ::testing::TestWithParam<Row>
{ };

TEST_P(LiveStreamContract, AnswersAsTheTableSays)
{
    const Row &row = GetParam();
    World world;
    world.make(row.confirmedOnly, row.followAccount, row.ignoresStop);
    world.live->start();
    // Stops the row here if the start did not leave the query loading, because what happen does
    // builds on that.
    ASSERT_EQ(world.live->phase(), LivePhase::loading);
    EXPECT_EQ(world.changes, 0) << "nothing is told inside start()";

    row.happen(world);

    EXPECT_EQ(world.live->phase(), row.phase);
    // value() is checked for null before it is read, since a query without a value returns a null
    // pointer.
    if (row.value) {
        ASSERT_NE(world.live->value(), nullptr);
        EXPECT_EQ(*world.live->value(), *row.value);
    } else {
        EXPECT_EQ(world.live->value(), nullptr);
    }
    EXPECT_EQ(world.changes, row.changes);
    const std::optional<QString> error = readFailure<UserFacingError>(
        world.live->error(), [](const UserFacingError &e) { return e.message(); });
    EXPECT_EQ(error, row.error);
    // Shows whether the query let go of its source. In the rows with ignoresStop the listener
    // stays open even though the query has moved on.
    EXPECT_EQ(world.stream.listening(), row.listening);
}

const QStringList kA {u"a"_s};
const QStringList kB {u"b"_s};

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveStreamContract,
    ::testing::Values(Row {.name = "ConfirmedSnapshotLands",
                           .confirmedOnly = true,
                           .happen = [](World &w) { w.stream.push(snapshotOf(kA)); },
                           .phase = LivePhase::ready,
                           .value = kA,
                           .changes = 1},
                      Row {.name = "CachedSnapshotLandsByDefault",
                           .happen =
                               [](World &w) {
                                   // Both snapshots land, the confirmed one and then the cached
                                   // one, because confirmedOnly is off unless a row sets it.
                                   w.stream.push(snapshotOf(kA));
                                   w.stream.push(snapshotOf(kB, cached()));
                               },
                           .phase = LivePhase::ready,
                           .value = kB,
                           .changes = 2},
                      Row {.name = "CachedSnapshotTakesTheValueAwayWhenConfirmedOnly",
                           .confirmedOnly = true,
                           .happen =
                               [](World &w) {
                                   // The cached b is not shown, and the confirmed a is not kept
                                   // either. The two changes are a landing and the value going
                                   // away.
                                   w.stream.push(snapshotOf(kA));
                                   w.stream.push(snapshotOf(kB, cached()));
                               },
                           .phase = LivePhase::unconfirmed,
                           .value = std::nullopt,
                           .changes = 2},
                      Row {.name = "PendingWritesLandByDefault",
                           .happen = [](World &w) { w.stream.push(snapshotOf(kA, pending())); },
                           .phase = LivePhase::ready,
                           .value = kA,
                           .changes = 1},
                      Row {.name = "PendingWritesTakeTheValueAwayWhenConfirmedOnly",
                           .confirmedOnly = true,
                           .happen =
                               [](World &w) {
                                   // Writes still pending have the same effect as the cache: b
                                   // does not land and a is taken away.
                                   w.stream.push(snapshotOf(kA));
                                   w.stream.push(snapshotOf(kB, pending()));
                               },
                           .phase = LivePhase::unconfirmed,
                           .value = std::nullopt,
                           .changes = 2},
                      Row {.name = "ConfirmationAfterACachedSnapshotLands",
                           .confirmedOnly = true,
                           .happen =
                               [](World &w) {
                                   // The cached snapshot counts as a change even though it brings
                                   // no value; the confirmed one is the second change.
                                   w.stream.push(snapshotOf(kA, cached()));
                                   w.stream.push(snapshotOf(kB));
                               },
                           .phase = LivePhase::ready,
                           .value = kB,
                           .changes = 2},
                      Row {.name = "UnreadableSnapshotKeepsTheLastValue",
                           .happen =
                               [](World &w) {
                                   // The reader's exception becomes the query's error, and a stays
                                   // as the value. The listener remains open, so a later readable
                                   // snapshot can still arrive.
                                   w.stream.push(snapshotOf(kA));
                                   w.stream.push(snapshotOf({u"bad"_s}));
                               },
                           .phase = LivePhase::unreadable,
                           .value = kA,
                           .changes = 2,
                           .error = kUnreadable},
                      Row {.name = "ErrorKeepsTheLastValueAndStops",
                           .happen =
                               [](World &w) {
                                   // Unlike an unreadable snapshot, an error of the stream itself
                                   // also ends the listening; the last value is kept in both
                                   // cases.
                                   w.stream.push(snapshotOf(kA));
                                   w.stream.error(
                                       StoreException(u"permission-denied"_s, u"denied"_s));
                               },
                           .phase = LivePhase::failed,
                           .value = kA,
                           .changes = 2,
                           .error = u"denied"_s,
                           .listening = false},
                      Row {.name = "EndOfTheStreamKeepsTheLastValue",
                           .happen =
                               [](World &w) {
                                   // An end without an error keeps the value too, but sets its own
                                   // phase and leaves error() empty.
                                   w.stream.push(snapshotOf(kA));
                                   w.stream.end();
                               },
                           .phase = LivePhase::ended,
                           .value = kA,
                           .changes = 2,
                           .listening = false},
                      Row {.name = "AccountChangeMidStreamDropsEverything",
                           .followAccount = true,
                           .happen =
                               [](World &w) {
                                   // The change of account takes the value away, where an error or
                                   // an end would have kept it.
                                   w.stream.push(snapshotOf(kA));
                                   w.account.signInAnother();
                               },
                           .phase = LivePhase::accountChanged,
                           .value = std::nullopt,
                           .changes = 2,
                           .listening = false},
                      Row {.name = "AnswerUnderWayWhenTheAccountChangedNeverLands",
                           .followAccount = true,
                           .happen =
                               [](World &w) {
                                   // The source ignores being stopped, so b does reach the query
                                   // after the change of account. The count stays at 2, for a and
                                   // for the change, so b was dropped without a call.
                                   w.stream.push(snapshotOf(kA));
                                   w.account.signInAnother();
                                   w.stream.push(snapshotOf(kB));
                               },
                           .phase = LivePhase::accountChanged,
                           .value = std::nullopt,
                           .changes = 2,
                           .ignoresStop = true},
                      Row {.name = "AnswerAfterTheAccountChangedIsDroppedBeforeItsEvent",
                           .followAccount = true,
                           .happen =
                               [](World &w) {
                                   // The account changes but no listener is told. The query has to
                                   // ask holds() when b arrives; it then drops b and makes the
                                   // change of account its second call.
                                   w.stream.push(snapshotOf(kA));
                                   w.account.holds = false;
                                   w.stream.push(snapshotOf(kB));
                               },
                           .phase = LivePhase::accountChanged,
                           .value = std::nullopt,
                           .changes = 2,
                           .listening = false},
                      Row {.name = "AccountChangeIsNoneOfTheStreamsBusinessWithoutTheOption",
                           .happen =
                               [](World &w) {
                                   // No listener was registered without the option, so
                                   // signInAnother() tells nobody and both snapshots land as
                                   // usual.
                                   w.stream.push(snapshotOf(kA));
                                   w.account.signInAnother();
                                   w.stream.push(snapshotOf(kB));
                               },
                           .phase = LivePhase::ready,
                           .value = kB,
                           .changes = 2},
                      Row {.name = "LateAnswerOfAnOldStartNeverLands",
                           .happen =
                               [](World &w) {
                                   // The second start() clears a and goes back to loading without
                                   // a change call. The index 0 then sends b to the listener of
                                   // the first start, so the one change counted is the landing of
                                   // a.
                                   w.stream.push(snapshotOf(kA));
                                   w.live->start();
                                   w.stream.push(snapshotOf(kB), 0);
                               },
                           .phase = LivePhase::loading,
                           .value = std::nullopt,
                           .changes = 1,
                           .ignoresStop = true},
                      Row {.name = "NewStartAnswersAfterTheOldOne",
                           .happen =
                               [](World &w) {
                                   // Here b goes to the newest listener and lands; the restart
                                   // between the two answers adds no call of its own.
                                   w.stream.push(snapshotOf(kA));
                                   w.live->start();
                                   w.stream.push(snapshotOf(kB));
                               },
                           .phase = LivePhase::ready,
                           .value = kB,
                           .changes = 2},
                      Row {.name = "NoAnswerInTimeIsATimeOutThatALateAnswerEnds",
                           .happen =
                               [](World &w) {
                                   // A query that has timed out keeps listening. Running out of
                                   // time is the first change, and the late answer, which still
                                   // lands, is the second.
                                   w.clock.advance(std::chrono::seconds(31));
                                   EXPECT_EQ(w.live->phase(), LivePhase::timedOut);
                                   w.stream.push(snapshotOf(kA));
                               },
                           .phase = LivePhase::ready,
                           .value = kA,
                           .changes = 2}),
    [](const auto &param) { return std::string(param.param.name); });

// The cases the table cannot start with: what start() itself finds.
TEST(LiveStreamStart, ASourceThatThrowsFailsAtOnceWithoutATelling)
{
    World world;
    world.stream.refuseWith(std::make_exception_ptr(StoreException(u"internal"_s, u"no"_s)));
    world.make(false, false);
    // The exception of the source does not leave start(). Since no change is told either, the
    // caller has to look at phase() after starting.
    world.live->start();
    EXPECT_EQ(world.live->phase(), LivePhase::failed);
    EXPECT_EQ(world.changes, 0);
}

TEST(LiveStreamStart, AnotherAccountSignedInFollowsNothing)
{
    World world;
    // The account is already wrong before the start, so the source must not be opened at all.
    world.account.holds = false;
    world.make(false, true);
    world.live->start();
    EXPECT_EQ(world.live->phase(), LivePhase::accountChanged);
    EXPECT_EQ(world.stream.started(), 0);
    // Every further change of account is told while it is not the stream's own.
    world.account.signInAnother();
    EXPECT_EQ(world.changes, 1);
}

// follow(): for owners that want answers, later on the event loop and never after the end.
TEST(LiveStreamFollow, ToldLaterAndNeverAfterTheSubscriptionEnds)
{
    // Both counts are totals: toldInside is taken right after follow() returns, and toldLater once
    // the event loop has run.
    struct Case
    {
        const char *name;
        bool refuse;
        int toldInside;
        int toldLater;
    };
    for (const Case c : {Case {"a failed start", true, 0, 1}, Case {"a start", false, 0, 0}}) {
        SCOPED_TRACE(c.name);
        ScriptedQueryStream stream;
        if (c.refuse)
            stream.refuseWith(std::make_exception_ptr(StoreException(u"internal"_s, u"no"_s)));
        std::vector<LivePhase> told;
        // A failed start is told through the callback, but later: follow() must return first, so
        // that the owner already holds the subscription.
        Subscription following = LiveQuery<QStringList>::follow(
            stream.factory(), readIds, {},
            [&told](const LiveQuery<QStringList> &live) { told.push_back(live.phase()); });
        EXPECT_EQ(int(told.size()), c.toldInside);
        settle();
        EXPECT_EQ(int(told.size()), c.toldLater);
        if (c.refuse) {
            EXPECT_EQ(told.back(), LivePhase::failed);
        }
        following.cancel();
        // Pushed after the subscription has ended, so neither this answer nor anything queued for
        // it may reach the callback.
        stream.push(snapshotOf(kA));
        settle();
        EXPECT_EQ(int(told.size()), c.toldLater);
    }
}

TEST(LiveStreamFollow, TheOwnerMayEndItFromInsideAnAnswer)
{
    ScriptedQueryStream stream;
    // Declared before the call because the callback cancels it. An answer given inside follow()
    // would come before the assignment and cancel an empty subscription.
    Subscription following;
    int told = 0;
    following = LiveQuery<QStringList>::follow(stream.factory(), readIds, {},
                                               [&](const LiveQuery<QStringList> &) {
                                                   ++told;
                                                   following.cancel();
                                               });
    // Both answers are pushed before the event loop runs. The callback cancels on the first, and
    // the second must then be dropped although it was already on its way.
    stream.push(snapshotOf(kA));
    stream.push(snapshotOf(kB));
    settle();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(stream.listening());
}

} // namespace
} // namespace parvelo::live_stream_test
