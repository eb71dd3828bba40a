#pragma once

#include "models/queue/queue_intent.h"
#include "models/queue/queue_transition.h"
#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace parvelo {

class Clock;
class Firestore;
class Transaction;

/// Whether the action was applied, and the token now called: the new current token after
/// next or skip (none when the queue became empty), the recalled token after recall, none
/// after complete and cancel and whenever `ok` is false.
struct QueueActionResult
{
    bool ok = false;
    std::optional<Value> token;
};

/// Moves a day queue in transactions guarded by what the user saw: the expected current
/// token and `transitionRevision`. When either has moved on, nothing is written and the
/// result is a refusal (`ok` false), so no action applies to a state nobody saw.
///
/// The one client writer of queue and token state: what a move changes is decided by
/// decideQueueTransition, here for the desks and in moveForTests for the test referral.
class QueueTransitionService final
{
public:
    QueueTransitionService(Firestore &firestore, const Clock &clock);

    /// `tokenNumber` names the token of recall, complete and cancel; next and skip ignore
    /// it. A malformed request is an ArgumentError; a missing queue, an invalid counter, a
    /// queue that is not active, a token with broken details or a refused follow-up anchor is
    /// a StateError carrying the text shown, and nothing is written.
    QCoro::Task<QueueActionResult> apply(QueueAction action, QString actorTag,
                                         qint64 expectedCurrentToken, qint64 expectedRevision,
                                         QString queueId,
                                         std::optional<qint64> tokenNumber = std::nullopt);
    /// The same on the queue the intent names, guarded by what it saw.
    QCoro::Task<QueueActionResult> apply(QueueIntent intent, QueueAction action,
                                         std::optional<qint64> tokenNumber = std::nullopt);

    /// Pauses an active queue, or makes a paused, scheduled or closed one active. False, with
    /// nothing written, when the queue has moved on or its status is not `currentStatus`. A
    /// queue without a status is active, as everywhere else.
    QCoro::Task<bool> toggleStatus(qint64 expectedCurrentToken, qint64 expectedRevision,
                                   QString currentStatus, QString queueId);
    QCoro::Task<bool> toggleStatus(QueueIntent intent, QString currentStatus);

    /// Parks the served token for tests or gives a parked one back (`move` is one of the
    /// two), inside the caller's `transaction` and on the documents the caller read in it:
    /// decides by the queue's one rule and, when allowed, merges the token's and the queue's
    /// changes. Writes nothing on a refusal, which the caller words. The referral's own
    /// documents are the caller's to write.
    static QueueTransition moveForTests(Transaction &transaction, Firestore &firestore,
                                        const QueueDay &day, const QueueExpectation &expected,
                                        const QueueMove &move, const QueueRead &read);

private:
    QCoro::Task<QueueActionResult> _advance(QueueAction action, QueueExpectation expected,
                                            QString queueId);

    Firestore *_firestore;
    const Clock *_clock;
};

} // namespace parvelo
