#include "services/accounts/google_auth_service.h"

#include "platform/auth/auth_exception.h"
#include "services/accounts/desktop_auth_bridge.h"

namespace parvelo {

QCoro::Task<AuthCredential> GoogleAuthService::credential(std::optional<QString> expectedEmail)
{
    return DesktopAuthBridge::googleCredential(std::move(expectedEmail));
}

QString GoogleAuthService::errorMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthException &failure) {
        return failure.message().isEmpty()
            ? QStringLiteral("Google sign-in failed. Please try again.")
            : failure.message();
    } catch (...) { }
    return QStringLiteral("Google sign-in failed. Check your connection and try again.");
}

} // namespace parvelo
