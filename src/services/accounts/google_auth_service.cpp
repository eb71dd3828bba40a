/*
 * Gets a Google credential through the browser hand-off and puts a failed attempt into words for
 * the user. errorMessage goes by the AuthException's code first; the failure's own message shows
 * just for a mismatched user and for codes that have no text here, and a failure of another type
 * gets a general text.
 */
#include "services/accounts/google_auth_service.h"

#include "platform/async/attempt.h"
#include "platform/auth/auth_exception.h"
#include "services/accounts/desktop_auth_bridge.h"

namespace parvelo {

QCoro::Task<AuthCredential> GoogleAuthService::credential(std::optional<QString> expectedEmail)
{
    // The address moves into the bridge's task, so nothing in this frame is needed once the task
    // is returned.
    return DesktopAuthBridge::googleCredential(std::move(expectedEmail));
}

QString GoogleAuthService::errorMessage(const std::exception_ptr &error)
{
    const std::optional<QString> text
        = readFailure<AuthException>(error, [](const AuthException &failure) -> QString {
              const QString &code = failure.code();
              // Prefers the failure's own message and falls back when it is empty: a user-mismatch
              // raised with "Your session changed. Close this screen and sign in again." shows
              // that text, and one raised without a message shows the advice to choose the linked
              // account.
              const auto ownOr = [&failure](const char *fallback) {
                  return failure.message().isEmpty() ? QString::fromUtf8(fallback)
                                                     : failure.message();
              };
              if (code == u"account-exists-with-different-credential"
                  || code == u"credential-already-in-use" || code == u"email-already-in-use")
                  return QStringLiteral("This Google account belongs to another login. Use its "
                                        "existing sign-in method; accounts have not been merged.");
              if (code == u"operation-not-allowed" || code == u"invalid-oauth-client-id")
                  return QStringLiteral(
                      "Google sign-in is not configured for this app version. Contact support.");
              if (code == u"invalid-credential" || code == u"google-id-token-missing")
                  return QStringLiteral("Google could not verify this sign-in. Try again or "
                                        "contact support if it continues.");
              if (code == u"user-mismatch")
                  return ownOr("Choose the Google account already linked to this login.");
              if (code == u"google-sign-in-in-progress")
                  return QStringLiteral(
                      "Finish the Google sign-in already open before trying again.");
              if (code == u"google-sign-in-unsupported")
                  return QStringLiteral("Google sign-in is not available on this device.");
              // The hand-off listener raises this code with an empty message, so the words have to
              // come from here.
              if (code == u"desktop-auth-cancelled")
                  return QStringLiteral("Browser verification was cancelled. You can try again.");
              if (code == u"desktop-auth-timeout")
                  return QStringLiteral("Browser verification expired. Return to the app and try "
                                        "again.");
              if (code == u"desktop-browser-unavailable")
                  return QStringLiteral("Could not open your browser. Set a default browser and "
                                        "retry.");
              if (code == u"network-request-failed")
                  return QStringLiteral("Check your connection and try Google sign-in again.");
              return ownOr("Google sign-in failed. Please try again.");
          });
    // Used when readFailure gives no text because the failure is not an AuthException, so there is
    // no code to go by.
    return text.value_or(
        QStringLiteral("Google sign-in failed. Check your connection and try again."));
}

} // namespace parvelo
