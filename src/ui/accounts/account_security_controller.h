#pragma once

#include "platform/auth/auth_credential.h"
#include "platform/auth/auth_user.h"
#include "services/accounts/account_linking_service.h"
#include "services/shell/session_context.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <array>
#include <exception>
#include <functional>
#include <optional>

namespace parvelo {

/// What the "Login & security" page knows and does, without its widgets: the account as last
/// read, the four fields, the line in the bottom bar, and every action from its checks to the
/// line it ends with.
///
/// The uid signed in when the controller is made is kept for good: every action is bound to it
/// and ends with "Your session changed. Close this screen and sign in again." once another user
/// (or nobody) is signed in. A change first asks the user to prove who they are; after it the
/// login identity is copied into the profile. One action runs at a time: a press while one runs
/// is ignored. Results that arrive after the controller is gone change nothing.
class AccountSecurityController final : public QObject
{
    Q_OBJECT

public:
    using PhoneCredential = std::function<QCoro::Task<AuthCredential>(QString phoneE164)>;
    using GoogleCredential
        = std::function<QCoro::Task<AuthCredential>(std::optional<QString> expectedEmail)>;
    /// Has the signed-in user prove who they are: true only when the same user did. With
    /// `straightAway` the proof is asked even when the last sign-in is recent.
    using ConfirmIdentity = std::function<QCoro::Task<bool>(bool straightAway)>;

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

    /// The page's text fields.
    enum class Field { loginEmail, newLoginEmail, newPassword, phone };

    /// Everything in `session` must outlive the controller and every action started from it.
    AccountSecurityController(SessionContext session, Options options,
                              ConfirmIdentity confirmIdentity, QObject *parent = nullptr);
    ~AccountSecurityController() override;

    /// The uid signed in when the controller was made; empty when nobody was.
    const QString &uid() const { return _uid; }
    /// The account as last read; none when nobody was signed in.
    const std::optional<AuthUser> &user() const { return _user; }
    /// Whether the account has the login method `providerId` ("password", "google.com", "phone").
    bool linked(QStringView providerId) const;
    /// Whether the account has a login email.
    bool hasEmail() const;
    /// An action runs.
    bool isBusy() const { return _busy; }
    bool isSavingPhone() const { return _savingPhone; }
    /// The line in the bottom bar; none when nothing is said.
    const std::optional<QString> &message() const { return _message; }
    /// The new login email whose link was sent and is not confirmed yet.
    const std::optional<QString> &pendingEmail() const { return _pendingEmail; }

    const QString &text(Field field) const;
    /// What the user typed; tells nobody, as the field shows it already.
    void setText(Field field, QString text);

    // The page's buttons. Each is ignored while an action runs.
    QCoro::Task<> refreshLoginMethods();
    QCoro::Task<> sendVerificationEmail();
    QCoro::Task<> changeEmail(bool resend = false);
    QCoro::Task<> sendPasswordReset();
    QCoro::Task<> addPassword();
    QCoro::Task<> addGoogle();
    QCoro::Task<> sendCode();

Q_SIGNALS:
    /// After every change of the account, the flags, the line or a field set from here.
    void changed();
    /// Each line as it is said, also when it repeats the one before, after changed().
    void said(const QString &text);

private:
    using Action = std::function<QCoro::Task<>()>;

    void _prefill();
    void _setField(Field field, QString text);
    void _setBusy(bool busy);

    /// Reads the user again (reload, fresh token) and copies the login identity into the
    /// profile; a failed copy only sets `_profileWarning`.
    QCoro::Task<> _refresh();
    QCoro::Task<> _savePhone(AuthCredential phoneCredential);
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

    QCoro::Task<AuthCredential> _googleCredential(std::optional<QString> expectedEmail) const;
    QCoro::Task<AuthCredential> _phoneCredential(QString phoneE164) const;

    SessionContext _session;
    Options _options;
    ConfirmIdentity _confirmIdentity;
    AccountLinkingService _service;
    const QString _uid;
    std::optional<AuthUser> _user;
    std::array<QString, 4> _fields;
    std::optional<QString> _pendingEmail;
    std::optional<QString> _message;
    std::optional<QString> _profileWarning;
    bool _busy = false;
    bool _savingPhone = false;
    bool _forceReverify = false;
};

} // namespace parvelo
