/*
 * Adds and changes the login methods of the signed-in user. Each public operation hands the client
 * and its arguments to a free coroutine, which checks the session with requireUser(), applies its
 * local rules and sends the client call through remoteStep(), where the session is checked again.
 * Phone and email-password linking both end in linkCall() when a method is new. Failures travel as
 * exceptions with a code, and message() turns that code into text for the user.
 */
#include "services/accounts/account_linking_service.h"

#include "platform/auth/auth_client.h"
#include "platform/auth/auth_exception.h"

#include <QRegularExpression>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The operations run as free coroutines over the client alone: the service is a short-lived
// value of its caller, and the client is what must outlive a call.

AuthException ownError(const QString &code)
{
    // The text stays empty because message() looks up the wording by code alone.
    return AuthException(code, QString());
}

// An address of nothing but spaces counts as no email.
bool hasEmail(const AuthUser &user)
{
    return user.email && !user.email->trimmed().isEmpty();
}

QString lowered(const QString &email)
{
    return email.trimmed().toLower();
}

// Drops the token so that the call fits remoteStep(), which takes a task without a result; a
// failure still passes through.
QCoro::Task<> discardToken(QCoro::Task<QString> token)
{
    co_await token;
}

// Stores the answer through `user`, which must outlive the task; linkCall() keeps it in its own
// frame while it waits. A failed call leaves it empty.
QCoro::Task<> keepUser(QCoro::Task<AuthUser> call, std::optional<AuthUser> *user)
{
    AuthUser answered = co_await call;
    *user = std::move(answered);
}

/// Whether the service itself ended the session with this refusal (a disabled account, a
/// revoked sign-in): that is what the user must hear, not the sign-out it caused.
bool revokedBy(const std::exception_ptr &failure)
{
    // Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null,
    // which remoteStep() tests first.
    try {
        std::rethrow_exception(failure);
    } catch (const AuthException &e) {
        return e.code() == u"user-disabled" || e.code() == u"invalid-user-token";
    } catch (...) {
        return false;
    }
}

/// Awaits one remote step, then the session check. The client refuses a call whose session
/// ended while it waited, so a step that failed after the user changed (a sign-out, another
/// account) ends as that change: "user-mismatch".
QCoro::Task<> remoteStep(AuthClient *auth, QString uid, QCoro::Task<> step)
{
    std::exception_ptr failure;
    try {
        co_await step;
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike, and a mismatch thrown here replaces the stored
    // failure. A network error after a sign-out thus ends as "user-mismatch", while
    // "user-disabled" skips the check and reaches the caller as it is.
    if (!failure || !revokedBy(failure))
        AccountLinkingService(*auth).requireUser(uid);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<AuthUser> refreshCall(AuthClient *auth, QString uid)
{
    const AccountLinkingService service(*auth);
    service.requireUser(uid);
    auto reloading = remoteStep(auth, uid, auth->reload());
    co_await reloading;
    // The argument true asks for a new token even if the cached one has not expired.
    auto refreshing = remoteStep(auth, uid, discardToken(auth->getIdToken(true)));
    co_await refreshing;
    // Read again after both steps, since a user copied before the reload would lack what it
    // brought.
    AuthUser user = service.requireUser(uid);
    co_return user;
}

QCoro::Task<> sendVerificationCall(AuthClient *auth, QString uid)
{
    const AuthUser user = AccountLinkingService(*auth).requireUser(uid);
    // Nothing to verify counts as success: the task ends without an error and no mail is sent.
    if (!hasEmail(user) || user.emailVerified)
        co_return;
    auto sending = remoteStep(auth, uid, auth->sendEmailVerification());
    co_await sending;
}

QCoro::Task<> linkCall(AuthClient *auth, QString uid, AuthCredential credential)
{
    const AuthUser user = AccountLinkingService(*auth).requireUser(uid);
    // Refused before any remote call, so the credential is not used up on a method the account
    // already has.
    if (user.hasProvider(credential.providerId()))
        throw ownError(u"provider-already-linked"_s);
    std::optional<AuthUser> linked;
    auto linking
        = remoteStep(auth, uid, keepUser(auth->linkWithCredential(std::move(credential)), &linked));
    co_await linking;
    // Checks the account that the link call answered with, in addition to the signed-in user that
    // remoteStep() compared.
    if (!linked || linked->uid != uid)
        throw ownError(u"user-mismatch"_s);
}

QCoro::Task<> savePhoneCall(AuthClient *auth, QString uid, AuthCredential credential)
{
    const AuthUser user = AccountLinkingService(*auth).requireUser(uid);
    // A first phone number is linked; a later one must be an update, because linkCall() would
    // refuse it with "provider-already-linked".
    if (!user.hasProvider(u"phone")) {
        auto linking = linkCall(auth, uid, std::move(credential));
        co_await linking;
        co_return;
    }
    auto updating = remoteStep(auth, uid, auth->updatePhoneNumber(std::move(credential)));
    co_await updating;
}

QCoro::Task<> linkEmailPasswordCall(AuthClient *auth, QString uid, QString email, QString password)
{
    const AuthUser user = AccountLinkingService(*auth).requireUser(uid);
    const QString trimmed = email.trimmed();
    AccountLinkingService::_validateEmail(trimmed);
    if (hasEmail(user) && lowered(*user.email) != lowered(trimmed))
        throw ownError(u"verify-email-change-first"_s);
    if (hasEmail(user) && !user.emailVerified)
        throw ownError(u"verify-email-first"_s);
    // The email is sent trimmed but the password exactly as typed, since spaces may belong to it.
    auto linking
        = linkCall(auth, uid, AuthCredential::emailAndPassword(trimmed, std::move(password)));
    co_await linking;
}

QCoro::Task<> requestEmailChangeCall(AuthClient *auth, QString uid, QString newEmail)
{
    const AuthUser user = AccountLinkingService(*auth).requireUser(uid);
    const QString trimmed = newEmail.trimmed();
    AccountLinkingService::_validateEmail(trimmed);
    // Must come before the comparison below, which dereferences the optional email.
    if (!hasEmail(user))
        throw ownError(u"link-email-first"_s);
    // A change in letter case or outer spaces alone counts as unchanged.
    if (lowered(*user.email) == lowered(trimmed))
        throw ownError(u"email-unchanged"_s);
    auto sending = remoteStep(auth, uid, auth->verifyBeforeUpdateEmail(trimmed));
    co_await sending;
}

// Scans the table for an exact match. An unlisted code such as "abc" gives the general text ending
// in "(abc)", so it can still be reported.
QString messageForCode(const QString &code)
{
    struct Entry
    {
        QStringView code;
        QStringView text;
    };
    // Texts shared by several codes are named once, so those codes cannot drift apart in wording.
    static constexpr QStringView anotherAccount
        = u"This login belongs to another account. Sign in with that account's original method. "
          u"No accounts or business data were merged.";
    static constexpr QStringView codeExpired = u"The SMS code expired. Request a new code.";
    static constexpr QStringView sessionInvalid
        = u"Your session is no longer valid. Sign in again before changing login details.";
    static constexpr Entry table[] = {
        {u"credential-already-in-use", anotherAccount},
        {u"email-already-in-use", anotherAccount},
        {u"account-exists-with-different-credential", anotherAccount},
        {u"provider-already-linked",
         u"This login method is already linked. Refresh the list; use password reset if needed."},
        {u"requires-recent-login", u"Please verify your identity again and retry."},
        {u"verify-email-change-first",
         u"Verify the new email using Change login email first, then refresh and add a "
         u"password."},
        {u"verify-email-first",
         u"Verify your email using the link in your inbox, then refresh here before adding a "
         u"password. You can also link Google to this account."},
        {u"link-email-first",
         u"Add an email and password or link Google before changing your login email."},
        {u"email-unchanged", u"Enter a different email address."},
        {u"user-mismatch", u"Your session changed. Close this screen and sign in again."},
        {u"invalid-verification-code", u"The SMS code is incorrect. Please retry."},
        {u"session-expired", codeExpired},
        {u"invalid-verification-id", codeExpired},
        {u"code-expired", codeExpired},
        {u"invalid-phone-number", u"Enter a valid 10-digit mobile number."},
        {u"weak-password", u"Choose a stronger password (at least 6 characters)."},
        {u"invalid-email", u"Enter a valid email address."},
        {u"too-many-requests", u"Too many attempts. Please try again later."},
        {u"quota-exceeded", u"SMS delivery is temporarily unavailable. Please try again later."},
        {u"network-request-failed",
         u"Check your connection and retry. Refresh login methods to check the latest status."},
        {u"operation-not-allowed", u"This login method is unavailable. Please contact support."},
        {u"desktop-auth-cancelled",
         u"Browser verification was cancelled. Your login details are unchanged."},
        {u"desktop-auth-timeout", u"Browser verification expired. Return here and try again."},
        {u"desktop-browser-unavailable",
         u"Could not open your browser. Set a default browser and retry."},
        {u"user-token-expired", sessionInvalid},
        {u"invalid-user-token", sessionInvalid},
        {u"user-disabled", sessionInvalid},
    };
    for (const Entry &entry : table) {
        if (entry.code == code)
            return entry.text.toString();
    }
    return u"Could not finish. Refresh login methods and retry. ("_s + code + u")"_s;
}

} // namespace

AccountLinkingService::AccountLinkingService(AuthClient &auth)
    : _auth(auth)
{ }

// Returns the user that was just checked, so callers read email and providers from the same state
// that passed the test.
AuthUser AccountLinkingService::requireUser(const QString &uid) const
{
    std::optional<AuthUser> user = _auth.currentUser();
    if (!user || user->uid != uid)
        throw AuthException(u"user-mismatch"_s,
                            u"Your session changed. Close this screen and sign in again."_s);
    return *std::move(user);
}

QCoro::Task<AuthUser> AccountLinkingService::refresh(QString uid) const
{
    return refreshCall(&_auth, std::move(uid));
}

QCoro::Task<> AccountLinkingService::sendVerification(QString uid) const
{
    return sendVerificationCall(&_auth, std::move(uid));
}

QCoro::Task<> AccountLinkingService::savePhone(QString uid, AuthCredential phoneCredential) const
{
    return savePhoneCall(&_auth, std::move(uid), std::move(phoneCredential));
}

QCoro::Task<> AccountLinkingService::link(QString uid, AuthCredential credential) const
{
    return linkCall(&_auth, std::move(uid), std::move(credential));
}

QCoro::Task<> AccountLinkingService::linkEmailPassword(QString uid, QString email,
                                                       QString password) const
{
    return linkEmailPasswordCall(&_auth, std::move(uid), std::move(email), std::move(password));
}

QCoro::Task<> AccountLinkingService::requestEmailChange(QString uid, QString newEmail) const
{
    return requestEmailChangeCall(&_auth, std::move(uid), std::move(newEmail));
}

bool AccountLinkingService::isValidEmail(const QString &email)
{
    // Anchored at the very end: "$" would also let a final line break through.
    static const QRegularExpression pattern(u"\\A[^\\s@]+@[^\\s@]+\\.[^\\s@]+\\z"_s,
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(email).hasMatch();
}

void AccountLinkingService::_validateEmail(const QString &email)
{
    if (!isValidEmail(email))
        throw ownError(u"invalid-email"_s);
}

QString AccountLinkingService::message(const std::exception_ptr &error)
{
    const QString connection
        = u"Could not finish. Check your connection, refresh login methods and retry."_s;
    // Tested first because rethrowing a null exception_ptr is undefined. Errors other than
    // AuthException get the same general text, as they have no code to look up.
    if (!error)
        return connection;
    try {
        std::rethrow_exception(error);
    } catch (const AuthException &e) {
        return messageForCode(e.code());
    } catch (...) {
        return connection;
    }
}

} // namespace parvelo
