#pragma once

#include "platform/value.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace parvelo {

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
};

/// Runs one action and returns the reply's "data". Refuses with ActionError; any other
/// exception becomes "internal". Must not be a capturing lambda coroutine: register a plain
/// lambda that calls a member coroutine.
using ActionHandler = std::function<QCoro::Task<ValueMap>(ActionRequest)>;

/// One handler per action and endpoint. Each action lives in its own file under
/// backend/actions and adds itself here when the back end is put together.
class ActionRegistry
{
public:
    /// Throws std::logic_error when the action is already registered.
    void add(ActionEndpoint endpoint, const QString &action, ActionHandler handler);
    /// Null when the endpoint has no such action.
    const ActionHandler *find(ActionEndpoint endpoint, const QString &action) const;

private:
    std::map<std::pair<ActionEndpoint, QString>, ActionHandler> _handlers;
};

} // namespace parvelo
