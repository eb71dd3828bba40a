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

constexpr int kMaxSelections = 4;

// A next or skip attempt either ends (applied or refused) or asks for a fresh selection,
// which never leaves this file.
struct Attempt
{
    QueueActionResult result;
    bool refreshSelection = false;
};

void _validateIntent(const QString &queueId, qint64 expectedCurrentToken, qint64 expectedRevision)
{
    if (queueId.isEmpty() || queueId.contains(u'/') || expectedCurrentToken < 0
        || expectedRevision < 0)
        throw ArgumentError(u"Invalid queue action. Reload the queue and try again."_s);
}

qint64 _number(const Value &counter)
{
    if (const std::optional<qint64> number = QueueSchema::counterOf(counter))
        return *number;
    throw StateError(QueueSchema::counterInvalidMessage);
}

Value _state(const DocumentSnapshot &queue)
{
    if (!queue.exists())
        throw StateError(u"This queue no longer exists."_s);
    const Value data = queue.data();
    _number(data[u"currentToken"]);
    _number(data[u"transitionRevision"]);
    return data;
}

bool _matches(const Value &queue, qint64 expectedCurrentToken, qint64 expectedRevision)
{
    return _number(queue[u"currentToken"]) == expectedCurrentToken
        && _number(queue[u"transitionRevision"]) == expectedRevision;
}

// A queue without a status is active, here as on every screen.
Value effectiveStatus(const Value &queue)
{
    const Value &status = queue[u"status"];
    return status.isNull() ? Value(QueueStatus::active) : status;
}

void _requireQueueState(const Value &queue, bool allowPaused = false)
{
    const Value status = effectiveStatus(queue);
    if (status != Value(QueueStatus::active)
        && !(allowPaused && status == Value(QueueStatus::paused)))
        throw StateError(u"The queue is not active. Resume it before calling patients."_s);
}

std::optional<Value> _patient(const DocumentSnapshot &token)
{
    if (!token.exists())
        return std::nullopt;
    const Value data = token.data();
    const std::optional<qint64> number = tokenNumberOf(data);
    if (!number || token.id() != QString::number(*number))
        throw StateError(u"A patient token has invalid details. Please contact the clinic."_s);
    return data;
}

QString _ownerId(const Value &queue, const QString &queueId)
{
    const Value &businessId = queue[u"businessId"];
    if (businessId.isText() && !businessId.text().isEmpty())
        return businessId.text();
    const std::optional<QueueIdParts> parts = QueueSchema::parseQueueId(queueId);
    if (!parts)
        throw StateError(u"The queue business identity is invalid."_s);
    return parts->businessId;
}

bool awaitingTests(const Value &token)
{
    return token[u"diagnosticStatus"] == Value(u"awaiting_tests");
}

bool hasStatus(const Value &token, QStringView status)
{
    return token[u"status"] == Value(status);
}

DocumentReference tokenReference(const DocumentReference &queue, qint64 number)
{
    return queue.collection(TokenSchema::collection.toString()).doc(TokenSchema::tokenId(number));
}

Value merged(std::initializer_list<ValueMap::Entry> fields)
{
    return Value(ValueMap(fields));
}

QCoro::Task<Attempt> advanceInTransaction(Transaction transaction, Firestore *firestore,
                                          const Clock *clock, QueueAction action, QString actorTag,
                                          qint64 expectedCurrentToken, qint64 expectedRevision,
                                          QString queueId, DocumentReference queueRef,
                                          qint64 issuedBefore,
                                          std::optional<DocumentSnapshot> candidate)
{
    // One read for all three: with the server on another thread, each read is a round trip.
    std::vector<DocumentReference> documents {queueRef};
    if (candidate)
        documents.push_back(candidate->reference());
    if (expectedCurrentToken >= 1)
        documents.push_back(tokenReference(queueRef, expectedCurrentToken));
    auto reading = transaction.getAll(std::move(documents));
    const std::vector<DocumentSnapshot> reads = co_await reading;
    const Value queue = _state(reads.front());
    if (!_matches(queue, expectedCurrentToken, expectedRevision))
        co_return Attempt {};
    _requireQueueState(queue);
    // A token issued after the selection may be an emergency that must come first.
    if (_number(queue[u"totalIssued"]) != issuedBefore)
        co_return Attempt {{}, true};

    std::optional<Value> next;
    if (candidate) {
        next = _patient(reads.at(1));
        if (!next || !hasStatus(*next, TokenStatus::waiting))
            co_return Attempt {{}, true};
    }
    std::optional<Value> current;
    if (expectedCurrentToken >= 1)
        current = _patient(reads.back());
    const bool beingServed = current && hasStatus(*current, TokenStatus::waiting);
    if ((beingServed && awaitingTests(*current)) || (action == QueueAction::skip && !beingServed))
        co_return Attempt {};
    const qint64 newCurrent = next ? *tokenNumberOf(*next) : 0;
    if (!beingServed && newCurrent == expectedCurrentToken)
        co_return Attempt {};

    const bool completes = action == QueueAction::next && beingServed;
    FollowUpCompletion followUp = FollowUpCompletion::empty();
    if (completes) {
        auto preparing = FollowUpCompletion::prepare(*firestore, transaction, clock->now(),
                                                     _ownerId(queue, queueId), queueId, *current);
        followUp = co_await preparing;
    }

    if (beingServed)
        transaction.set(
            tokenReference(queueRef, expectedCurrentToken),
            merged({{u"status"_s, completes ? TokenStatus::completed : TokenStatus::skipped},
                    {u"actionBy"_s, actorTag}}),
            SetOptions {true});
    ValueMap queueFields;
    queueFields.insert(u"currentToken"_s, newCurrent);
    if (completes)
        queueFields.insert(u"completedTokens"_s, _number(queue[u"completedTokens"]) + 1);
    queueFields.insert(u"transitionRevision"_s, expectedRevision + 1);
    transaction.set(queueRef, Value(std::move(queueFields)), SetOptions {true});
    followUp.write(transaction);
    co_return Attempt {{true, next}};
}

QCoro::Task<QueueActionResult> moveTokenInTransaction(Transaction transaction, Firestore *firestore,
                                                      const Clock *clock, QueueAction action,
                                                      QString actorTag, qint64 expectedCurrentToken,
                                                      qint64 expectedRevision, QString queueId,
                                                      DocumentReference queueRef,
                                                      qint64 tokenNumber)
{
    auto readingQueue = transaction.get(queueRef);
    const DocumentSnapshot queueRead = co_await readingQueue;
    const Value queue = _state(queueRead);
    if (!_matches(queue, expectedCurrentToken, expectedRevision))
        co_return QueueActionResult {};
    _requireQueueState(queue, action != QueueAction::recall);
    const DocumentReference tokenRef = tokenReference(queueRef, tokenNumber);
    auto readingToken = transaction.get(tokenRef);
    const DocumentSnapshot tokenRead = co_await readingToken;
    const std::optional<Value> token = _patient(tokenRead);
    if (!token || awaitingTests(*token))
        co_return QueueActionResult {};

    if (action == QueueAction::recall) {
        const bool servedNow
            = hasStatus(*token, TokenStatus::waiting) && tokenNumber == expectedCurrentToken;
        if (!hasStatus(*token, TokenStatus::skipped) && !servedNow)
            co_return QueueActionResult {};
        transaction.set(tokenRef, merged({{u"recalledBy"_s, actorTag}}), SetOptions {true});
        transaction.set(queueRef, merged({{u"transitionRevision"_s, expectedRevision + 1}}),
                        SetOptions {true});
        co_return QueueActionResult {true, token};
    }

    if (!hasStatus(*token, TokenStatus::skipped))
        co_return QueueActionResult {};
    const bool completes = action == QueueAction::complete;
    FollowUpCompletion followUp = FollowUpCompletion::empty();
    if (completes) {
        auto preparing = FollowUpCompletion::prepare(*firestore, transaction, clock->now(),
                                                     _ownerId(queue, queueId), queueId, *token);
        followUp = co_await preparing;
    }
    transaction.set(
        tokenRef,
        merged({{u"status"_s, completes ? TokenStatus::completed : TokenStatus::cancelled},
                {u"actionBy"_s, actorTag}}),
        SetOptions {true});
    ValueMap queueFields;
    queueFields.insert(u"completedTokens"_s,
                       _number(queue[u"completedTokens"]) + (completes ? 1 : 0));
    if (tokenNumber == expectedCurrentToken)
        queueFields.insert(u"currentToken"_s, 0);
    queueFields.insert(u"transitionRevision"_s, expectedRevision + 1);
    transaction.set(queueRef, Value(std::move(queueFields)), SetOptions {true});
    followUp.write(transaction);
    co_return QueueActionResult {true, std::nullopt};
}

QCoro::Task<bool> toggleInTransaction(Transaction transaction, qint64 expectedCurrentToken,
                                      qint64 expectedRevision, QString currentStatus,
                                      DocumentReference queueRef)
{
    auto reading = transaction.get(queueRef);
    const DocumentSnapshot queueRead = co_await reading;
    const Value queue = _state(queueRead);
    const bool known = currentStatus == QueueStatus::active || currentStatus == QueueStatus::paused
        || currentStatus == QueueStatus::scheduled || currentStatus == QueueStatus::closed;
    if (!_matches(queue, expectedCurrentToken, expectedRevision)
        || effectiveStatus(queue) != Value(currentStatus) || !known)
        co_return false;
    const QStringView next
        = currentStatus == QueueStatus::active ? QueueStatus::paused : QueueStatus::active;
    transaction.set(queueRef,
                    merged({{u"status"_s, next}, {u"transitionRevision"_s, expectedRevision + 1}}),
                    SetOptions {true});
    co_return true;
}

} // namespace

QueueTransitionService::QueueTransitionService(Firestore &firestore, const Clock &clock)
    : _firestore(&firestore)
    , _clock(&clock)
{ }

QCoro::Task<QueueActionResult> QueueTransitionService::apply(QueueAction action, QString actorTag,
                                                             qint64 expectedCurrentToken,
                                                             qint64 expectedRevision,
                                                             QString queueId,
                                                             std::optional<qint64> tokenNumber)
{
    _validateIntent(queueId, expectedCurrentToken, expectedRevision);
    if (actorTag.trimmed().isEmpty())
        throw ArgumentError(u"Queue action identity is missing."_s);
    if (action == QueueAction::next || action == QueueAction::skip) {
        auto advancing
            = _advance(action, actorTag, expectedCurrentToken, expectedRevision, queueId);
        const QueueActionResult result = co_await advancing;
        co_return result;
    }
    if (!tokenNumber || *tokenNumber < 1)
        throw ArgumentError(u"Choose a valid patient token."_s);

    const DocumentReference queueRef = _firestore->doc(QueueSchema::path(queueId));
    Firestore *firestore = _firestore;
    const Clock *clock = _clock;
    const qint64 number = *tokenNumber;
    auto running = _firestore->runTransaction<QueueActionResult>([=](Transaction transaction) {
        return moveTokenInTransaction(transaction, firestore, clock, action, actorTag,
                                      expectedCurrentToken, expectedRevision, queueId, queueRef,
                                      number);
    });
    const QueueActionResult result = co_await running;
    co_return result;
}

QCoro::Task<QueueActionResult>
QueueTransitionService::_advance(QueueAction action, QString actorTag, qint64 expectedCurrentToken,
                                 qint64 expectedRevision, QString queueId)
{
    const DocumentReference queueRef = _firestore->doc(QueueSchema::path(queueId));
    Firestore *firestore = _firestore;
    const Clock *clock = _clock;
    for (int selection = 0; selection < kMaxSelections; ++selection) {
        // Asked for together, so that they cross to the server's thread together; the server
        // serves calls in the order made, so the count is read before the selection's pages.
        // A selection not needed after all finishes on its own.
        auto reading = queueRef.get(Source::Server);
        auto selecting = nextWaitingCandidate(queueRef, expectedCurrentToken);
        const DocumentSnapshot queueRead = co_await reading;
        const Value queue = _state(queueRead);
        if (!_matches(queue, expectedCurrentToken, expectedRevision))
            co_return QueueActionResult {};
        _requireQueueState(queue);
        const qint64 issuedBefore = _number(queue[u"totalIssued"]);
        const std::optional<DocumentSnapshot> candidate = co_await selecting;

        auto running = _firestore->runTransaction<Attempt>([=](Transaction transaction) {
            return advanceInTransaction(transaction, firestore, clock, action, actorTag,
                                        expectedCurrentToken, expectedRevision, queueId, queueRef,
                                        issuedBefore, candidate);
        });
        const Attempt attempt = co_await running;
        if (!attempt.refreshSelection)
            co_return attempt.result;
    }
    throw StateError(u"The queue is changing. Please wait a moment and try again."_s);
}

QCoro::Task<bool> QueueTransitionService::toggleStatus(qint64 expectedCurrentToken,
                                                       qint64 expectedRevision,
                                                       QString currentStatus, QString queueId)
{
    _validateIntent(queueId, expectedCurrentToken, expectedRevision);
    const DocumentReference queueRef = _firestore->doc(QueueSchema::path(queueId));
    auto running = _firestore->runTransaction<bool>([=](Transaction transaction) {
        return toggleInTransaction(transaction, expectedCurrentToken, expectedRevision,
                                   currentStatus, queueRef);
    });
    const bool changed = co_await running;
    co_return changed;
}

} // namespace parvelo
