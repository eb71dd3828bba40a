#pragma once

#include "platform/auth/auth_credential.h"
#include "platform/auth/auth_user.h"

#include <QString>

#include <QCoroTask>

#include <exception>

namespace parvelo {

class AuthClient;

/// The login methods of the signed-in account. Every operation is bound to the uid the caller
/// expects and stops with "user-mismatch" once another user (or nobody) is signed in: it checks
/// before its first remote step and after each one, so a change of account during a wait never
/// leads to a further call for the new user.
///
/// Methods are only added or changed, never removed, and two accounts are never merged. The
/// caller re-verifies the user before a change; the service does not.
class AccountLinkingService final
{
public:
    /// `auth` must outlive the service and every operation it started.
    explicit AccountLinkingService(AuthClient &auth);

    /// The signed-in user when its uid is `uid`; otherwise an AuthException "user-mismatch"
    /// with "Your session changed. Close this screen and sign in again.".
    AuthUser requireUser(const QString &uid) const;

    /// The user after a reload and a forced ID token refresh, so that the token's claims and
    /// sign-in time are current.
    QCoro::Task<AuthUser> refresh(QString uid) const;
    /// Sends the verification mail only to an email that is not verified yet; a user without
    /// email, or with a verified one, is left alone.
    QCoro::Task<> sendVerification(QString uid) const;
    /// Replaces the login phone with the one `phoneCredential` proves when a phone is linked
    /// (the old number signs in until then), and links it otherwise.
    QCoro::Task<> savePhone(QString uid, AuthCredential phoneCredential) const;
    /// The one road by which a login method is added; "provider-already-linked" without any
    /// call when the account has the credential's provider.
    QCoro::Task<> link(QString uid, AuthCredential credential) const;
    /// Adds a password for the trimmed `email`, with `password` exactly as typed: to an account
    /// without email, or with that email verified. "verify-email-change-first" for another
    /// address, "verify-email-first" for the same address not yet verified.
    QCoro::Task<> linkEmailPassword(QString uid, QString email, QString password) const;
    /// Mails a verification link to the trimmed `newEmail`; the login email changes only when
    /// it is opened. "link-email-first" without a login email, "email-unchanged" for the same
    /// address in any letter case.
    QCoro::Task<> requestEmailChange(QString uid, QString newEmail) const;

    /// An AuthException "invalid-email" unless `email` is one word with one "@" and a dot
    /// after it.
    static void _validateEmail(const QString &email);
    /// Whether _validateEmail accepts `email`.
    static bool isValidEmail(const QString &email);
    /// The text the user reads for a failure of these operations; an auth failure by its code
    /// alone, never by its own message.
    static QString message(const std::exception_ptr &error);

private:
    AuthClient &_auth;
};

} // namespace parvelo
