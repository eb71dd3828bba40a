/*
 * Decides desk moves on a day queue from documents already read, and returns the field changes
 * without writing them. `decideQueueTransition` picks a function by the kind of move. Each one
 * checks the queue through `refusalOf` first, then the tokens, and fills in changes for an allowed
 * move. Every allowed move stores the expected revision plus one, so a second desk still holding
 * the old revision is refused once the first move is written.
 */
#include "models/queue/queue_transition.h"

#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo::queue_transition_detail {
namespace {

namespace QueueField = QueueSchema::Field;
namespace TokenField = TokenSchema::Field;
using Kind = QueueMove::Kind;

// Which queue statuses a move accepts. `any` skips the status check, which `toggle` needs to
// resume a queue that is not active.
enum class Running { any, active, activeOrPaused };

// The counters and the expectation, then the status: the order every client move checks in.
std::optional<QueueRefusal> refusalOf(const std::optional<QueueDocument> &queue,
                                      const QueueExpectation &expected, Running running)
{
    if (!queue)
        return QueueRefusal::queueMissing;
    // Both counters must be present before the comparison below dereferences them.
    if (!queue->currentToken() || !queue->transitionRevision())
        return QueueRefusal::counterInvalid;
    // The revision catches moves that leave the served token alone. If a desk saw token 5 at
    // revision 8 and another desk recalls a skipped token, the queue still serves 5 but stands at
    // revision 9, and the first desk is refused.
    if (*queue->currentToken() != expected.expectedCurrentToken
        || *queue->transitionRevision() != expected.expectedRevision)
        return QueueRefusal::movedOn;
    const QString &status = queue->status();
    const bool active = status == QueueStatus::active;
    // Reached only when the counters match, so a desk with an outdated view gets `movedOn` even if
    // the queue has also been paused.
    if ((running == Running::active && !active)
        || (running == Running::activeOrPaused && !active && status != QueueStatus::paused))
        return QueueRefusal::notActive;
    return std::nullopt;
}

// Starts from an empty transition, so a refusal carries no changes, even when the caller had begun
// to fill one.
QueueTransition refused(QueueRefusal refusal)
{
    QueueTransition transition;
    transition.refusal = refusal;
    return transition;
}

bool numbered(const TokenDocument &token, qint64 number)
{
    // A token without a valid number matches no number, so it is refused as invalid.
    return token.tokenNumber() == number;
}

// The waiting token chosen before the transaction, if nothing was issued since and it still
// waits; a refusal otherwise. A token issued after the selection may be an emergency that must
// come first.
std::optional<QueueRefusal> selectionRefusal(const QueueRead &read)
{
    // Reads the queue without checking that it exists, so callers must run `refusalOf` first.
    const std::optional<qint64> issued = read.queue->totalIssued();
    if (!issued)
        return QueueRefusal::counterInvalid;
    // With 12 issued at selection and 13 now, the choice is void, even if number 13 turns out to
    // be an ordinary token. A parked token that waits again adds nothing to this count; the
    // revision check covers that case.
    if (*issued != read.issuedBefore)
        return QueueRefusal::reselect;
    // Choosing nobody is a valid selection: the queue then moves on to serve no one.
    if (!read.candidateChosen)
        return std::nullopt;
    // A document whose number disagrees with its id is damaged, and choosing again would not help.
    // A missing document or a changed status only makes the choice outdated.
    if (read.candidate && !numbered(*read.candidate, read.candidateNumber))
        return QueueRefusal::tokenInvalid;
    if (!read.candidate || !read.candidate->hasStatus(TokenStatus::waiting))
        return QueueRefusal::reselect;
    return std::nullopt;
}

// next and skip: the served token completes or is skipped, the candidate is called.
QueueTransition advance(const QueueExpectation &expected, Kind kind, const QueueRead &read)
{
    if (const auto refusal = refusalOf(read.queue, expected, Running::active))
        return refused(*refusal);
    if (const auto refusal = selectionRefusal(read))
        return refused(*refusal);
    const std::optional<TokenDocument> &current = read.token;
    if (current && !numbered(*current, expected.expectedCurrentToken))
        return refused(QueueRefusal::tokenInvalid);

    // The current number may be 0 or name a token that no longer waits. `next` still calls the
    // candidate then, and leaves that old token untouched.
    const bool beingServed = current && current->hasStatus(TokenStatus::waiting);
    // Skipping needs a served token to act on, while `next` can start a queue that serves nobody.
    if ((beingServed && current->isAwaitingTests()) || (kind == Kind::skip && !beingServed))
        return refused(QueueRefusal::movedOn);
    const std::optional<TokenDocument> &next = read.candidate;
    // A chosen candidate has passed the number check in `selectionRefusal`, so its number is
    // present here. 0 stands for nobody served.
    const qint64 newCurrent = next ? *next->tokenNumber() : 0;
    // Refuses a move that would change nothing but the revision, such as `next` when nobody is
    // served and nobody waits: the old and new numbers are both 0.
    if (!beingServed && newCurrent == expected.expectedCurrentToken)
        return refused(QueueRefusal::movedOn);
    const bool completes = kind == Kind::next && beingServed;
    const std::optional<qint64> completedBefore = read.queue->completedTokens();
    // Only a completion needs the completed count, so a damaged one does not stop a skip.
    if (completes && !completedBefore)
        return refused(QueueRefusal::counterInvalid);

    QueueTransition transition;
    if (beingServed) {
        transition.tokenNumber = expected.expectedCurrentToken;
        transition.tokenChanges.insert(TokenField::status.toString(),
                                       completes ? TokenStatus::completed : TokenStatus::skipped);
        transition.tokenChanges.insert(TokenField::actionBy.toString(), expected.actorTag);
    }
    // Example for `next` with token 4 served, candidate 7, 3 completed and revision 10: token 4
    // becomes completed, `currentToken` 7, `completedTokens` 4 and the revision 11. A skip marks
    // token 4 skipped and does not write `completedTokens`.
    transition.queueChanges.insert(QueueField::currentToken.toString(), newCurrent);
    if (completes)
        transition.queueChanges.insert(QueueField::completedTokens.toString(),
                                       *completedBefore + 1);
    transition.queueChanges.insert(QueueField::transitionRevision.toString(),
                                   expected.expectedRevision + 1);
    transition.called = next;
    if (completes)
        transition.completed = current;
    return transition;
}

// recall, complete and cancel: a token the desk picked from the lists.
QueueTransition moveToken(const QueueExpectation &expected, const QueueMove &move,
                          const QueueRead &read)
{
    // A recall calls a patient and so needs an active queue; completing or cancelling a skipped
    // token is also possible while the queue is paused.
    const Running running = move.kind == Kind::recall ? Running::active : Running::activeOrPaused;
    if (const auto refusal = refusalOf(read.queue, expected, running))
        return refused(*refusal);
    const std::optional<TokenDocument> &token = read.token;
    if (token && !numbered(*token, move.tokenNumber))
        return refused(QueueRefusal::tokenInvalid);
    // A token away for tests cannot be recalled, completed or cancelled from the lists; `giveBack`
    // is the move that makes it wait again.
    if (!token || token->isAwaitingTests())
        return refused(QueueRefusal::movedOn);

    QueueTransition transition;
    transition.tokenNumber = move.tokenNumber;
    if (move.kind == Kind::recall) {
        // The token being served can be called once more. A waiting token that is not being served
        // is refused, so a recall cannot jump the line.
        const bool servedNow = token->hasStatus(TokenStatus::waiting)
            && move.tokenNumber == expected.expectedCurrentToken;
        if (!token->hasStatus(TokenStatus::skipped) && !servedNow)
            return refused(QueueRefusal::movedOn);
        // A recall changes neither the token's status nor `currentToken`. Recalling skipped token
        // 4 while 7 is served records who recalled it and raises the revision; 7 stays the served
        // token.
        transition.tokenChanges.insert(TokenField::recalledBy.toString(), expected.actorTag);
        transition.queueChanges.insert(QueueField::transitionRevision.toString(),
                                       expected.expectedRevision + 1);
        transition.called = token;
        return transition;
    }

    // Complete and cancel take skipped tokens only; a token being served is completed through
    // `next`.
    if (!token->hasStatus(TokenStatus::skipped))
        return refused(QueueRefusal::movedOn);
    const bool completes = move.kind == Kind::complete;
    const std::optional<qint64> completedBefore = read.queue->completedTokens();
    // Cancel needs a valid count too, because it writes the same number back: with 3 completed,
    // cancel stores 3 and complete stores 4.
    if (!completedBefore)
        return refused(QueueRefusal::counterInvalid);
    transition.tokenChanges.insert(TokenField::status.toString(),
                                   completes ? TokenStatus::completed : TokenStatus::cancelled);
    transition.tokenChanges.insert(TokenField::actionBy.toString(), expected.actorTag);
    transition.queueChanges.insert(QueueField::completedTokens.toString(),
                                   *completedBefore + (completes ? 1 : 0));
    // If the queue still names this token as current, the number is cleared so that it does not
    // point at a finished token.
    if (move.tokenNumber == expected.expectedCurrentToken)
        transition.queueChanges.insert(QueueField::currentToken.toString(), 0);
    transition.queueChanges.insert(QueueField::transitionRevision.toString(),
                                   expected.expectedRevision + 1);
    if (completes)
        transition.completed = token;
    return transition;
}

QueueTransition toggle(const QueueExpectation &expected, const QueueMove &move,
                       const QueueRead &read)
{
    // No status is refused at this point; the comparison with the status the desk saw takes over
    // that check.
    if (const auto refusal = refusalOf(read.queue, expected, Running::any))
        return refused(*refusal);
    const QString &shown = move.shownStatus;
    const bool known = shown == QueueStatus::active || shown == QueueStatus::paused
        || shown == QueueStatus::scheduled || shown == QueueStatus::closed;
    // A queue without a status is active, here as on every screen.
    if (read.queue->status() != shown || !known)
        return refused(QueueRefusal::movedOn);
    QueueTransition transition;
    // Active becomes paused, and each of the other three becomes active, so toggling a scheduled
    // or closed queue opens it.
    transition.queueChanges.insert(QueueField::status.toString(),
                                   shown == QueueStatus::active ? QueueStatus::paused
                                                                : QueueStatus::active);
    transition.queueChanges.insert(QueueField::transitionRevision.toString(),
                                   expected.expectedRevision + 1);
    return transition;
}

// The served token leaves for tests like a skip that the queue cannot recall, and the
// candidate is called as by next.
QueueTransition park(const QueueExpectation &expected, const QueueMove &move, const QueueRead &read)
{
    if (const auto refusal = refusalOf(read.queue, expected, Running::active))
        return refused(*refusal);
    const std::optional<TokenDocument> &token = read.token;
    if (token && !numbered(*token, expected.expectedCurrentToken))
        return refused(QueueRefusal::tokenInvalid);
    // Only a token being served can be parked, and one already awaiting tests cannot be parked
    // again under another referral.
    if (expected.expectedCurrentToken < 1 || !token || !token->hasStatus(TokenStatus::waiting)
        || token->isAwaitingTests())
        return refused(QueueRefusal::movedOn);
    // Checked after the served token, so the desk is asked to choose again only when the parking
    // itself could go ahead.
    if (const auto refusal = selectionRefusal(read))
        return refused(*refusal);

    QueueTransition transition;
    transition.tokenNumber = expected.expectedCurrentToken;
    // The skipped status takes the token out of the waiting list, and the diagnostic fields tell
    // it apart from an ordinary skip. The completed count is not touched, because the visit is not
    // over.
    transition.tokenChanges.insert(TokenField::status.toString(), TokenStatus::skipped);
    transition.tokenChanges.insert(TokenField::diagnosticOrderId.toString(), move.referral.orderId);
    transition.tokenChanges.insert(TokenField::diagnosticRevision.toString(),
                                   move.referral.revision);
    transition.tokenChanges.insert(TokenField::diagnosticStatus.toString(),
                                   TokenDiagnosticStatus::awaitingTests);
    transition.tokenChanges.insert(TokenField::actionBy.toString(), expected.actorTag);
    // With token 4 parked and candidate 7 chosen, the queue serves 7; without a candidate it
    // serves 0.
    transition.queueChanges.insert(QueueField::currentToken.toString(),
                                   read.candidate ? *read.candidate->tokenNumber() : 0);
    transition.queueChanges.insert(QueueField::transitionRevision.toString(),
                                   expected.expectedRevision + 1);
    transition.called = read.candidate;
    return transition;
}

// The token waits again; the revision moves so that no desk acts on the lists it saw before.
QueueTransition giveBack(const QueueExpectation &expected, const QueueMove &move,
                         const QueueRead &read)
{
    if (const auto refusal = refusalOf(read.queue, expected, Running::activeOrPaused))
        return refused(*refusal);
    const std::optional<TokenDocument> &token = read.token;
    if (token && !numbered(*token, move.tokenNumber))
        return refused(QueueRefusal::tokenInvalid);
    // Both the order id and the referral revision must match what the token holds. A return for
    // revision 1 is refused once the token is parked under revision 2, so an outdated referral
    // cannot release it.
    if (!token || !token->hasStatus(TokenStatus::skipped) || !token->isAwaitingTests()
        || token->diagnosticOrderId() != Value(move.referral.orderId)
        || token->diagnosticRevision() != Value(move.referral.revision))
        return refused(QueueRefusal::movedOn);
    QueueTransition transition;
    transition.tokenNumber = move.tokenNumber;
    // The token keeps its number and is not called here: `currentToken` stays as it is, and a
    // later selection picks the token up. The order id and referral revision also remain on it.
    transition.tokenChanges.insert(TokenField::status.toString(), TokenStatus::waiting);
    transition.tokenChanges.insert(TokenField::diagnosticStatus.toString(),
                                   TokenDiagnosticStatus::returned);
    transition.queueChanges.insert(QueueField::transitionRevision.toString(),
                                   expected.expectedRevision + 1);
    return transition;
}

} // namespace
} // namespace parvelo::queue_transition_detail

namespace parvelo {

namespace queue_transition_ns = queue_transition_detail;

QueueMove QueueMove::of(QueueAction action, qint64 tokenNumber)
{
    // Indexed by the value of `QueueAction`, so the entries must stay in the order of that enum.
    // An action added there without an entry here would read past the array or give the wrong
    // kind.
    static constexpr QueueMove::Kind kinds[]
        = {QueueMove::Kind::next, QueueMove::Kind::skip, QueueMove::Kind::recall,
           QueueMove::Kind::complete, QueueMove::Kind::cancel};
    QueueMove move;
    move.kind = kinds[int(action)];
    move.tokenNumber = tokenNumber;
    return move;
}

QueueMove QueueMove::toggleStatus(QString shownStatus)
{
    QueueMove move;
    move.kind = QueueMove::Kind::toggleStatus;
    move.shownStatus = std::move(shownStatus);
    return move;
}

// Takes no token number, because `park` works on the token that the expectation names as served.
QueueMove QueueMove::parkForTests(TestReferralLink referral)
{
    QueueMove move;
    move.kind = QueueMove::Kind::parkForTests;
    move.referral = std::move(referral);
    return move;
}

QueueMove QueueMove::returnFromTests(qint64 tokenNumber, TestReferralLink referral)
{
    QueueMove move;
    move.kind = QueueMove::Kind::returnFromTests;
    move.tokenNumber = tokenNumber;
    move.referral = std::move(referral);
    return move;
}

QString QueueTransition::refusalMessage() const
{
    if (!refusal)
        return {};
    switch (*refusal) {
    case QueueRefusal::queueMissing:
        return u"This queue no longer exists."_s;
    case QueueRefusal::counterInvalid:
        return QueueSchema::counterInvalidMessage;
    case QueueRefusal::notActive:
        return u"The queue is not active. Resume it before calling patients."_s;
    case QueueRefusal::tokenInvalid:
        return u"A patient token has invalid details. Please contact the clinic."_s;
    case QueueRefusal::movedOn:
    case QueueRefusal::reselect:
        break;
    }
    // `movedOn` and `reselect` end here with an empty text, so callers must look at `refusal` and
    // not take an empty message for success.
    return {};
}

QueueTransition decideQueueTransition(const QueueExpectation &expected, const QueueMove &move,
                                      const QueueRead &read)
{
    switch (move.kind) {
    case QueueMove::Kind::next:
    case QueueMove::Kind::skip:
        return queue_transition_ns::advance(expected, move.kind, read);
    case QueueMove::Kind::recall:
    case QueueMove::Kind::complete:
    case QueueMove::Kind::cancel:
        return queue_transition_ns::moveToken(expected, move, read);
    case QueueMove::Kind::toggleStatus:
        return queue_transition_ns::toggle(expected, move, read);
    case QueueMove::Kind::parkForTests:
        return queue_transition_ns::park(expected, move, read);
    case QueueMove::Kind::returnFromTests:
        return queue_transition_ns::giveBack(expected, move, read);
    }
    // Reached only by a kind outside the enum; it is refused, so nothing is written for it.
    return queue_transition_ns::refused(QueueRefusal::movedOn);
}

// Runs the same check as the moves themselves, so a caller can learn of a refusal before it reads
// tokens. A scheduled or closed queue is refused with either value of `allowPaused`.
std::optional<QueueRefusal> queueRefusal(const std::optional<QueueDocument> &queue,
                                         const QueueExpectation &expected, bool allowPaused)
{
    return queue_transition_ns::refusalOf(queue, expected,
                                          allowPaused ? queue_transition_ns::Running::activeOrPaused
                                                      : queue_transition_ns::Running::active);
}

} // namespace parvelo
