/*
 * Sends an owner's request to close a business account and follows its state live. request() runs
 * one store transaction that reads the profile, then the request document, and creates the request
 * only when none exists. watch() builds a shared AccountDeletionWatch holding the latest two
 * snapshots; its profile stream starts the request stream once the profile names the uid as owner,
 * and publish() joins both into one view. Stream callbacks hold that state weakly while the
 * returned Subscription's cancel step holds it strongly, so answers last only as long as the
 * Subscription is kept.
 */
#include "services/accounts/account_deletion_service.h"

#include "models/accounts/user_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/shell/live_stream.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>
#include <utility>

namespace parvelo {

/// One watch: the latest profile and request snapshots and the streams behind them.
struct AccountDeletionWatch
{
    Firestore *firestore = nullptr;
    AuthClient *auth = nullptr;
    QString uid;
    AccountDeletionService::ViewCallback callback;
    // Set first when the Subscription ends; stream callbacks, publish() and deliver() test it
    // before doing anything.
    bool closed = false;

    Subscription profileListener;
    Subscription requestListener;
    std::optional<DocumentSnapshot> profile;
    // Empty means the request stream has not answered yet. A request document that does not exist
    // is a snapshot too, one whose dataIfExists() is empty.
    std::optional<DocumentSnapshot> request;

    // Both flags matter: a cached snapshot may be out of date, and one with pending writes shows
    // local data the server has not accepted.
    static bool confirmed(const DocumentSnapshot &snapshot)
    {
        return !snapshot.metadata().isFromCache && !snapshot.metadata().hasPendingWrites;
    }

    void deliver(const Outcome<AccountDeletionView> &answer)
    {
        if (closed)
            return;
        // A copy: the callback may end this watch, which lets go of the one held here.
        if (const auto answered = callback)
            answered(answer);
    }

    void fail(std::exception_ptr error) { deliver(Outcome<AccountDeletionView>::failed(error)); }

    // Turns the stored snapshots into one answer. Without a profile it stays silent; for an owner
    // it also waits for the request snapshot.
    void publish()
    {
        if (closed || !profile)
            return;
        try {
            // Checked inside the try, so a changed session or a damaged request becomes a failed
            // answer instead of an exception thrown into the stream.
            AccountDeletionService::_requireSession(*auth, uid);
            const std::optional<Value> &profileData = profile->dataIfExists();
            AccountDeletionView view;
            if (AccountDeletionService::_isOwner(profileData, uid)) {
                // A view sent now would claim that the owner has no request, although the store
                // has not answered yet.
                if (!request)
                    return;
                view.isOwner = true;
                view.accountDeactivated = AccountDeletionRequestSchema::isDeactivated(profileData);
                view.confirmed = confirmed(*profile) && confirmed(*request);
                view.status = AccountDeletionService::_requestStatus(request->dataIfExists(), uid);
            } else {
                // Only the profile counts here: isOwner and accountDeactivated stay false and
                // status stays empty.
                view.confirmed = confirmed(*profile);
            }
            deliver(Outcome<AccountDeletionView>::succeeded(view));
        } catch (...) {
            fail(std::current_exception());
        }
    }

    bool namesOwner(const DocumentSnapshot &snapshot) const
    {
        return AccountDeletionService::_isOwner(snapshot.dataIfExists(), uid);
    }

    // Clears the snapshot along with the listener, so a profile that names the owner again waits
    // for a fresh request instead of showing the old one.
    void stopRequest()
    {
        requestListener.cancel();
        request.reset();
    }
};

namespace {

using LiveSnapshot = LiveDocument<DocumentSnapshot>;

// Passes the snapshot through unconverted, because confirmed() needs its metadata as well as its
// data.
DocumentSnapshot wholeSnapshot(const DocumentSnapshot &snapshot)
{
    return snapshot;
}

// Answers always come later on the event loop, never inside the call that starts the watch.
void deletionWatchFailLater(const std::weak_ptr<AccountDeletionWatch> &weak,
                            std::exception_ptr error)
{
    // Queued on the application object, so the caller of watch() has its Subscription before the
    // failure arrives. If the watch is gone by then, lock() yields null and nothing is sent.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, error = std::move(error)] {
            if (const auto watch = weak.lock())
                watch->fail(error);
        },
        Qt::QueuedConnection);
}

void deletionWatchRequestAnswered(const std::weak_ptr<AccountDeletionWatch> &weak,
                                  const LiveSnapshot &live)
{
    // The locked pointer keeps the watch alive through publish() or fail(), even if the callback
    // drops the Subscription.
    const auto watch = weak.lock();
    if (!watch || watch->closed)
        return;
    if (live.phase() == LivePhase::ready) {
        watch->request = *live.value();
        watch->publish();
    } else if (live.phase() == LivePhase::failed) {
        watch->fail(live.error());
    }
}

void deletionWatchProfileSnapshot(const std::shared_ptr<AccountDeletionWatch> &watch,
                                  const DocumentSnapshot &snapshot)
{
    // The request listener is stored inside the watch, so a strong pointer in its callback would
    // make the watch own itself and never be freed.
    const std::weak_ptr<AccountDeletionWatch> weak = watch;
    watch->profile = snapshot;
    // An owner's later profile snapshots leave a running request listener alone. If the profile
    // stops naming the owner, the listener ends and publish() below sends the non-owner view.
    if (!watch->namesOwner(snapshot)) {
        watch->stopRequest();
    } else if (!watch->requestListener.isActive()) {
        try {
            watch->requestListener = LiveSnapshot::follow(
                liveSource(watch->firestore->doc(AccountDeletionRequestSchema::path(watch->uid)),
                           MetadataChanges::Include),
                wholeSnapshot, {},
                [weak](const LiveSnapshot &live) { deletionWatchRequestAnswered(weak, live); });
        } catch (...) {
            // The listener stays inactive after this, so the next profile snapshot that names the
            // owner tries to start it again.
            watch->fail(std::current_exception());
            return;
        }
    }
    // Right after the request listener starts this usually sends nothing; the first request
    // snapshot then completes the view.
    watch->publish();
}

void deletionWatchProfileAnswered(const std::weak_ptr<AccountDeletionWatch> &weak,
                                  const LiveSnapshot &live)
{
    const auto watch = weak.lock();
    if (!watch || watch->closed)
        return;
    switch (live.phase()) {
    case LivePhase::ready:
        deletionWatchProfileSnapshot(watch, *live.value());
        return;
    case LivePhase::failed:
        watch->fail(live.error());
        return;
    case LivePhase::accountChanged:
        // The stream has let go of the profile already; the request goes with it.
        watch->stopRequest();
        // With no profile stored, publish() has nothing to build a view from until the stream
        // delivers a new one.
        watch->profile.reset();
        watch->fail(
            std::make_exception_ptr(StateError(AccountDeletionService::sessionChangedMessage)));
        return;
    default:
        return;
    }
}

} // namespace

AccountDeletionService::AccountDeletionService(Firestore &firestore, AuthClient &auth)
    : _firestore(firestore)
    , _auth(auth)
{ }

std::optional<QString> AccountDeletionService::currentUid() const
{
    return _auth.currentUid();
}

void AccountDeletionService::_requireSession(const AuthClient &auth, const QString &uid)
{
    // A uid becomes one segment of a document path, so "a/b" would point somewhere else. When
    // nobody is signed in, currentUid() is empty and differs from any uid.
    if (uid.isEmpty() || uid.contains(u'/') || auth.currentUid() != std::optional(uid))
        throw StateError(sessionChangedMessage);
}

bool AccountDeletionService::_isOwner(const std::optional<Value> &profile, const QString &uid)
{
    return AccountDeletionRequestSchema::namesOwner(profile, uid);
}

std::optional<AccountDeletionRequestStatus>
AccountDeletionService::_requestStatus(const std::optional<Value> &request, const QString &uid)
{
    return AccountDeletionRequest::read(request, uid).checkedStatus();
}

QCoro::Task<AccountDeletionRequestStatus> AccountDeletionService::request(QString uid) const
{
    return _request(&_firestore, &_auth, std::move(uid));
}

// The session is checked again after each awaited read, since the user can change while the
// coroutine is suspended. Both reads come before the write, as Firestore transactions require.
QCoro::Task<AccountDeletionRequestStatus>
AccountDeletionService::_requestAttempt(Firestore *firestore, AuthClient *auth, QString uid,
                                        Transaction transaction)
{
    _requireSession(*auth, uid);
    const DocumentReference profileDocument = firestore->doc(UserSchema::path(uid));
    auto readingProfile = transaction.get(profileDocument);
    const DocumentSnapshot profile = co_await readingProfile;
    _requireSession(*auth, uid);
    const DocumentReference requestDocument
        = firestore->doc(AccountDeletionRequestSchema::path(uid));
    auto readingRequest = transaction.get(requestDocument);
    const DocumentSnapshot request = co_await readingRequest;
    _requireSession(*auth, uid);

    if (!_isOwner(profile.dataIfExists(), uid))
        throw StateError(ownerOnlyMessage);
    // A request that exists is answered as it stands (a second send is harmless); a damaged
    // one fails here and is never overwritten.
    if (const auto status = _requestStatus(request.dataIfExists(), uid))
        co_return *status;
    // Tested after the existing request, so a deactivated account that has a valid request gets
    // its status, not this error.
    if (AccountDeletionRequestSchema::isDeactivated(profile.dataIfExists()))
        throw StateError(alreadyDeactivatedMessage);
    transaction.set(requestDocument,
                    AccountDeletionRequestSchema::pendingData(uid, profile.data()));
    co_return AccountDeletionRequestStatus::pending;
}

QCoro::Task<AccountDeletionRequestStatus>
AccountDeletionService::_request(Firestore *firestore, AuthClient *auth, QString uid)
{
    _requireSession(*auth, uid);
    // The lambda only copies its captures into the parameters of _requestAttempt(), whose
    // coroutine frame then owns its uid. The store can therefore call it again for a retry with
    // the same input.
    std::function<QCoro::Task<AccountDeletionRequestStatus>(Transaction)> body
        = [firestore, auth, uid](Transaction transaction) {
              return _requestAttempt(firestore, auth, uid, std::move(transaction));
          };
    auto running = firestore->runTransaction(std::move(body));
    const AccountDeletionRequestStatus status = co_await running;
    // If the user changed during the commit, the caller gets the session error although the
    // request may be stored; asking again then answers the stored status.
    _requireSession(*auth, uid);
    co_return status;
}

Subscription AccountDeletionService::watch(const QString &uid, ViewCallback callback) const
{
    auto watch = std::make_shared<AccountDeletionWatch>();
    watch->firestore = &_firestore;
    watch->auth = &_auth;
    watch->uid = uid;
    watch->callback = std::move(callback);
    const std::weak_ptr<AccountDeletionWatch> weak = watch;
    // Closing comes first, so an answer that arrives while the listeners are being cancelled is
    // dropped. Clearing the callback releases whatever it captured.
    const auto cancel = [watch] {
        watch->closed = true;
        watch->profileListener.cancel();
        watch->requestListener.cancel();
        watch->callback = {};
    };

    // A uid that cannot name a document is never listened to. Another user signed in now is
    // the profile stream's to tell, as it tells every later change of account.
    if (uid.isEmpty() || uid.contains(u'/')) {
        try {
            // Throws for each uid that reaches this branch, which supplies the error to send
            // later.
            _requireSession(_auth, uid);
        } catch (...) {
            deletionWatchFailLater(weak, std::current_exception());
        }
        return Subscription(cancel);
    }
    LiveOptions options;
    options.account = LiveAccount::of(_auth, uid);
    try {
        watch->profileListener = LiveSnapshot::follow(
            liveSource(_firestore.doc(UserSchema::path(uid)), MetadataChanges::Include),
            wholeSnapshot, std::move(options),
            [weak](const LiveSnapshot &live) { deletionWatchProfileAnswered(weak, live); });
    } catch (...) {
        deletionWatchFailLater(weak, std::current_exception());
    }
    return Subscription(cancel);
}

} // namespace parvelo
