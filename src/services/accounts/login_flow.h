#pragma once

#include "platform/auth/auth_credential.h"
#include "services/api/secure_api.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace parvelo {

class AuthClient;

/// The steps of signing in from the login page, without its widgets: the side and the method
/// chosen, the sign-ins by email and password, mobile number and Google, the reset mail, their
/// checks and failure texts, and the profile preparation that follows every sign-in.
///
/// One run at a time: while busy, a second sign-in or a change of side or method is ignored.
/// A sign-in may outlive the flow (the auth gate follows the signed-in user and may close the
/// page at once); the profile preparation and its clean-up then go on without it.
class LoginFlow final : public QObject
{
    Q_OBJECT

public:
    enum class NoticeKind { Info, Success, Error };
    /// Tells the user one thing about a run.
    using Notify = std::function<void(const QString &text, NoticeKind kind)>;

    struct Hooks
    {
        /// The secure action call through which the signed-in account's profile is prepared.
        SecureActionCall secureAction;
        /// Signs the new user out again when the preparation failed; none uses the auth
        /// client's own sign-out.
        std::function<QCoro::Task<>()> signOut;
        /// Asks whether a separate account is really wanted for `email`; called only while
        /// the flow lives. None creates the account without asking.
        std::function<QCoro::Task<bool>(QString email)> confirmNewAccount;
        /// Gives, when a run starts, where that run tells the user what happened. It must stay
        /// callable after the flow is gone: a failed sign-in is still told then.
        std::function<Notify()> messenger;
        /// The credential for a mobile number in E.164 form, verified by SMS in the browser;
        /// none uses DesktopAuthBridge::phoneCredential.
        std::function<QCoro::Task<AuthCredential>(QString phoneE164)> phoneCredential;
        /// The credential of the Google account chosen in the browser, which must have
        /// `expectedEmail` when one is given; none uses GoogleAuthService::credential.
        std::function<QCoro::Task<AuthCredential>(std::optional<QString> expectedEmail)>
            googleCredential;
    };

    /// `auth` must outlive the flow and every run started from it.
    LoginFlow(AuthClient &auth, Hooks hooks, QObject *parent = nullptr);

    bool isCustomerLogin() const { return _customerLogin; }
    bool isEmailLogin() const { return _isEmailLogin; }
    bool isBusy() const { return _busy; }
    bool isRouting() const { return _routing; }

    void chooseSide(bool customerLogin);
    void chooseMethod(bool emailLogin);

    /// `email` is trimmed; the password goes as typed.
    QCoro::Task<> signInWithEmail(QString email, QString password, bool createAccount = false);
    QCoro::Task<> resetPassword(QString email);
    QCoro::Task<> sendOTP(QString mobileNumber);
    QCoro::Task<> signInWithGoogle();

signals:
    /// The side, the method, the busy or the routing state changed.
    void changed();
    /// The signed-in user's profile is prepared for the chosen side and the flow still stands
    /// for that user: routing starts over from here.
    void profilePrepared();

private:
    /// Static: it runs on when the sign-in has closed the flow.
    static QCoro::Task<> _handleRouting(QPointer<LoginFlow> flow, AuthClient *auth, Hooks hooks,
                                        bool customerLogin);
    /// The email run after its checks: signs in or creates the account, then routes; static
    /// for the same reason.
    static QCoro::Task<> _signInThenRoute(QPointer<LoginFlow> flow, AuthClient *auth, Hooks hooks,
                                          QString email, QString password, bool createAccount,
                                          bool customerLogin, Notify notify);
    /// The mobile and Google runs once the browser handed back their credential.
    static QCoro::Task<> _signInWithCredentialThenRoute(QPointer<LoginFlow> flow, AuthClient *auth,
                                                        Hooks hooks, AuthCredential credential,
                                                        bool customerLogin);
    Notify _messenger() const;
    void _setBusy(bool busy);
    void _setRouting(bool routing);

    AuthClient &_auth;
    Hooks _hooks;

    bool _customerLogin = false;
    bool _isEmailLogin = true;
    bool _busy = false;
    bool _routing = false;
    /// Counts the runs that a newer one or a change of side or method makes stale.
    std::uint64_t _generation = 0;
};

} // namespace parvelo
