/*
 * Opens a live queue session on a store whose reads can be made to fail, and compares what a
 * console would draw from it with what is expected. A table of cases seeds the queue and its
 * tokens, opens the session, waits for the expected picture and, in some cases, changes the store
 * or retries and waits again. The session answers on the event loop, so the checks poll until the
 * picture matches. A separate test sends commands through the session and follows its busy state,
 * a stale view and a failed check.
 */
#include "services/queue/live_queue_session.h"

#include "platform/store/store_exception.h"
#include "support/async/wait_until.h"
#include "support/fixtures/queue_store_fixture.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace parvelo::live_queue_session_test {
namespace {

using namespace test;
using Phase = LiveQueueSession::Phase;

/// The real store, except that while told so it refuses to read documents (the queue) or to
/// run queries (its tokens), as a lost connection would.
class FlakyServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Each flag is looked at when a call arrives, so clearing one lets later reads through but
    // doesn't revive a read that was already refused. A retry has to follow.
    bool failDocuments = false;
    bool failQueries = false;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        if (failDocuments)
            return refuse<std::vector<std::optional<StoredDocument>>>();
        return ForwardingDocumentServer::batchGet(std::move(caller), std::move(paths));
    }
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        if (failQueries)
            return refuse<std::vector<StoredDocument>>();
        return ForwardingDocumentServer::runQuery(std::move(caller), std::move(query));
    }

private:
    // Fails the way a remote read does: the exception travels in the task and comes out where the
    // task is awaited, not at the call to batchGet or runQuery.
    template<typename T>
    static QCoro::Task<T> refuse()
    {
        throw StoreException(u"unavailable"_s, u"refused"_s);
        // Never reached, but it makes this function a coroutine. Without it the throw would leave
        // the function directly and no task would be returned.
        co_return {};
    }
};

/// What the console draws from: the page, and on a ready page the queue's status, the token
/// served, and the waiting and skipped tokens by number in the order shown.
struct Seen
{
    // The defaults describe a ready, active queue with no tokens, so a case names only what
    // differs and an empty initialiser means exactly that queue.
    Phase phase = Phase::ready;
    QString status = u"active"_s;
    std::optional<qint64> current = {};
    QList<qint64> waiting = {};
    QList<qint64> skipped = {};

    bool operator==(const Seen &) const = default;
};

// GoogleTest finds this overload by argument type, and expectSeen uses it to put both pictures
// into its failure message.
void PrintTo(const Seen &seen, std::ostream *out)
{
    const auto numbers = [](const QList<qint64> &list) {
        QStringList texts;
        for (const qint64 number : list)
            texts << QString::number(number);
        return texts.join(u',').toStdString();
    };
    *out << "phase " << int(seen.phase) << ", status " << seen.status.toStdString() << ", current "
         << (seen.current ? std::to_string(*seen.current) : "none") << ", waiting ["
         << numbers(seen.waiting) << "], skipped [" << numbers(seen.skipped) << "]";
}

// Reduces the session to a plain value that can be compared and printed. Token numbers keep the
// session's own order, so a wrong order fails the comparison as a wrong number does.
Seen seenIn(const LiveQueueSession &session)
{
    Seen seen;
    seen.phase = session.phase();
    // Short of ready the page shows a progress or a message page, and nothing of the queue.
    if (seen.phase != Phase::ready) {
        // Seen starts out as "active", so the status must be cleared here. The cases for a missing
        // queue or a failed load therefore expect an empty status.
        seen.status.clear();
        return seen;
    }
    seen.status = session.status();
    if (session.current())
        seen.current = session.current()->tokenNumber();
    for (const TokenDocument &token : session.waiting())
        seen.waiting << token.tokenNumber().value_or(-1);
    for (const TokenDocument &token : session.skipped())
        seen.skipped << token.tokenNumber().value_or(-1);
    return seen;
}

class LiveQueueSessionTest;

/// A queue as the store holds it when the console opens, what the console then shows, and
/// optionally a change with what it shows after.
struct Case
{
    // Becomes part of the generated test name, so it must be unique and contain only letters,
    // digits and underscores.
    const char *name;
    std::function<void(LiveQueueSessionTest &)> before;
    Seen opened;
    // When this is set, changed must be set too, because the test then reads it without checking.
    std::function<void(LiveQueueSessionTest &, LiveQueueSession &)> change = {};
    std::optional<Seen> changed = {};
};

// Without this overload GoogleTest would print the parameter as raw bytes.
void PrintTo(const Case &entry, std::ostream *out)
{
    *out << entry.name;
}

class LiveQueueSessionTest : public QueueStoreTest
{
protected:
    void SetUp() override
    {
        QueueStoreTest::SetUp();
        // A fatal assertion in the base only returns from the base's own SetUp, so the failure has
        // to be checked for here before its members are used.
        if (HasFatalFailure())
            return;
        // The wrapper sits on the fixture's own server, so the console sees the documents that the
        // put helpers write, while the failures touch only clients that go through the wrapper.
        flaky = std::make_shared<FlakyServer>(sqlite);
        console = std::make_unique<Firestore>(flaky, CallerIdentity {u"owner-1"_s, {}});
    }

    void TearDown() override
    {
        // The session holds a reference to the console, so it goes first. The console is then shut
        // down before the base fixture is.
        session.reset();
        runTask(console->terminate());
        QueueStoreTest::TearDown();
    }

    LiveQueueSession &open()
    {
        // A second call would replace the earlier session. The queue id must be one that QueueDay
        // accepts for owner-1, as the result is dereferenced at once.
        session = std::make_unique<LiveQueueSession>(
            LiveQueueSessionDeps {
                .firestore = *console, .timers = clock, .clock = clock, .secureAction = {}},
            *QueueDay::ofBusiness(queueId(), u"owner-1"_s));
        return *session;
    }

    /// Waits for the session to show `expected`; a mismatch names what it showed instead.
    void expectSeen(const Seen &expected)
    {
        // Polling ends at the first match, so pictures seen on the way don't fail the test, and
        // nothing that happens after the match is checked.
        const bool reached = waitUntil([&] { return seenIn(*session) == expected; });
        EXPECT_TRUE(reached) << testing::PrintToString(seenIn(*session)) << " instead of "
                             << testing::PrintToString(expected);
    }

public:
    using QueueStoreTest::putToken;

    // This part is public, with putToken raised from the base, because the lambdas in the case
    // table aren't members of the fixture. The number given serves as both the current token and
    // the transition revision, so putQueue(2) stores 2 for each.
    void putQueue(qint64 currentToken, std::initializer_list<ValueMap::Entry> extra = {})
    {
        put(queuePath(), with(queue(currentToken, currentToken, 12), extra));
    }

    std::shared_ptr<FlakyServer> flaky;
    std::unique_ptr<Firestore> console;
    std::unique_ptr<LiveQueueSession> session;
};

const Value kSkipped = Value(u"skipped"_s);

class LiveQueueSnapshots : public LiveQueueSessionTest, public testing::WithParamInterface<Case>
{ };

TEST_P(LiveQueueSnapshots, AreReadOnceIntoTheServedWaitingAndSkippedTokens)
{
    const Case &entry = GetParam();
    // Seeding comes before opening, so the first picture already includes the case's documents and
    // any failure flag it set.
    entry.before(*this);
    LiveQueueSession &opened = open();
    // The page starts on its progress page: the store answers later, on the event loop.
    EXPECT_EQ(opened.phase(), Phase::loading);
    expectSeen(entry.opened);
    if (!entry.change)
        return;
    entry.change(*this, opened);
    expectSeen(*entry.changed);
}

// Each entry seeds its own store, so the order of the cases doesn't matter. Most expect a ready
// page; the others name the phase along with an empty status.
const Case kCases[] = {
    {.name = "AnEmptyQueue",
     .before = [](LiveQueueSessionTest &t) { t.putQueue(0); },
     .opened = {}},
    {.name = "OnlyWaitingTokens",
     .before =
         [](LiveQueueSessionTest &t) {
             t.putQueue(0);
             for (qint64 number = 1; number <= 3; ++number)
                 t.putToken(number);
         },
     .opened = {.waiting = {1, 2, 3}}},
    {.name = "ATokenBeingServed",
     .before =
         [](LiveQueueSessionTest &t) {
             // Token 2 is still stored as waiting while it is served. It shows as the current one
             // and must not appear in the waiting list as well.
             t.putQueue(2);
             for (qint64 number = 1; number <= 3; ++number)
                 t.putToken(number);
         },
     .opened = {.current = 2, .waiting = {1, 3}}},
    {.name = "AServedNumberThatIsNoLongerWaiting",
     .before =
         [](LiveQueueSessionTest &t) {
             // The queue still points at token 2, but that token is completed, so no current token
             // is shown.
             t.putQueue(2);
             t.putToken(1);
             t.putToken(2, {{u"status"_s, "completed"}});
         },
     .opened = {.waiting = {1}}},
    {.name = "SkippedTokensInCallingOrderBelowTheWaiting",
     .before =
         [](LiveQueueSessionTest &t) {
             t.putQueue(0);
             t.putToken(1, {{u"status"_s, kSkipped}});
             t.putToken(2);
             // Skipped tokens follow the same priority as waiting ones: emergency token 3 comes
             // before token 1 despite its higher number.
             t.putToken(3, {{u"status"_s, kSkipped}, {u"isEmergency"_s, true}});
         },
     .opened = {.waiting = {2}, .skipped = {3, 1}}},
    {.name = "CompletedCancelledAndPendingTokensLeftOut",
     .before =
         [](LiveQueueSessionTest &t) {
             t.putQueue(0);
             t.putToken(1, {{u"status"_s, "completed"}});
             t.putToken(2, {{u"status"_s, "cancelled"}});
             t.putToken(3);
             t.putToken(4, {{u"status"_s, "pending_approval"}});
         },
     .opened = {.waiting = {3}}},
    {.name = "EmergencyBeforeVipBeforeTheRestAndNeverForOnlineBookings",
     .before =
         [](LiveQueueSessionTest &t) {
             t.putQueue(0);
             t.putToken(1);
             t.putToken(2, {{u"isVip"_s, true}});
             t.putToken(3, {{u"isEmergency"_s, true}});
             t.putToken(4, {{u"isVip"_s, true}});
             // An online booking gets no priority from its emergency mark, so 5 is sorted with the
             // ordinary tokens. The groups are 3 and 6, then 2 and 4, then 1 and 5, each by
             // number. Token 6 is both kinds and counts as an emergency.
             t.putToken(5, {{u"isEmergency"_s, true}, {u"bookedByCustomer"_s, true}});
             t.putToken(6, {{u"isEmergency"_s, true}, {u"isVip"_s, true}});
         },
     .opened = {.waiting = {3, 6, 2, 4, 1, 5}}},
    {.name = "NumbersOutOfTheStoresOrder",
     .before =
         [](LiveQueueSessionTest &t) {
             t.putQueue(0);
             // Sorted as text, 10 and 11 would come before 2. The expected order is by numeric
             // value.
             for (const qint64 number : {10, 2, 9, 11})
                 t.putToken(number);
         },
     .opened = {.waiting = {2, 9, 10, 11}}},
    {.name = "TokensWithoutAValidNumberLeftOut",
     .before =
         [](LiveQueueSessionTest &t) {
             t.putQueue(0);
             t.putToken(2);
             // The text "3" isn't converted to a number, and 0 and 1.5 aren't accepted either.
             // Token 6 shows that the same rule holds for the skipped list.
             t.putToken(3, {{u"tokenNumber"_s, "3"}});
             t.putToken(4, {{u"tokenNumber"_s, 0}});
             t.putToken(5, {{u"tokenNumber"_s, 1.5}});
             t.putToken(6, {{u"tokenNumber"_s, "x"}, {u"status"_s, kSkipped}});
         },
     .opened = {.waiting = {2}}},
    {.name = "ATokenSkippedBetweenSnapshots",
     .before =
         [](LiveQueueSessionTest &t) {
             t.putQueue(1);
             t.putToken(1);
             t.putToken(2);
         },
     .opened = {.current = 1, .waiting = {2}},
     .change =
         [](LiveQueueSessionTest &t, LiveQueueSession &) {
             // These are two separate writes, so the session may briefly show token 1 skipped
             // while the queue still points at it. The expected picture is the one after both,
             // with 2 moved from waiting to current.
             t.putToken(1, {{u"status"_s, kSkipped}});
             t.putQueue(2);
         },
     .changed = Seen {.current = 2, .skipped = {1}}},
    {.name = "AWaitingTokenMadeAnEmergencyBetweenSnapshots",
     .before =
         [](LiveQueueSessionTest &t) {
             t.putQueue(0);
             t.putToken(1);
             t.putToken(2);
         },
     .opened = {.waiting = {1, 2}},
     .change =
         [](LiveQueueSessionTest &t, LiveQueueSession &) {
             t.putToken(2, {{u"isEmergency"_s, true}});
         },
     .changed = Seen {.waiting = {2, 1}}},
    {.name = "AMissingQueueThatIsOpenedLater",
     .before = [](LiveQueueSessionTest &t) { t.putToken(1); },
     .opened = {.phase = Phase::missing, .status = QString()},
     .change = [](LiveQueueSessionTest &t, LiveQueueSession &) { t.putQueue(0); },
     .changed = Seen {.waiting = {1}}},
    {.name = "AClosedQueueStillShowsItsTokens",
     .before =
         [](LiveQueueSessionTest &t) {
             // Closing changes only the status shown. The token being served and the waiting one
             // are still listed.
             t.putQueue(1, {{u"status"_s, "closed"}});
             t.putToken(1);
             t.putToken(2);
         },
     .opened = {.status = u"closed"_s, .current = 1, .waiting = {2}}},
    {.name = "AQueueThatFailsToLoadAndLoadsOnRetry",
     .before =
         [](LiveQueueSessionTest &t) {
             t.putQueue(0);
             t.putToken(1);
             // Only document reads fail, so the queue itself can't be loaded. Token 1 is in the
             // store but must not be shown.
             t.flaky->failDocuments = true;
         },
     .opened = {.phase = Phase::queueError, .status = QString()},
     .change =
         [](LiveQueueSessionTest &t, LiveQueueSession &session) {
             // The flag is cleared before the retry, otherwise the new read would be refused as
             // well.
             t.flaky->failDocuments = false;
             session.retry();
         },
     .changed = Seen {.waiting = {1}}},
    {.name = "TokensThatFailToLoadAndLoadOnRetry",
     .before =
         [](LiveQueueSessionTest &t) {
             t.putQueue(0);
             t.putToken(1);
             // Here the queue document loads and only the token query fails, which has an error
             // phase of its own.
             t.flaky->failQueries = true;
         },
     .opened = {.phase = Phase::tokensError, .status = QString()},
     .change =
         [](LiveQueueSessionTest &t, LiveQueueSession &session) {
             t.flaky->failQueries = false;
             session.retry();
         },
     .changed = Seen {.waiting = {1}}},
};

std::string caseName(const testing::TestParamInfo<Case> &entry)
{
    return entry.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveQueueSnapshots, testing::ValuesIn(kCases), caseName);

TEST_F(LiveQueueSessionTest, ACommandMovesTheQueueAsLastSeenAndIsBusyUntilItEnds)
{
    putQueue(0);
    putToken(1);
    putToken(2);
    LiveQueueSession &opened = open();
    expectSeen({.waiting = {1, 2}});

    // The command takes no token number or revision, because the session supplies those it last
    // saw. The last argument is an asynchronous check, which passes here by simply finishing.
    TaskProbe next(
        opened.apply(QueueAction::next, u"Staff"_s, []() -> QCoro::Task<> { co_return; }));
    // The store can't have answered yet, so the command is still under way right after the call.
    EXPECT_TRUE(opened.busy());
    ASSERT_TRUE(waitUntil([&] { return next.done(); }));
    EXPECT_FALSE(opened.busy());
    ASSERT_TRUE(next.result().ok);
    EXPECT_EQ((*next.result().token)[TokenSchema::Field::tokenNumber], Value(1));
    // Waiting here makes sure that the session has taken in its own move, which the stale command
    // below starts from.
    expectSeen({.current = 1, .waiting = {2}});

    // Another counter moves on before this one has heard of it: a refusal, nothing written.
    ASSERT_TRUE(runTask(QueueTransitionService(*otherCounter, clock)
                            .apply(QueueAction::next, u"Staff"_s, 1, 1, queueId()))
                    .ok);
    // The store has moved on to token 2 at revision 2 while the session still holds 1 and 1. The
    // outcome is a normal result that isn't ok, and the revision stays at 2.
    TaskProbe stale(
        opened.apply(QueueAction::skip, u"Staff"_s, []() -> QCoro::Task<> { co_return; }));
    ASSERT_TRUE(waitUntil([&] { return stale.done(); }));
    EXPECT_FALSE(stale.result().ok);
    EXPECT_EQ(read(queuePath())[QueueSchema::Field::transitionRevision], Value(2));

    // A refused check ends the command with its failure and writes nothing.
    expectSeen({.current = 2});
    // Unlike the stale command, a check that throws ends the task with an error instead of a
    // result. The session has caught up by now, so its view of the queue isn't the reason for the
    // failure.
    TaskProbe refused(opened.apply(QueueAction::next, u"Staff"_s, []() -> QCoro::Task<> {
        throw StateError(u"Business access changed. Reopen the screen."_s);
        co_return;
    }));
    ASSERT_TRUE(waitUntil([&] { return refused.done(); }));
    EXPECT_FALSE(opened.busy());
    EXPECT_TRUE(refused.error());
    EXPECT_EQ(read(queuePath())[QueueSchema::Field::transitionRevision], Value(2));
}

} // namespace
} // namespace parvelo::live_queue_session_test
