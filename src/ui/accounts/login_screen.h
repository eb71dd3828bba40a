#pragma once

#include "services/api/secure_api.h"
#include "ui/widgets/screen_guard.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace parvelo {

class AuthClient;

/// The page shown when nobody is signed in, for every role: the user picks the business or
/// the customer side and signs in with email and password (or creates an account, or asks
/// for a reset mail), with a mobile number or with Google.
///
/// After a sign-in the screen prepares the account's profile for the chosen side and then
/// restarts routing from a fresh auth gate. The sign-in may close the screen (the gate follows
/// the signed-in user); the profile preparation and its clean-up then go on without it.
class LoginScreen final : public QWidget
{
    Q_OBJECT

public:
    /// What the screen hands over to once somebody is signed in.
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
    };

    /// `auth` must outlive the screen and every sign-in started from it.
    LoginScreen(AuthClient &auth, AfterSignIn afterSignIn, QWidget *parent = nullptr);
    ~LoginScreen() override;

    bool isCustomerLogin() const { return _customerLogin; }
    bool isEmailLogin() const { return _isEmailLogin; }
    bool isBusy() const { return _busy; }
    bool isRouting() const { return _routing; }

private:
    QWidget *_buildSideSwitch();
    QWidget *_buildMethodChips();
    QWidget *_buildEmailForm();
    QWidget *_buildMobileForm();

    void _chooseSide(bool customerLogin);
    void _chooseMethod(bool emailLogin);
    void _setBusy(bool busy);
    void _refresh();

    QCoro::Task<> _signInWithEmail(bool createAccount = false);
    QCoro::Task<bool> _confirmNewAccount(QString email);
    QCoro::Task<> _resetPassword();
    QCoro::Task<> _sendOTP();
    QCoro::Task<> _signInWithGoogle();
    /// Static: it runs on when the sign-in has closed the screen.
    static QCoro::Task<> _handleRouting(QPointer<LoginScreen> screen, AuthClient *auth,
                                        AfterSignIn afterSignIn, bool customerLogin);
    void _finishLoading();

    AuthClient &_auth;
    AfterSignIn _afterSignIn;

    bool _customerLogin = false;
    bool _isEmailLogin = true;
    bool _busy = false;
    bool _routing = false;
    Generation _generation;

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
