#include "services/accounts/desktop_auth_bridge.h"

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

} // namespace parvelo
