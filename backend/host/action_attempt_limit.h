#pragma once

#include "backend/host/action_error.h"
#include "platform/store/transaction.h"
#include "platform/value.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class Firestore;

/// How many attempts of one kind an action answers before it refuses at once for a while: a
/// guess at a code must not be free, nor a flood of payments from one mobile. Counted attempts
/// are kept in back-end-only documents, `action_limits/{name}` for everyone and
/// `action_limits/{name}/callers/{hash of the caller's key}` for each caller (a uid, or a
/// mobile number), so a restart forgets none. The window slides: an attempt stops counting
/// exactly `window` after it was made.
struct ActionAttemptLimit
{
    /// Names the counters; no "/".
    QString name;
    int perCaller = 10;
    /// None: no counter for everyone, so that attempts of different callers never rewrite one
    /// shared document.
    std::optional<int> overall = 500;
    std::chrono::seconds window {3600};
    /// Whether a refusal of the action counts.
    std::function<bool(const ActionError &)> counts;
    /// The answer while either count is full; nothing is written, so it is definite.
    ActionError refusal {ActionErrorCode::ResourceExhausted, QString()};
};

/// Refuses with `limit.refusal` when the caller's or everyone's counted refusals in the window
/// before `now` have reached their limit; read in the action's own transaction.
QCoro::Task<> checkActionAttemptLimit(Transaction transaction,
                                      std::shared_ptr<const Firestore> store,
                                      ActionAttemptLimit limit, QString callerUid, Timestamp now);

/// Counts one attempt of `callerKey` at `now` in the action's own `transaction`, so that the
/// count commits with what the attempt writes and vanishes with it; refuses with
/// `limit.refusal`, writing nothing, when the window is already full. It reads before it
/// writes: call it after the action's other reads and before its first write.
QCoro::Task<> countActionAttempt(Transaction transaction, std::shared_ptr<const Firestore> store,
                                 ActionAttemptLimit limit, QString callerKey, Timestamp now);

/// Counts one refusal of `callerUid` at `now` in a small transaction of its own, after the
/// action's transaction rolled back. Store failures are left to the caller.
QCoro::Task<> recordActionAttempt(std::shared_ptr<Firestore> store, ActionAttemptLimit limit,
                                  QString callerUid, Timestamp now);

} // namespace parvelo
