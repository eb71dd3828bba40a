/*
 * Checks decideQueueTransition, which takes what a desk saw, the move it asks for and the
 * documents read now, and returns either field changes or a refusal. A table of rows covers each
 * move, with small builders that wrap one another to set the inputs and then the expected outcome.
 * The last two tests chain moves: the changes decided first are merged into the documents, and a
 * second move made on the old view must be refused. The revision ties it together, since each
 * allowed move raises it by one.
 */
#include "models/queue/queue_transition.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

namespace parvelo::queue_transition_test {
namespace {

using Refusal = QueueRefusal;

// parked(), park() and giveBack() share this order id, so a return for another referral differs in
// the revision alone. It must stay above kRows, which copies it during static initialization.
const QString kOrder = u"b1_2026-03-12_5_1"_s;

// Works on a copy of the map, so the base stays as it was, and a changed key replaces the old
// value.
Value with(const Value &base, std::initializer_list<ValueMap::Entry> changes)
{
    ValueMap map = base.map();
    for (const auto &[key, value] : changes)
        map.insert(key, value);
    return Value(std::move(map));
}

// The day's queue as a desk sees it: token `current` served at `revision`, seven issued, four
// done.
Value queue(qint64 current, qint64 revision, std::initializer_list<ValueMap::Entry> extra = {})
{
    // Rows count from these defaults: finishing a token takes completedTokens from 4 to 5, and
    // totalIssued of 7 equals the default issuedBefore of a row, so no new token seems to have
    // been issued.
    return with(Value(ValueMap {{u"businessId"_s, "b1"},
                                {u"date"_s, "2026-03-12"},
                                {u"status"_s, "active"},
                                {u"currentToken"_s, current},
                                {u"transitionRevision"_s, revision},
                                {u"totalIssued"_s, 7},
                                {u"completedTokens"_s, 4}}),
                extra);
}

// The number is a field of the document and may differ from the number a move names; rows use that
// to stand for a damaged document.
Value token(qint64 number, const char *status = "waiting",
            std::initializer_list<ValueMap::Entry> extra = {})
{
    return with(Value(ValueMap {{u"tokenNumber"_s, number}, {u"status"_s, status}}), extra);
}

// Token 5 away for tests under the first referral.
Value parked()
{
    // The status is the same as for an ordinary skipped token. The awaiting_tests mark sets it
    // apart, and because of it recall and complete are refused.
    return token(5, "skipped",
                 {{u"diagnosticOrderId"_s, kOrder},
                  {u"diagnosticRevision"_s, 1},
                  {u"diagnosticStatus"_s, "awaiting_tests"}});
}

// One case of the table: the first half holds what goes into the decision, the second half, from
// the refusal on, what must come out. An unset refusal means the move is allowed.
struct Row
{
    const char *name;
    /// Null: no queue document.
    Value queue;
    // What the desk had on screen when it acted. If its current token or revision no longer
    // matches the queue, the move is refused as movedOn.
    QueueExpectation expected;
    QueueMove move;
    /// The token the move names; null: no document.
    Value token;
    /// next, skip and park: the candidate chosen before the transaction (null: no document),
    /// and whether one was chosen at all.
    bool candidateChosen = false;
    Value candidate;
    // The number the candidate was chosen by. The document must carry the same one: 16 found where
    // 6 was chosen gives tokenInvalid.
    qint64 candidateNumber = 0;
    // How many tokens had been issued when the candidate was chosen. If the queue now counts more,
    // the choice may be out of date and must be made again.
    qint64 issuedBefore = 7;

    std::optional<Refusal> refusal;
    // The token that the changes below are written to; unset when the move touches the queue
    // alone.
    std::optional<qint64> tokenNumber;
    ValueMap tokenChanges;
    ValueMap queueChanges;
    // The number called out to the waiting room. It is apart from currentToken because a recall
    // calls a token without making it the current one.
    std::optional<qint64> called;

    // GoogleTest finds this by argument-dependent lookup and prints the row's name on failure
    // instead of its raw bytes.
    friend void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }
};

// The actor comes back in the expected changes, as actionBy or recalledBy, which is why some rows
// name the Owner.
QueueExpectation saw(qint64 current, qint64 revision, const char *actor = "Staff")
{
    return {current, revision, QString::fromUtf8(actor)};
}

// Sets the inputs alone. As it stands the row expects an allowed move without changes, so wrap it
// in refused() or changes(). Leaving out the token means that no document was found.
Row row(const char *name, Value queueDoc, QueueExpectation expected, QueueMove move,
        Value tokenDoc = {})
{
    Row r;
    r.name = name;
    r.queue = std::move(queueDoc);
    r.expected = std::move(expected);
    r.move = std::move(move);
    r.token = std::move(tokenDoc);
    return r;
}

// Marks a candidate as chosen even when its document is null. This tells a candidate that
// vanished, which needs a new choice, from nobody waiting, which lets next end the day.
Row candidate(Row r, Value doc, qint64 number)
{
    r.candidateChosen = true;
    r.candidate = std::move(doc);
    r.candidateNumber = number;
    return r;
}

// Used with 6 against a queue that has issued 7, so one token came in after the candidate was
// chosen.
Row issuedBefore(Row r, qint64 issued)
{
    r.issuedBefore = issued;
    return r;
}

// The expected changes stay empty, so the table also checks that a refused move writes nothing.
Row refused(Row r, Refusal refusal)
{
    r.refusal = refusal;
    return r;
}

// The maps list the exact fields to be written, not the documents afterwards. Leave the called
// number out when nobody is to be called.
Row changes(Row r, std::optional<qint64> tokenNumber, ValueMap tokenChanges, ValueMap queueChanges,
            std::optional<qint64> called = std::nullopt)
{
    r.tokenNumber = tokenNumber;
    r.tokenChanges = std::move(tokenChanges);
    r.queueChanges = std::move(queueChanges);
    r.called = called;
    return r;
}

// The number stays 0 for next and skip, which act on the served token; recall, complete and cancel
// must name theirs.
QueueMove action(QueueAction a, qint64 number = 0)
{
    return QueueMove::of(a, number);
}

// Carries the referral but no token number, because parking acts on the token being served.
QueueMove park()
{
    return QueueMove::parkForTests({kOrder, 1});
}

// Names token 5, as parked() does; a row passes 2 to ask for a referral other than the one the
// token is away under.
QueueMove giveBack(qint64 revision = 1)
{
    return QueueMove::returnFromTests(5, {kOrder, revision});
}

// In the first row token 5 is served at revision 3: next completes it, so completedTokens goes
// from 4 to 5, the revision to 4 and currentToken to 6. Skipping or parking moves the queue the
// same way but leaves completedTokens alone. Cancelling writes completedTokens back as 4, and
// clears currentToken when it named the cancelled token. A paused queue still takes complete and a
// return from tests, but refuses next, park and recall. A closed one refuses complete and returns,
// yet a toggle opens it again.
const std::vector<Row> kRows {
    // next and skip
    changes(candidate(row("next_completes_the_served_and_calls_the_candidate", queue(5, 3),
                          saw(5, 3), action(QueueAction::next), token(5)),
                      token(6), 6),
            5, {{u"status"_s, "completed"}, {u"actionBy"_s, "Staff"}},
            {{u"currentToken"_s, 6}, {u"completedTokens"_s, 5}, {u"transitionRevision"_s, 4}}, 6),
    changes(candidate(row("next_with_nobody_served_calls_the_first", queue(0, 0), saw(0, 0),
                          action(QueueAction::next)),
                      token(1), 1),
            std::nullopt, {}, {{u"currentToken"_s, 1}, {u"transitionRevision"_s, 1}}, 1),
    changes(row("next_ends_the_day_when_nobody_waits", queue(5, 3), saw(5, 3),
                action(QueueAction::next), token(5)),
            5, {{u"status"_s, "completed"}, {u"actionBy"_s, "Staff"}},
            {{u"currentToken"_s, 0}, {u"completedTokens"_s, 5}, {u"transitionRevision"_s, 4}}),
    refused(row("next_with_nobody_served_or_waiting", queue(0, 0), saw(0, 0),
                action(QueueAction::next)),
            Refusal::movedOn),
    refused(candidate(row("next_on_a_stale_revision", queue(5, 4), saw(5, 3),
                          action(QueueAction::next), token(5)),
                      token(6), 6),
            Refusal::movedOn),
    refused(candidate(row("next_on_a_stale_current_token", queue(6, 3), saw(5, 3),
                          action(QueueAction::next), token(5)),
                      token(7), 7),
            Refusal::movedOn),
    refused(row("next_on_a_paused_queue", queue(5, 3, {{u"status"_s, "paused"}}), saw(5, 3),
                action(QueueAction::next), token(5)),
            Refusal::notActive),
    refused(row("next_on_a_missing_queue", Value(), saw(5, 3), action(QueueAction::next)),
            Refusal::queueMissing),
    refused(row("next_on_a_damaged_revision", queue(5, 3, {{u"transitionRevision"_s, "3"}}),
                saw(5, 3), action(QueueAction::next), token(5)),
            Refusal::counterInvalid),
    refused(issuedBefore(candidate(row("next_after_a_token_was_issued", queue(5, 3), saw(5, 3),
                                       action(QueueAction::next), token(5)),
                                   token(6), 6),
                         6),
            Refusal::reselect),
    refused(candidate(row("next_when_the_candidate_was_taken", queue(5, 3), saw(5, 3),
                          action(QueueAction::next), token(5)),
                      token(6, "cancelled"), 6),
            Refusal::reselect),
    refused(candidate(row("next_when_the_candidate_document_is_damaged", queue(5, 3), saw(5, 3),
                          action(QueueAction::next), token(5)),
                      token(16), 6),
            Refusal::tokenInvalid),
    refused(candidate(row("next_while_the_served_token_is_away_for_tests", queue(5, 3), saw(5, 3),
                          action(QueueAction::next),
                          token(5, "waiting", {{u"diagnosticStatus"_s, "awaiting_tests"}})),
                      token(6), 6),
            Refusal::movedOn),
    changes(candidate(row("skip_skips_the_served_and_calls_the_candidate", queue(5, 3),
                          saw(5, 3, "Owner"), action(QueueAction::skip), token(5)),
                      token(6), 6),
            5, {{u"status"_s, "skipped"}, {u"actionBy"_s, "Owner"}},
            {{u"currentToken"_s, 6}, {u"transitionRevision"_s, 4}}, 6),
    refused(
        candidate(row("skip_with_nobody_served", queue(0, 3), saw(0, 3), action(QueueAction::skip)),
                  token(6), 6),
        Refusal::movedOn),

    // recall, complete, cancel
    changes(row("recall_of_a_skipped_token", queue(5, 3), saw(5, 3), action(QueueAction::recall, 3),
                token(3, "skipped")),
            3, {{u"recalledBy"_s, "Staff"}}, {{u"transitionRevision"_s, 4}}, 3),
    changes(row("recall_of_the_served_token", queue(5, 3), saw(5, 3),
                action(QueueAction::recall, 5), token(5)),
            5, {{u"recalledBy"_s, "Staff"}}, {{u"transitionRevision"_s, 4}}, 5),
    refused(row("recall_of_a_waiting_token_not_served", queue(5, 3), saw(5, 3),
                action(QueueAction::recall, 6), token(6)),
            Refusal::movedOn),
    refused(row("recall_on_a_paused_queue", queue(5, 3, {{u"status"_s, "paused"}}), saw(5, 3),
                action(QueueAction::recall, 3), token(3, "skipped")),
            Refusal::notActive),
    refused(row("recall_of_a_token_away_for_tests", queue(6, 4), saw(6, 4),
                action(QueueAction::recall, 5), parked()),
            Refusal::movedOn),
    changes(row("complete_of_a_skipped_token_on_a_paused_queue",
                queue(5, 3, {{u"status"_s, "paused"}}), saw(5, 3), action(QueueAction::complete, 3),
                token(3, "skipped")),
            3, {{u"status"_s, "completed"}, {u"actionBy"_s, "Staff"}},
            {{u"completedTokens"_s, 5}, {u"transitionRevision"_s, 4}}),
    changes(row("cancel_of_the_current_skipped_token_clears_it", queue(5, 3), saw(5, 3),
                action(QueueAction::cancel, 5), token(5, "skipped")),
            5, {{u"status"_s, "cancelled"}, {u"actionBy"_s, "Staff"}},
            {{u"completedTokens"_s, 4}, {u"currentToken"_s, 0}, {u"transitionRevision"_s, 4}}),
    refused(row("complete_on_a_closed_queue", queue(5, 3, {{u"status"_s, "closed"}}), saw(5, 3),
                action(QueueAction::complete, 3), token(3, "skipped")),
            Refusal::notActive),
    refused(row("complete_of_a_waiting_token", queue(5, 3), saw(5, 3),
                action(QueueAction::complete, 6), token(6)),
            Refusal::movedOn),
    refused(row("complete_of_a_missing_token", queue(5, 3), saw(5, 3),
                action(QueueAction::complete, 11)),
            Refusal::movedOn),
    refused(row("complete_of_a_token_away_for_tests", queue(6, 4), saw(6, 4),
                action(QueueAction::complete, 5), parked()),
            Refusal::movedOn),
    refused(row("cancel_of_a_token_whose_number_is_not_its_id", queue(5, 3), saw(5, 3),
                action(QueueAction::cancel, 4), token(14, "skipped")),
            Refusal::tokenInvalid),
    refused(row("cancel_on_a_stale_revision", queue(5, 4), saw(5, 3),
                action(QueueAction::cancel, 3), token(3, "skipped")),
            Refusal::movedOn),

    // pause and resume
    changes(row("toggle_pauses_an_active_queue", queue(5, 3), saw(5, 3),
                QueueMove::toggleStatus(u"active"_s)),
            std::nullopt, {}, {{u"status"_s, "paused"}, {u"transitionRevision"_s, 4}}),
    changes(row("toggle_opens_a_closed_queue", queue(5, 3, {{u"status"_s, "closed"}}), saw(5, 3),
                QueueMove::toggleStatus(u"closed"_s)),
            std::nullopt, {}, {{u"status"_s, "active"}, {u"transitionRevision"_s, 4}}),
    refused(row("toggle_of_a_status_nobody_saw", queue(5, 3, {{u"status"_s, "paused"}}), saw(5, 3),
                QueueMove::toggleStatus(u"active"_s)),
            Refusal::movedOn),
    refused(row("toggle_on_a_stale_revision", queue(5, 4), saw(5, 3),
                QueueMove::toggleStatus(u"active"_s)),
            Refusal::movedOn),

    // parking the served token for tests
    changes(candidate(row("park_sends_the_served_for_tests_and_calls_the_candidate", queue(5, 3),
                          saw(5, 3, "Owner"), park(), token(5)),
                      token(6), 6),
            5,
            {{u"status"_s, "skipped"},
             {u"diagnosticOrderId"_s, kOrder},
             {u"diagnosticRevision"_s, 1},
             {u"diagnosticStatus"_s, "awaiting_tests"},
             {u"actionBy"_s, "Owner"}},
            {{u"currentToken"_s, 6}, {u"transitionRevision"_s, 4}}, 6),
    changes(row("park_with_nobody_waiting_leaves_the_queue_empty", queue(5, 3), saw(5, 3, "Owner"),
                park(), token(5)),
            5,
            {{u"status"_s, "skipped"},
             {u"diagnosticOrderId"_s, kOrder},
             {u"diagnosticRevision"_s, 1},
             {u"diagnosticStatus"_s, "awaiting_tests"},
             {u"actionBy"_s, "Owner"}},
            {{u"currentToken"_s, 0}, {u"transitionRevision"_s, 4}}),
    // Another desk pressed next meanwhile: the doctor's referral must not park token 5, now
    // completed, nor move the queue a second time.
    refused(candidate(row("park_of_a_token_the_queue_has_moved_past", queue(6, 4), saw(5, 3),
                          park(), token(5, "completed")),
                      token(7), 7),
            Refusal::movedOn),
    refused(candidate(row("park_after_a_recall_moved_the_revision", queue(5, 4), saw(5, 3), park(),
                          token(5)),
                      token(6), 6),
            Refusal::movedOn),
    refused(candidate(row("park_of_a_served_token_skipped_meanwhile", queue(5, 3), saw(5, 3),
                          park(), token(5, "skipped")),
                      token(6), 6),
            Refusal::movedOn),
    refused(row("park_with_nobody_served", queue(0, 3), saw(0, 3), park()), Refusal::movedOn),
    refused(issuedBefore(candidate(row("park_after_a_token_was_issued", queue(5, 3), saw(5, 3),
                                       park(), token(5)),
                                   token(6), 6),
                         6),
            Refusal::reselect),
    refused(candidate(
                row("park_when_the_candidate_was_taken", queue(5, 3), saw(5, 3), park(), token(5)),
                Value(), 6),
            Refusal::reselect),
    refused(row("park_on_a_paused_queue", queue(5, 3, {{u"status"_s, "paused"}}), saw(5, 3), park(),
                token(5)),
            Refusal::notActive),

    // the return from tests
    changes(row("return_waits_again_and_moves_the_revision", queue(6, 4), saw(6, 4), giveBack(),
                parked()),
            5, {{u"status"_s, "waiting"}, {u"diagnosticStatus"_s, "returned"}},
            {{u"transitionRevision"_s, 5}}),
    changes(row("return_to_a_paused_queue", queue(6, 4, {{u"status"_s, "paused"}}), saw(6, 4),
                giveBack(), parked()),
            5, {{u"status"_s, "waiting"}, {u"diagnosticStatus"_s, "returned"}},
            {{u"transitionRevision"_s, 5}}),
    // A return computed on a queue read before another desk moved it must not land.
    refused(row("return_that_forgets_the_revision", queue(6, 5), saw(6, 4), giveBack(), parked()),
            Refusal::movedOn),
    refused(row("return_for_another_referral", queue(6, 4), saw(6, 4), giveBack(2), parked()),
            Refusal::movedOn),
    refused(row("return_of_a_token_already_back", queue(6, 5), saw(6, 5), giveBack(),
                with(parked(), {{u"status"_s, "waiting"}, {u"diagnosticStatus"_s, "returned"}})),
            Refusal::movedOn),
    refused(row("return_of_a_missing_token", queue(6, 4), saw(6, 4), giveBack()), Refusal::movedOn),
    refused(row("return_to_a_closed_queue", queue(6, 4, {{u"status"_s, "closed"}}), saw(6, 4),
                giveBack(), parked()),
            Refusal::notActive),
};

// Adds nothing of its own; it gives the table a suite name and hands each test its row.
class QueueTransitionTable : public testing::TestWithParam<Row>
{ };

TEST_P(QueueTransitionTable, DecidesTheChangesOrTheRefusal)
{
    const Row &r = GetParam();
    // Null values in the row leave the matching part of the read unset, which is how a missing
    // document reaches the decision. Converting them would turn "not found" into an empty
    // document.
    QueueRead read;
    if (!r.queue.isNull())
        read.queue = QueueDocument::fromMap(r.queue);
    if (!r.token.isNull())
        read.token = TokenDocument::fromMap(r.token);
    // Set apart from the document below, so that a chosen candidate whose document is gone stays
    // visible to the decision.
    read.candidateChosen = r.candidateChosen;
    if (!r.candidate.isNull())
        read.candidate = TokenDocument::fromMap(r.candidate);
    read.candidateNumber = r.candidateNumber;
    read.issuedBefore = r.issuedBefore;

    const QueueTransition decided = decideQueueTransition(r.expected, r.move, read);
    // Two unset optionals compare equal, so this line also checks that an allowed row was not
    // refused.
    EXPECT_EQ(decided.refusal, r.refusal);
    EXPECT_EQ(decided.tokenNumber, r.tokenNumber);
    // Whole maps are compared, so a field written in addition to the expected ones fails just like
    // a missing one.
    EXPECT_EQ(Value(decided.tokenChanges), Value(r.tokenChanges));
    EXPECT_EQ(Value(decided.queueChanges), Value(r.queueChanges));
    // Nobody called and a called token without a number both come out as an unset number here.
    EXPECT_EQ(decided.called ? decided.called->tokenNumber() : std::nullopt, r.called);
    // A refusal carries no change, and only the refusals a desk cannot answer by reloading
    // carry a text.
    if (r.refusal) {
        EXPECT_FALSE(decided.completed);
        // After movedOn or reselect a fresh read is enough to go on, so the desk gets no text. The
        // others, such as notActive or tokenInvalid, must explain themselves.
        const bool silent = *r.refusal == Refusal::movedOn || *r.refusal == Refusal::reselect;
        EXPECT_EQ(decided.refusalMessage().isEmpty(), silent);
    }
}

// ValuesIn copies the rows when the suite is registered, so kRows has to be defined above this
// line.
INSTANTIATE_TEST_SUITE_P(Rows, QueueTransitionTable, testing::ValuesIn(kRows), test::CaseName {});

// Applies decided changes the way a write of just those fields would: listed keys are replaced and
// the rest of the document stays.
Value merged(const Value &document, const ValueMap &changes)
{
    ValueMap map = document.map();
    for (const auto &[key, value] : changes)
        map.insert(key, value);
    return Value(std::move(map));
}

// The two writers of one queue: whichever lands first moves the revision, and the other's
// decision, made on the state before, is refused rather than half applied.
TEST(QueueTransitionDrift, EachMoveRefusesTheOtherMadeOnTheStateBefore)
{
    // Each pair starts from one shared view of the queue. Next and the referral appear in both
    // orders, because neither may win by its kind, just by landing first.
    const struct
    {
        const char *name;
        QueueMove first;
        QueueMove second;
    } cases[] = {
        {"next, then the referral", QueueMove::of(QueueAction::next), park()},
        {"the referral, then next", park(), QueueMove::of(QueueAction::next)},
        {"skip, then the referral", QueueMove::of(QueueAction::skip), park()},
        {"a pause, then the referral", QueueMove::toggleStatus(u"active"_s), park()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The state both desks start from: token 5 served at revision 3, token 6 chosen as next,
        // and seven issued, which matches the queue.
        QueueRead read;
        read.queue = QueueDocument::fromMap(queue(5, 3));
        read.token = TokenDocument::fromMap(token(5));
        read.candidateChosen = true;
        read.candidate = TokenDocument::fromMap(token(6));
        read.candidateNumber = 6;
        read.issuedBefore = 7;
        const QueueExpectation seen = saw(5, 3, "Owner");
        const QueueTransition first = decideQueueTransition(seen, c.first, read);
        // If the first move were refused, the queue would not have changed and the second refusal
        // would prove nothing.
        ASSERT_TRUE(first.allowed());

        QueueRead after = read;
        // After next the queue stands at token 6 and revision 4, while the second desk still
        // expects 5 and 3. A pause leaves token 5 current, so there the revision alone gives the
        // change away.
        after.queue = QueueDocument::fromMap(merged(queue(5, 3), first.queueChanges));
        // A pause changes no token, so the served one is then kept as first read.
        if (first.tokenNumber)
            after.token = TokenDocument::fromMap(merged(token(5), first.tokenChanges));
        // The old view is passed again on purpose. In the pause case the queue is also no longer
        // active, yet the answer must be movedOn, so the stale view has to be judged before the
        // status.
        const QueueTransition second = decideQueueTransition(seen, c.second, after);
        EXPECT_EQ(second.refusal, Refusal::movedOn);
        EXPECT_TRUE(second.queueChanges.isEmpty());
        EXPECT_TRUE(second.tokenChanges.isEmpty());
    }
}

// The return moves the revision, so a desk that saw the queue before it is refused, and a
// desk that reloads may act.
TEST(QueueTransitionDrift, AReturnRefusesTheDesksThatSawTheQueueBeforeIt)
{
    // Token 6 is being served at revision 4 while token 5 is away for tests.
    QueueRead read;
    read.queue = QueueDocument::fromMap(queue(6, 4));
    read.token = TokenDocument::fromMap(parked());
    const QueueTransition back = decideQueueTransition(saw(6, 4), giveBack(), read);
    ASSERT_TRUE(back.allowed());

    QueueRead next;
    // The return wrote revision 5 and left currentToken at 6, so the revision is the one thing
    // that tells the two views below apart.
    next.queue = QueueDocument::fromMap(merged(queue(6, 4), back.queueChanges));
    // Next acts on the served token, so the read now needs token 6 and not the returned 5.
    next.token = TokenDocument::fromMap(token(6));
    // Matches the queue's seven issued tokens; a lower number would bring a reselect refusal and
    // hide what is tested here.
    next.issuedBefore = 7;
    // This desk still holds revision 4 against the queue's 5. The same move from a desk holding 5
    // passes below, so nothing but the old revision causes the refusal.
    EXPECT_EQ(decideQueueTransition(saw(6, 4), QueueMove::of(QueueAction::next), next).refusal,
              Refusal::movedOn);
    EXPECT_TRUE(decideQueueTransition(saw(6, 5), QueueMove::of(QueueAction::next), next).allowed());
}

} // namespace
} // namespace parvelo::queue_transition_test
