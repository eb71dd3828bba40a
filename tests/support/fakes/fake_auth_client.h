#pragma once

#include "platform/auth/auth_client.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace parvelo::test {

/// An AuthClient whose accounts, failures and timing a test scripts.
///
/// Accounts are canned (addAccount); a new account or sign-in signs that user in and tells the
/// streams later on the event loop. Each stream hears exactly what the real client's would:
/// the sign-in stream only a new uid or a sign-out, the token stream also every sign-in and
/// forced token refresh, the user change stream also a reload() that finds the account
/// changed. A scripted refusal of reload() or getIdToken() that ends the session ("user-disabled",
/// "user-token-expired", "invalid-user-token") signs out, as the real client does. Linking a
/// credential and replacing the login phone change the canned account and refresh the
/// signed-in user at once, as the real client does after a change; an email change waits for
/// its link (openEmailChangeLink). Each kind of call can be made to fail (failNext, first in
/// first out) and can be held: a held call is recorded at once but waits until release()
/// before it takes effect or fails. Release every held call before the fake is destroyed.
class FakeAuthClient final : public AuthClient
{
public:
    enum class Call {
        createUser,
        signIn,
        sendPasswordReset,
        sendEmailVerification,
        reload,
        signOut,
        getIdToken,
        reauthenticate,
        link,
        updatePhone,
        verifyBeforeUpdateEmail,
    };

    struct Account
    {
        QString uid;
        QString email;
        QString password;
        bool emailVerified = false;
        std::optional<QString> phoneNumber;
        /// The linked sign-in methods exactly; none derives them from the email ("password")
        /// and the phone number ("phone").
        std::optional<QList<AuthProviderInfo>> providerData;
    };

    /// The email and password of one call of createUser, signIn or reauthenticate.
    struct Credentials
    {
        QString email;
        QString password;
    };

    /// A mail with a link that changes `uid`'s login email to `newEmail` (in lower case, as the
    /// service keeps addresses) once opened.
    struct EmailChangeMail
    {
        QString uid;
        QString newEmail;
        /// The login email the change was asked from; the link works only while it is.
        QString fromEmail = {};
        bool opened = false;
    };

    /// Shorter passwords fail account creation with "weak-password", as the service does.
    static constexpr int minimumPasswordLength = 6;

    FakeAuthClient();
    ~FakeAuthClient() override;
    FakeAuthClient(const FakeAuthClient &) = delete;
    FakeAuthClient &operator=(const FakeAuthClient &) = delete;

    /// Adds or replaces an account, as the service would; a change of the signed-in account
    /// shows in currentUser() and the streams only after reload() or a new sign-in.
    void addAccount(Account account);
    /// A password account whose address is not verified yet.
    void addAccount(QString uid, QString email, QString password);
    /// Signs `uid`'s account in (or out with none) directly, as another part of the program
    /// would; the streams hear of it later.
    void setCurrentUser(const std::optional<QString> &uid);
    /// Makes a Google or phone `credential` (its ID token, or its verification id and code)
    /// prove `uid`'s account. Signing in or re-authenticating with a credential that proves no
    /// account fails as the service does: "invalid-credential" for Google,
    /// "invalid-verification-code" for a phone.
    void addCredential(const AuthCredential &credential, QString uid);
    /// Makes a phone `credential` prove `phoneE164` without an account of its own yet: linking it,
    /// or replacing a login phone with it, gives the signed-in account that number. A number
    /// that another account signs in with is refused ("credential-already-in-use").
    void addPhoneCredential(const AuthCredential &credential, QString phoneE164);
    /// Makes a Google `credential` carry `email`, the verified address of its identity, as a
    /// real Google ID token does: linking it to an account without email gives the account that
    /// address, verified, and an address that another account holds refuses the link
    /// ("email-already-in-use"). Without it the credential names no address.
    void addGoogleEmail(const AuthCredential &credential, QString email);
    /// Makes `user` the signed-in user exactly as given (providers, phone, verification),
    /// replacing its account, as a sign-in of that account would (so the same uid again is no
    /// news on authStateChanges), or signs out with none.
    void setUser(const std::optional<AuthUser> &user);

    /// The authentication time that ID token results report from now on; the epoch (the
    /// default) stands for a token that does not say.
    void setAuthTime(Timestamp authTime);

    /// A listener that registers while silenced hears nothing until the user next changes;
    /// one registered before still does.
    void silenceNewListeners(bool silent);

    /// The next call of `call` that takes effect fails with an AuthException.
    void failNext(Call call, QString code, QString message = {});
    /// The next call of `call` that takes effect fails with `error`.
    void failNext(Call call, std::exception_ptr error);

    /// While held, calls of `call` wait for release().
    void hold(Call call);
    /// Lets the oldest waiting call of `call` go on (later, on the event loop); stops holding
    /// when `keepHolding` is false and none waits any more. False when none was waiting.
    bool release(Call call, bool keepHolding = false);
    int waiting(Call call) const;

    /// Runs at every call, once it is recorded and before it waits or takes effect.
    void onCall(std::function<void(Call)> hook);

    int calls(Call call) const;
    /// Every createUser, signIn or reauthenticate in order, as the fake received them.
    QList<Credentials> credentials(Call call) const;
    /// Every Google or phone credential given to signIn or reauthenticate, in order.
    QList<AuthCredential> browserCredentials(Call call) const;
    /// Every credential given to linkWithCredential (`Call::link`) or updatePhoneNumber
    /// (`Call::updatePhone`), in order, as the fake received them.
    QList<AuthCredential> givenCredentials(Call call) const;
    /// Every email change link asked for, in order.
    QList<EmailChangeMail> emailChangeMails() const;
    /// Opens the email change link of `emailChangeMails()[index]`: the account's login email
    /// becomes the new address, verified, as the service does once the user follows the link.
    /// The signed-in user shows it after reload(). False, changing nothing, when the address is
    /// taken by then, the link was opened before, or the account's login email is no longer
    /// the one the change was asked from.
    bool openEmailChangeLink(qsizetype index);
    /// Addresses of every password reset mail asked for.
    QStringList passwordResetMails() const;
    /// Uids of the users that a verification mail was sent to.
    QStringList verificationMails() const;

    std::optional<AuthUser> currentUser() const override;
    Subscription authStateChanges(UserCallback callback) override;
    Subscription idTokenChanges(UserCallback callback) override;
    Subscription userChanges(UserCallback callback) override;

    QCoro::Task<AuthUser> createUserWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<AuthUser> signInWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<AuthUser> signInWithCredential(AuthCredential credential) override;
    QCoro::Task<> reauthenticateWithCredential(AuthCredential credential) override;
    QCoro::Task<AuthUser> linkWithCredential(AuthCredential credential) override;
    QCoro::Task<> updatePhoneNumber(AuthCredential phoneCredential) override;
    QCoro::Task<> verifyBeforeUpdateEmail(QString newEmail) override;
    QCoro::Task<> sendPasswordResetEmail(QString email) override;
    QCoro::Task<> sendEmailVerification() override;
    QCoro::Task<> reload() override;
    QCoro::Task<> signOut() override;
    QCoro::Task<QString> getIdToken(bool forceRefresh = false) override;
    QCoro::Task<IdTokenResult> getIdTokenResult(bool forceRefresh = false) override;
    QCoro::Task<QString> currentIdToken(bool forceRefresh = false) override;

    struct State;

private:
    std::shared_ptr<State> _state;
};

} // namespace parvelo::test
