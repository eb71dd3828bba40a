#pragma once

#include "models/accounts/account_deletion_request.h"
#include "platform/async/attempt.h"
#include "platform/subscription.h"
#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class AuthClient;
class Firestore;
class Transaction;

/// What the account-closing card shows: the owner's request as the store has it.
struct AccountDeletionView
{
    /// The profile names the signed-in user as a business owner.
    bool isOwner = false;
    /// The profile's `accountDeactivated` is true; false for anyone but an owner.
    bool accountDeactivated = false;
    /// Every snapshot behind the view came from the server with no local write pending.
    bool confirmed = false;
    /// The valid request's status; none without a request and for anyone but an owner.
    std::optional<AccountDeletionRequestStatus> status;

    bool operator==(const AccountDeletionView &) const = default;
};

/// Sends an owner's request to close the business account and follows where it stands.
/// Everything is bound to the uid it is given and stops with the session text once another
/// user (or nobody) is signed in.
class AccountDeletionService final
{
public:
    /// One answer of watch(): a view, or the failure that the card shows.
    using ViewCallback = std::function<void(const Outcome<AccountDeletionView> &)>;

    /// The text of every step once the signed-in user is no longer the one asked for.
    static inline const QString sessionChangedMessage
        = QStringLiteral("लॉगिन खाता बदल गया है। इस स्क्रीन को बंद करके फिर खोलें।");
    static inline const QString ownerOnlyMessage
        = QStringLiteral("यह अनुरोध केवल क्लिनिक मालिक भेज सकता है।");
    static inline const QString alreadyDeactivatedMessage
        = QStringLiteral("यह क्लिनिक खाता पहले ही निष्क्रिय किया जा चुका है।");

    /// `firestore` and `auth` must outlive this service, every request and every watch.
    AccountDeletionService(Firestore &firestore, AuthClient &auth);

    Firestore &firestore() const { return _firestore; }
    AuthClient &auth() const { return _auth; }

    /// Creates the "pending" request of `uid` in one transaction, or answers the status of
    /// the valid request that exists, writing nothing. Fails with a StateError for another
    /// session, a profile that is no owner's, a damaged request (never overwritten) and an
    /// account already closed.
    QCoro::Task<AccountDeletionRequestStatus> request(QString uid) const;

    /// Follows the profile `users/{uid}` and, for an owner, the request, with their metadata,
    /// and answers a view whenever either changes. Failures (another session, a damaged
    /// request, a listener that stops) arrive through the same callback and do not end the
    /// watch. Answers come later on the event loop; none once the Subscription has ended.
    Subscription watch(const QString &uid, ViewCallback callback) const;

    /// The signed-in user's uid, or none.
    std::optional<QString> currentUid() const;

private:
    friend struct AccountDeletionWatch;

    /// StateError sessionChangedMessage unless `uid` is not empty, holds no "/" and is the
    /// signed-in user's.
    static void _requireSession(const AuthClient &auth, const QString &uid);
    static bool _isOwner(const std::optional<Value> &profile, const QString &uid);
    static std::optional<AccountDeletionRequestStatus>
    _requestStatus(const std::optional<Value> &request, const QString &uid);

    // Static, over the long-lived clients only: a card may close while its request runs.
    static QCoro::Task<AccountDeletionRequestStatus> _request(Firestore *firestore,
                                                              AuthClient *auth, QString uid);
    static QCoro::Task<AccountDeletionRequestStatus>
    _requestAttempt(Firestore *firestore, AuthClient *auth, QString uid, Transaction transaction);

    Firestore &_firestore;
    AuthClient &_auth;
};

} // namespace parvelo
