#pragma once

#include "backend/host/action_attempt_limit.h"
#include "platform/store/transaction.h"
#include "platform/value.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace parvelo {

class Firestore;

/// Who sent a request, as the verified ID token says; never taken from the request body.
struct ActionCaller
{
    QString uid;
    /// E.164, present only when the auth service verified it.
    std::optional<QString> phoneNumber;
    std::optional<QString> email;
    bool emailVerified = false;
    Timestamp authTime;
};

/// The two endpoints of the back end.
enum class ActionEndpoint { SecurityApi, PatientBookingApi };

struct ActionRequest
{
    ActionCaller caller;
    ActionEndpoint endpoint = ActionEndpoint::SecurityApi;
    QString action;
    /// The request body without its "action" entry.
    ValueMap payload;
    /// The one store transaction the action reads and writes in, with administrator rights;
    /// none on a host without a document store. Nothing else may write: a refusal with a
    /// definite code must leave the store as it was.
    std::optional<Transaction> transaction;
    /// Makes the references the transaction reads and writes; null with the transaction.
    std::shared_ptr<const Firestore> store;
    /// The host's clock when the request arrived.
    Timestamp now;
};

/// How the host wraps one action.
struct ActionOptions
{
    /// The payload entry that holds the caller's idempotency key; none for actions that have
    /// no key. A text key makes the action retry-safe: the same key with the same request
    /// gives the stored reply again, with another request `keyReusedMessage`.
    std::optional<QString> idempotencyKeyField;
    QString keyReusedMessage
        = QStringLiteral("This request key was already used for a different request.");
    /// Runs in the action's transaction before a stored reply is looked up and names whose
    /// keys the request draws on (for example its business), refusing with ActionError: a
    /// caller who may no longer act gets no stored reply either. Without it a key is the
    /// caller's own. Must not be a capturing lambda coroutine.
    std::function<QCoro::Task<QString>(ActionRequest)> keyOwner;
    /// Refusals the action may answer only so often (a guessed code): checked in the action's
    /// transaction before it runs, and a counted refusal is recorded after its transaction
    /// rolled back. Needs the host's store; without one nothing is counted.
    std::optional<ActionAttemptLimit> attemptLimit;
};

/// Runs one action and returns the reply's "data". Refuses with ActionError; any other
/// exception becomes "internal". A FieldValue::serverTimestamp() in the reply becomes the
/// commit time, the same instant it takes in the documents written; timestamps go out as
/// ISO-8601 text. Must not be a capturing lambda coroutine: register a plain
/// lambda that calls a member coroutine.
using ActionHandler = std::function<QCoro::Task<ValueMap>(ActionRequest)>;

/// One handler per action and endpoint. Each action lives in its own file under
/// backend/actions and adds itself here when the back end is put together.
class ActionRegistry
{
public:
    /// Throws std::logic_error when the action is already registered.
    void add(ActionEndpoint endpoint, const QString &action, ActionHandler handler,
             ActionOptions options = {});
    /// Null when the endpoint has no such action.
    const ActionHandler *find(ActionEndpoint endpoint, const QString &action) const;
    /// The options the action was added with; null when it was not added.
    const ActionOptions *options(ActionEndpoint endpoint, const QString &action) const;
    /// Every registered action, ordered by endpoint and name.
    std::vector<std::pair<ActionEndpoint, QString>> actions() const;

private:
    struct Entry
    {
        ActionHandler handler;
        ActionOptions options;
    };
    std::map<std::pair<ActionEndpoint, QString>, Entry> _handlers;
};

} // namespace parvelo
