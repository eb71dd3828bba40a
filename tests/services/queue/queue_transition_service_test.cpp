/*
 * Checks how a daily queue moves when staff call, skip, recall, complete, cancel or pause. Tests
 * seed queue and token documents, apply an action and read back what was stored. The caller passes
 * the current token and revision it last saw; a successful move stores the next revision, while a
 * stale view gives ok false and writes nothing. Bad arguments and broken documents throw instead.
 * The last tests use a second store handle and a hook that runs after queries to change the data
 * while an action is under way, which forces a fresh selection or makes the action give up.
 */
#include "services/queue/queue_transition_service.h"
#include "support/fixtures/queue_store_fixture.h"
#include "support/thrown_message.h"

#include "platform/store/write_batch.h"

#include <limits>

namespace parvelo::queue_transition_service_test {
namespace {

using namespace test;

// Thrown for next, skip and recall while the queue is paused, and for next on a closed one. Unlike
// a stale view, this is an exception and not a result with ok false.
const QString kNotActive = u"The queue is not active. Resume it before calling patients."_s;

// Adds short calls for the two service entry points to the store fixture. In the tests queue(5, 3,
// 6) stands for current token 5, revision 3 and 6 tokens issued, with 2 completed so far.
class QueueTransitionTest : public QueueStoreTest
{
protected:
    // Next and skip choose their token themselves and leave tokenNumber empty; recall, complete
    // and cancel need it. The order of arguments differs from the service's so that the rarely
    // changed ones can have defaults.
    QueueActionResult apply(QueueAction action, qint64 expectedCurrent, qint64 expectedRevision,
                            std::optional<qint64> tokenNumber = std::nullopt,
                            const QString &queueId = QString::fromUtf16(kQueueId),
                            const QString &actor = u"Staff"_s)
    {
        // A new service for each call, so nothing can carry over in memory between two actions:
        // what the second one knows comes from the store.
        QueueTransitionService service(*store, clock);
        return runTask(
            service.apply(action, actor, expectedCurrent, expectedRevision, queueId, tokenNumber));
    }
    // shownStatus is the status the caller believes the queue has. The result is false when the
    // toggle is refused.
    bool toggle(qint64 expectedCurrent, qint64 expectedRevision, const QString &shownStatus)
    {
        QueueTransitionService service(*store, clock);
        return runTask(
            service.toggleStatus(expectedCurrent, expectedRevision, shownStatus, queueId()));
    }
    /// Every document of the queue with its update time, to show that nothing was written.
    QString everything()
    {
        QString out;
        for (const QString &path : {queuePath(), tokenPath(1), tokenPath(2), tokenPath(3),
                                    tokenPath(4), tokenPath(5), tokenPath(6)}) {
            // A document that doesn't exist gets time 0. The update time also reveals a write that
            // stored the same values again, which the contents alone would hide. Only tokens 1 to
            // 6 are covered, so tests that rely on this must keep their tokens in that range.
            const auto time = updateTime(path);
            out += path + u' ' + QString::number(time ? time->micros() : 0) + u' '
                + read(path).debugString() + u'\n';
        }
        return out;
    }
};

TEST_F(QueueTransitionTest, NextCompletesTheServedTokenAndCallsTheCandidate)
{
    put(queuePath(), queue(5, 3, 6));
    putToken(5);
    putToken(6);
    const auto result = apply(QueueAction::next, 5, 3);
    ASSERT_TRUE(result.ok);
    ASSERT_TRUE(result.token);
    EXPECT_EQ((*result.token)[u"tokenNumber"], Value(6));
    EXPECT_EQ(read(tokenPath(5)),
              with(token(5), {{u"status"_s, "completed"}, {u"actionBy"_s, "Staff"}}));
    // The called token is not written at all: it stays "waiting", and only currentToken in the
    // queue document says that it is being served.
    EXPECT_EQ(read(tokenPath(6)), token(6));
    // Current token 5 becomes 6, revision 3 becomes 4, and the completed count rises from 2 to 3
    // for token 5.
    EXPECT_EQ(read(queuePath()), with(queue(6, 4, 6), {{u"completedTokens"_s, 3}}));
}

TEST_F(QueueTransitionTest, NextWithNobodyElseWaitingEmptiesTheCounter)
{
    put(queuePath(), queue(5, 3, 5));
    putToken(5);
    const auto result = apply(QueueAction::next, 5, 3);
    EXPECT_TRUE(result.ok);
    // Success without a token: the served patient is finished and nobody follows. Callers must
    // check the token before using it even when ok is true.
    EXPECT_FALSE(result.token);
    EXPECT_EQ(read(tokenPath(5))[u"status"], Value(u"completed"));
    // Current token 0 means that nobody is being served.
    EXPECT_EQ(read(queuePath()), with(queue(0, 4, 5), {{u"completedTokens"_s, 3}}));
}

// With nobody at the counter there is nothing to complete, so the completed count stays as it was
// while the revision goes from 0 to 1.
TEST_F(QueueTransitionTest, NextOnAnIdleQueueMovesOnlyTheQueue)
{
    put(queuePath(), queue(0, 0, 3));
    putToken(3);
    const auto before = updateTime(tokenPath(3));
    const auto result = apply(QueueAction::next, 0, 0);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(read(queuePath()), queue(3, 1, 3));
    // An equal update time proves that token 3 was not even rewritten with the same contents.
    EXPECT_EQ(updateTime(tokenPath(3)), before);
}

TEST_F(QueueTransitionTest, SkipParksTheServedTokenAndCallsTheNext)
{
    put(queuePath(), queue(5, 3, 6));
    putToken(5);
    putToken(6, {{u"isVip"_s, true}});
    const auto result = apply(QueueAction::skip, 5, 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ((*result.token)[u"tokenNumber"], Value(6));
    EXPECT_EQ(read(tokenPath(5)),
              with(token(5), {{u"status"_s, "skipped"}, {u"actionBy"_s, "Staff"}}));
    // The completed count is still the default 2: a skipped patient has not been completed.
    EXPECT_EQ(read(queuePath()), queue(6, 4, 6));
}

TEST_F(QueueTransitionTest, RecallOfTheServedTokenChangesOnlyRecalledByAndTheRevision)
{
    put(queuePath(), queue(5, 3, 6));
    putToken(5);
    const auto result = apply(QueueAction::recall, 5, 3, 5, queueId(), u"Owner"_s);
    ASSERT_TRUE(result.ok);
    // The result holds the token as it was before the recall, without recalledBy. Only the stored
    // document has the new field.
    EXPECT_EQ(result.token, token(5));
    EXPECT_EQ(read(tokenPath(5)), with(token(5), {{u"recalledBy"_s, "Owner"}}));
    // The revision moves although the current token stays, so another counter that still holds
    // revision 3 is refused afterwards.
    EXPECT_EQ(read(queuePath()), queue(5, 4, 6));
}

// Token 5 has no document here. Recalling another token succeeds without it.
TEST_F(QueueTransitionTest, RecallOfASkippedTokenKeepsItSkipped)
{
    put(queuePath(), queue(5, 3, 6));
    putToken(2, {{u"status"_s, "skipped"}});
    const auto result = apply(QueueAction::recall, 5, 3, 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(read(tokenPath(2))[u"status"], Value(u"skipped"));
    EXPECT_EQ(read(tokenPath(2))[u"recalledBy"], Value(u"Staff"));
}

// A token can be skipped and still be the queue's current one. Completing it must also clear the
// counter, otherwise the queue would go on pointing at a finished patient.
TEST_F(QueueTransitionTest, CompletingTheSkippedCurrentTokenEmptiesTheCounter)
{
    put(queuePath(), queue(4, 3, 6));
    putToken(4, {{u"status"_s, "skipped"}});
    const auto result = apply(QueueAction::complete, 4, 3, 4);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.token);
    EXPECT_EQ(read(tokenPath(4)),
              with(token(4), {{u"status"_s, "completed"}, {u"actionBy"_s, "Staff"}}));
    EXPECT_EQ(read(queuePath()), with(queue(0, 4, 6), {{u"completedTokens"_s, 3}}));
}

TEST_F(QueueTransitionTest, CancelWritesTheCompletedCountUnchanged)
{
    // A double count comes back as the integer it stands for: the field is written.
    put(queuePath(), with(queue(5, 3, 6), {{u"completedTokens"_s, 2.0}}));
    putToken(2, {{u"status"_s, "skipped"}});
    EXPECT_TRUE(apply(QueueAction::cancel, 5, 3, 2).ok);
    EXPECT_EQ(read(tokenPath(2))[u"status"], Value(u"cancelled"));
    // Cancelling token 2 leaves token 5 at the counter, since only the cancelled token's own
    // status changes. The whole queue is compared, so the count must be an integer 2 again.
    EXPECT_EQ(read(queuePath()), queue(5, 4, 6));
}

// Finishing off skipped patients stays possible during a pause, while calling or recalling anyone
// does not.
TEST_F(QueueTransitionTest, APausedQueueAllowsCompleteAndCancelOnly)
{
    put(queuePath(), with(queue(5, 3, 6), {{u"status"_s, "paused"}}));
    putToken(5);
    putToken(6);
    putToken(1, {{u"status"_s, "skipped"}});
    putToken(2, {{u"status"_s, "skipped"}});
    EXPECT_EQ(thrownMessage<StateError>([&] { apply(QueueAction::next, 5, 3); }), kNotActive);
    EXPECT_EQ(thrownMessage<StateError>([&] { apply(QueueAction::skip, 5, 3); }), kNotActive);
    EXPECT_EQ(thrownMessage<StateError>([&] { apply(QueueAction::recall, 5, 3, 1); }), kNotActive);
    EXPECT_TRUE(apply(QueueAction::complete, 5, 3, 1).ok);
    // The completion before it raised the revision from 3 to 4, so this call has to pass 4. The
    // three refused actions above raised nothing, or the completion with revision 3 would have
    // been stale.
    EXPECT_TRUE(apply(QueueAction::cancel, 5, 4, 2).ok);
    EXPECT_EQ(read(queuePath())[u"transitionRevision"], Value(5));
    EXPECT_EQ(read(queuePath())[u"status"], Value(u"paused"));
}

TEST_F(QueueTransitionTest, AQueueWithoutStatusIsActiveAndClosedIsNot)
{
    // The field is removed, not set to null, to stand for a queue document that never had a
    // status.
    ValueMap withoutStatus = queue(0, 0, 1).map();
    withoutStatus.remove(u"status");
    put(queuePath(), Value(withoutStatus));
    putToken(1);
    EXPECT_TRUE(apply(QueueAction::next, 0, 0).ok);

    // Token and revision match the call below, so the status alone can be the reason for the
    // refusal.
    put(queuePath(), with(queue(1, 1, 1), {{u"status"_s, "closed"}}));
    EXPECT_EQ(thrownMessage<StateError>([&] { apply(QueueAction::next, 1, 1); }), kNotActive);
}

// Actions that the queue or its tokens no longer allow end in ok false and write nothing.
TEST_F(QueueTransitionTest, RefusalsWriteNothing)
{
    // Revision 8 is the valid one, and the cases with 7 are stale. Token 3 is skipped and could be
    // recalled, completed or cancelled, so those stale cases fail by their revision and not by the
    // token's state.
    put(queuePath(), queue(5, 8, 6));
    putToken(1, {{u"status"_s, "completed"}});
    putToken(2, {{u"status"_s, "skipped"}, {u"diagnosticStatus"_s, "awaiting_tests"}});
    putToken(3, {{u"status"_s, "skipped"}});
    putToken(4, {{u"status"_s, "cancelled"}});
    putToken(5);
    putToken(6);
    const struct
    {
        const char *name;
        QueueAction action;
        qint64 current;
        qint64 revision;
        std::optional<qint64> token;
    } cases[] = {
        {"next, stale revision", QueueAction::next, 5, 7, {}},
        {"skip, stale revision", QueueAction::skip, 5, 7, {}},
        {"next, stale current token", QueueAction::next, 4, 8, {}},
        {"recall, stale revision", QueueAction::recall, 5, 7, 3},
        {"complete, stale revision", QueueAction::complete, 5, 7, 3},
        {"cancel, stale revision", QueueAction::cancel, 5, 7, 3},
        {"recall of a completed token", QueueAction::recall, 5, 8, 1},
        {"recall of a waiting token not being served", QueueAction::recall, 5, 8, 6},
        {"recall of a token awaiting tests", QueueAction::recall, 5, 8, 2},
        {"complete of a token awaiting tests", QueueAction::complete, 5, 8, 2},
        {"complete of a waiting token", QueueAction::complete, 5, 8, 6},
        {"cancel of a cancelled token", QueueAction::cancel, 5, 8, 4},
        {"complete of a missing token", QueueAction::complete, 5, 8, 11},
    };
    // Taken once before all cases, so a write by any of them shows in the comparison at the end.
    const QString before = everything();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = apply(c.action, c.current, c.revision, c.token);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.token);
    }
    // The shown status is right and only the revision is old, so toggling follows the same rule as
    // the other actions.
    EXPECT_FALSE(toggle(5, 7, u"active"_s));
    EXPECT_EQ(everything(), before);
}

// Here the view of the queue is up to date, and the served token itself, or the lack of one,
// stands in the way. Another patient waiting doesn't help: in four of the five cases token 6 is
// ready and still must not be called.
TEST_F(QueueTransitionTest, NextOrSkipRefusedByTheServedToken)
{
    const struct
    {
        const char *name;
        QueueAction action;
        qint64 current;
        Value currentToken; // null: no document
        bool otherWaiting;
    } cases[] = {
        {"next, nobody served or waiting", QueueAction::next, 0, Value(), false},
        {"skip, nobody served", QueueAction::skip, 0, Value(), true},
        {"skip, served token already completed", QueueAction::skip, 5,
         with(token(5), {{u"status"_s, "completed"}}), true},
        {"next, served token away for tests", QueueAction::next, 5,
         with(token(5), {{u"diagnosticStatus"_s, "awaiting_tests"}}), true},
        {"skip, served token away for tests", QueueAction::skip, 5,
         with(token(5), {{u"diagnosticStatus"_s, "awaiting_tests"}}), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(queuePath(), queue(c.current, 3, 6));
        if (!c.currentToken.isNull())
            put(tokenPath(5), c.currentToken);
        if (c.otherWaiting)
            putToken(6);
        // Taken after the seeding of this case, because the seeding changes update times as well.
        const QString before = everything();
        EXPECT_FALSE(apply(c.action, c.current, 3).ok);
        EXPECT_EQ(everything(), before);
        // Clears both tokens so that the next case starts without them. A token 5 left behind
        // would give the cases that want no served token a document, and a leftover token 6 would
        // count as waiting.
        runTask(otherCounter->doc(tokenPath(5)).remove());
        runTask(otherCounter->doc(tokenPath(6)).remove());
    }
}

TEST_F(QueueTransitionTest, ArgumentAndStateErrors)
{
    put(queuePath(), queue(5, 3, 6));
    putToken(5);
    const QString invalid = u"Invalid queue action. Reload the queue and try again."_s;
    // The queue id becomes part of a document path, so an empty one or one with a slash is refused
    // as an argument error.
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { apply(QueueAction::next, 5, 3, {}, QString()); }),
              invalid);
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { apply(QueueAction::next, 5, 3, {}, u"a/b"_s); }),
              invalid);
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { apply(QueueAction::next, -1, 3); }), invalid);
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { apply(QueueAction::next, 5, -1); }), invalid);
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { toggle(5, -1, u"active"_s); }), invalid);
    EXPECT_EQ(thrownMessage<ArgumentError>(
                  [&] { apply(QueueAction::next, 5, 3, {}, queueId(), u"  "_s); }),
              u"Queue action identity is missing."_s);
    // These three actions work on a token the caller names. Leaving it out and passing 0 give the
    // same error, since 0 stands for nobody.
    for (const auto action : {QueueAction::recall, QueueAction::complete, QueueAction::cancel}) {
        EXPECT_EQ(thrownMessage<ArgumentError>([&] { apply(action, 5, 3); }),
                  u"Choose a valid patient token."_s);
        EXPECT_EQ(thrownMessage<ArgumentError>([&] { apply(action, 5, 3, 0); }),
                  u"Choose a valid patient token."_s);
    }
    // The id is well formed but no such document was stored, which is a StateError and not an
    // argument error.
    EXPECT_EQ(thrownMessage<StateError>(
                  [&] { apply(QueueAction::next, 0, 0, {}, u"owner-1_2026-03-13"_s); }),
              u"This queue no longer exists."_s);
    // The stored queue has token 5 and revision 3, so 0 and 0 are merely stale. That is a plain
    // refusal, and no exception may come out of it.
    EXPECT_EQ(thrownMessage<StateError>([&] { toggle(0, 0, u"active"_s); }), kNothingThrown);

    // Text, a negative number, a fraction and a boolean: none can be a revision. They must be
    // reported as a broken queue, not treated as 0 or as a stale view.
    for (const Value &counter : {Value(u"5"), Value(-1), Value(2.5), Value(true)}) {
        SCOPED_TRACE(counter.debugString().toStdString());
        put(queuePath(), with(queue(5, 3, 6), {{u"transitionRevision"_s, counter}}));
        EXPECT_EQ(thrownMessage<StateError>([&] { apply(QueueAction::next, 5, 3); }),
                  u"The queue counter is invalid. Please contact the clinic."_s);
        EXPECT_EQ(thrownMessage<StateError>([&] { toggle(5, 3, u"active"_s); }),
                  u"The queue counter is invalid. Please contact the clinic."_s);
    }

    put(queuePath(), queue(5, 3, 6));
    // Stored under the path of token 4 while its own number says 14. A mismatch between path and
    // content is an error to report, unlike a missing token, which gives ok false.
    put(tokenPath(4), with(token(14), {{u"status"_s, "skipped"}}));
    EXPECT_EQ(thrownMessage<StateError>([&] { apply(QueueAction::cancel, 5, 3, 4); }),
              u"A patient token has invalid details. Please contact the clinic."_s);
}

// The limit is 2^53 - 1, or 9007199254740991, the largest integer up to which a double tells every
// whole number from its neighbours. From 2^53 on, two different revisions could read as the same
// double. The limit holds for integers and doubles alike.
TEST_F(QueueTransitionTest, CountersAreReadUpToTheLargestNumberTheBackEndReads)
{
    const QString invalid = u"The queue counter is invalid. Please contact the clinic."_s;
    const struct
    {
        const char *name;
        Value revision;
        // Equal to the stored revision in each case, so a failure comes from the size of the
        // number and not from a stale view.
        qint64 expected;
        bool readable;
    } cases[] = {
        {"2^53 - 1", Value(qint64(9007199254740991)), 9007199254740991, true},
        {"2^53 - 1 as double", Value(9007199254740991.0), 9007199254740991, true},
        {"2^53", Value(qint64(9007199254740992)), 9007199254740992, false},
        {"2^53 as double", Value(9007199254740992.0), 9007199254740992, false},
        {"largest int", Value(std::numeric_limits<qint64>::max()),
         std::numeric_limits<qint64>::max(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(queuePath(), with(queue(5, 3, 6), {{u"transitionRevision"_s, c.revision}}));
        if (c.readable)
            EXPECT_TRUE(toggle(5, c.expected, u"active"_s));
        else
            EXPECT_EQ(thrownMessage<StateError>([&] { toggle(5, c.expected, u"active"_s); }),
                      invalid);
    }
}

// Completing needs the businessId of the queue document, which is removed here. The refused
// attempt must leave revision 0 in place, because the cancel that follows passes 0 again.
TEST_F(QueueTransitionTest, CompletionNeedsTheQueueBusinessIdentity)
{
    const QString path = u"daily_queues/broken"_s;
    ValueMap broken = queue(0, 0, 1).map();
    broken.remove(u"businessId");
    put(path, Value(broken));
    // The path is spelled out because this token belongs to a queue other than the fixture's own.
    put(path + u"/tokens/1"_s, with(token(1), {{u"status"_s, "skipped"}}));
    EXPECT_EQ(
        thrownMessage<StateError>([&] { apply(QueueAction::complete, 0, 0, 1, u"broken"_s); }),
        u"The queue business identity is invalid."_s);
    // Cancelling completes nothing and needs no identity.
    EXPECT_TRUE(apply(QueueAction::cancel, 0, 0, 1, u"broken"_s).ok);
}

// The shown status must agree with the stored one, where a missing status counts as active. Then
// active becomes paused, while paused, scheduled and closed become active. An unknown status such
// as "held" is refused even when the caller shows the same word.
TEST_F(QueueTransitionTest, ToggleStatus)
{
    const struct
    {
        const char *name;
        Value stored; // null: no status field
        QString shown;
        std::optional<QString> after; // none: refused
    } cases[] = {
        {"active pauses", Value(u"active"), u"active"_s, u"paused"_s},
        {"paused resumes", Value(u"paused"), u"active"_s, std::nullopt},
        {"paused shown paused resumes", Value(u"paused"), u"paused"_s, u"active"_s},
        {"scheduled becomes active", Value(u"scheduled"), u"scheduled"_s, u"active"_s},
        {"closed becomes active", Value(u"closed"), u"closed"_s, u"active"_s},
        {"no status counts as active", Value(), u"active"_s, u"paused"_s},
        {"no status is not paused", Value(), u"paused"_s, std::nullopt},
        {"unknown status", Value(u"held"), u"held"_s, std::nullopt},
        {"status of another type", Value(1), u"active"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap stored = queue(5, 3, 6).map();
        if (c.stored.isNull())
            stored.remove(u"status");
        else
            stored.insert(u"status"_s, c.stored);
        put(queuePath(), Value(stored));
        const auto before = updateTime(queuePath());
        EXPECT_EQ(toggle(5, 3, c.shown), c.after.has_value());
        if (c.after) {
            // Only the status and the revision, from 3 to 4, may differ. The rest of the document
            // must be kept, and a queue without a status gains the field.
            EXPECT_EQ(read(queuePath()),
                      with(Value(stored), {{u"status"_s, *c.after}, {u"transitionRevision"_s, 4}}));
        } else {
            EXPECT_EQ(updateTime(queuePath()), before);
        }
    }
}

// Two counters press "next" on the same queue state at once: one moves the queue, the other
// is refused instead of calling a second patient.
TEST_F(QueueTransitionTest, TwoCountersPressNextAtOnce)
{
    put(queuePath(), queue(5, 3, 7));
    putToken(5);
    putToken(6);
    putToken(7);
    // Two store handles play two counters. Both tasks are started before the test waits for
    // either, and both pass token 5 and revision 3.
    QueueTransitionService first(*store, clock);
    QueueTransitionService second(*otherCounter, clock);
    const auto a = startTask(first.apply(QueueAction::next, u"Owner"_s, 5, 3, queueId()));
    const auto b = startTask(second.apply(QueueAction::next, u"Staff"_s, 5, 3, queueId()));
    ASSERT_TRUE(waitUntil([&] { return a->done() && b->done(); }, std::chrono::seconds(30)));
    const QueueActionResult ra = a->result();
    const QueueActionResult rb = b->result();
    // Exactly one may succeed; which one is left open because it depends on timing.
    EXPECT_NE(ra.ok, rb.ok);
    // Token 5 is counted once and the queue stops at 6. Had both presses gone through, the queue
    // would stand at 7 with revision 5.
    EXPECT_EQ(read(queuePath()), with(queue(6, 4, 7), {{u"completedTokens"_s, 3}}));
    EXPECT_EQ(read(tokenPath(6))[u"status"], Value(u"waiting"));
    EXPECT_EQ(read(tokenPath(7))[u"status"], Value(u"waiting"));
}

// Plays another counter that issues a token while an action is running. The token and the queue's
// totalIssued go into one batch, so no reader finds the new number without its token.
QCoro::Task<void> issueFromOtherCounter(Firestore *counter, QString queuePath, qint64 number,
                                        bool emergency)
{
    WriteBatch batch = counter->batch();
    batch.set(
        counter->doc(queuePath + u"/tokens/"_s + QString::number(number)),
        fields(
            {{u"tokenNumber"_s, number}, {u"status"_s, "waiting"}, {u"isEmergency"_s, emergency}}));
    // Merged into the queue document, so the current token, revision and counts stay as they are.
    // Without the merge option the set would replace the whole document.
    batch.set(counter->doc(queuePath), fields({{u"totalIssued"_s, number}}), SetOptions {true});
    auto committing = batch.commit();
    co_await committing;
}

// Picks one query out of a selection: the one with a single filter and no start position. A
// follow-up page has a start and is left out, so the hooks count each selection once.
bool isLastPass(const QuerySpec &query)
{
    return query.filters.size() == 1 && !query.start;
}

TEST_F(QueueTransitionTest, ATokenIssuedAfterTheSelectionIsNotPassedOver)
{
    put(queuePath(), queue(0, 0, 3));
    putToken(3);
    Firestore *counter = otherCounter.get();
    const QString path = queuePath();
    int issued = 0;
    // The hook is no coroutine itself but returns a task made by one. The empty lambda captures
    // nothing, so its task does not depend on a temporary that is already gone. The counter is
    // captured by reference and must outlive the action.
    hooked->afterQuery = [&issued, counter, path](const QuerySpec &query) -> QCoro::Task<void> {
        // The count goes up only for a matching query, because the first condition is tested
        // before it. Just the first selection is disturbed, so the second can succeed.
        if (!isLastPass(query) || issued++ > 0)
            return []() -> QCoro::Task<void> { co_return; }();
        return issueFromOtherCounter(counter, path, 4, true);
    };
    const auto result = apply(QueueAction::next, 0, 0);
    ASSERT_TRUE(result.ok);
    // Token 3 was the only one waiting at the first selection. The emergency token 4 arrives after
    // it and must be called first, so the action has to notice the new issue and select again.
    EXPECT_EQ((*result.token)[u"tokenNumber"], Value(4));
    EXPECT_EQ(read(queuePath())[u"currentToken"], Value(4));
    // One step only: the abandoned first attempt left no trace in the queue.
    EXPECT_EQ(read(queuePath())[u"transitionRevision"], Value(1));
}

TEST_F(QueueTransitionTest, FourIssuesInARowGiveUpWithoutWriting)
{
    put(queuePath(), queue(0, 0, 3));
    putToken(3);
    Firestore *counter = otherCounter.get();
    const QString path = queuePath();
    qint64 next = 4;
    hooked->afterQuery = [&next, counter, path](const QuerySpec &query) -> QCoro::Task<void> {
        // There is no limit on the count here, so every selection is followed by a new token and
        // none can be confirmed.
        if (!isLastPass(query))
            return []() -> QCoro::Task<void> { co_return; }();
        return issueFromOtherCounter(counter, path, next++, false);
    };
    EXPECT_EQ(thrownMessage<StateError>([&] { apply(QueueAction::next, 0, 0); }),
              u"The queue is changing. Please wait a moment and try again."_s);
    // Starting from 4, the hook issued tokens 4, 5, 6 and 7, one for each of four attempts. A
    // change in the number of retries has to change this value and the total below.
    EXPECT_EQ(next, 8);
    // Only the issued total has moved, from 3 to 7, and that was the other counter's work. Current
    // token and revision are still 0.
    EXPECT_EQ(read(queuePath()), queue(0, 0, 7));
}

// Here the number of issued tokens stays at 4, so it can't reveal the change. The chosen token
// itself must be found to be no longer waiting before it is called.
TEST_F(QueueTransitionTest, ACandidateTakenMeanwhileLeadsToAFreshSelection)
{
    put(queuePath(), queue(0, 0, 4));
    putToken(3);
    putToken(4);
    Firestore *counter = otherCounter.get();
    const QString tokenThree = tokenPath(3);
    int moved = 0;
    hooked->afterQuery
        = [&moved, counter, tokenThree](const QuerySpec &query) -> QCoro::Task<void> {
        if (!isLastPass(query) || moved++ > 0)
            return []() -> QCoro::Task<void> { co_return; }();
        // Merged, so token 3 keeps its other fields and differs in its status alone.
        return counter->doc(tokenThree)
            .set(fields({{u"status"_s, "cancelled"}}), SetOptions {true});
    };
    const auto result = apply(QueueAction::next, 0, 0);
    ASSERT_TRUE(result.ok);
    // Token 3 was cancelled after it could be selected, so the action must succeed with the next
    // patient and neither call token 3 nor fail.
    EXPECT_EQ((*result.token)[u"tokenNumber"], Value(4));
    EXPECT_EQ(read(queuePath())[u"currentToken"], Value(4));
}

} // namespace
} // namespace parvelo::queue_transition_service_test
