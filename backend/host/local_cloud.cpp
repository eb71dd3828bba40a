#include "backend/host/local_cloud.h"

#include "backend/speech/speech_synthesizer.h"
#include "platform/async/cross_thread_call.h"
#include "platform/async/thread_mailbox.h"
#include "platform/errors.h"
#include "platform/store/thread_document_server.h"

#include <QDir>
#include <QThread>

namespace parvelo {

/// Everything that runs on the cloud's thread, made and closed there.
struct LocalCloud::Running
{
    std::shared_ptr<SqliteDocumentServer> store;
    // They follow the store's changes, so they go before the store.
    std::vector<std::shared_ptr<void>> triggers;
    // The auth server and the host hold it, so it goes after them.
    std::unique_ptr<LocalGoogleIdentities> googleIdentities;
    std::unique_ptr<AuthServer> auth;
    std::unique_ptr<SpeechSynthesizer> speech;
    std::unique_ptr<BackEndHost> host;
    QUrl hostUrl;
    QString authService;

    Running() = default;
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    ~Running() { close(); }

    /// Stops listening, then closes the connections and the files.
    void close()
    {
        if (host)
            host->close();
        // Speech under way is refused now, while the connections that wait for it are alive.
        if (speech)
            speech->close();
        // Commits awaiting their group's sync are answered while their actions are alive.
        if (store)
            store->settle();
        host.reset();
        speech.reset();
        auth.reset();
        googleIdentities.reset();
        triggers.clear();
        store.reset();
    }
};

namespace {

std::exception_ptr cloudGone()
{
    return std::make_exception_ptr(
        StateError(QStringLiteral("The local service stopped before it could answer.")));
}

} // namespace

LocalCloud::LocalCloud(Settings settings, ActionRegistry actions, TriggerRegistry triggers)
    : _settings(std::move(settings))
    , _actions(std::move(actions))
    , _triggers(std::move(triggers))
{ }

LocalCloud::~LocalCloud()
{
    stop();
    // A start still under way ends with its thread.
    if (_thread) {
        if (const auto mailbox = std::exchange(_mailbox, {}))
            mailbox->close();
        _thread->quit();
        _thread->wait();
    }
}

AuthServer::Settings LocalCloud::authServerSettings(const Settings &settings)
{
    const QDir folder(settings.dataFolder);
    AuthServer::Settings auth;
    auth.databasePath = folder.filePath(QStringLiteral("auth/accounts.sqlite"));
    auth.signingKeyPath = folder.filePath(QStringLiteral("auth/signing_key"));
    auth.issuer = settings.issuer;
    auth.audience = settings.audience;
    auth.passwordHashOpsLimit = settings.passwordHashOpsLimit;
    auth.passwordHashMemLimit = settings.passwordHashMemLimit;
    auth.clock = settings.clock;
    return auth;
}

LocalGoogleIdentities::Settings LocalCloud::googleIdentitiesSettings(const Settings &settings)
{
    const QDir folder(settings.dataFolder);
    LocalGoogleIdentities::Settings identities;
    identities.databasePath = folder.filePath(QStringLiteral("auth/google_identities.sqlite"));
    identities.signingKeyPath = folder.filePath(QStringLiteral("auth/google_identity_key"));
    identities.clientId = settings.googleClientId;
    identities.issuers = settings.googleIssuers;
    identities.passwordHashOpsLimit = settings.passwordHashOpsLimit;
    identities.passwordHashMemLimit = settings.passwordHashMemLimit;
    identities.clock = settings.clock;
    return identities;
}

QString LocalCloud::documentStorePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("store/documents.sqlite"));
}

std::unique_ptr<LocalCloud::Running> LocalCloud::open(const Settings &settings,
                                                      const ActionRegistry &actions,
                                                      const TriggerRegistry &triggers)
{
    auto running = std::make_unique<Running>();
    running->googleIdentities
        = std::make_unique<LocalGoogleIdentities>(googleIdentitiesSettings(settings));
    AuthServer::Settings auth = authServerSettings(settings);
    auth.googleIdentities = running->googleIdentities.get();
    running->auth = std::make_unique<AuthServer>(std::move(auth));

    SqliteDocumentServer::Options storeOptions;
    storeOptions.clock = settings.clock;
    // The program's reads and listeners go beside the back end's commits, not behind them.
    storeOptions.readers = 2;
    running->store = std::make_shared<SqliteDocumentServer>(documentStorePath(settings.dataFolder),
                                                            storeOptions);
    // The engine sets itself up now, on its own thread, so that the first call is quick.
    running->speech = std::make_unique<SpeechSynthesizer>();

    BackEndHost::Settings host;
    host.idTokens = &running->auth->idTokens();
    host.auth = running->auth.get();
    host.googleIdentities = running->googleIdentities.get();
    host.speech = running->speech.get();
    host.filesFolder = QDir(settings.dataFolder).filePath(QStringLiteral("files"));
    host.clock = settings.clock;
    host.timers = settings.timers;
    host.store = running->store;
    // Its folder is made with the key, as the auth server's is.
    host.paymentGatewayKeyFile
        = QDir(settings.dataFolder).filePath(QStringLiteral("gateway/signing_key"));
    // The registry stays with the cloud so that a stopped cloud can start again.
    running->host = std::make_unique<BackEndHost>(host, actions);
    if (!running->host->listen(settings.port))
        throw StateError(
            QStringLiteral("The local service could not start on port %1.").arg(settings.port));
    running->triggers = triggers.startAll({running->store, settings.timers});
    running->hostUrl = running->host->baseUrl();
    running->authService = running->auth->idTokens().issuer() + u'/'
        + QString::fromLatin1(running->auth->idTokens().keyId());
    // Mail links open on this host; set once the port is known.
    QUrl action = running->hostUrl;
    action.setPath(QStringLiteral("/auth/action"));
    running->auth->setActionUrl(action);
    return running;
}

void LocalCloud::started(std::shared_ptr<Running> running)
{
    _hostUrl = running->hostUrl;
    _authService = running->authService;
    _running = std::move(running);
}

namespace {

template<typename T>
QCoro::Task<T> runNow(std::function<T()> work)
{
    co_return work();
}

QCoro::Task<> runNowVoid(std::function<void()> work)
{
    work();
    co_return;
}

// Called once the thread's mailbox is closed, when the thread has nothing left to run: its loop
// ends at once. (Awaiting QThread::finished instead was seen to miss a thread that ended first.)
void endThread(std::unique_ptr<QThread> thread)
{
    thread->quit();
    thread->wait();
}

} // namespace

QCoro::Task<> LocalCloud::startAsync()
{
    if (_running || _thread)
        co_return;
    if (!_settings.ownThread) {
        start();
        co_return;
    }
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("local cloud"));
    thread->start();
    _thread = std::move(thread);
    _mailbox = ThreadMailbox::create(_thread.get());
    std::function<std::shared_ptr<Running>()> open
        = [settings = _settings, actions = _actions, triggers = _triggers] {
              return std::shared_ptr<Running>(LocalCloud::open(settings, actions, triggers));
          };
    std::exception_ptr failure;
    std::shared_ptr<Running> running;
    try {
        auto opening = callOnThread<std::shared_ptr<Running>>(
            _mailbox, [open] { return runNow(open); }, cloudGone());
        running = co_await opening;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::exchange(_mailbox, {})->close();
        endThread(std::exchange(_thread, {}));
        std::rethrow_exception(failure);
    }
    started(std::move(running));
}

QCoro::Task<> LocalCloud::stopAsync()
{
    if (!_running)
        co_return;
    if (!_thread) {
        stop();
        co_return;
    }
    const auto running = std::exchange(_running, {});
    const auto mailbox = std::exchange(_mailbox, {});
    _hostUrl = {};
    // Calls posted before this one are answered first; those posted after it are refused.
    std::function<void()> close = [running, mailbox] {
        running->close();
        mailbox->close();
    };
    auto closing = callOnThread<void>(
        mailbox, [close] { return runNowVoid(close); }, cloudGone());
    co_await closing;
    endThread(std::exchange(_thread, {}));
}

void LocalCloud::start()
{
    if (_running || _thread)
        return;
    if (!_settings.ownThread) {
        started(open(_settings, _actions, _triggers));
        return;
    }
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("local cloud"));
    thread->start();
    auto mailbox = ThreadMailbox::create(thread.get());
    std::shared_ptr<Running> running;
    std::exception_ptr failure;
    mailbox->postAndWait([this, &running, &failure] {
        try {
            running = open(_settings, _actions, _triggers);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) {
        mailbox->close();
        thread->quit();
        thread->wait();
        std::rethrow_exception(failure);
    }
    _thread = std::move(thread);
    _mailbox = std::move(mailbox);
    started(std::move(running));
}

void LocalCloud::stop()
{
    if (!_running)
        return;
    _hostUrl = {};
    if (!_thread) {
        _running.reset();
        return;
    }
    const auto mailbox = std::exchange(_mailbox, {});
    mailbox->postAndWait([this, &mailbox] {
        _running->close();
        mailbox->close();
    });
    _running.reset();
    const auto thread = std::exchange(_thread, {});
    thread->quit();
    thread->wait();
}

std::shared_ptr<DocumentServer> LocalCloud::clientServer() const
{
    if (!_running)
        return nullptr;
    if (!_mailbox)
        return _running->store;
    return std::make_shared<ThreadDocumentServer>(_mailbox, _running->store);
}

void LocalCloud::runOnCloudThread(const std::function<void()> &work) const
{
    if (!_mailbox) {
        work();
        return;
    }
    std::exception_ptr failure;
    const bool ran = _mailbox->postAndWait([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    if (!ran)
        std::rethrow_exception(cloudGone());
}

void LocalCloud::checkCloudThread() const
{
    // The parts are single-threaded: a call from another thread races the cloud's own work on
    // one SQLite connection, and shows only now and then as a failed bind or a lost savepoint.
    Q_ASSERT_X(!_thread || QThread::currentThread() == _thread.get(), "LocalCloud",
               "the cloud's parts are used only inside runOnCloudThread()");
}

AuthServer *LocalCloud::auth() const
{
    checkCloudThread();
    return _running ? _running->auth.get() : nullptr;
}

LocalGoogleIdentities *LocalCloud::googleIdentities() const
{
    checkCloudThread();
    return _running ? _running->googleIdentities.get() : nullptr;
}

std::shared_ptr<SqliteDocumentServer> LocalCloud::store() const
{
    checkCloudThread();
    return _running ? _running->store : nullptr;
}

QUrl LocalCloud::hostUrl() const
{
    return _hostUrl;
}

QUrl LocalCloud::identityToolkitUrl() const
{
    QUrl url = hostUrl();
    if (url.isValid())
        url.setPath(QStringLiteral("/identitytoolkit/v1"));
    return url;
}

QUrl LocalCloud::secureTokenUrl() const
{
    QUrl url = hostUrl();
    if (url.isValid())
        url.setPath(QStringLiteral("/securetoken/v1"));
    return url;
}

QUrl LocalCloud::speechSynthesizeUrl() const
{
    QUrl url = hostUrl();
    if (url.isValid())
        url.setPath(QString::fromLatin1(SpeechSynthesizer::kPath));
    return url;
}

} // namespace parvelo
