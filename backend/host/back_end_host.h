#pragma once

#include "backend/host/action_error.h"
#include "backend/host/action_registry.h"
#include "platform/http/http_server.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <memory>

namespace parvelo {

class AuthServer;
class Clock;
class DesktopAuthPage;
class DocumentServer;
class FileStorageServer;
class Firestore;
class SqliteDocumentServer;
class IdTokenCodec;
class LocalCheckoutPage;
class LocalGoogleIdentities;
class LocalPaymentGateway;
class PayPage;
class SpeechSynthesizer;
class Timer;
class TimerFactory;

/// The local back end on 127.0.0.1: the secure action endpoint "/securityApi", the patient
/// booking endpoint "/patientBookingApi", and the auth server's REST paths with the browser
/// sign-in page, the speech method and the file storage when they are given.
///
/// Every action request must carry "Authorization: Bearer <ID token>"; the token's
/// signature, expiry, issuer and audience are checked before anything else is read, and the
/// caller's identity comes from the token alone.
class BackEndHost final : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        /// Checks the bearer tokens (the auth server's codec in local mode).
        const IdTokenCodec *idTokens = nullptr;
        /// Also serves the auth REST paths and the browser sign-in page ("/desktop_auth") when
        /// set.
        AuthServer *auth = nullptr;
        /// The identities the sign-in page mints Google ID tokens for; without them, or without
        /// `auth`, its token path is not served. Used from the page's own thread; it must
        /// outlive the host.
        LocalGoogleIdentities *googleIdentities = nullptr;
        /// Also serves POST "/v1/text:synthesize" when set; it must outlive the host's replies.
        SpeechSynthesizer *speech = nullptr;
        /// Also serves the file storage, keeping its files here, when set. Its uploads may
        /// be larger than `limits` lets other requests be.
        QString filesFolder;
        /// Where actions read and write, each in one transaction. Without it actions run
        /// without a transaction and keys are not remembered (hosts that test the protocol).
        std::shared_ptr<DocumentServer> store;
        /// With `store`, also serves the pay page ("/pay.html" and its routes) and the local
        /// payment gateway's checkout ("/gateway/checkout"), the gateway signing with the key in
        /// this file (made on first use).
        QString paymentGatewayKeyFile;
        /// Added to the consultation fee of every booking paid on the pay page.
        qint64 onlineServiceChargePaise = 1000;
        /// The system clock when null.
        const Clock *clock = nullptr;
        /// Schedules the purge of old idempotency records; the system's timers when null.
        TimerFactory *timers = nullptr;
        /// Idempotency records older than this are deleted, at start and then daily. Keys are
        /// honoured for eight days; a shorter retention is refused at construction.
        std::chrono::hours idempotencyRetention {9 * 24};
        /// Records deleted per commit, so that requests are served between batches.
        int idempotencyPurgeBatch = 200;
        HttpServer::Limits limits;
    };

    BackEndHost(Settings settings, ActionRegistry actions, QObject *parent = nullptr);
    ~BackEndHost() override;

    /// Listens on 127.0.0.1 at `port` (0: a free port). With a store, the first purge of old
    /// idempotency records follows on the event loop. With the payment gateway's key file, the
    /// gateway is made on the first listening address, for its checkout addresses name it;
    /// throws StateError (and listens no more) when its key cannot be read or made.
    bool listen(quint16 port = 0);
    QUrl baseUrl() const;
    /// Stops accepting and purging; requests under way still get their replies.
    void close();

private:
    QCoro::Task<HttpResponse> handle(HttpRequest request);
    /// What a browser names in its Origin header for a page of this host.
    QByteArray ownOrigin() const;
    QCoro::Task<HttpResponse> runAction(ActionRequest request);
    static QCoro::Task<ValueMap> runInTransaction(Transaction transaction, ActionRequest request,
                                                  ActionHandler handler, ActionOptions options);
    std::optional<ActionCaller> authenticate(const HttpRequest &request) const;
    static HttpServer::Limits serverLimits(const Settings &settings);
    HttpServer::Options serverOptions();
    HttpHeadDecision judgeHead(const HttpRequest &head) const;
    /// Whether the pay page and the gateway's checkout are served.
    static bool servesPaymentPages(const Settings &settings);
    void openPaymentPages();
    QCoro::Task<> purgeIdempotencyBatch();
    Timestamp now() const;

    Settings _settings;
    ActionRegistry _actions;
    std::shared_ptr<Firestore> _store;
    /// The store when it groups commits: answers from reads wait until they are durable.
    std::shared_ptr<SqliteDocumentServer> _durableStore;
    std::unique_ptr<FileStorageServer> _files;
    std::unique_ptr<DesktopAuthPage> _page;
    /// Made once listening; the pages' answers under way hold the gateway too.
    std::shared_ptr<LocalPaymentGateway> _gateway;
    std::unique_ptr<LocalCheckoutPage> _checkoutPage;
    std::unique_ptr<PayPage> _payPage;
    HttpServer *_server;
    Timer *_purgeTimer = nullptr;
    int _purgeConflicts = 0;
};

} // namespace parvelo
