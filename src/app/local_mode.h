#pragma once

#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/subscription.h"
#include "services/accounts/desktop_credential_handoff.h"

#include <QCoroTask>

#include <memory>

namespace parvelo {

class AuthClient;
class FileStorage;
class Firestore;
class LoopbackFileStorage;
class RestAuthClient;
class SecureStorage;

/// Local mode: the cloud runs inside the program on a loopback port, and the clients (auth,
/// document store, secure actions, file storage) are pointed at it once it listens; the port
/// is new on every start.
///
/// The clients exist only after a successful start. A stop terminates them but keeps the
/// objects, so that the pages still open while the window closes never hold a dangling one.
///
/// With `signInStorage` (which must outlive this) the sign-in is kept there between runs of the
/// program, for this installation's cloud only.
class LocalMode final
{
public:
    LocalMode(LocalCloud::Settings settings, ActionRegistry actions, TriggerRegistry triggers,
              SecureStorage *signInStorage = nullptr);
    ~LocalMode();
    LocalMode(const LocalMode &) = delete;
    LocalMode &operator=(const LocalMode &) = delete;

    /// Starts the cloud and configures the process-wide secure action client for it.
    QCoro::Task<> start();
    bool isRunning() const;
    /// Sends the pending writes, then closes the store, the secure action client and the cloud.
    QCoro::Task<> stop();

    /// Null until a start has succeeded.
    AuthClient *auth() const;
    Firestore *firestore() const { return _firestore.get(); }
    /// The back end's file storage as the signed-in user reaches it; null until a start has
    /// succeeded.
    FileStorage *files() const;
    /// Where the back end, and so its file storage, answers now.
    QUrl hostUrl() const { return _cloud.hostUrl(); }
    /// The browser sign-in's site: the back end's own page, on the port it listens on now (new
    /// on every start, so read at each hand-off); no origin while the cloud is stopped.
    DesktopCredentialHandoff::Site handoffSite() const;
    LocalCloud &cloud() { return _cloud; }

private:
    LocalCloud _cloud;
    SecureStorage *_signInStorage;
    std::unique_ptr<RestAuthClient> _auth;
    std::unique_ptr<Firestore> _firestore;
    std::unique_ptr<LoopbackFileStorage> _files;
    Subscription _callerSync;
};

} // namespace parvelo
