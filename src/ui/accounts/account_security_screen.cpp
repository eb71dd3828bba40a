#include "ui/accounts/account_security_screen.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/auth/auth_exception.h"
#include "services/accounts/account_identity_profile_sync.h"
#include "services/accounts/desktop_auth_bridge.h"
#include "services/accounts/google_auth_service.h"
#include "ui/accounts/account_deletion_request_section.h"
#include "ui/accounts/reauthentication_service.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kMethodNotLinked = u"Not linked"_s;
const QString kMethodLinked = u"Linked"_s;
const QString kNoChangesMade = u"Verification cancelled. No login changes were made."_s;

QString loweredEmail(const QString &text)
{
    return text.trimmed().toLower();
}

bool userHasLoginEmail(const AuthUser &user)
{
    return user.email && !user.email->trimmed().isEmpty();
}

/// The ten digits of an Indian mobile number written in any form, or empty.
QString suggestedTenDigits(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    if (digits.size() == 12 && digits.startsWith(u"91"))
        digits.remove(0, 2);
    return digits.size() == 10 ? digits : QString();
}

QLabel *pageLine(const QString &objectName, const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    // Emails and numbers come from the account: never render them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *pageNote(const QString &objectName, const QString &text)
{
    QLabel *label = pageLine(objectName, text);
    label->setStyleSheet(textStyle(ColourRole::MutedText));
    return label;
}

QLabel *pageHeading(const QString &objectName, const QString &text)
{
    QLabel *label = pageLine(objectName, text);
    setTitleFont(*label, 1.1);
    return label;
}

QPushButton *pageButton(const QString &objectName, const QString &text, bool primary = false)
{
    auto *pushButton = new QPushButton(text);
    pushButton->setObjectName(objectName);
    pushButton->setStyleSheet(primary ? primaryButtonStyle(ColourRole::Accent)
                                      : outlinedButtonStyle());
    pushButton->setMinimumHeight(34);
    // The style sheets draw the label edge to edge: room on both sides.
    pushButton->setMinimumWidth(pushButton->sizeHint().width() + 24);
    // Enter on the focused button presses it, as a click does.
    pushButton->setAutoDefault(true);
    return pushButton;
}

QLineEdit *pageField(const QString &objectName, const QString &caption, QVBoxLayout *column)
{
    QLabel *label = pageLine(objectName + u"Label"_s, caption);
    column->addWidget(label);
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setAccessibleName(caption);
    edit->setStyleSheet(inputFieldStyle(false));
    label->setBuddy(edit);
    column->addWidget(edit);
    return edit;
}

QFrame *pageDivider()
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

QWidget *pageBlock(const QString &objectName, QVBoxLayout **column)
{
    auto *widget = new QWidget;
    widget->setObjectName(objectName);
    *column = new QVBoxLayout(widget);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(6);
    return widget;
}

} // namespace

AccountSecurityScreen::AccountSecurityScreen(SessionContext session, Options options,
                                             QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , _options(std::move(options))
    , _service(_session.auth)
    , _uid(_session.auth.currentUid().value_or(QString()))
    , _user(_session.auth.currentUser())
{
    setObjectName(u"accountSecurityScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(pageStyle(objectName()));
    // The page itself holds the focus while an action runs, so that it can keep the Back key.
    setFocusPolicy(Qt::ClickFocus);
    _build();
    _prefill(_options);
    _refreshView();
}

AccountSecurityScreen::~AccountSecurityScreen() = default;

void AccountSecurityScreen::_build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageBar bar = pageBar(this, u"accountSecurity"_s, u"Login & security"_s);
    _back = bar.back;
    layout->addWidget(bar.bar);

    auto *content = new QWidget;
    content->setObjectName(u"accountSecurityContent"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    column->addWidget(pageNote(u"accountSecurityIntro"_s,
                               u"ईमेल, Google और मोबाइल को इसी खाते से जोड़ें। सत्यापन पूरा होने पर जुड़े "
                               u"हुए किसी भी तरीके से यही क्लिनिक और पुराना डेटा खुलेगा। केवल संपर्क "
                               u"जानकारी लिखना लॉगिन जोड़ना नहीं है।"_s));
    column->addWidget(_buildStatus());
    column->addWidget(pageDivider());
    column->addWidget(_buildEmailChange());
    column->addWidget(_buildPassword());
    column->addWidget(_buildGoogle());
    column->addWidget(_buildPhone());

    // A page opened with nobody signed in has no account to close.
    if (!_uid.isEmpty()) {
        _closingCard
            = new AccountDeletionRequestSection(_session.firestore, _session.auth, _uid, content);
        column->addWidget(_closingCard);
    }
    column->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"accountSecurityScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    layout->addWidget(_buildBottomBar());
}

QWidget *AccountSecurityScreen::_buildStatus()
{
    QVBoxLayout *column = nullptr;
    QWidget *status = pageBlock(u"accountSecurityStatus"_s, &column);
    _email = pageLine(u"accountSecurityEmail"_s);
    column->addWidget(_email);
    _emailStatus = pageNote(u"accountSecurityEmailStatus"_s, {});
    column->addWidget(_emailStatus);
    _phone = pageLine(u"accountSecurityPhone"_s);
    column->addWidget(_phone);
    _google = pageLine(u"accountSecurityGoogle"_s);
    column->addWidget(_google);
    _googleNote = pageNote(u"accountSecurityGoogleNote"_s,
                           u"Your linked Google account stays the same when you change your login "
                           u"email."_s);
    column->addWidget(_googleNote);
    _password = pageLine(u"accountSecurityPassword"_s);
    column->addWidget(_password);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _refreshButton = pageButton(u"refreshLoginMethods"_s, u"Refresh login methods"_s);
    connect(_refreshButton, &QPushButton::clicked, this, [this] { detach(_refreshAction()); });
    buttons->addWidget(_refreshButton);
    _sendVerification = pageButton(u"sendVerificationEmail"_s, u"Send verification email"_s);
    connect(_sendVerification, &QPushButton::clicked, this,
            [this] { detach(_sendVerificationAction()); });
    buttons->addWidget(_sendVerification);
    buttons->addStretch();
    column->addLayout(buttons);
    return status;
}

QWidget *AccountSecurityScreen::_buildEmailChange()
{
    QVBoxLayout *column = nullptr;
    _emailChangeBlock = pageBlock(u"changeLoginEmailBlock"_s, &column);
    column->addWidget(pageHeading(u"changeLoginEmailHeading"_s, u"Change login email"_s));
    _emailChangeNote = pageNote(u"changeLoginEmailNote"_s, {});
    column->addWidget(_emailChangeNote);
    _newLoginEmail = pageField(u"new-login-email"_s, u"New login email"_s, column);
    _newLoginEmail->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText
                                        | Qt::ImhNoAutoUppercase);
    connect(_newLoginEmail, &QLineEdit::returnPressed, this, [this] { detach(_changeEmail()); });
    _sendEmailChange
        = pageButton(u"sendEmailChangeVerification"_s, u"Send email change verification"_s, true);
    connect(_sendEmailChange, &QPushButton::clicked, this, [this] { detach(_changeEmail()); });
    column->addWidget(_sendEmailChange, 0, Qt::AlignLeft);
    _pendingNote = pageLine(u"pendingLoginEmail"_s);
    column->addWidget(_pendingNote);
    _resendEmailChange
        = pageButton(u"resendEmailChangeVerification"_s, u"Resend email change verification"_s);
    connect(_resendEmailChange, &QPushButton::clicked, this,
            [this] { detach(_changeEmail(true)); });
    column->addWidget(_resendEmailChange, 0, Qt::AlignLeft);
    return _emailChangeBlock;
}

QWidget *AccountSecurityScreen::_buildPassword()
{
    QVBoxLayout *column = nullptr;
    QWidget *passwordBlock = pageBlock(u"passwordBlock"_s, &column);
    _passwordReset = pageButton(u"sendPasswordResetEmail"_s, u"Send password reset email"_s);
    connect(_passwordReset, &QPushButton::clicked, this,
            [this] { detach(_passwordResetAction()); });
    column->addWidget(_passwordReset, 0, Qt::AlignLeft);

    QVBoxLayout *add = nullptr;
    _addPasswordBlock = pageBlock(u"addPasswordBlock"_s, &add);
    add->addWidget(pageHeading(u"addPasswordHeading"_s, u"Add email and password"_s));
    _noEmailNote = pageNote(u"addPasswordNoEmailNote"_s,
                            u"अपना ईमेल और नया पासवर्ड जोड़ें, फिर ईमेल पर आया सत्यापन लिंक खोलें। "
                            u"Google खाता है तो नीचे Link Google से सीधे जोड़ सकते हैं।"_s);
    add->addWidget(_noEmailNote);
    _loginEmail = pageField(u"loginEmail"_s, u"Login email"_s, add);
    _loginEmail->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText
                                     | Qt::ImhNoAutoUppercase);
    _addPasswordFor = pageLine(u"addPasswordFor"_s);
    add->addWidget(_addPasswordFor);
    _newPassword = pageField(u"newLoginPassword"_s, u"New login password"_s, add);
    _newPassword->setEchoMode(QLineEdit::Password);
    connect(_loginEmail, &QLineEdit::returnPressed, this,
            [this] { _newPassword->setFocus(Qt::TabFocusReason); });
    connect(_newPassword, &QLineEdit::returnPressed, this, [this] { detach(_addPassword()); });
    _linkPassword = pageButton(u"linkEmailPassword"_s, u"Link email and password"_s, true);
    connect(_linkPassword, &QPushButton::clicked, this, [this] { detach(_addPassword()); });
    add->addWidget(_linkPassword, 0, Qt::AlignLeft);
    column->addWidget(_addPasswordBlock);
    return passwordBlock;
}

QWidget *AccountSecurityScreen::_buildGoogle()
{
    QVBoxLayout *column = nullptr;
    _googleBlock = pageBlock(u"linkGoogleBlock"_s, &column);
    column->addWidget(pageHeading(u"linkGoogleHeading"_s, u"Use Google on this same account"_s));
    column->addWidget(pageNote(u"linkGoogleNote"_s,
                               u"Google से अगली बार यही खाता खोलने के लिए उसे यहीं जोड़ें। ईमेल से "
                               u"लॉगिन के लिए सत्यापन के बाद पासवर्ड भी जोड़ सकते हैं।"_s));
    _linkGoogle = pageButton(u"linkGoogle"_s, u"Link Google"_s, true);
    connect(_linkGoogle, &QPushButton::clicked, this, [this] { detach(_addGoogle()); });
    column->addWidget(_linkGoogle, 0, Qt::AlignLeft);
    return _googleBlock;
}

QWidget *AccountSecurityScreen::_buildPhone()
{
    QVBoxLayout *column = nullptr;
    QWidget *phoneBlock = pageBlock(u"loginPhoneBlock"_s, &column);
    _phoneHeading = pageHeading(u"loginPhoneHeading"_s, {});
    column->addWidget(_phoneHeading);
    _phoneStaffNote = pageNote(u"loginPhoneStaffNote"_s,
                               u"If you use staff or medical-store access, ask the clinic owner to "
                               u"invite your new number after this change."_s);
    column->addWidget(_phoneStaffNote);
    column->addWidget(pageNote(u"loginPhoneNote"_s,
                               u"Verify the new number in your browser. Your current login phone "
                               u"stays active until the change succeeds."_s));
    _phoneFieldLabel = pageLine(u"loginPhoneFieldLabel"_s);
    column->addWidget(_phoneFieldLabel);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    QLabel *prefix = pageLine(u"loginPhonePrefix"_s, u"+91 "_s);
    row->addWidget(prefix);
    _phoneField = new QLineEdit;
    _phoneField->setObjectName(u"loginPhoneField"_s);
    _phoneField->setMaxLength(10);
    _phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phoneField->setStyleSheet(inputFieldStyle(false));
    _phoneFieldLabel->setBuddy(_phoneField);
    connect(_phoneField, &QLineEdit::returnPressed, this, [this] { detach(_sendCode()); });
    row->addWidget(_phoneField, 1);
    column->addLayout(row);
    _verifyPhone = pageButton(u"verifyPhoneInBrowser"_s, u"Verify phone in browser"_s, true);
    connect(_verifyPhone, &QPushButton::clicked, this, [this] { detach(_sendCode()); });
    column->addWidget(_verifyPhone, 0, Qt::AlignLeft);
    return phoneBlock;
}

QWidget *AccountSecurityScreen::_buildBottomBar()
{
    _bottomBar = new QWidget;
    _bottomBar->setObjectName(u"accountSecurityBottomBar"_s);
    _bottomBar->setAttribute(Qt::WA_StyledBackground);
    _bottomBar->setStyleSheet(u"#accountSecurityBottomBar { border-top: 1px solid %1; }"_s.arg(
        cssColour(ColourRole::Outline)));
    auto *column = new QVBoxLayout(_bottomBar);
    column->setContentsMargins(16, 8, 16, 12);
    column->setSpacing(6);
    _progress = new QProgressBar;
    _progress->setObjectName(u"accountSecurityProgress"_s);
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(6);
    column->addWidget(_progress);
    _messageLabel = pageLine(u"account-security-message"_s);
    _messageLabel->setAccessibleDescription(u"Login & security status"_s);
    column->addWidget(_messageLabel);
    return _bottomBar;
}

void AccountSecurityScreen::_prefill(const Options &options)
{
    const QString suggestedEmail = options.suggestedEmail.value_or(QString()).trimmed();
    const QString userEmail = _user && _user->email ? *_user->email : QString();
    _loginEmail->setText(_user && userHasLoginEmail(*_user) ? userEmail : suggestedEmail);
    if (suggestedEmail.toLower() != userEmail.toLower())
        _newLoginEmail->setText(suggestedEmail);
    const QString digits = suggestedTenDigits(options.suggestedPhone.value_or(QString()));
    const std::optional<QString> userPhone = _user ? _user->phoneNumber : std::nullopt;
    if (!digits.isEmpty() && userPhone != u"+91"_s + digits)
        _phoneField->setText(digits);
}

bool AccountSecurityScreen::_linked(QStringView providerId) const
{
    return _user && _user->hasProvider(providerId);
}

bool AccountSecurityScreen::_hasEmail() const
{
    return _user && userHasLoginEmail(*_user);
}

void AccountSecurityScreen::_refreshView()
{
    const bool hasEmail = _hasEmail();
    const bool verified = hasEmail && _user->emailVerified;
    const bool hasPassword = _linked(u"password");
    const bool hasGoogle = _linked(u"google.com");
    const bool hasPhone = _linked(u"phone");
    const std::optional<QString> phone = _user ? _user->phoneNumber : std::nullopt;

    _email->setText(u"Email: "_s + (hasEmail ? *_user->email : kMethodNotLinked));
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
    _pendingNote->setText(u"Pending email: "_s + _pendingEmail.value_or(QString())
                          + u". Check that inbox, then use Refresh login methods. If the link "
                            u"expires, resend it."_s);
    _pendingNote->setVisible(_pendingEmail.has_value());
    _resendEmailChange->setVisible(_pendingEmail.has_value());

    _passwordReset->setVisible(hasPassword);
    _addPasswordBlock->setVisible(!hasPassword && (!hasEmail || verified));
    _noEmailNote->setVisible(!hasEmail);
    _loginEmail->setVisible(!hasEmail);
    if (QWidget *caption = _addPasswordBlock->findChild<QWidget *>(u"loginEmailLabel"_s))
        caption->setVisible(!hasEmail);
    _addPasswordFor->setText(u"Add a password for "_s + (hasEmail ? *_user->email : QString())
                             + u" to sign in with this email on Android or Windows."_s);
    _addPasswordFor->setVisible(hasEmail);

    _googleBlock->setVisible(!hasGoogle);

    _phoneHeading->setText(hasPhone ? u"Change login phone"_s : u"Add login phone"_s);
    _phoneStaffNote->setVisible(hasPhone);
    _phoneFieldLabel->setText(hasPhone ? u"New login phone"_s : u"Phone to link"_s);
    _phoneField->setAccessibleName(_phoneFieldLabel->text());

    const bool idle = !_busy;
    for (QWidget *control : std::initializer_list<QWidget *> {
             _back, _refreshButton, _sendVerification, _newLoginEmail, _sendEmailChange,
             _resendEmailChange, _passwordReset, _loginEmail, _newPassword, _linkPassword,
             _linkGoogle, _phoneField, _verifyPhone})
        control->setEnabled(idle);

    if (_closingCard)
        _closingCard->setSectionEnabled(!_busy && !_savingPhone);

    _progress->setVisible(_busy);
    _messageLabel->setText(_message.value_or(QString()));
    _messageLabel->setVisible(_message.has_value());
    _bottomBar->setVisible(_busy || _message.has_value());
}

void AccountSecurityScreen::_setBusy(bool busy)
{
    const bool wasBusy = _busy;
    _busy = busy;
    if (busy && !wasBusy) {
        // The controls are about to be disabled; the focus stays on the page, which keeps the
        // Back key from leaving it.
        QWidget *focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus))
            setFocus(Qt::OtherFocusReason);
    }
    _refreshView();
    if (wasBusy && !busy && hasFocus())
        _focusFirstField();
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
    if (event->type() == QEvent::ShortcutOverride && _busy) {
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
    if (!_busy)
        _focusFirstField();
}

void AccountSecurityScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && !_busy)
        _focusFirstField();
}

void AccountSecurityScreen::_say(const QString &text)
{
    _message = text;
    _refreshView();
    // Screen readers hear every new line of the bar, as a live region would tell them: the
    // line is its label's name, announced as an alert.
    _messageLabel->setAccessibleName(text);
    QAccessibleEvent alert(_messageLabel, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void AccountSecurityScreen::_showError(const std::exception_ptr &error)
{
    if (const auto refusal = failureAs<AuthException>(error);
        refusal && refusal->code() == u"requires-recent-login")
        _forceReverify = true;
    _say(AccountLinkingService::message(error));
}

ReauthenticationDialog::Hooks AccountSecurityScreen::_dialogHooks() const
{
    ReauthenticationDialog::Hooks hooks;
    hooks.phoneCredential = _options.phoneCredential;
    hooks.googleCredential = _options.googleCredential;
    return hooks;
}

QCoro::Task<AuthCredential>
AccountSecurityScreen::_googleCredential(std::optional<QString> expectedEmail) const
{
    if (_options.googleCredential)
        return _options.googleCredential(std::move(expectedEmail));
    return GoogleAuthService::credential(std::move(expectedEmail));
}

QCoro::Task<AuthCredential> AccountSecurityScreen::_phoneCredential(QString phoneE164) const
{
    if (_options.phoneCredential)
        return _options.phoneCredential(std::move(phoneE164));
    return DesktopAuthBridge::phoneCredential(std::move(phoneE164));
}

QCoro::Task<bool> AccountSecurityScreen::_verifyIdentity()
{
    const QPointer<AccountSecurityScreen> guard(this);
    bool verified = false;
    if (_forceReverify) {
        auto verifying = ReauthenticationService::verify(this, _session.auth, _dialogHooks());
        verified = co_await verifying;
    } else {
        auto checking = ReauthenticationService::ensureRecent(this, _session.auth, _session.clock,
                                                              _dialogHooks());
        verified = co_await checking;
    }
    if (guard && verified)
        _forceReverify = false;
    co_return verified;
}

QCoro::Task<> AccountSecurityScreen::_run(Action action, bool verify)
{
    if (_busy || _savingPhone)
        co_return;
    const QPointer<AccountSecurityScreen> guard(this);
    _message.reset();
    _setBusy(true);

    // One try for the whole frame: a session check, the re-verification and the action each may
    // fail, with checks of the page between them, and every failure ends in the same line.
    std::exception_ptr failure;
    try {
        _service.requireUser(_uid);
        bool verified = true;
        if (verify) {
            auto verifying = _verifyIdentity();
            verified = co_await verifying;
        }
        if (!guard)
            co_return;
        if (!verified) {
            _say(kNoChangesMade);
        } else {
            _service.requireUser(_uid);
            auto acting = action();
            co_await acting;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure)
        _showError(failure);
    _setBusy(_savingPhone);
}

QCoro::Task<> AccountSecurityScreen::_refresh()
{
    const QPointer<AccountSecurityScreen> guard(this);
    auto refreshing = _service.refresh(_uid);
    const AuthUser user = co_await refreshing;
    if (!guard)
        co_return;
    _user = user;
    if (userHasLoginEmail(user))
        _loginEmail->setText(*user.email);
    if (_pendingEmail && user.email && loweredEmail(*_pendingEmail) == loweredEmail(*user.email)
        && user.emailVerified) {
        _pendingEmail.reset();
        _newLoginEmail->clear();
    }
    _profileWarning.reset();
    _refreshView();

    const AccountIdentityProfileSync sync(_session.firestore, _session.auth);
    auto syncing = attempt(sync.sync(_uid));
    const Outcome<> synced = co_await syncing;
    if (!guard)
        co_return;
    const std::exception_ptr &failure = synced.error();
    if (!failure) {
        _service.requireUser(_uid);
        co_return;
    }
    if (const auto refusal = failureAs<AuthException>(failure);
        refusal && refusal->code() == u"user-mismatch")
        std::rethrow_exception(failure);
    _profileWarning = u"Your login identity is saved. Profile display could not be updated; use "
                      u"Refresh login methods to retry."_s;
}

QCoro::Task<> AccountSecurityScreen::_afterChanged(QString message, bool verifyEmail)
{
    const QPointer<AccountSecurityScreen> guard(this);
    _newPassword->clear();
    auto refreshing = attempt(_refresh());
    const Outcome<> refreshed = co_await refreshing;
    const std::exception_ptr &failure = refreshed.error();
    if (!guard)
        co_return;
    if (failure) {
        _say(message + u" Its status could not be refreshed. Use Refresh login methods. "_s
             + AccountLinkingService::message(failure));
        co_return;
    }
    const bool unverifiedEmail = _hasEmail() && !_user->emailVerified;
    if (!verifyEmail || !unverifiedEmail) {
        _say(_profileWarning ? message + u" "_s + *_profileWarning : message);
        co_return;
    }
    auto sending = attempt(_service.sendVerification(_uid));
    const bool sent = bool(co_await sending);
    if (!guard)
        co_return;
    _say(sent ? message
                 + u" Open the verification link in your email before using this email or "
                   u"Google to sign in, then refresh here."_s
              : message
                 + u" The verification email could not be sent; use Send verification email "
                   u"to retry."_s);
}

QCoro::Task<> AccountSecurityScreen::_refreshAction()
{
    auto running = _run([this] { return _refreshStep(); }, true);
    co_await running;
}

QCoro::Task<> AccountSecurityScreen::_refreshStep()
{
    const QPointer<AccountSecurityScreen> guard(this);
    const std::optional<QString> pending = _pendingEmail;
    auto refreshing = _refresh();
    co_await refreshing;
    if (!guard)
        co_return;
    if (_profileWarning)
        _say(*_profileWarning);
    else if (!pending || _pendingEmail)
        _say(u"Login methods refreshed."_s);
    else if (_linked(u"password"))
        _say(u"Login email changed. Use the new email with your password next time you sign in."_s);
    else
        _say(u"Email verified for this account. Add a password or link Google below to sign in "
             u"with it."_s);
}

QCoro::Task<> AccountSecurityScreen::_sendVerificationAction()
{
    auto running = _run([this] { return _sendVerificationStep(); });
    co_await running;
}

QCoro::Task<> AccountSecurityScreen::_sendVerificationStep()
{
    const QPointer<AccountSecurityScreen> guard(this);
    auto sending = _service.sendVerification(_uid);
    co_await sending;
    if (guard)
        _say(u"Verification email sent. Check your inbox, then refresh."_s);
}

QCoro::Task<> AccountSecurityScreen::_changeEmail(bool resend)
{
    if (_busy || _savingPhone)
        co_return;
    const QString email
        = resend ? _pendingEmail.value_or(QString()) : _newLoginEmail->text().trimmed();
    if (!AccountLinkingService::isValidEmail(email)) {
        _say(u"Enter a valid new email address."_s);
        co_return;
    }
    auto running = _run([this, email] { return _changeEmailStep(email); }, true);
    co_await running;
}

QCoro::Task<> AccountSecurityScreen::_changeEmailStep(QString email)
{
    const QPointer<AccountSecurityScreen> guard(this);
    auto requesting = _service.requestEmailChange(_uid, email);
    co_await requesting;
    if (!guard)
        co_return;
    _pendingEmail = email;
    _say(u"Verification link sent to "_s + email
         + u". Open it, then use Refresh login methods here. "_s
         + (_linked(u"password")
                ? u"After verification, use the new email with your existing password."_s
                : u"After verification, add a password to use this email. Your previously "
                  u"linked Google account remains linked."_s)
         + u" Your existing login remains active."_s);
}

QCoro::Task<> AccountSecurityScreen::_passwordResetAction()
{
    auto running = _run([this] { return _passwordResetStep(); });
    co_await running;
}

QCoro::Task<> AccountSecurityScreen::_passwordResetStep()
{
    const QPointer<AccountSecurityScreen> guard(this);
    const AuthUser user = _service.requireUser(_uid);
    auto sending = _session.auth.sendPasswordResetEmail(user.email.value_or(QString()));
    co_await sending;
    if (!guard)
        co_return;
    _service.requireUser(_uid);
    _say(u"Password reset email sent."_s);
}

QCoro::Task<> AccountSecurityScreen::_addPassword()
{
    if (_busy || _savingPhone)
        co_return;
    const QString email = _loginEmail->text().trimmed();
    const QString password = _newPassword->text();
    if (!AccountLinkingService::isValidEmail(email) || password.size() < 6) {
        _say(u"Enter a valid email and a password with at least 6 characters."_s);
        co_return;
    }
    auto running
        = _run([this, email, password] { return _addPasswordStep(email, password); }, true);
    co_await running;
}

QCoro::Task<> AccountSecurityScreen::_addPasswordStep(QString email, QString password)
{
    const QPointer<AccountSecurityScreen> guard(this);
    auto linking = _service.linkEmailPassword(_uid, email, password);
    co_await linking;
    if (!guard)
        co_return;
    auto after = _afterChanged(u"Email and password linked to this same account."_s, true);
    co_await after;
}

QCoro::Task<> AccountSecurityScreen::_addGoogle()
{
    auto running = _run([this] { return _googleStep(); }, true);
    co_await running;
}

QCoro::Task<> AccountSecurityScreen::_googleStep()
{
    const QPointer<AccountSecurityScreen> guard(this);
    const AuthUser user = _service.requireUser(_uid);
    const QString expected
        = (userHasLoginEmail(user) ? *user.email : _loginEmail->text()).trimmed();
    std::optional<QString> expectedEmail;
    if (!expected.isEmpty())
        expectedEmail = expected;

    auto asking = attempt(_googleCredential(expectedEmail));
    const Outcome<AuthCredential> credential = co_await asking;
    if (!guard)
        co_return;
    if (!credential) {
        _say(GoogleAuthService::errorMessage(credential.error()));
        co_return;
    }
    // The browser step may have outlasted the recent sign-in.
    _service.requireUser(_uid);
    auto verifying = _verifyIdentity();
    const bool verified = co_await verifying;
    if (!guard)
        co_return;
    if (!verified) {
        _say(kNoChangesMade);
        co_return;
    }
    _service.requireUser(_uid);
    auto linking = _service.link(_uid, credential.value());
    co_await linking;
    if (!guard)
        co_return;
    auto after = _afterChanged(u"Google linked to your existing account."_s);
    co_await after;
}

QCoro::Task<> AccountSecurityScreen::_sendCode()
{
    if (_busy || _savingPhone)
        co_return;
    static const QRegularExpression tenDigitsOnly(u"\\A[0-9]{10}\\z"_s);
    const QString digits = _phoneField->text().trimmed();
    if (!tenDigitsOnly.match(digits).hasMatch()) {
        _say(u"Enter a valid 10-digit mobile number."_s);
        co_return;
    }
    const QString phone = u"+91"_s + digits;
    if (_user && _user->phoneNumber == phone) {
        _say(u"Enter a different mobile number."_s);
        co_return;
    }
    auto running = _run([this, phone] { return _phoneStep(phone); }, true);
    co_await running;
}

QCoro::Task<> AccountSecurityScreen::_phoneStep(QString phone)
{
    const QPointer<AccountSecurityScreen> guard(this);
    _say(u"Complete phone verification in your browser, then return here."_s);
    auto asking = _phoneCredential(phone);
    const AuthCredential credential = co_await asking;
    if (!guard)
        co_return;
    _service.requireUser(_uid);
    auto verifying = _verifyIdentity();
    const bool verified = co_await verifying;
    if (!guard)
        co_return;
    if (!verified) {
        _say(u"Verification cancelled. Your login phone is unchanged."_s);
        co_return;
    }
    _service.requireUser(_uid);
    auto saving = _savePhone(credential);
    co_await saving;
}

QCoro::Task<> AccountSecurityScreen::_savePhone(AuthCredential phoneCredential)
{
    if (_savingPhone)
        co_return;
    const QPointer<AccountSecurityScreen> guard(this);
    _savingPhone = true;
    const bool hadPhone = _linked(u"phone");
    // One try for the save and the refresh after it: `_savingPhone` must end whichever fails.
    std::exception_ptr failure;
    try {
        auto saving = _service.savePhone(_uid, std::move(phoneCredential));
        co_await saving;
        if (guard) {
            auto after = _afterChanged(hadPhone ? u"Login phone changed. Use the new number next "
                                                  u"time you sign in."_s
                                                : u"Phone linked to your existing account."_s);
            co_await after;
        }
        if (guard)
            _phoneField->clear();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    _savingPhone = false;
    _refreshView();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace parvelo
