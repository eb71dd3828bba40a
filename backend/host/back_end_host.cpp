#include "backend/host/back_end_host.h"

#include "backend/auth/auth_server.h"
#include "backend/auth/id_token.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QPointer>

namespace parvelo {

namespace {

const QString kSignInAgain = QStringLiteral("Please sign in again.");
const QString kInvalidRequest = QStringLiteral("The request is not valid.");
const QString kUnsupported = QStringLiteral("This action is not supported.");
const QString kInternal = QStringLiteral("The service could not complete the request.");

HttpResponse dataResponse(const ValueMap &data)
{
    return HttpResponse::json(200, encodeJson(Value(ValueMap {{QStringLiteral("data"), data}})));
}

} // namespace

BackEndHost::BackEndHost(Settings settings, ActionRegistry actions, QObject *parent)
    : QObject(parent)
    , _settings(settings)
    , _actions(std::move(actions))
    , _server(new HttpServer([this](HttpRequest request) { return handle(std::move(request)); },
                             settings.limits, this))
{
    if (!_settings.idTokens)
        throw std::logic_error("BackEndHost needs a token verifier");
}

BackEndHost::~BackEndHost() = default;

bool BackEndHost::listen(quint16 port)
{
    return _server->listen(port);
}

QUrl BackEndHost::baseUrl() const
{
    return _server->baseUrl();
}

void BackEndHost::close()
{
    _server->close();
}

HttpResponse BackEndHost::errorResponse(const ActionError &error)
{
    const ValueMap body {{QStringLiteral("error"),
                          ValueMap {{QStringLiteral("message"), error.message()},
                                    {QStringLiteral("code"), error.codeText()}}}};
    return HttpResponse::json(error.httpStatus(), encodeJson(Value(body)));
}

std::optional<ActionCaller> BackEndHost::authenticate(const HttpRequest &request) const
{
    const QByteArray header = request.header("authorization");
    constexpr QByteArrayView scheme = "bearer ";
    if (header.size() <= scheme.size()
        || header.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray token = header.mid(scheme.size()).trimmed();
    static const SystemClock systemClock;
    const Timestamp now = (_settings.clock ? *_settings.clock : systemClock).now();
    const IdTokenCodec::Result result = _settings.idTokens->verify(token, now);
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

QCoro::Task<HttpResponse> BackEndHost::handle(HttpRequest request)
{
    const QByteArray path = request.path();
    if (_settings.auth && AuthServer::serves(path))
        co_return _settings.auth->handle(request);

    ActionRequest action;
    if (path == "/securityApi")
        action.endpoint = ActionEndpoint::SecurityApi;
    else if (path == "/patientBookingApi")
        action.endpoint = ActionEndpoint::PatientBookingApi;
    else
        co_return errorResponse(
            ActionError(ActionErrorCode::NotFound, QStringLiteral("This address is not served.")));
    if (request.method != "POST") {
        HttpResponse response
            = errorResponse(ActionError(ActionErrorCode::InvalidArgument, kInvalidRequest));
        response.status = 405;
        response.headers.emplaceBack("Allow", "POST");
        co_return response;
    }

    // The token is checked before the body is even parsed.
    std::optional<ActionCaller> caller = authenticate(request);
    if (!caller)
        co_return errorResponse(ActionError(ActionErrorCode::Unauthenticated, kSignInAgain));
    action.caller = std::move(*caller);

    Value body;
    try {
        body = decodeJson(request.body);
    } catch (const FormatError &) {
        co_return errorResponse(ActionError(ActionErrorCode::InvalidArgument, kInvalidRequest));
    }
    if (!body.isMap() || !body["action"].isText())
        co_return errorResponse(ActionError(ActionErrorCode::InvalidArgument, kInvalidRequest));
    action.action = body["action"].text();
    action.payload = body.map();
    action.payload.remove(u"action");

    co_return co_await runAction(std::move(action));
}

QCoro::Task<HttpResponse> BackEndHost::runAction(ActionRequest request)
{
    // The one place every action passes through: the transaction and the idempotency
    // store wrap the handler here.
    const ActionHandler *handler = _actions.find(request.endpoint, request.action);
    if (!handler)
        co_return errorResponse(ActionError(ActionErrorCode::InvalidArgument, kUnsupported));

    QPointer<BackEndHost> guard {this};
    ValueMap data;
    std::optional<ActionError> refusal;
    try {
        data = co_await (*handler)(std::move(request));
    } catch (const ActionError &error) {
        refusal = error;
    } catch (const std::exception &) {
        refusal = ActionError(ActionErrorCode::Internal, kInternal);
    }
    if (!guard)
        co_return HttpResponse::plainText(503, "Service Unavailable");
    if (refusal)
        co_return errorResponse(*refusal);
    try {
        co_return dataResponse(data);
    } catch (const FormatError &) {
        // The action ran; its reply could not be written, so the outcome is unknown.
        co_return errorResponse(ActionError(ActionErrorCode::Internal, kInternal));
    }
}

} // namespace parvelo
