#pragma once

#include "services/accounts/login_flow.h"
#include "services/api/secure_api.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShowEvent;

namespace parvelo {

class AuthClient;

/// The page shown when nobody is signed in, for every role: the user picks the business or
/// the customer side and signs in with email and password (or creates an account, or asks
/// for a reset mail), with a mobile number or with Google.
///
/// The screen shows a LoginFlow and hands it the user's input: after a sign-in the flow prepares
/// the account's profile for the chosen side, and the screen then restarts routing from a fresh
/// auth gate. The sign-in may close the screen (the gate follows the signed-in user); the profile
/// preparation and its clean-up then go on without it.
class LoginScreen final : public QWidget
{
    Q_OBJECT

public:
    /// What the screen hands over to once somebody is signed in, and the parts it is built
    /// with.
    struct AfterSignIn
    {
        /// The secure action call through which the signed-in account's profile is prepared
        /// for the side chosen (SecureApi::call in the program).
        SecureActionCall secureAction;
        /// Signs the new user out again when the preparation failed (the application's one
        /// sign-out, notification state included).
        std::function<QCoro::Task<>()> signOut;
        /// Replaces the whole navigation stack that holds `screen` with a fresh auth gate.
        std::function<void(QWidget *screen)> restartRouting;
        /// Makes the quick appointment button shown under the sign-in choices; none shows
        /// neither the button nor its note.
        std::function<QWidget *()> quickAppointmentButton;
        /// Where the mobile and Google sign-ins get their credentials; none uses the browser
        /// hand-off (LoginFlow::Hooks).
        std::function<QCoro::Task<AuthCredential>(QString phoneE164)> phoneCredential;
        std::function<QCoro::Task<AuthCredential>(std::optional<QString> expectedEmail)>
            googleCredential;
    };

    /// `auth` must outlive the screen and every sign-in started from it.
    LoginScreen(AuthClient &auth, AfterSignIn afterSignIn, QWidget *parent = nullptr);
    ~LoginScreen() override;

    bool isCustomerLogin() const { return _flow.isCustomerLogin(); }
    bool isEmailLogin() const { return _flow.isEmailLogin(); }
    bool isBusy() const { return _flow.isBusy(); }
    bool isRouting() const { return _flow.isRouting(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    LoginFlow::Hooks _flowHooks();
    // Make, name and connect the controls; the constructor places them.
    void _makeSideSwitch();
    void _makeMethodChips();
    void _makeEmailForm();
    void _makeMobileForm();

    void _refresh();
    /// Puts the keyboard in the first field of the method shown.
    void _focusFirstField();
    QCoro::Task<bool> _confirmNewAccount(QString email);

    AfterSignIn _afterSignIn;
    LoginFlow _flow;

    QPushButton *_businessSide = nullptr;
    QPushButton *_customerSide = nullptr;
    QLabel *_heading = nullptr;
    QPushButton *_mobileChip = nullptr;
    QPushButton *_emailChip = nullptr;
    QWidget *_emailForm = nullptr;
    QLineEdit *_emailField = nullptr;
    QLineEdit *_passwordField = nullptr;
    QPushButton *_forgotPassword = nullptr;
    QPushButton *_loginButton = nullptr;
    QProgressBar *_loginProgress = nullptr;
    QPushButton *_createAccount = nullptr;
    QWidget *_mobileForm = nullptr;
    QLineEdit *_mobileField = nullptr;
    QPushButton *_phoneButton = nullptr;
    QProgressBar *_phoneProgress = nullptr;
    QPushButton *_googleButton = nullptr;
};

} // namespace parvelo
