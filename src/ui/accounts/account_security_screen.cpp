#include "ui/accounts/account_security_screen.h"

#include "ui/accounts/account_deletion_request_section.h"
#include "ui/accounts/reauthentication_dialog.h"
#include "ui/accounts/reauthentication_service.h"
#include "ui/theme/style_sheet.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kMethodNotLinked = u"Not linked"_s;
const QString kMethodLinked = u"Linked"_s;

} // namespace

AccountSecurityScreen::AccountSecurityScreen(SessionContext session, Options options,
                                             QWidget *parent)
    : QWidget(parent)
{
    ReauthenticationDialog::Hooks hooks;
    hooks.phoneCredential = options.phoneCredential;
    hooks.googleCredential = options.googleCredential;
    // The proof is asked over this page; the dialog ends by itself should the page go.
    auto confirm = [this, &auth = session.auth, &clock = session.clock,
                    hooks](bool straightAway) -> QCoro::Task<bool> {
        if (straightAway)
            return ReauthenticationService::verify(this, auth, hooks);
        return ReauthenticationService::ensureRecent(this, auth, clock, hooks);
    };
    _controller
        = new AccountSecurityController(session, std::move(options), std::move(confirm), this);
    connect(_controller, &AccountSecurityController::changed, this,
            &AccountSecurityScreen::_showState);
    connect(_controller, &AccountSecurityController::said, this, &AccountSecurityScreen::_announce);

    setObjectName(u"accountSecurityScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(pageStyle(objectName()));
    // The page itself holds the focus while an action runs, so that it can keep the Back key.
    setFocusPolicy(Qt::ClickFocus);
    _build(session);
    _showState();
}

AccountSecurityScreen::~AccountSecurityScreen() = default;

void AccountSecurityScreen::_showState()
{
    const bool busy = _controller->isBusy();
    if (busy && !_shownBusy) {
        // The controls are about to be disabled; the focus stays on the page, which keeps the
        // Back key from leaving it.
        QWidget *focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus))
            setFocus(Qt::OtherFocusReason);
    }
    const bool wasBusy = std::exchange(_shownBusy, busy);
    _refreshView();
    if (wasBusy && !busy && hasFocus())
        _focusFirstField();
}

void AccountSecurityScreen::_refreshView()
{
    const AccountSecurityController &state = *_controller;
    const std::optional<AuthUser> &user = state.user();
    const bool hasEmail = state.hasEmail();
    const bool verified = hasEmail && user->emailVerified;
    const bool hasPassword = state.linked(u"password");
    const bool hasGoogle = state.linked(u"google.com");
    const bool hasPhone = state.linked(u"phone");
    const std::optional<QString> phone = user ? user->phoneNumber : std::nullopt;
    const std::optional<QString> &pendingEmail = state.pendingEmail();

    for (const auto &[edit, field] :
         {std::pair {_loginEmail, Field::loginEmail},
          std::pair {_newLoginEmail, Field::newLoginEmail},
          std::pair {_newPassword, Field::newPassword}, std::pair {_phoneField, Field::phone}}) {
        // Only what the controller set differs: typing reaches it at once.
        if (edit->text() != state.text(field))
            edit->setText(state.text(field));
    }

    _email->setText(u"Email: "_s + (hasEmail ? *user->email : kMethodNotLinked));
    _emailStatus->setText(verified ? u"Email verified"_s : u"Email verification pending"_s);
    _emailStatus->setVisible(hasEmail);
    _phone->setText(u"Phone: "_s + (phone && !phone->isEmpty() ? *phone : kMethodNotLinked));
    _google->setText(u"Google: "_s + (hasGoogle ? kMethodLinked : kMethodNotLinked));
    _googleNote->setVisible(hasGoogle);
    _password->setText(u"Password: "_s + (hasPassword ? kMethodLinked : kMethodNotLinked));
    _sendVerification->setVisible(hasEmail && !verified);

    _emailChangeBlock->setVisible(hasEmail);
    _emailChangeNote->setText(hasPassword ? u"Verify the new address before it replaces your "
                                            u"current login email. Your password stays the same."_s
                                          : u"Verify the new address before it replaces your "
                                            u"current login email. You can then add a password "
                                            u"below."_s);
    _pendingNote->setText(u"Pending email: "_s + pendingEmail.value_or(QString())
                          + u". Check that inbox, then use Refresh login methods. If the link "
                            u"expires, resend it."_s);
    _pendingNote->setVisible(pendingEmail.has_value());
    _resendEmailChange->setVisible(pendingEmail.has_value());

    _passwordReset->setVisible(hasPassword);
    _addPasswordBlock->setVisible(!hasPassword && (!hasEmail || verified));
    _noEmailNote->setVisible(!hasEmail);
    _loginEmail->setVisible(!hasEmail);
    if (QWidget *caption = _addPasswordBlock->findChild<QWidget *>(u"loginEmailLabel"_s))
        caption->setVisible(!hasEmail);
    _addPasswordFor->setText(u"Add a password for "_s + (hasEmail ? *user->email : QString())
                             + u" to sign in with this email on Android or Windows."_s);
    _addPasswordFor->setVisible(hasEmail);

    _googleBlock->setVisible(!hasGoogle);

    _phoneHeading->setText(hasPhone ? u"Change login phone"_s : u"Add login phone"_s);
    _phoneStaffNote->setVisible(hasPhone);
    _phoneFieldLabel->setText(hasPhone ? u"New login phone"_s : u"Phone to link"_s);
    _phoneField->setAccessibleName(_phoneFieldLabel->text());

    const bool busy = state.isBusy();
    for (QWidget *control : std::initializer_list<QWidget *> {
             _back, _refreshButton, _sendVerification, _newLoginEmail, _sendEmailChange,
             _resendEmailChange, _passwordReset, _loginEmail, _newPassword, _linkPassword,
             _linkGoogle, _phoneField, _verifyPhone})
        control->setEnabled(!busy);

    if (_closingCard)
        _closingCard->setSectionEnabled(!busy && !state.isSavingPhone());

    const std::optional<QString> &message = state.message();
    _progress->setVisible(busy);
    _messageLabel->setText(message.value_or(QString()));
    _messageLabel->setVisible(message.has_value());
    _bottomBar->setVisible(busy || message.has_value());
}

void AccountSecurityScreen::_announce(const QString &text)
{
    // Screen readers hear every new line of the bar, as a live region would tell them: the
    // line is its label's name, announced as an alert.
    _messageLabel->setAccessibleName(text);
    QAccessibleEvent alert(_messageLabel, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void AccountSecurityScreen::_focusFirstField()
{
    for (QWidget *candidate : std::initializer_list<QWidget *> {_newLoginEmail, _loginEmail,
                                                                _newPassword, _phoneField}) {
        if (candidate->isVisibleTo(this) && candidate->isEnabled()) {
            candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool AccountSecurityScreen::event(QEvent *event)
{
    // The navigator pops on Back through a shortcut; claiming the key here keeps the page while
    // an action runs.
    if (event->type() == QEvent::ShortcutOverride && _controller->isBusy()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Back)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void AccountSecurityScreen::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // An opener that focuses the page means its first field.
    if (!_controller->isBusy())
        _focusFirstField();
}

void AccountSecurityScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && !_controller->isBusy())
        _focusFirstField();
}

} // namespace parvelo
