#include "backend/host/back_end_host.h"

#include "backend/auth/auth_server.h"
#include "backend/auth/id_token.h"
#include "backend/files/file_storage_server.h"
#include "backend/gateway/local_checkout_page.h"
#include "backend/gateway/local_payment_gateway.h"
#include "backend/pages/browser_route.h"
#include "backend/pages/desktop_auth_page.h"
#include "backend/pages/pay_page.h"
#include "backend/speech/speech_synthesizer.h"
#include "backend/store/sqlite_document_server.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files/file_storage.h"
#include "platform/json.h"
#include "platform/store/document_server.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"

#include <QCryptographicHash>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace parvelo {

namespace {

const QString kSignInAgain = QStringLiteral("Please sign in again.");
const QString kUnsupported = QStringLiteral("This action is not supported.");

// Retries of one request may come days later (a draft restored after a weekend), so a key
// is remembered for at least a week and a day.
constexpr std::chrono::hours kKeyLifetime {8 * 24};
const QString kIdempotencyCollection = QStringLiteral("backend_idempotency");
constexpr std::chrono::hours kPurgeInterval {24};

QString endpointName(ActionEndpoint endpoint)
{
    return endpoint == ActionEndpoint::SecurityApi ? QStringLiteral("securityApi")
                                                   : QStringLiteral("patientBookingApi");
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

std::optional<QString> idempotencyKey(const ActionRequest &request, const ActionOptions &options)
{
    if (!options.idempotencyKeyField)
        return std::nullopt;
    const Value &key = request.payload[*options.idempotencyKeyField];
    if (!key.isText() || key.text().isEmpty())
        return std::nullopt;
    return key.text();
}

// A key belongs to its owner (the caller, unless the action names one after authorising):
// the same key from someone else or for another action is a different request, never a
// replay of someone else's reply.
QString idempotencyScope(const ActionRequest &request, const QString &owner)
{
    return endpointName(request.endpoint) + u'/' + request.action + u'/' + owner;
}

// Maps only, as the store itself resolves them: the reply and its stored copy must agree.
Value withServerTimestamps(const Value &value, Timestamp commitTime)
{
    if (FieldValue::kindOf(value) == FieldValue::Kind::ServerTimestamp)
        return Value(commitTime);
    if (value.isMap()) {
        ValueMap out;
        for (const auto &[key, child] : value.map())
            out.insert(key, withServerTimestamps(child, commitTime));
        return Value(std::move(out));
    }
    return value;
}

HttpResponse dataResponse(const ValueMap &data)
{
    JsonEncodeOptions options;
    options.timestampsAsText = true;
    return HttpResponse::json(
        200, encodeJson(Value(ValueMap {{QStringLiteral("data"), data}}), options));
}

} // namespace

BackEndHost::BackEndHost(Settings settings, ActionRegistry actions, QObject *parent)
    : QObject(parent)
    , _settings(settings)
    , _actions(std::move(actions))
    , _store(settings.store ? std::make_shared<Firestore>(
                 settings.store, CallerIdentity {QString(), QString(), true})
                            : nullptr)
    , _durableStore(std::dynamic_pointer_cast<SqliteDocumentServer>(settings.store))
    , _files(settings.filesFolder.isEmpty()
                 ? nullptr
                 : std::make_unique<FileStorageServer>(settings.filesFolder))
    , _page(settings.auth ? std::make_unique<DesktopAuthPage>(settings.googleIdentities) : nullptr)
    , _server(new HttpServer([this](HttpRequest request) { return handle(std::move(request)); },
                             serverLimits(settings), serverOptions(), this))
{
    // Actions read in transactions, which always ask the server: the client's cache of past
    // reads would only grow with every token issued.
    if (_store)
        _store->setRecentDocumentLimit(0);
    if (!_settings.idTokens)
        throw std::logic_error("BackEndHost needs a token verifier");
    if (_settings.idempotencyRetention < kKeyLifetime || _settings.idempotencyPurgeBatch < 1)
        throw std::logic_error("BackEndHost would purge idempotency keys still in use");
    static SystemTimerFactory systemTimers;
    _purgeTimer = (_settings.timers ? _settings.timers : &systemTimers)->createTimer(this);
    _purgeTimer->setSingleShot(true);
    connect(_purgeTimer, &Timer::timeout, this, [this] { detach(purgeIdempotencyBatch()); });
}

BackEndHost::~BackEndHost() = default;

bool BackEndHost::servesPaymentPages(const Settings &settings)
{
    return settings.store && !settings.paymentGatewayKeyFile.isEmpty();
}

HttpServer::Limits BackEndHost::serverLimits(const Settings &settings)
{
    HttpServer::Limits limits = settings.limits;
    if (!settings.filesFolder.isEmpty())
        limits.maxBodyBytes = std::max(limits.maxBodyBytes, kMaxFileUploadBytes);
    if (servesPaymentPages(settings))
        limits.maxBodyBytes = std::max(limits.maxBodyBytes, BrowserRoute::kMaxBodyBytes);
    return limits;
}

HttpServer::Options BackEndHost::serverOptions()
{
    HttpServer::Options options;
    // The file storage and the payment pages set their own body limits; every other path keeps
    // the host's.
    if (!_settings.filesFolder.isEmpty() || servesPaymentPages(_settings))
        options.headHandler = [this](const HttpRequest &head) { return judgeHead(head); };
    return options;
}

HttpHeadDecision BackEndHost::judgeHead(const HttpRequest &head) const
{
    const QByteArray path = head.path();
    if (_files && FileStorageServer::takesUploads(path))
        return HttpHeadDecision::readBody();
    if (servesPaymentPages(_settings)
        && (PayPage::serves(path) || LocalCheckoutPage::serves(path))) {
        // A page's body is small whatever the host takes elsewhere; a larger one is refused
        // with the page's own answer before a byte of it is read.
        bool declaredPage = false;
        const qlonglong pageLength = head.header("content-length").toLongLong(&declaredPage);
        if (declaredPage && pageLength > BrowserRoute::kMaxBodyBytes)
            return HttpHeadDecision::answerNow(BrowserRoute::bodyTooLarge());
        HttpHeadDecision decision = HttpHeadDecision::readBody();
        decision.maxBodyBytes = BrowserRoute::kMaxBodyBytes;
        return decision;
    }
    // Every other path keeps the host's own limit: a larger declared body is refused before a
    // byte of it is read, and chunks stop at the limit.
    const qsizetype limit = _settings.limits.maxBodyBytes;
    bool declared = false;
    const qlonglong length = head.header("content-length").toLongLong(&declared);
    if (declared && length > limit)
        return HttpHeadDecision::answerNow(HttpResponse::plainText(413, httpReasonPhrase(413)));
    HttpHeadDecision decision = HttpHeadDecision::readBody();
    decision.maxBodyBytes = limit;
    return decision;
}

bool BackEndHost::listen(quint16 port)
{
    if (!_server->listen(port))
        return false;
    if (servesPaymentPages(_settings) && !_gateway) {
        try {
            openPaymentPages();
        } catch (...) {
            _server->close();
            throw;
        }
    }
    if (_settings.store)
        _purgeTimer->start(std::chrono::milliseconds(0));
    return true;
}

void BackEndHost::openPaymentPages()
{
    auto gateway = std::make_shared<LocalPaymentGateway>(LocalPaymentGateway::Settings {
        _settings.store, _settings.paymentGatewayKeyFile, baseUrl()});
    _checkoutPage = std::make_unique<LocalCheckoutPage>(gateway, _durableStore);
    OnlineBookingSettings online;
    online.store = _store;
    online.serviceChargePaise = _settings.onlineServiceChargePaise;
    _payPage = std::make_unique<PayPage>(online, gateway, _durableStore);
    _gateway = std::move(gateway);
}

QUrl BackEndHost::baseUrl() const
{
    return _server->baseUrl();
}

void BackEndHost::close()
{
    _purgeTimer->stop();
    _server->close();
}

Timestamp BackEndHost::now() const
{
    static const SystemClock systemClock;
    return (_settings.clock ? *_settings.clock : systemClock).now();
}

QCoro::Task<> BackEndHost::purgeIdempotencyBatch()
{
    // Its own small commits, never a request's transaction: a request waits at most for one
    // batch. Each delete holds only while the record is unchanged, so a key reused after
    // expiry between the query and the commit keeps its new record.
    QPointer<BackEndHost> guard {this};
    const std::shared_ptr<DocumentServer> server = _settings.store;
    const CallerIdentity backEnd {QString(), QString(), true};
    const size_t batch = size_t(_settings.idempotencyPurgeBatch);
    QuerySpec query;
    query.collectionPath = kIdempotencyCollection;
    query.filters.push_back({QStringLiteral("createdAt"), WhereOp::isLessThan,
                             Value(now() - _settings.idempotencyRetention)});
    query.limit = int(batch);
    bool full = false;
    bool conflict = false;
    try {
        auto querying = server->runQuery(backEnd, query);
        const std::vector<StoredDocument> old = co_await querying;
        std::vector<DocumentWrite> deletes;
        for (const StoredDocument &record : old) {
            deletes.push_back({DocumentWrite::Kind::Delete, record.path, Value(),
                               Precondition::updatedAt(record.updateTime), false});
        }
        if (!deletes.empty()) {
            auto committing = server->commit(backEnd, std::move(deletes));
            co_await committing;
        }
        full = old.size() == batch;
    } catch (const StoreException &error) {
        // A record changed under the batch (a reused key, another process's purge): query
        // again, which leaves it out.
        conflict = error.code() == storecode::failedPrecondition;
    } catch (const std::exception &) { }
    if (!guard || !_server->isListening())
        co_return;
    // Conflicts that keep coming, and other failures, wait for the next daily run.
    _purgeConflicts = conflict ? _purgeConflicts + 1 : 0;
    if (full || (conflict && _purgeConflicts < 3)) {
        _purgeTimer->start(std::chrono::milliseconds(0));
    } else {
        _purgeConflicts = 0;
        _purgeTimer->start(kPurgeInterval);
    }
}

std::optional<ActionCaller> BackEndHost::authenticate(const HttpRequest &request) const
{
    const QByteArray header = request.header("authorization");
    constexpr QByteArrayView scheme = "bearer ";
    if (header.size() <= scheme.size()
        || header.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray token = header.mid(scheme.size()).trimmed();
    const IdTokenCodec::Result result = _settings.idTokens->verify(token, now());
    if (result.check != IdTokenCodec::Check::Valid)
        return std::nullopt;
    ActionCaller caller;
    caller.uid = result.claims.uid;
    caller.phoneNumber = result.claims.phoneNumber;
    caller.email = result.claims.email;
    caller.emailVerified = result.claims.emailVerified;
    caller.authTime = Timestamp::fromMSecs(result.claims.authTime * 1000);
    return caller;
}

QByteArray BackEndHost::ownOrigin() const
{
    return "http://127.0.0.1:" + QByteArray::number(_server->port());
}

QCoro::Task<HttpResponse> BackEndHost::handle(HttpRequest request)
{
    const QByteArray path = request.path();
    if (_files && FileStorageServer::serves(path)) {
        const std::optional<ActionCaller> caller = authenticate(request);
        std::optional<QString> uid;
        if (caller)
            uid = caller->uid;
        auto answering = _files->handle(std::move(request), std::move(uid), baseUrl());
        co_return co_await answering;
    }
    if (_settings.auth && AuthServer::serves(path)) {
        // The program and the admin command send no Origin; a browser does on every POST. Only
        // the sign-in page of this host may call the auth server from a browser: any other
        // site could otherwise have codes texted or sign-ins tried from the user's browser.
        const std::optional<QByteArray> origin = httpSingleHeaderValue(request.headers, "origin");
        if (!origin || (!origin->isEmpty() && *origin != ownOrigin()))
            co_return HttpResponse::json(403, R"({"error":{"code":403,"message":"FORBIDDEN"}})");
        auto answering = _settings.auth->handle(std::move(request));
        co_return co_await answering;
    }
    if (_page && DesktopAuthPage::serves(path)) {
        auto answering = _page->handle(std::move(request), ownOrigin(), now());
        co_return co_await answering;
    }
    if (_payPage && PayPage::serves(path)) {
        auto answering = _payPage->handle(std::move(request), ownOrigin(), now());
        co_return co_await answering;
    }
    if (_checkoutPage && LocalCheckoutPage::serves(path)) {
        auto answering = _checkoutPage->handle(std::move(request), ownOrigin());
        co_return co_await answering;
    }
    if (_settings.speech && path == SpeechSynthesizer::kPath) {
        auto answering = _settings.speech->handle(std::move(request));
        co_return co_await answering;
    }

    ActionRequest action;
    if (path == "/securityApi")
        action.endpoint = ActionEndpoint::SecurityApi;
    else if (path == "/patientBookingApi")
        action.endpoint = ActionEndpoint::PatientBookingApi;
    else
        co_return actionErrorResponse(
            ActionError(ActionErrorCode::NotFound, QStringLiteral("This address is not served.")));
    if (request.method != "POST") {
        HttpResponse response = actionErrorResponse(
            ActionError(ActionErrorCode::InvalidArgument, ActionMessage::invalidRequest));
        response.status = 405;
        response.headers.emplaceBack("Allow", "POST");
        co_return response;
    }

    // The token is checked before the body is even parsed.
    std::optional<ActionCaller> caller = authenticate(request);
    if (!caller)
        co_return actionErrorResponse(ActionError(ActionErrorCode::Unauthenticated, kSignInAgain));
    action.caller = std::move(*caller);

    Value body;
    try {
        body = decodeJson(request.body);
    } catch (const FormatError &) {
        co_return actionErrorResponse(
            ActionError(ActionErrorCode::InvalidArgument, ActionMessage::invalidRequest));
    }
    if (!body.isMap() || !body["action"].isText())
        co_return actionErrorResponse(
            ActionError(ActionErrorCode::InvalidArgument, ActionMessage::invalidRequest));
    action.action = body["action"].text();
    action.payload = body.map();
    action.payload.remove(u"action");

    co_return co_await runAction(std::move(action));
}

QCoro::Task<HttpResponse> BackEndHost::runAction(ActionRequest request)
{
    // The one place every action passes through: the transaction and the idempotency
    // store wrap the handler here.
    const ActionHandler *found = _actions.find(request.endpoint, request.action);
    if (!found)
        co_return actionErrorResponse(ActionError(ActionErrorCode::InvalidArgument, kUnsupported));
    const ActionHandler handler = *found;
    const ActionOptions options = *_actions.options(request.endpoint, request.action);
    request.now = now();
    const QString callerUid = request.caller.uid;
    const Timestamp arrived = request.now;

    QPointer<BackEndHost> guard {this};
    ValueMap data;
    std::optional<ActionError> refusal;
    try {
        if (_store) {
            request.store = _store;
            auto lastAttempt = std::make_shared<std::optional<Transaction>>();
            const std::function<QCoro::Task<ValueMap>(Transaction)> body
                = [request, handler, options, lastAttempt](Transaction transaction) {
                      *lastAttempt = transaction;
                      return runInTransaction(transaction, request, handler, options);
                  };
            std::exception_ptr failure;
            try {
                auto running = _store->runTransaction(body);
                data = co_await running;
            } catch (...) {
                failure = std::current_exception();
            }
            const std::optional<Timestamp> committed
                = *lastAttempt ? (*lastAttempt)->commitTime() : std::nullopt;
            // Reads inside the store's open commit group may show writes not yet on disk (a
            // replayed reply, a refusal): such an answer waits until they are.
            if (!committed && _durableStore) {
                auto settling = _durableStore->durable();
                co_await settling;
            }
            if (failure)
                std::rethrow_exception(failure);
            data = withServerTimestamps(Value(data), committed.value_or(request.now)).map();
        } else {
            auto running = handler(std::move(request));
            data = co_await running;
        }
    } catch (const ActionError &error) {
        refusal = error;
    } catch (const StoreException &error) {
        refusal = actionErrorOf(error);
    } catch (const std::exception &) {
        refusal = ActionError(ActionErrorCode::Internal, ActionMessage::internal);
    }
    if (!guard)
        co_return HttpResponse::plainText(503, "Service Unavailable");
    if (refusal && _store && options.attemptLimit && options.attemptLimit->counts
        && options.attemptLimit->counts(*refusal)) {
        // Its own commit: the action's transaction wrote nothing, so the refusal stays
        // definite, while the count must stay even though the action rolled back.
        try {
            auto counting = recordActionAttempt(_store, *options.attemptLimit, callerUid, arrived);
            co_await counting;
        } catch (const std::exception &error) {
            qWarning("A refused attempt was not counted: %s", error.what());
        }
        if (!guard)
            co_return HttpResponse::plainText(503, "Service Unavailable");
    }
    if (refusal)
        co_return actionErrorResponse(*refusal);
    try {
        co_return dataResponse(data);
    } catch (const FormatError &) {
        // The action ran; its reply could not be written, so the outcome is unknown.
        co_return actionErrorResponse(
            ActionError(ActionErrorCode::Internal, ActionMessage::internal));
    }
}

QCoro::Task<ValueMap> BackEndHost::runInTransaction(Transaction transaction, ActionRequest request,
                                                    ActionHandler handler, ActionOptions options)
{
    request.transaction = transaction;
    if (options.attemptLimit) {
        auto checking = checkActionAttemptLimit(transaction, request.store, *options.attemptLimit,
                                                request.caller.uid, request.now);
        co_await checking;
    }
    const std::optional<QString> key = idempotencyKey(request, options);
    if (!key) {
        auto running = handler(std::move(request));
        co_return co_await running;
    }
    QString owner = request.caller.uid;
    if (options.keyOwner) {
        auto deciding = options.keyOwner(request);
        owner = co_await deciding;
    }
    const QString scope = idempotencyScope(request, owner);
    const DocumentReference record = request.store->doc(
        kIdempotencyCollection + u'/' + sha256Hex(scope.toUtf8() + '\0' + key->toUtf8()));
    const QString fingerprint = sha256Hex(encodeCanonicalJson(Value(request.payload)));
    const Timestamp now = request.now;

    auto reading = transaction.get(record);
    const DocumentSnapshot stored = co_await reading;
    const std::optional<Timestamp> expiresAt = stored[u"expiresAt"].toTimestamp();
    if (stored.exists() && expiresAt && *expiresAt > now) {
        if (stored[u"scope"] != Value(scope) || stored[u"key"] != Value(*key)
            || stored[u"fingerprint"] != Value(fingerprint))
            throw ActionError(ActionErrorCode::FailedPrecondition, options.keyReusedMessage);
        if (!stored[u"reply"].isMap())
            throw ActionError(ActionErrorCode::Internal, ActionMessage::internal);
        co_return stored[u"reply"].map();
    }

    auto running = handler(std::move(request));
    const ValueMap reply = co_await running;
    ValueMap entry;
    entry.insert(QStringLiteral("scope"), scope);
    entry.insert(QStringLiteral("key"), *key);
    entry.insert(QStringLiteral("fingerprint"), fingerprint);
    entry.insert(QStringLiteral("reply"), reply);
    entry.insert(QStringLiteral("createdAt"), now);
    entry.insert(QStringLiteral("expiresAt"), now + kKeyLifetime);
    transaction.set(record, Value(entry));
    co_return reply;
}

} // namespace parvelo
