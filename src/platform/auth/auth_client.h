#pragma once

#include "platform/auth/auth_credential.h"
#include "platform/auth/auth_user.h"
#include "platform/auth/id_token_result.h"
#include "platform/auth/id_token_source.h"
#include "platform/subscription.h"

#include <functional>
#include <optional>

namespace parvelo {

/// The authentication client: the signed-in user, ID tokens and the sign-in methods.
///
/// Failures are AuthException. Stream callbacks are always called later on the event loop,
/// never inside the registering call; each first receives the current user, then every
/// change. Destroying the returned Subscription stops delivery at once.
class AuthClient : public IdTokenSource
{
public:
    using UserCallback = std::function<void(const std::optional<AuthUser> &)>;

    /// The signed-in user; none when nobody is signed in.
    virtual std::optional<AuthUser> currentUser() const = 0;

    /// Sign-in and sign-out.
    virtual Subscription authStateChanges(UserCallback callback) = 0;
    /// Sign-in, sign-out and ID-token changes.
    virtual Subscription idTokenChanges(UserCallback callback) = 0;
    /// Everything of idTokenChanges, and changes of the user's data (after `reload`).
    virtual Subscription userChanges(UserCallback callback) = 0;

    virtual QCoro::Task<AuthUser> createUserWithEmailAndPassword(QString email, QString password)
        = 0;
    virtual QCoro::Task<AuthUser> signInWithEmailAndPassword(QString email, QString password) = 0;
    /// Signs in with a Google or phone credential, making the account when the credential
    /// belongs to none yet; an email credential signs in as signInWithEmailAndPassword does.
    virtual QCoro::Task<AuthUser> signInWithCredential(AuthCredential credential) = 0;
    /// Proves again that the signed-in user holds the account, by any of its credentials. The
    /// credential must be the signed-in user's own ("user-mismatch" otherwise) and never makes
    /// an account; the session then stays the same user with a new ID token, whose
    /// authentication time is now. A failure leaves the session as it was.
    virtual QCoro::Task<> reauthenticateWithCredential(AuthCredential credential) = 0;
    /// Adds the credential's login method to the signed-in account and answers the account it
    /// now belongs to. A credential that already proves another account fails
    /// ("credential-already-in-use", "email-already-in-use"): accounts are never merged.
    virtual QCoro::Task<AuthUser> linkWithCredential(AuthCredential credential) = 0;
    /// Replaces the signed-in account's login phone with the one a phone credential proves;
    /// the old number signs in until this succeeds.
    virtual QCoro::Task<> updatePhoneNumber(AuthCredential phoneCredential) = 0;
    /// Mails a single-use link to `newEmail`; the login email changes only when it is opened.
    virtual QCoro::Task<> verifyBeforeUpdateEmail(QString newEmail) = 0;
    virtual QCoro::Task<> sendPasswordResetEmail(QString email) = 0;
    /// For the signed-in user.
    virtual QCoro::Task<> sendEmailVerification() = 0;
    /// Fetches the signed-in user's data again.
    virtual QCoro::Task<> reload() = 0;
    virtual QCoro::Task<> signOut() = 0;

    /// The signed-in user's ID token; "no-current-user" when nobody is signed in.
    virtual QCoro::Task<QString> getIdToken(bool forceRefresh = false) = 0;
    virtual QCoro::Task<IdTokenResult> getIdTokenResult(bool forceRefresh = false) = 0;

    std::optional<QString> currentUid() const override
    {
        const auto user = currentUser();
        return user ? std::optional<QString>(user->uid) : std::nullopt;
    }
};

} // namespace parvelo
