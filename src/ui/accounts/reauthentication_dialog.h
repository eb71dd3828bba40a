#pragma once

#include "platform/auth/auth_credential.h"
#include "platform/auth/auth_user.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace parvelo {

class AuthClient;
class BusyButton;

/// "Verify your identity": the signed-in user proves again who they are with one of the login
/// methods linked to the account. Accepted only after a re-authentication of the same user and a
/// fresh ID token; a failed try shows why and leaves the dialog open for another.
class ReauthenticationDialog final : public QDialog
{
    Q_OBJECT

public:
    enum class Method { Password, Phone, Google };

    /// Where the SMS and Google methods get their credentials.
    struct Hooks
    {
        /// The credential for the account's phone number in E.164 form, verified by SMS in the
        /// browser; none uses DesktopAuthBridge::phoneCredential.
        std::function<QCoro::Task<AuthCredential>(QString phoneE164)> phoneCredential;
        /// The credential of the Google account chosen in the browser, which must have
        /// `expectedEmail` when one is given; none uses GoogleAuthService::credential.
        std::function<QCoro::Task<AuthCredential>(std::optional<QString> expectedEmail)>
            googleCredential;
    };

    /// `auth` must outlive the dialog; `user` is the user signed in when it opens.
    ReauthenticationDialog(AuthClient &auth, AuthUser user, QWidget *parent = nullptr,
                           Hooks hooks = {});
    ~ReauthenticationDialog() override;

    /// The methods offered to `user`, in their fixed order: password (with an email address),
    /// SMS code (with a phone number) and Google, each only when linked.
    static QList<Method> methodsFor(const AuthUser &user);

    const QList<Method> &methods() const { return _methods; }
    std::optional<Method> selectedMethod() const { return _selected; }
    bool isBusy() const { return _busy; }
    /// The error shown under the method; empty when none.
    QString errorText() const;

    void done(int result) override;

private:
    using Step = std::function<QCoro::Task<>()>;

    void _select(Method method);
    void _refresh();
    void _verify();
    QCoro::Task<> _complete(Step step);
    /// Runs `step`, then refreshes the token, each time checking that the account is the same.
    QCoro::Task<> _verify(Step step);
    void _checkSameUser() const;
    /// The SMS or Google step: a credential from the browser, then the re-authentication.
    QCoro::Task<> _verifyInBrowser(Method method);
    QCoro::Task<AuthCredential> _browserCredential(Method method) const;

    AuthClient &_auth;
    AuthUser _user;
    Hooks _hooks;
    QList<Method> _methods;
    std::optional<Method> _selected;
    bool _busy = false;
    bool _running = false;
    bool _closed = false;

    QList<QPushButton *> _chips;
    QLabel *_email = nullptr;
    QLineEdit *_password = nullptr;
    QLabel *_passwordLabel = nullptr;
    QLabel *_phoneText = nullptr;
    QLabel *_googleText = nullptr;
    QLabel *_error = nullptr;
    BusyButton *_verifyButton = nullptr;
};

} // namespace parvelo
