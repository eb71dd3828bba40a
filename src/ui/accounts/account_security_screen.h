#pragma once

#include "services/shell/session_context.h"
#include "ui/accounts/account_security_controller.h"

#include <QString>
#include <QWidget>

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
/// The page shows what its AccountSecurityController holds and hands it every press; the
/// controller decides the rules, the flow and the lines said. While an action runs the page
/// cannot be left nor the account-closing card used. The page gives no result when it closes.
class AccountSecurityScreen final : public QWidget
{
    Q_OBJECT

public:
    using Options = AccountSecurityController::Options;

    /// Everything in `session` must outlive the page and every action started from it.
    AccountSecurityScreen(SessionContext session, Options options, QWidget *parent = nullptr);
    ~AccountSecurityScreen() override;

    /// The uid signed in when the page opened; empty when nobody was.
    const QString &uid() const { return _controller->uid(); }
    /// An action runs.
    bool isBusy() const { return _controller->isBusy(); }
    bool isSavingPhone() const { return _controller->isSavingPhone(); }
    /// The line in the bottom bar; none when nothing is said.
    const std::optional<QString> &message() const { return _controller->message(); }
    /// The new login email whose link was sent and is not confirmed yet.
    const std::optional<QString> &pendingEmail() const { return _controller->pendingEmail(); }

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    using Field = AccountSecurityController::Field;

    /// Makes the page's parts, then places them top to bottom.
    void _build(const SessionContext &session);
    // Make, name and connect the controls of each block; _build places them.
    void _makeStatus();
    void _makeEmailChange();
    void _makePassword();
    void _makeGoogle();
    void _makePhone();
    /// Sends what the user types in `edit` to the controller's `field`.
    void _follow(QLineEdit *edit, Field field);
    /// Shows what the controller holds, moving the focus as an action starts or ends.
    void _showState();
    /// Shows what the controller's user says and enables the controls by its busy flags.
    void _refreshView();
    void _announce(const QString &text);
    void _focusFirstField();

    AccountSecurityController *_controller = nullptr;
    /// Whether the controls show an action running; the focus moves when this changes.
    bool _shownBusy = false;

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
