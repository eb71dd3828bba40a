#pragma once

#include "platform/auth/auth_credential.h"
#include "platform/auth/auth_user.h"
#include "services/accounts/account_linking_service.h"
#include "services/shell/session_context.h"
#include "ui/accounts/reauthentication_dialog.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QFocusEvent;
class QShowEvent;

namespace parvelo {

class AccountDeletionRequestSection;

/// "Login & security": the login methods of the signed-in account, and the ways to verify the
/// login email, change it through a link, add an email with a password, link Google, and add or
/// change the login phone, all on this same account.
///
/// The uid signed in when the page opens is kept for good: every action is bound to it and ends
/// with "Your session changed. Close this screen and sign in again." once another user (or
/// nobody) is signed in. A change first asks the user to prove who they are; after it the
/// login identity is copied into the profile. One action runs at a time, and while it runs the
/// page cannot be left nor the account-closing card used. The page gives no result when it
/// closes.
class AccountSecurityScreen final : public QWidget
{
    Q_OBJECT

public:
    using PhoneCredential = std::function<QCoro::Task<AuthCredential>(QString phoneE164)>;
    using GoogleCredential
        = std::function<QCoro::Task<AuthCredential>(std::optional<QString> expectedEmail)>;

    struct Options
    {
        /// The contact email and phone saved in the profile, which prefill the fields.
        std::optional<QString> suggestedEmail;
        std::optional<QString> suggestedPhone;
        /// Where the phone and Google changes, and the re-verification dialog, get their
        /// credentials; none uses the browser hand-off.
        PhoneCredential phoneCredential;
        GoogleCredential googleCredential;
    };

    /// Everything in `session` must outlive the page and every action started from it.
    AccountSecurityScreen(SessionContext session, Options options, QWidget *parent = nullptr);
    ~AccountSecurityScreen() override;

    /// The uid signed in when the page opened; empty when nobody was.
    const QString &uid() const { return _uid; }
    /// An action runs.
    bool isBusy() const { return _busy; }
    bool isSavingPhone() const { return _savingPhone; }
    /// The line in the bottom bar; none when nothing is said.
    const std::optional<QString> &message() const { return _message; }
    /// The new login email whose link was sent and is not confirmed yet.
    const std::optional<QString> &pendingEmail() const { return _pendingEmail; }

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    using Action = std::function<QCoro::Task<>()>;

    void _build();
    QWidget *_buildStatus();
    QWidget *_buildEmailChange();
    QWidget *_buildPassword();
    QWidget *_buildGoogle();
    QWidget *_buildPhone();
    QWidget *_buildBottomBar();
    void _prefill(const Options &options);
    /// Shows what `_user` says and enables the controls by the busy flags.
    void _refreshView();
    void _setBusy(bool busy);
    void _focusFirstField();
    bool _linked(QStringView providerId) const;
    bool _hasEmail() const;

    /// Reads the user again (reload, fresh token) and copies the login identity into the
    /// profile; a failed copy only sets `_profileWarning`.
    QCoro::Task<> _refresh();
    QCoro::Task<> _changeEmail(bool resend = false);
    QCoro::Task<> _addPassword();
    QCoro::Task<> _addGoogle();
    QCoro::Task<> _sendCode();
    QCoro::Task<> _savePhone(AuthCredential phoneCredential);
    QCoro::Task<> _refreshAction();
    QCoro::Task<> _sendVerificationAction();
    QCoro::Task<> _passwordResetAction();
    // What each action does inside the frame.
    QCoro::Task<> _refreshStep();
    QCoro::Task<> _sendVerificationStep();
    QCoro::Task<> _changeEmailStep(QString email);
    QCoro::Task<> _passwordResetStep();
    QCoro::Task<> _addPasswordStep(QString email, QString password);
    QCoro::Task<> _googleStep();
    QCoro::Task<> _phoneStep(QString phone);
    /// The frame of every action: one at a time, the session check, the re-verification when
    /// `verify`, and every failure as one line in the bottom bar.
    QCoro::Task<> _run(Action action, bool verify = false);
    QCoro::Task<> _afterChanged(QString message, bool verifyEmail = false);
    QCoro::Task<bool> _verifyIdentity();
    void _showError(const std::exception_ptr &error);
    void _say(const QString &text);

    ReauthenticationDialog::Hooks _dialogHooks() const;
    QCoro::Task<AuthCredential> _googleCredential(std::optional<QString> expectedEmail) const;
    QCoro::Task<AuthCredential> _phoneCredential(QString phoneE164) const;

    SessionContext _session;
    Options _options;
    AccountLinkingService _service;
    const QString _uid;
    std::optional<AuthUser> _user;
    std::optional<QString> _pendingEmail;
    std::optional<QString> _message;
    std::optional<QString> _profileWarning;
    bool _busy = false;
    bool _savingPhone = false;
    bool _forceReverify = false;

    QPushButton *_back = nullptr;
    QLabel *_email = nullptr;
    QLabel *_emailStatus = nullptr;
    QLabel *_phone = nullptr;
    QLabel *_google = nullptr;
    QLabel *_googleNote = nullptr;
    QLabel *_password = nullptr;
    QPushButton *_refreshButton = nullptr;
    QPushButton *_sendVerification = nullptr;

    QWidget *_emailChangeBlock = nullptr;
    QLabel *_emailChangeNote = nullptr;
    QLineEdit *_newLoginEmail = nullptr;
    QPushButton *_sendEmailChange = nullptr;
    QLabel *_pendingNote = nullptr;
    QPushButton *_resendEmailChange = nullptr;

    QPushButton *_passwordReset = nullptr;
    QWidget *_addPasswordBlock = nullptr;
    QLabel *_noEmailNote = nullptr;
    QLineEdit *_loginEmail = nullptr;
    QLabel *_addPasswordFor = nullptr;
    QLineEdit *_newPassword = nullptr;
    QPushButton *_linkPassword = nullptr;

    QWidget *_googleBlock = nullptr;
    QPushButton *_linkGoogle = nullptr;

    QLabel *_phoneHeading = nullptr;
    QLabel *_phoneStaffNote = nullptr;
    QLabel *_phoneFieldLabel = nullptr;
    QLineEdit *_phoneField = nullptr;
    QPushButton *_verifyPhone = nullptr;

    AccountDeletionRequestSection *_closingCard = nullptr;
    QWidget *_bottomBar = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_messageLabel = nullptr;
};

} // namespace parvelo
