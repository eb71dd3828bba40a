/*
 * Sends actions to the back end as JSON posts and turns each reply into its data or an exception.
 * The public calls differ only in path, action and authentication, and meet in `exchange`, which
 * reads the process-wide state set by `configure`. For authenticated calls the uid seen at the
 * start is compared again after each wait, so a token or reply is not used for another user.
 * `readReply` then judges the status and body.
 */
#include "services/api/secure_api.h"

#include "models/api/action_error_codes.h"
#include "models/api/api_texts.h"
#include "platform/auth/id_token_source.h"
#include "platform/errors.h"
#include "platform/http/http_client.h"
#include "platform/json.h"

#include <QStringDecoder>

#include <stdexcept>

namespace parvelo {

namespace {

const QString kSessionChanged
    = QStringLiteral("Your sign-in session changed. Please sign in again.");
const QString kSignInAgain = QStringLiteral("Please sign in again.");
const QString kTimedOut
    = QStringLiteral("The request timed out. Refresh to check the result before trying again.");
const QString kCouldNotConnect
    = QStringLiteral("Could not connect. Check your internet connection and try again.");
const QString kInvalidResponse = QStringLiteral("The service returned an invalid response.");
const QString kNotCompleted = QStringLiteral("The request could not be completed.");

// The pointers are not owned: both objects must outlive the calls that use them.
struct State
{
    QUrl host;
    IdTokenSource *auth = nullptr;
    HttpClient *http = nullptr;
};

State &state()
{
    static State s;
    return s;
}

/// The body as text in the charset that the content type names; none when it cannot be
/// decoded.
std::optional<QString> decodeBody(const HttpReply &reply)
{
    const QByteArray contentType = reply.header("Content-Type");
    QByteArray charset = httpCharset(contentType);
    // Without a named charset JSON is read as UTF-8 and everything else as Latin-1, so a plain
    // "text/html" error page still decodes.
    if (charset.isEmpty())
        charset = httpMediaType(contentType) == "application/json" ? "utf-8" : "iso-8859-1";
    // Stateless makes a sequence cut off at the end of the body an error instead of input awaiting
    // more bytes.
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    // decode() returns a lazy object that works only on conversion; storing it as a QString makes
    // hasError() below see the result.
    QString text = decoder.decode(reply.body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<Value> parseBody(const HttpReply &reply)
{
    const std::optional<QString> text = decodeBody(reply);
    if (!text)
        return std::nullopt;
    try {
        return decodeJson(text->toUtf8());
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

// A missing `expectedUid` fails as well, so an authenticated call without a user stops before
// anything is sent.
void checkSameUser(const IdTokenSource &auth, const std::optional<QString> &expectedUid)
{
    if (!expectedUid || auth.currentUid() != expectedUid)
        throw SecureApiException(kSessionChanged);
}

// Success needs a 2xx status, a null "error" and a map in "data". A 200 whose "error" is set
// therefore still throws, with that error's message and code; a message that is not text becomes
// kNotCompleted.
ValueMap readReply(const HttpReply &reply)
{
    const std::optional<Value> parsed = parseBody(reply);
    if (!parsed)
        throw SecureApiException(ApiText::internal);
    if (!parsed->isMap())
        throw SecureApiException(kInvalidResponse);

    const Value &error = (*parsed)["error"];
    if (reply.status >= 200 && reply.status <= 299 && error.isNull()) {
        const Value &data = (*parsed)["data"];
        if (!data.isMap())
            throw SecureApiException(kInvalidResponse);
        return data.map();
    }
    const Value &message = error["message"];
    const Value &code = error["code"];
    throw SecureApiException(message.toText().value_or(kNotCompleted), code.toText());
}

} // namespace

void SecureApi::configure(Settings settings)
{
    State &s = state();
    s.host = std::move(settings.host);
    s.auth = settings.auth;
    s.http = settings.http;
}

QCoro::Task<ValueMap> SecureApi::call(QString action, ValueMap payload, bool authenticated)
{
    co_return co_await exchange(QStringLiteral("/securityApi"), std::move(action),
                                std::move(payload), authenticated);
}

QCoro::Task<ValueMap> SecureApi::patientBooking(ValueMap payload)
{
    co_return co_await exchange(QStringLiteral("/patientBookingApi"),
                                QStringLiteral("businessSummary"), std::move(payload), true);
}

SecureActionCall SecureApi::callFunction()
{
    // The function type has no place for `authenticated`, so calls made through this value keep
    // its default of true.
    return [](QString action, ValueMap payload) {
        return SecureApi::call(std::move(action), std::move(payload));
    };
}

QCoro::Task<ValueMap> SecureApi::exchange(QString path, QString action, ValueMap payload,
                                          bool authenticated)
{
    const State &s = state();
    if (!s.host.isValid() || (authenticated && !s.auth))
        throw std::logic_error("SecureApi used before configure()");
    // The client pointers and the endpoint are fixed before the first co_await, so a call already
    // under way keeps them.
    IdTokenSource *auth = s.auth;
    HttpClient &http = s.http ? *s.http : HttpClient::shared();
    QUrl endpoint = s.host;
    QString basePath = endpoint.path();
    // Trailing slashes go because `path` begins with one: a base path of "/api/" becomes
    // "/api/securityApi", and "/" becomes "/securityApi".
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    endpoint.setPath(basePath + path);

    HttpHeaders headers {{"Content-Type", "application/json; charset=utf-8"}};
    std::optional<QString> expectedUid;
    if (authenticated) {
        expectedUid = auth->currentUid();
        checkSameUser(*auth, expectedUid);
        if (!auth->currentUid())
            throw SecureApiException(kSignInAgain);
        const QString token = co_await auth->currentIdToken(false);
        // The user may have changed while the token was fetched, and a token must not go out for a
        // different account than the one that began the call.
        checkSameUser(*auth, expectedUid);
        if (token.isEmpty())
            throw SecureApiException(kSignInAgain);
        headers.emplaceBack("Authorization", "Bearer " + token.toUtf8());
    }

    payload.insert(QStringLiteral("action"), action);
    // Encoded before the post, so a payload that cannot be written as JSON fails with nothing
    // sent.
    const QByteArray body = encodeJson(Value(std::move(payload)));

    const HttpResult result
        = co_await http.post(endpoint, std::move(headers), body,
                             std::chrono::duration_cast<std::chrono::milliseconds>(timeLimit));
    if (result.outcome == HttpResult::Outcome::TimedOut)
        throw SecureApiException(kTimedOut);
    if (result.outcome == HttpResult::Outcome::TransportFailure)
        throw SecureApiException(kCouldNotConnect);
    // The action may already have run by now; the check only keeps its reply from reaching another
    // user.
    if (authenticated)
        checkSameUser(*auth, expectedUid);
    co_return readReply(result.reply);
}

// The code is set so that callers see a final refusal; without one they would treat the outcome as
// unknown.
ValueMap tokenActionPayload(const std::optional<TokenAddress> &token, const QString &refusal)
{
    if (!token)
        throw SecureApiException(refusal, actionErrorCodeText(ActionErrorCode::InvalidArgument));
    return token->toPayload();
}

} // namespace parvelo
