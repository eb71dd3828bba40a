#pragma once

#include "platform/subscription.h"

#include <QCoroTask>

#include <functional>

namespace parvelo {

class AuthClient;
class Firestore;

/// Whether the signed-in operator also works on the other side of connected care (the lab
/// for a medical store, the store for a lab), so that the workspace offers both. Each answer
/// counts only what the server confirmed; every failure is a "no".
class ConnectedCareProbes final
{
public:
    /// Both must outlive the probes and every stream and task of theirs.
    ConnectedCareProbes(AuthClient &auth, Firestore &firestore);

    /// Follows the links filed under the signed-in number on the side `pathology` names:
    /// `onValue` with false for a cached or locally written snapshot, else with whether any
    /// of them is active for that number. Without a number: false once. Errors are silent:
    /// the last answer stands. Every answer arrives later on the event loop.
    Subscription watchMemberships(bool pathology, std::function<void(bool)> onValue) const;

    /// Whether the signed-in user has a bill of the side `pathology` names, read once from
    /// the server; false without a user, when the user changed meanwhile, for an answer the
    /// server did not confirm and on any failure.
    QCoro::Task<bool> hasBills(bool pathology) const;

private:
    AuthClient *_auth;
    Firestore *_firestore;
};

} // namespace parvelo
