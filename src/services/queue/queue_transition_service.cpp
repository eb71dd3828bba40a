/*
 * Applies desk actions to a day queue inside Firestore transactions, so that a move is judged on
 * documents read in the transaction that writes it. Next and skip first pick a waiting candidate
 * outside the transaction and go round again when that pick proves stale; recall, complete and
 * cancel work on a token the caller names. The paths build a QueueRead, let decideQueueTransition
 * judge it against what the user saw, and write the changes it returns. A refusal either throws
 * its text or comes back as a plain false, with nothing written.
 */
#include "services/queue/queue_transition_service.h"

#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/queue/follow_up_completion.h"
#include "services/queue/queue_selection.h"

#include <vector>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

// Rounds of selecting and trying before next or skip gives up: a fourth request to reselect ends
// in the StateError at the end of _advance.
constexpr int kMaxSelections = 4;

// A next or skip attempt either ends (applied or refused) or asks for a fresh selection,
// which never leaves this file.
struct Attempt
{
    // Without meaning while refreshSelection is true; _advance then drops it and selects again.
    QueueActionResult result;
    bool refreshSelection = false;
};

// Runs before a document path is built from the id, because a slash in it would address a
// different path. Zero passes for both numbers: a current token of 0 means that none is being
// served, so 0 is valid and -1 is not.
void _validateIntent(const QString &queueId, const QueueExpectation &expected)
{
    if (queueId.isEmpty() || queueId.contains(u'/') || expected.expectedCurrentToken < 0
        || expected.expectedRevision < 0)
        throw ArgumentError(u"Invalid queue action. Reload the queue and try again."_s);
}

// A refusal with a text is the user's to read; the others are a plain "no" that the desk
// answers by reloading or choosing again.
void throwWorded(const QueueTransition &transition)
{
    const QString message = transition.refusalMessage();
    if (!message.isEmpty())
        throw StateError(message);
}

// Wraps a bare refusal in an otherwise empty transition, so that an early check and the full
// decision word the same refusal alike.
void throwWorded(std::optional<QueueRefusal> refusal)
{
    QueueTransition transition;
    transition.refusal = refusal;
    throwWorded(transition);
}

// A missing document becomes an empty optional rather than an error here, which leaves the wording
// of a missing queue to the refusal rules.
std::optional<QueueDocument> queueOf(const DocumentSnapshot &snapshot)
{
    if (!snapshot.exists())
        return std::nullopt;
    return QueueDocument::fromSnapshot(snapshot);
}

std::optional<TokenDocument> tokenOf(const DocumentSnapshot &snapshot)
{
    if (!snapshot.exists())
        return std::nullopt;
    return TokenDocument::fromSnapshot(snapshot);
}

// The businessId field in the document wins; the id is parsed only when that field is absent, not
// text or empty. When neither names an owner this throws, which ends the transaction before its
// writes.
QString _ownerId(const QueueDocument &queue, const QString &queueId)
{
    const Value businessId = queue.toMap().value(QueueSchema::Field::businessId);
    if (businessId.isText() && !businessId.text().isEmpty())
        return businessId.text();
    const std::optional<QueueIdParts> parts = QueueSchema::parseQueueId(queueId);
    if (!parts)
        throw StateError(u"The queue business identity is invalid."_s);
    return parts->businessId;
}

// Tokens live in a collection below their queue document, so the same number on two days names two
// different documents.
DocumentReference tokenReference(const DocumentReference &queue, qint64 number)
{
    return queue.collection(TokenSchema::collection.toString()).doc(TokenSchema::tokenId(number));
}

// The token first, then the queue: the order every move has written in.
void write(Transaction &transaction, const DocumentReference &queueRef,
           const QueueTransition &transition)
{
    // Both sets merge, so fields that the transition does not mention keep their stored values. A
    // transition without a token number changes the queue document alone.
    if (transition.tokenNumber)
        transaction.set(tokenReference(queueRef, *transition.tokenNumber),
                        Value(transition.tokenChanges), SetOptions {true});
    transaction.set(queueRef, Value(transition.queueChanges), SetOptions {true});
}

// Completing a charged consultation moves the patient's follow-up anchor in the same commit.
QCoro::Task<FollowUpCompletion> followUpOf(Firestore *firestore, Transaction transaction,
                                           const Clock *clock, QueueTransition transition,
                                           QueueDocument queue, QString queueId)
{
    // Moves that complete nobody get an empty completion, so callers can call its write() without
    // asking which kind of move they made.
    if (!transition.completed)
        co_return FollowUpCompletion::empty();
    auto preparing = FollowUpCompletion::prepare(*firestore, transaction, clock->now(),
                                                 _ownerId(queue, queueId), queueId,
                                                 transition.completed->toValue());
    FollowUpCompletion followUp = co_await preparing;
    co_return followUp;
}

// One try at next or skip with the candidate chosen beforehand. The candidate's snapshot serves
// only for its reference: its contents are read again here, because the token may have changed
// since it was selected. Parameters are taken by value, since the coroutine still uses them after
// it suspends.
QCoro::Task<Attempt> advanceInTransaction(Transaction transaction, Firestore *firestore,
                                          const Clock *clock, QueueAction action,
                                          QueueExpectation expected, QString queueId,
                                          DocumentReference queueRef, qint64 issuedBefore,
                                          std::optional<DocumentSnapshot> candidate)
{
    // One read for all three: with the server on another thread, each read is a round trip.
    std::vector<DocumentReference> documents {queueRef};
    if (candidate)
        documents.push_back(candidate->reference());
    // Pushed last on purpose, because the result is picked up with reads.back(). With candidate 9
    // and current token 7 the reads are queue, 9, 7; without a candidate they are queue, 7.
    if (expected.expectedCurrentToken >= 1)
        documents.push_back(tokenReference(queueRef, expected.expectedCurrentToken));
    auto reading = transaction.getAll(std::move(documents));
    const std::vector<DocumentSnapshot> reads = co_await reading;

    QueueRead read;
    read.queue = queueOf(reads.front());
    // The count taken before the selection travels beside the queue read now, so the decision has
    // both the old and the present state to go by.
    read.issuedBefore = issuedBefore;
    if (candidate) {
        read.candidateChosen = true;
        read.candidate = tokenOf(reads.at(1));
        // The number comes from the document id, so it is known even when the token document no
        // longer exists. An id that does not parse gives 0.
        read.candidateNumber = TokenSchema::parseTokenId(reads.at(1).id()).value_or(0);
    }
    // The guard must match the one that pushed the reference: with an expected token of 0,
    // reads.back() would be the candidate or the queue itself.
    if (expected.expectedCurrentToken >= 1)
        read.token = tokenOf(reads.back());
    const QueueTransition transition = decideQueueTransition(expected, QueueMove::of(action), read);
    throwWorded(transition);
    // Has to come before the general refusal check, which would turn a stale candidate into a
    // final "no" instead of another round.
    if (transition.refusal == QueueRefusal::reselect)
        co_return Attempt {{}, true};
    if (!transition.allowed())
        co_return Attempt {};

    // Prepared before the first write, because a Firestore transaction takes its reads before its
    // writes and the preparation is handed this transaction. Its own write then joins the same
    // commit.
    auto preparing = followUpOf(firestore, transaction, clock, transition, *read.queue, queueId);
    const FollowUpCompletion followUp = co_await preparing;
    write(transaction, queueRef, transition);
    followUp.write(transaction);
    std::optional<Value> called;
    if (transition.called)
        called = transition.called->toValue();
    co_return Attempt {{true, called}};
}

// Recall, complete and cancel on the token the caller names. The queue is judged twice: first
// alone, to spare the token read when it already refuses, then together with the token for the
// full decision. Both checks use the same queue snapshot.
QCoro::Task<QueueActionResult> moveTokenInTransaction(Transaction transaction, Firestore *firestore,
                                                      const Clock *clock, QueueAction action,
                                                      QueueExpectation expected, QString queueId,
                                                      DocumentReference queueRef,
                                                      qint64 tokenNumber)
{
    auto readingQueue = transaction.get(queueRef);
    const DocumentSnapshot queueRead = co_await readingQueue;
    QueueRead read;
    read.queue = queueOf(queueRead);
    // The token is read only for a queue that allows the move, as the desk saw it.
    const std::optional<QueueRefusal> refusal
        = queueRefusal(read.queue, expected, action != QueueAction::recall);
    throwWorded(refusal);
    if (refusal)
        co_return QueueActionResult {};
    auto readingToken = transaction.get(tokenReference(queueRef, tokenNumber));
    const DocumentSnapshot tokenRead = co_await readingToken;
    read.token = tokenOf(tokenRead);
    const QueueTransition transition
        = decideQueueTransition(expected, QueueMove::of(action, tokenNumber), read);
    throwWorded(transition);
    if (!transition.allowed())
        co_return QueueActionResult {};

    // As for next and skip, the follow-up is prepared ahead of the writes; only a move that
    // completes a consultation has one.
    auto preparing = followUpOf(firestore, transaction, clock, transition, *read.queue, queueId);
    const FollowUpCompletion followUp = co_await preparing;
    write(transaction, queueRef, transition);
    followUp.write(transaction);
    std::optional<Value> called;
    if (transition.called)
        called = transition.called->toValue();
    co_return QueueActionResult {true, called};
}

// Needs neither clock nor follow-up, as no token takes part. The status the user saw goes into the
// move itself, so the decision can refuse when the stored status differs.
QCoro::Task<bool> toggleInTransaction(Transaction transaction, QueueExpectation expected,
                                      QString currentStatus, DocumentReference queueRef)
{
    auto reading = transaction.get(queueRef);
    const DocumentSnapshot queueRead = co_await reading;
    QueueRead read;
    read.queue = queueOf(queueRead);
    const QueueTransition transition
        = decideQueueTransition(expected, QueueMove::toggleStatus(currentStatus), read);
    throwWorded(transition);
    if (!transition.allowed())
        co_return false;
    write(transaction, queueRef, transition);
    co_return true;
}

} // namespace

// Keeps pointers only: the store and the clock must outlive the service and its running actions.
// The service itself must also live until a next or skip ends, since _advance reads _firestore
// again after suspending.
QueueTransitionService::QueueTransitionService(Firestore &firestore, const Clock &clock)
    : _firestore(&firestore)
    , _clock(&clock)
{ }

// The checks run inside the coroutine, so a caller meets their ArgumentError when awaiting the
// task, not at the call itself.
QCoro::Task<QueueActionResult> QueueTransitionService::apply(QueueAction action, QString actorTag,
                                                             qint64 expectedCurrentToken,
                                                             qint64 expectedRevision,
                                                             QString queueId,
                                                             std::optional<qint64> tokenNumber)
{
    const QueueExpectation expected {expectedCurrentToken, expectedRevision, actorTag};
    _validateIntent(queueId, expected);
    // Checked here and not in _validateIntent, because toggleStatus shares that check and passes
    // no tag. A tag of blanks alone counts as missing.
    if (actorTag.trimmed().isEmpty())
        throw ArgumentError(u"Queue action identity is missing."_s);
    // Branches off before the token check, as these two find their own token and ignore
    // tokenNumber.
    if (action == QueueAction::next || action == QueueAction::skip) {
        auto advancing = _advance(action, expected, queueId);
        const QueueActionResult result = co_await advancing;
        co_return result;
    }
    if (!tokenNumber || *tokenNumber < 1)
        throw ArgumentError(u"Choose a valid patient token."_s);

    const DocumentReference queueRef = _firestore->doc(QueueSchema::path(queueId));
    Firestore *firestore = _firestore;
    const Clock *clock = _clock;
    const qint64 number = *tokenNumber;
    // Captures copies, not this: the lambda may be run again if the transaction is retried, and
    // each run needs the same unchanged inputs.
    auto running = _firestore->runTransaction<QueueActionResult>([=](Transaction transaction) {
        return moveTokenInTransaction(transaction, firestore, clock, action, expected, queueId,
                                      queueRef, number);
    });
    const QueueActionResult result = co_await running;
    co_return result;
}

QCoro::Task<QueueActionResult> QueueTransitionService::apply(QueueIntent intent, QueueAction action,
                                                             std::optional<qint64> tokenNumber)
{
    auto applying = apply(action, intent.expected.actorTag, intent.expected.expectedCurrentToken,
                          intent.expected.expectedRevision, intent.day.id(), tokenNumber);
    const QueueActionResult result = co_await applying;
    co_return result;
}

// Each round reads the queue, selects a candidate and tries the move in a transaction. The
// expectation stays the same throughout, so a retry cannot slip onto a state the user did not see:
// once the queue has moved on, the next round refuses.
QCoro::Task<QueueActionResult>
QueueTransitionService::_advance(QueueAction action, QueueExpectation expected, QString queueId)
{
    const DocumentReference queueRef = _firestore->doc(QueueSchema::path(queueId));
    Firestore *firestore = _firestore;
    const Clock *clock = _clock;
    for (int selection = 0; selection < kMaxSelections; ++selection) {
        // Asked for together, so that they cross to the server's thread together; the server
        // serves calls in the order made, so the count is read before the selection's pages.
        // A selection not needed after all finishes on its own.
        auto reading = queueRef.get(Source::Server);
        auto selecting = nextWaitingCandidate(queueRef, expected.expectedCurrentToken);
        const DocumentSnapshot queueRead = co_await reading;
        const std::optional<QueueDocument> queue = queueOf(queueRead);
        // An early answer from the read outside the transaction, which spares starting one. It
        // does not replace the decision inside, since the queue can still change in between.
        const std::optional<QueueRefusal> refusal = queueRefusal(queue, expected, false);
        throwWorded(refusal);
        if (refusal)
            co_return QueueActionResult {};
        // The dereference relies on queueRefusal having turned away a missing queue just above.
        const std::optional<qint64> issuedBefore = queue->totalIssued();
        if (!issuedBefore)
            throw StateError(QueueSchema::counterInvalidMessage);
        // Empty when nobody is waiting. The transaction still runs then, reading the queue and any
        // current token with candidateChosen left false.
        const std::optional<DocumentSnapshot> candidate = co_await selecting;

        const qint64 issued = *issuedBefore;
        auto running = _firestore->runTransaction<Attempt>([=](Transaction transaction) {
            return advanceInTransaction(transaction, firestore, clock, action, expected, queueId,
                                        queueRef, issued, candidate);
        });
        const Attempt attempt = co_await running;
        // Applied and refused attempts both end here; only a stale candidate goes round again,
        // with a fresh count and a fresh selection.
        if (!attempt.refreshSelection)
            co_return attempt.result;
    }
    throw StateError(u"The queue is changing. Please wait a moment and try again."_s);
}

QCoro::Task<bool> QueueTransitionService::toggleStatus(qint64 expectedCurrentToken,
                                                       qint64 expectedRevision,
                                                       QString currentStatus, QString queueId)
{
    // The actor tag stays empty: a change of status is guarded by token, revision and status
    // alone.
    const QueueExpectation expected {expectedCurrentToken, expectedRevision, {}};
    _validateIntent(queueId, expected);
    const DocumentReference queueRef = _firestore->doc(QueueSchema::path(queueId));
    auto running = _firestore->runTransaction<bool>([=](Transaction transaction) {
        return toggleInTransaction(transaction, expected, currentStatus, queueRef);
    });
    const bool changed = co_await running;
    co_return changed;
}

QCoro::Task<bool> QueueTransitionService::toggleStatus(QueueIntent intent, QString currentStatus)
{
    auto toggling = toggleStatus(intent.expected.expectedCurrentToken,
                                 intent.expected.expectedRevision, currentStatus, intent.day.id());
    const bool changed = co_await toggling;
    co_return changed;
}

// Synchronous, and it neither reads nor commits: the writes join the caller's transaction and take
// effect with it. The caller must have finished its own reads first, as Firestore takes no reads
// after a write.
QueueTransition QueueTransitionService::moveForTests(Transaction &transaction, Firestore &firestore,
                                                     const QueueDay &day,
                                                     const QueueExpectation &expected,
                                                     const QueueMove &move, const QueueRead &read)
{
    // Keeps the desk moves out of this entry, since it prepares no follow-up: a completion made
    // here would leave the patient's anchor behind.
    if (move.kind != QueueMove::Kind::parkForTests && move.kind != QueueMove::Kind::returnFromTests)
        throw ArgumentError(u"Invalid queue action. Reload the queue and try again."_s);
    QueueTransition transition = decideQueueTransition(expected, move, read);
    if (transition.allowed())
        write(transaction, firestore.doc(day.path()), transition);
    return transition;
}

} // namespace parvelo
