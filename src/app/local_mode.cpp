#include "app/local_mode.h"

#include "platform/auth/rest_auth_client.h"
#include "platform/files/loopback_file_storage.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/queue/queue_voice.h"

namespace parvelo {

namespace {

CallerIdentity callerOf(const std::optional<AuthUser> &user)
{
    if (!user)
        return {};
    return {user->uid, user->phoneNumber.value_or(QString())};
}

} // namespace

LocalMode::LocalMode(LocalCloud::Settings settings, ActionRegistry actions,
                     TriggerRegistry triggers, SecureStorage *signInStorage)
    : _cloud(std::move(settings), std::move(actions), std::move(triggers))
    , _signInStorage(signInStorage)
{ }

LocalMode::~LocalMode() = default;

QCoro::Task<> LocalMode::start()
{
    if (!_cloud.isRunning()) {
        auto starting = _cloud.startAsync();
        co_await starting;
    }
    if (!_auth) {
        RestAuthClient::Settings auth;
        auth.identityToolkitUrl = _cloud.identityToolkitUrl();
        auth.secureTokenUrl = _cloud.secureTokenUrl();
        // The restore of the kept sign-in starts here; the auth gate waits for its outcome.
        auth.sessionKeeping = {_signInStorage, _cloud.authService()};
        _auth = std::make_unique<RestAuthClient>(auth);
    }
    if (!_firestore) {
        _firestore = std::make_unique<Firestore>(_cloud.clientServer());
        // Registered before any page listens, so the store already reads as the new user
        // when the pages hear of a sign-in or sign-out (listeners are told in order).
        _callerSync = _auth->userChanges([store = _firestore.get()](std::optional<AuthUser> user) {
            store->setCaller(callerOf(user));
        });
    }
    if (!_files)
        _files = std::make_unique<LoopbackFileStorage>(
            LoopbackFileStorage::Settings {.host = _cloud.hostUrl(), .auth = _auth.get()});
    SecureApi::configure({_cloud.hostUrl(), _auth.get(), nullptr});
    // The local back end speaks the calls itself; it listens on loopback only, so no key.
    configureQueueVoice({_cloud.hostUrl(), {}});
}

bool LocalMode::isRunning() const
{
    return _cloud.isRunning();
}

QCoro::Task<> LocalMode::stop()
{
    // A sign-out just before the close must not leave its sign-in kept for the next start.
    if (_auth) {
        auto keeping = _auth->whenSessionKept();
        co_await keeping;
    }
    // Pending writes go out before the document server closes under them.
    if (_firestore && !_firestore->isTerminated()) {
        auto terminating = _firestore->terminate();
        co_await terminating;
    }
    _callerSync = {};
    SecureApi::configure({});
    configureQueueVoice({});
    auto stopping = _cloud.stopAsync();
    co_await stopping;
}

AuthClient *LocalMode::auth() const
{
    return _auth.get();
}

DesktopCredentialHandoff::Site LocalMode::handoffSite() const
{
    DesktopCredentialHandoff::Site site;
    const QUrl host = _cloud.hostUrl();
    // The origin a browser gives the page: "http://127.0.0.1:<port>", nothing after it.
    if (host.isValid())
        site.origin = host.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    site.googleClientId = _cloud.settings().googleClientId;
    site.googleIssuers = _cloud.settings().googleIssuers;
    return site;
}

FileStorage *LocalMode::files() const
{
    return _files.get();
}

} // namespace parvelo
