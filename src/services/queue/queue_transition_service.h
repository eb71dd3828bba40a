#pragma once

#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace parvelo {

class Clock;
class Firestore;

enum class QueueAction { next, skip, recall, complete, cancel };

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

    /// Pauses an active queue, or makes a paused, scheduled or closed one active. False, with
    /// nothing written, when the queue has moved on or its status is not `currentStatus`. A
    /// queue without a status is active, as everywhere else.
    QCoro::Task<bool> toggleStatus(qint64 expectedCurrentToken, qint64 expectedRevision,
                                   QString currentStatus, QString queueId);

private:
    QCoro::Task<QueueActionResult> _advance(QueueAction action, QString actorTag,
                                            qint64 expectedCurrentToken, qint64 expectedRevision,
                                            QString queueId);

    Firestore *_firestore;
    const Clock *_clock;
};

} // namespace parvelo
