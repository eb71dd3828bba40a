#pragma once

#include "platform/subscription.h"
#include "platform/value.h"
#include "services/api/secure_api.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace parvelo {

class Firestore;
class SecureStorage;

/// One snapshot of `users/{uid}` as the role router reads it.
struct RoutingProfile
{
    std::optional<QString> role;
    bool exists = false;
    bool isFromCache = false;
};

/// The "role" entry of an account document when it is text.
std::optional<QString> routingRoleFromData(const Value &data);

struct RoutingProfileCallbacks
{
    std::function<void(const RoutingProfile &)> onNext;
    /// A failed bootstrap does not end the stream; a failed listener does.
    std::function<void(std::exception_ptr)> onError;
};

/// Follows `users/{uid}` for the role router, and on the first server snapshot of a
/// customer or staff account sends "bootstrapProfile" once per computer, remembered in the
/// secure store.
class RoutingProfileStream final
{
public:
    /// Gives the uid of the signed-in user, or none.
    using CurrentUid = std::function<std::optional<QString>()>;

    /// Every argument must outlive the streams started here.
    RoutingProfileStream(Firestore &firestore, SecureStorage &storage,
                         SecureActionCall secureAction, CurrentUid currentUid);

    /// The profiles of `uid`, one at a time and in order, later on the event loop.
    Subscription watch(const QString &uid, RoutingProfileCallbacks callbacks) const;

    /// The secure-store key that marks the account's bootstrap as done on this computer.
    static QString markKey(const QString &uid);

private:
    Firestore &_firestore;
    SecureStorage &_storage;
    SecureActionCall _secureAction;
    CurrentUid _currentUid;
};

} // namespace parvelo
