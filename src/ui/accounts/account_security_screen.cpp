/*
 * Builds the page where a signed-in user links, changes and checks login methods, and keeps its
 * widgets in step with an AccountSecurityController. Widgets hold no state of their own that
 * matters: typing goes straight to the controller through _follow, a button or Enter starts one of
 * its actions, and the outcome comes back as changed(), which redraws the whole page, followed by
 * said(), which tells screen readers the new line. Construction order counts: the controller comes
 * first, then the widgets, then the first redraw, which reads both. The rest manages focus and the
 * Back key, so that a running action keeps the user on the page and the first usable field gets
 * the focus once it ends.
 */
#include "ui/accounts/account_security_screen.h"

#include "platform/async/detach.h"
#include "ui/accounts/account_deletion_request_section.h"
#include "ui/accounts/reauthentication_dialog.h"
#include "ui/accounts/reauthentication_service.h"
#include "ui/theme/look.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Both words serve the status lines in _refreshView; the email and phone lines show the real value
// instead of "Linked".
const QString kMethodNotLinked = u"Not linked"_s;
const QString kMethodLinked = u"Linked"_s;

// The label is made without a parent, so it belongs to nobody until _build places it in a layout.
// Wrapping is on because translated notes and long emails would otherwise force the page wider
// than its scroll area, which has no horizontal scroll bar.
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
    setTone(label, ColourRole::MutedText);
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
    setButtonLook(pushButton, primary ? ButtonLook::Primary : ButtonLook::Outlined);
    // The look and the text must be set before the size hint is read, since both can change it. A
    // label that asks for 120 pixels ends up with a minimum width of 144.
    pushButton->setMinimumHeight(34);
    // The style sheets draw the label edge to edge: room on both sides.
    pushButton->setMinimumWidth(pushButton->sizeHint().width() + 24);
    // Enter on the focused button presses it, as a click does.
    pushButton->setAutoDefault(true);
    return pushButton;
}

/// A typed field whose caption (pageCaption) says what goes in it.
QLineEdit *pageField(const QString &objectName, const QString &caption)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    // pageCaption reads this name back as its visible text, so the field must be made before its
    // caption; the spoken and the shown name then stay the same.
    edit->setAccessibleName(caption);
    setFieldLook(edit);
    return edit;
}

/// The caption above `edit`, named after it.
QLabel *pageCaption(QLineEdit *edit)
{
    // The object name is derived, so "loginEmail" gives "loginEmailLabel". _refreshView looks that
    // name up to hide the caption with its field.
    QLabel *label = pageLine(edit->objectName() + u"Label"_s, edit->accessibleName());
    label->setBuddy(edit);
    return label;
}

QFrame *pageDivider()
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

/// A part of the page that is shown or hidden as one: its lines one under the other.
QWidget *pageBlock(const QString &objectName, std::initializer_list<layout::Item> items)
{
    // Zero margins keep a block nested in another, such as the one for adding a password, flush
    // with its surroundings. Hiding the returned panel hides its children too, whatever their own
    // visibility flags say.
    return layout::panel(objectName, layout::column(items, {.spacing = 6, .margins = QMargins()}));
}

} // namespace

AccountSecurityScreen::AccountSecurityScreen(SessionContext session, Options options,
                                             QWidget *parent)
    : QWidget(parent)
{
    // The two functions are copied here because options is moved into the controller further down;
    // read after that move, they could be empty.
    ReauthenticationDialog::Hooks hooks;
    hooks.phoneCredential = options.phoneCredential;
    // The lambda keeps references to auth and clock but its own copy of hooks. The objects behind
    // the session therefore have to outlive the page, while the hooks live as long as the function
    // that holds them.
    hooks.googleCredential = options.googleCredential;
    // The proof is asked over this page; the dialog ends by itself should the page go.
    auto confirm = [this, &auth = session.auth, &clock = session.clock,
                    hooks](bool straightAway) -> QCoro::Task<bool> {
        // The lambda is no coroutine itself: it returns the task of the service. The clock goes
        // only to the check that may accept a recent sign-in, as a forced proof has no need of the
        // time.
        if (straightAway)
            return ReauthenticationService::verify(this, auth, hooks);
        return ReauthenticationService::ensureRecent(this, auth, clock, hooks);
    };
    // The page is the parent, so the controller is deleted with it. Whatever the controller emits
    // while it is being constructed reaches nobody here, because the connections follow; the
    // explicit _showState() at the end picks up that starting state, prefilled fields included.
    _controller
        = new AccountSecurityController(session, std::move(options), std::move(confirm), this);
    connect(_controller, &AccountSecurityController::changed, this,
            &AccountSecurityScreen::_showState);
    connect(_controller, &AccountSecurityController::said, this, &AccountSecurityScreen::_announce);

    setObjectName(u"accountSecurityScreen"_s);
    // Qt does not paint a style sheet background for a plain QWidget subclass unless this
    // attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);
    // The page itself holds the focus while an action runs, so that it can keep the Back key.
    setFocusPolicy(Qt::ClickFocus);
    _build(session);
    // Must come after _build: the redraw dereferences the widgets made there without checking
    // them.
    _showState();
}

AccountSecurityScreen::~AccountSecurityScreen() = default;

// The _make functions run first because the layout below takes the pointers they fill in. Blocks
// that _refreshView shows or hides are assigned to their members inside the nested lists; the
// other blocks stay in place and have just their contents switched.
void AccountSecurityScreen::_build(const SessionContext &session)
{
    PageBar bar = pageBar(this, u"accountSecurity"_s, u"Login & security"_s);
    _back = bar.back;
    _makeStatus();
    _makeEmailChange();
    _makePassword();
    _makeGoogle();
    _makePhone();
    _progress = new BusyBar;
    _progress->setObjectName(u"accountSecurityProgress"_s);
    _progress->setMaximumHeight(6);
    // The label starts empty. Its description is fixed, while its accessible name is replaced by
    // _announce with the line being spoken.
    _messageLabel = pageLine(u"account-security-message"_s);
    _messageLabel->setAccessibleDescription(u"Login & security status"_s);
    // A page opened with nobody signed in has no account to close. Made inside the page: the
    // card shows or hides itself from the start, and would show as a window of its own.
    if (!_controller->uid().isEmpty())
        _closingCard = new AccountDeletionRequestSection(session.firestore, session.auth,
                                                         _controller->uid(), this);

    using layout::Item;
    QWidget *content = layout::panel(
        u"accountSecurityContent"_s,
        layout::column(
            {
                pageNote(u"accountSecurityIntro"_s,
                         u"ईमेल, Google और मोबाइल को इसी खाते से जोड़ें। सत्यापन पूरा होने पर जुड़े "
                         u"हुए किसी भी तरीके से यही क्लिनिक और पुराना डेटा खुलेगा। केवल संपर्क "
                         u"जानकारी लिखना लॉगिन जोड़ना नहीं है।"_s),
                pageBlock(u"accountSecurityStatus"_s,
                          {_email, _emailStatus, _phone, _google, _googleNote, _password,
                           layout::row({_refreshButton, _sendVerification, layout::stretch()},
                                       {.spacing = 8, .margins = std::nullopt})}),
                pageDivider(),
                _emailChangeBlock
                = pageBlock(u"changeLoginEmailBlock"_s,
                            {pageHeading(u"changeLoginEmailHeading"_s, u"Change login email"_s),
                             _emailChangeNote, pageCaption(_newLoginEmail), _newLoginEmail,
                             Item(_sendEmailChange).aligned(Qt::AlignLeft), _pendingNote,
                             Item(_resendEmailChange).aligned(Qt::AlignLeft)}),
                pageBlock(u"passwordBlock"_s,
                          {Item(_passwordReset).aligned(Qt::AlignLeft),
                           _addPasswordBlock = pageBlock(
                               u"addPasswordBlock"_s,
                               {pageHeading(u"addPasswordHeading"_s, u"Add email and password"_s),
                                _noEmailNote, pageCaption(_loginEmail), _loginEmail,
                                _addPasswordFor, pageCaption(_newPassword), _newPassword,
                                Item(_linkPassword).aligned(Qt::AlignLeft)})}),
                _googleBlock = pageBlock(
                    u"linkGoogleBlock"_s,
                    {pageHeading(u"linkGoogleHeading"_s, u"Use Google on this same account"_s),
                     pageNote(u"linkGoogleNote"_s,
                              u"Google से अगली बार यही खाता खोलने के लिए उसे यहीं जोड़ें। ईमेल से "
                              u"लॉगिन के लिए सत्यापन के बाद पासवर्ड भी जोड़ सकते हैं।"_s),
                     Item(_linkGoogle).aligned(Qt::AlignLeft)}),
                pageBlock(u"loginPhoneBlock"_s,
                          {_phoneHeading, _phoneStaffNote,
                           pageNote(u"loginPhoneNote"_s,
                                    u"Verify the new number in your browser. Your current login "
                                    u"phone stays active until the change succeeds."_s),
                           _phoneFieldLabel,
                           layout::row({pageLine(u"loginPhonePrefix"_s, u"+91 "_s),
                                        Item(_phoneField).stretched(1)},
                                       {.spacing = 4, .margins = std::nullopt}),
                           Item(_verifyPhone).aligned(Qt::AlignLeft)}),
                _closingCard,
                layout::stretch(),
            },
            {.spacing = 10, .margins = QMargins(16, 12, 16, 16)}));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"accountSecurityScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so wrapped text reflows when the window is
    // resized. Without this the panel would keep its own size, and with the horizontal bar off its
    // right edge could be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);

    // The bar sits outside the scroll area, so progress and the outcome stay in view wherever the
    // user has scrolled.
    _bottomBar = layout::panel(u"accountSecurityBottomBar"_s,
                               layout::column({_progress, _messageLabel},
                                              {.spacing = 6, .margins = QMargins(16, 8, 16, 12)}));
    _bottomBar->setAttribute(Qt::WA_StyledBackground);
    setSurface(_bottomBar, SurfaceLook::TopLine);
    layout::set(this,
                layout::column({bar.bar, Item(scroll).stretched(1), _bottomBar},
                               {.spacing = 0, .margins = QMargins()}));

    // Connected once the fields exist and before the first redraw. From here on the controller's
    // copy of a text is the one that counts.
    _follow(_loginEmail, Field::loginEmail);
    _follow(_newLoginEmail, Field::newLoginEmail);
    _follow(_newPassword, Field::newPassword);
    _follow(_phoneField, Field::phone);
}

// Lines made here without text are filled in by _refreshView. The buttons start an action and do
// not wait for it: success and failure alike come back through the controller's signals, so a
// handler has nothing to check.
void AccountSecurityScreen::_makeStatus()
{
    _email = pageLine(u"accountSecurityEmail"_s);
    _emailStatus = pageNote(u"accountSecurityEmailStatus"_s, {});
    _phone = pageLine(u"accountSecurityPhone"_s);
    _google = pageLine(u"accountSecurityGoogle"_s);
    _googleNote = pageNote(u"accountSecurityGoogleNote"_s,
                           u"Your linked Google account stays the same when you change your login "
                           u"email."_s);
    _password = pageLine(u"accountSecurityPassword"_s);
    _refreshButton = pageButton(u"refreshLoginMethods"_s, u"Refresh login methods"_s);
    connect(_refreshButton, &QPushButton::clicked, this,
            [this] { detach(_controller->refreshLoginMethods()); });
    _sendVerification = pageButton(u"sendVerificationEmail"_s, u"Send verification email"_s);
    connect(_sendVerification, &QPushButton::clicked, this,
            [this] { detach(_controller->sendVerificationEmail()); });
}

void AccountSecurityScreen::_makeEmailChange()
{
    _emailChangeNote = pageNote(u"changeLoginEmailNote"_s, {});
    _newLoginEmail = pageField(u"new-login-email"_s, u"New login email"_s);
    _newLoginEmail->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText
                                        | Qt::ImhNoAutoUppercase);
    // Enter in the field and the button start the same action. The resend button further down
    // differs by passing true.
    connect(_newLoginEmail, &QLineEdit::returnPressed, this,
            [this] { detach(_controller->changeEmail()); });
    _sendEmailChange
        = pageButton(u"sendEmailChangeVerification"_s, u"Send email change verification"_s, true);
    connect(_sendEmailChange, &QPushButton::clicked, this,
            [this] { detach(_controller->changeEmail()); });
    _pendingNote = pageLine(u"pendingLoginEmail"_s);
    _resendEmailChange
        = pageButton(u"resendEmailChangeVerification"_s, u"Resend email change verification"_s);
    connect(_resendEmailChange, &QPushButton::clicked, this,
            [this] { detach(_controller->changeEmail(true)); });
}

void AccountSecurityScreen::_makePassword()
{
    _passwordReset = pageButton(u"sendPasswordResetEmail"_s, u"Send password reset email"_s);
    connect(_passwordReset, &QPushButton::clicked, this,
            [this] { detach(_controller->sendPasswordReset()); });
    _noEmailNote = pageNote(u"addPasswordNoEmailNote"_s,
                            u"अपना ईमेल और नया पासवर्ड जोड़ें, फिर ईमेल पर आया सत्यापन लिंक खोलें। "
                            u"Google खाता है तो नीचे Link Google से सीधे जोड़ सकते हैं।"_s);
    _loginEmail = pageField(u"loginEmail"_s, u"Login email"_s);
    _loginEmail->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText
                                     | Qt::ImhNoAutoUppercase);
    _addPasswordFor = pageLine(u"addPasswordFor"_s);
    _newPassword = pageField(u"newLoginPassword"_s, u"New login password"_s);
    _newPassword->setEchoMode(QLineEdit::Password);
    // Two fields are needed here, so Enter in the first moves on to the password, and Enter there
    // submits.
    connect(_loginEmail, &QLineEdit::returnPressed, this,
            [this] { _newPassword->setFocus(Qt::TabFocusReason); });
    connect(_newPassword, &QLineEdit::returnPressed, this,
            [this] { detach(_controller->addPassword()); });
    _linkPassword = pageButton(u"linkEmailPassword"_s, u"Link email and password"_s, true);
    connect(_linkPassword, &QPushButton::clicked, this,
            [this] { detach(_controller->addPassword()); });
}

void AccountSecurityScreen::_makeGoogle()
{
    _linkGoogle = pageButton(u"linkGoogle"_s, u"Link Google"_s, true);
    connect(_linkGoogle, &QPushButton::clicked, this, [this] { detach(_controller->addGoogle()); });
}

void AccountSecurityScreen::_makePhone()
{
    // The heading and the caption get their words in _refreshView, as they depend on whether a
    // phone is linked already.
    _phoneHeading = pageHeading(u"loginPhoneHeading"_s, {});
    _phoneStaffNote = pageNote(u"loginPhoneStaffNote"_s,
                               u"If you use staff or medical-store access, ask the clinic owner to "
                               u"invite your new number after this change."_s);
    _phoneFieldLabel = pageLine(u"loginPhoneFieldLabel"_s);
    // Built by hand instead of with pageField because its caption changes; _refreshView gives it
    // its accessible name.
    _phoneField = new QLineEdit;
    _phoneField->setObjectName(u"loginPhoneField"_s);
    // The country code stands in a fixed label beside the field, leaving ten characters for the
    // number itself. The limit also cuts pasted text. The input hint below picks a suitable
    // on-screen keyboard and does not filter what is entered.
    _phoneField->setMaxLength(10);
    _phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    setFieldLook(_phoneField);
    _phoneFieldLabel->setBuddy(_phoneField);
    connect(_phoneField, &QLineEdit::returnPressed, this,
            [this] { detach(_controller->sendCode()); });
    _verifyPhone = pageButton(u"verifyPhoneInBrowser"_s, u"Verify phone in browser"_s, true);
    connect(_verifyPhone, &QPushButton::clicked, this, [this] { detach(_controller->sendCode()); });
}

void AccountSecurityScreen::_follow(QLineEdit *edit, Field field)
{
    // textChanged also fires when _refreshView sets the text, so the controller gets its own value
    // back. That cannot loop, because the controller's setText emits no changed(). Making it emit
    // would have every keystroke redraw the page.
    connect(edit, &QLineEdit::textChanged, this,
            [this, field](const QString &text) { _controller->setText(field, text); });
}

// _shownBusy holds the busy flag of the previous redraw, so focus moves on a change of state and
// not on each signal. Idle to busy parks the focus on the page, busy to busy leaves it alone, and
// busy to idle hands it to a field.
void AccountSecurityScreen::_showState()
{
    const bool busy = _controller->isBusy();
    if (busy && !_shownBusy) {
        // The controls are about to be disabled; the focus stays on the page, which keeps the
        // Back key from leaving it.
        QWidget *focus = QApplication::focusWidget();
        // This has to happen before the redraw, since Qt moves the focus elsewhere when the
        // focused widget is disabled. A dialog over the page is a window of its own, so
        // isAncestorOf is false for its widgets and their focus is not taken.
        if (focus && isAncestorOf(focus))
            setFocus(Qt::OtherFocusReason);
    }
    const bool wasBusy = std::exchange(_shownBusy, busy);
    _refreshView();
    // Runs after the redraw because a field can take the focus only once it is enabled again. If
    // the focus has left the page in the meantime, it stays where the user put it.
    if (wasBusy && !busy && hasFocus())
        _focusFirstField();
}

// Sets every visible part from the controller's present state and does not look at what changed,
// so calling it again is harmless. Hidden parts get their text too, which means none shows an old
// value when it reappears.
void AccountSecurityScreen::_refreshView()
{
    const AccountSecurityController &state = *_controller;
    const std::optional<AuthUser> &user = state.user();
    const bool hasEmail = state.hasEmail();
    // hasEmail guards each use of user and its email in this function, so it must be false when
    // there is no user.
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
    // A missing number and an empty one both read as not linked. This line goes by the number
    // itself, while the headings further down go by the linked "phone" method.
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
    // With a password linked the block is hidden. Without one it shows when there is no email yet,
    // asking for both email and password, or when the email is verified, asking for the password
    // alone. An unverified email hides it until verification is done and the account has been read
    // again.
    _addPasswordBlock->setVisible(!hasPassword && (!hasEmail || verified));
    _noEmailNote->setVisible(!hasEmail);
    _loginEmail->setVisible(!hasEmail);
    // The caption has no member of its own, so it is found by the name pageCaption derived.
    // Renaming the field would make this lookup return null and leave the caption visible without
    // its field.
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
    // Back is in the list as well, so the page cannot be left by its button during an action. A
    // new control that starts an action or edits a field belongs here too.
    for (QWidget *control : std::initializer_list<QWidget *> {
             _back, _refreshButton, _sendVerification, _newLoginEmail, _sendEmailChange,
             _resendEmailChange, _passwordReset, _loginEmail, _newPassword, _linkPassword,
             _linkGoogle, _phoneField, _verifyPhone})
        control->setEnabled(!busy);

    // The card exists only when somebody was signed in as the page opened. It stays disabled while
    // a phone is being saved, even if the busy flag is off.
    if (_closingCard)
        _closingCard->setSectionEnabled(!busy && !state.isSavingPhone());

    const std::optional<QString> &message = state.message();
    _progress->setVisible(busy);
    _messageLabel->setText(message.value_or(QString()));
    _messageLabel->setVisible(message.has_value());
    // The bar takes no room when there is neither progress nor a line. After an action ends with a
    // message, the progress disappears and the bar stays for the text.
    _bottomBar->setVisible(busy || message.has_value());
}

// The controller emits said() after changed(), so the label already shows the text when the alert
// goes out. The alert is sent for each call, which is why a repeated line is heard again although
// the label did not change.
void AccountSecurityScreen::_announce(const QString &text)
{
    // Screen readers hear every new line of the bar, as a live region would tell them: the
    // line is its label's name, announced as an alert.
    _messageLabel->setAccessibleName(text);
    QAccessibleEvent alert(_messageLabel, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// Takes the first field in this order that can be used: the new login email when the account has
// an email, otherwise the login email if its block is shown, with the phone field as the last
// resort. While an action runs the fields are disabled and the focus stays put.
void AccountSecurityScreen::_focusFirstField()
{
    for (QWidget *candidate : std::initializer_list<QWidget *> {_newLoginEmail, _loginEmail,
                                                                _newPassword, _phoneField}) {
        // isVisibleTo asks whether the field would show if the page did, and takes hidden blocks
        // in between into account. Plain isVisible would be false for each field as long as the
        // page itself is not on screen.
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
        // Matches the platform's own Back keys, such as Alt+Left on Windows. Other keys fall
        // through, so their shortcuts keep working during an action.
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
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. The user's place is kept then, and the first field is chosen only when the program
    // itself shows the page.
    if (!event->spontaneous() && !_controller->isBusy())
        _focusFirstField();
}

} // namespace parvelo
