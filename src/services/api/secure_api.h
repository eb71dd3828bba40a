#pragma once

#include "models/queue/token_address.h"
#include "platform/value.h"
#include "services/api/secure_api_exception.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace parvelo {

class HttpClient;
class IdTokenSource;

/// A secure action call as services hold it: (action, payload) → the reply's data.
using SecureActionCall = std::function<QCoro::Task<ValueMap>(QString action, ValueMap payload)>;

/// The payload that names `token` to a secure action. Without a token the back end would refuse
/// the ids as "invalid-argument" with `refusal`; that refusal is thrown here without asking it.
ValueMap tokenActionPayload(const std::optional<TokenAddress> &token, const QString &refusal);

/// The one client of the back end's secure action and patient booking endpoints.
///
/// Process-wide: `configure` is called once by the composition root before the first call.
/// Every failure is a SecureApiException, except the ID-token request's own errors and
/// payload values that cannot be written as JSON, which reach the caller unchanged.
class SecureApi final
{
public:
    SecureApi() = delete;

    struct Settings
    {
        /// The back end's host, e.g. "http://127.0.0.1:8123" (a setting, never built in).
        QUrl host;
        IdTokenSource *auth = nullptr;
        /// The client shared by all calls; HttpClient::shared() when null.
        HttpClient *http = nullptr;
    };

    static void configure(Settings settings);

    /// Sends `action` with `payload` to "/securityApi" and returns the reply's data.
    static QCoro::Task<ValueMap> call(QString action, ValueMap payload, bool authenticated = true);

    /// Sends "businessSummary" with `payload` to "/patientBookingApi", authenticated.
    static QCoro::Task<ValueMap> patientBooking(ValueMap payload);

    /// `call` as a plain function value for services.
    static SecureActionCall callFunction();

    static constexpr std::chrono::seconds timeLimit {40};

private:
    static QCoro::Task<ValueMap> exchange(QString path, QString action, ValueMap payload,
                                          bool authenticated);
};

} // namespace parvelo
