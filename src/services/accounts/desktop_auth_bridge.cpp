#include "services/accounts/desktop_auth_bridge.h"

#include "platform/async/attempt.h"
#include "platform/auth/auth_exception.h"
#include "services/accounts/desktop_credential_handoff.h"

namespace parvelo {

QCoro::Task<AuthCredential>
DesktopAuthBridge::googleCredential(std::optional<QString> expectedEmail)
{
    const ValueMap result = co_await DesktopCredentialHandoff::receive(
        QStringLiteral("google"), std::move(expectedEmail), std::nullopt);
    co_return AuthCredential::google(result.value(u"idToken").toText().value_or(QString()));
}

QCoro::Task<AuthCredential> DesktopAuthBridge::phoneCredential(QString phoneE164)
{
    const ValueMap result = co_await DesktopCredentialHandoff::receive(
        QStringLiteral("phone"), std::nullopt, std::move(phoneE164));
    co_return AuthCredential::phone(result.value(u"verificationId").toText().value_or(QString()),
                                    result.value(u"smsCode").toText().value_or(QString()));
}

std::optional<QString> DesktopAuthBridge::refusedCodeText(const std::exception_ptr &failure)
{
    // The page that took the code has closed and its hand-off is over: the code cannot be typed
    // again, only a new verification brings a new one.
    const std::optional<AuthException> error = failureAs<AuthException>(failure);
    if (!error || error->code() != u"invalid-verification-code")
        return std::nullopt;
    return QStringLiteral(
        "The SMS code was not correct. Verify your mobile number again to get a new code.");
}

} // namespace parvelo
