/*
 * Shows the sign-in page and turns its presses into calls on a LoginFlow, which holds the chosen
 * side, the login method and the busy state. The constructor makes the controls, arranges them,
 * connects the flow's signals and then draws the state once. After that _refresh copies the flow's
 * state into the controls whenever the flow reports a change or a side or method is pressed.
 * Sign-in actions run as detached coroutines; what they need from outside, such as credentials,
 * notices and the new-account question, comes through hooks built from _afterSignIn and this
 * screen.
 */
#include "ui/accounts/login_screen.h"

#include "platform/async/detach.h"
#include "ui/theme/icons.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSizePolicy>

#include <memory>
#include <optional>
#include <utility>

namespace parvelo {

namespace {

// Upper limit for the column's width. Together with the minimum set in the constructor it keeps
// the column between 320 and 420, and the rest of a wide window is left to the stretches around
// it.
constexpr int contentMaxWidth = 420;

/// The snack-bar host of a run that may outlive its screen: the window that holds the screen
/// while the screen lives, else the last such window, which by then shows whatever replaced it.
class Messenger
{
public:
    // The window is noted right away, so there is one to fall back on even if the screen is
    // destroyed before the first message.
    explicit Messenger(QWidget *screen)
        : _screen(screen)
        , _window(screen->window())
    { }

    void show(const QString &text, SnackBarKind kind)
    {
        // The screen may have moved to another window since the last message, so it is asked again
        // each time. For example, a screen made in window A and moved to B shows a message in B;
        // once the screen is gone, later messages still go to B.
        if (_screen)
            _window = _screen->window();
        showSnackBar(_window, text, kind);
    }

private:
    // Both are QPointers because neither object is owned here: each turns null by itself when its
    // widget is destroyed, where a plain pointer would dangle.
    QPointer<QWidget> _screen;
    QPointer<QWidget> _window;
};

// The switch has no default, so a compiler can warn when a new kind is added without a case. Info
// leaves the switch and shares the final return, which also covers a value outside the
// enumerators.
SnackBarKind snackBarKind(LoginFlow::NoticeKind kind)
{
    switch (kind) {
    case LoginFlow::NoticeKind::Success:
        return SnackBarKind::Success;
    case LoginFlow::NoticeKind::Error:
        return SnackBarKind::Error;
    case LoginFlow::NoticeKind::Info:
        break;
    }
    return SnackBarKind::Info;
}

// Plain text keeps the label from guessing at markup, and wrapping lets the note fit the narrow
// column at the cost of a height that depends on the width.
QLabel *note(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    setTone(label, ColourRole::MutedText);
    return label;
}

/// A full-width button that can show a busy indicator in place of its label.
QPushButton *primaryButton(const QString &text, const QString &objectName, QProgressBar **progress)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setMinimumHeight(40);
    auto *bar = new QProgressBar;
    bar->setObjectName(objectName + QStringLiteral("Progress"));
    // An equal minimum and maximum of 0 puts QProgressBar in its busy mode, which moves without
    // showing a percentage; the length of a sign-in is not known beforehand.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(96, 6);
    setBusyOnAccentLook(bar);
    // Starts hidden and lies in a layout inside the button, centred where the label is drawn.
    // _refresh therefore empties the label whenever it shows the bar, or the two would overlap.
    bar->hide();
    layout::set(button,
                layout::row({layout::Item(bar).aligned(Qt::AlignCenter)},
                            {.spacing = std::nullopt, .margins = QMargins()}));
    *progress = bar;
    return button;
}

// The country code stands beside the field, not in it, so _flow.sendOTP receives only what the
// user typed, without +91.
QLabel *mobilePrefix()
{
    auto *prefix = new QLabel(QStringLiteral("+91  "));
    prefix->setObjectName(QStringLiteral("mobilePrefix"));
    return prefix;
}

/// A flat button that still shows when the keyboard is on it.
QPushButton *linkButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setFlat(true);
    setButtonLook(button, ButtonLook::Link);
    return button;
}

} // namespace

// _flowHooks() reads _afterSignIn while _flow is being constructed, so _afterSignIn must be
// declared before _flow in the class: members are initialised in declaration order, not in the
// order written here.
LoginScreen::LoginScreen(AuthClient &auth, AfterSignIn afterSignIn, QWidget *parent)
    : QWidget(parent)
    , _afterSignIn(std::move(afterSignIn))
    , _flow(auth, _flowHooks())
{
    setObjectName(QStringLiteral("loginScreen"));

    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("loginIcon"));
    const QPixmap badge = appBadge();
    icon->setPixmap(badge);
    icon->setFixedSize(badge.size());

    auto *title = new QLabel(QStringLiteral("Parvelo"));
    title->setObjectName(QStringLiteral("loginTitle"));
    setTitleFont(*title, 1.8);
    title->setAlignment(Qt::AlignCenter);

    QWidget *quickAppointment = nullptr;
    QLabel *quickAppointmentNote = nullptr;
    // The button is optional: without this callback both pointers stay null, and the column below
    // lists them either way. The note is made only together with its button.
    if (_afterSignIn.quickAppointmentButton) {
        quickAppointment = _afterSignIn.quickAppointmentButton();
        quickAppointmentNote = note(QStringLiteral("Find a clinic or doctor and book in your "
                                                   "browser.\nNo app login needed."),
                                    QStringLiteral("quickAppointmentNote"));
    }

    // The _make methods create the controls that the layout below and _refresh use, so all four
    // have to run before either.
    _makeSideSwitch();
    _heading = new QLabel;
    _heading->setObjectName(QStringLiteral("loginHeading"));
    setTitleFont(*_heading);
    _heading->setAlignment(Qt::AlignCenter);
    _makeMethodChips();
    _makeEmailForm();
    _makeMobileForm();

    auto *orLabel = new QLabel(QStringLiteral("OR"));
    orLabel->setObjectName(QStringLiteral("orLabel"));
    orLabel->setAlignment(Qt::AlignCenter);

    _googleButton = new QPushButton(QStringLiteral("Login with Google"));
    _googleButton->setObjectName(QStringLiteral("googleButton"));
    _googleButton->setMinimumHeight(40);
    // Our own sign-in sign rather than the provider's logo: the program ships no pictures of
    // other makers and loads none from the network.
    _googleButton->setIcon(signIcon(Sign::Login, paletteColour(ColourRole::Text)));
    setButtonLook(_googleButton, ButtonLook::Outlined);
    connect(_googleButton, &QPushButton::clicked, this,
            [this] { detach(_flow.signInWithGoogle()); });

    auto *sideSwitch = new QFrame;
    sideSwitch->setObjectName(QStringLiteral("sideSwitch"));
    setSurface(sideSwitch, SurfaceLook::SegmentTrack);
    auto *content = new QWidget;
    content->setMaximumWidth(contentMaxWidth);
    // The scroll area respects this minimum: in a narrower window the page scrolls sideways
    // instead of squeezing the forms any further.
    content->setMinimumWidth(320);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    using layout::Item;
    const QMargins none;
    layout::set(sideSwitch,
                layout::row({Item(_businessSide).stretched(1), Item(_customerSide).stretched(1)},
                            {.spacing = 4, .margins = QMargins(4, 4, 4, 4)}));
    // Made beforehand so that the mobile form's list below can take the row as a single entry.
    auto *mobileRow = layout::row(
        {Item(mobilePrefix()).aligned(Qt::AlignVCenter), Item(_mobileField).stretched(1)},
        {.spacing = 0, .margins = std::nullopt});
    // _emailForm and _mobileForm get their values inside this list, as their panels are created.
    // _refresh shows one and hides the other, so it must not run before this call is done.
    layout::set(
        content,
        layout::column(
            {
                Item(icon).aligned(Qt::AlignHCenter),
                title,
                quickAppointment,
                quickAppointmentNote,
                sideSwitch,
                _heading,
                note(QStringLiteral("Medical operators: sign in with the mobile number linked by "
                                    "your doctor."),
                     QStringLiteral("operatorNote")),
                layout::panel(
                    QString(),
                    layout::row({layout::stretch(), _mobileChip, _emailChip, layout::stretch()},
                                {.spacing = std::nullopt, .margins = none})),
                _emailForm = layout::panel(
                    QStringLiteral("emailForm"),
                    layout::column({_emailField, _passwordField,
                                    Item(_forgotPassword).aligned(Qt::AlignRight), _loginButton,
                                    Item(_createAccount).aligned(Qt::AlignHCenter)},
                                   {.spacing = 8, .margins = none})),
                _mobileForm = layout::panel(
                    QStringLiteral("mobileForm"),
                    layout::column({mobileRow, _phoneButton}, {.spacing = 8, .margins = none})),
                note(QStringLiteral("Google and mobile verification open in your browser. Return "
                                    "here to continue with the same account."),
                     QStringLiteral("browserNote")),
                orLabel,
                _googleButton,
            },
            {.spacing = 12, .margins = std::nullopt}));
    // Centred by stretches, not by alignment: only then does the column get the height that
    // its wrapped notes need at the width it actually has.
    QWidget *page = layout::panel(
        QStringLiteral("loginPage"),
        layout::column({layout::stretch(),
                        layout::row({layout::stretch(), content, layout::stretch()}),
                        layout::stretch()}));
    setSurface(page, SurfaceLook::Page);
    scroll->setWidget(page);
    layout::set(this, layout::column({scroll}, {.spacing = std::nullopt, .margins = none}));

    // Connected only now that the controls exist: _refresh touches nearly all of them and tests
    // none for null.
    connect(&_flow, &LoginFlow::changed, this, &LoginScreen::_refresh);
    // restartRouting is called without a test, so whoever creates the screen has to provide it,
    // while quickAppointmentButton may be left empty.
    connect(&_flow, &LoginFlow::profilePrepared, this,
            [this] { _afterSignIn.restartRouting(this); });
    // Outside a dialog a push button ignores Enter; on this page Enter presses the focused one.
    for (QPushButton *control :
         {_businessSide, _customerSide, _mobileChip, _emailChip, _forgotPassword, _loginButton,
          _createAccount, _phoneButton, _googleButton})
        control->setAutoDefault(true);
    // Draws the flow's starting state, as no change signal has come yet. It precedes the focus
    // call so that the form in use is already the visible one.
    _refresh();
    _focusFirstField();
}

LoginScreen::~LoginScreen() = default;

// The constructor has set the focus once, but a page that is hidden and shown again by the program
// starts at its first field again.
void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored by the system keeps whatever field the user was in.
    if (!event->spontaneous())
        _focusFirstField();
}

// Picks the field of the form that _refresh shows for the same flag. With OtherFocusReason
// QLineEdit does not select its text, so a number already typed is not replaced by the next key.
void LoginScreen::_focusFirstField()
{
    (_flow.isEmailLogin() ? _emailField : _mobileField)->setFocus(Qt::OtherFocusReason);
}

// Runs during construction, before _flow exists, so it may only copy callbacks and build lambdas.
// The lambdas capture this and use the screen when they are called later.
LoginFlow::Hooks LoginScreen::_flowHooks()
{
    LoginFlow::Hooks hooks;
    hooks.secureAction = _afterSignIn.secureAction;
    hooks.signOut = _afterSignIn.signOut;
    hooks.confirmNewAccount
        = [this](QString email) { return _confirmNewAccount(std::move(email)); };
    hooks.phoneCredential = _afterSignIn.phoneCredential;
    hooks.googleCredential = _afterSignIn.googleCredential;
    // Two steps with different lifetimes: this outer function uses the screen and has to be called
    // while it lives. The function it returns holds only the Messenger, so a run can keep
    // reporting after the screen is destroyed.
    hooks.messenger = [this] {
        // Shared rather than held by value, so that copies of the returned function all see the
        // window noted last. It also lets the lambda call show(), which changes the Messenger,
        // without being mutable.
        auto messenger = std::make_shared<Messenger>(this);
        return [messenger](const QString &text, LoginFlow::NoticeKind kind) {
            messenger->show(text, snackBarKind(kind));
        };
    };
    return hooks;
}

void LoginScreen::_makeSideSwitch()
{
    _businessSide = new QPushButton(QStringLiteral("Business / Clinic"));
    _businessSide->setObjectName(QStringLiteral("businessSideButton"));
    _customerSide = new QPushButton(QStringLiteral("Customer / Patient"));
    _customerSide->setObjectName(QStringLiteral("customerSideButton"));
    for (QPushButton *half : {_businessSide, _customerSide}) {
        half->setCheckable(true);
        // The two halves are kept opposite by _refresh, which sets both from one flag. Qt's own
        // exclusivity would refuse to uncheck the half that is checked.
        half->setAutoExclusive(false);
    }
    // A click toggles the button by itself: show the flow's side again, changed or not.
    connect(_businessSide, &QPushButton::clicked, this, [this] {
        _flow.chooseSide(false);
        _refresh();
        _focusFirstField();
    });
    connect(_customerSide, &QPushButton::clicked, this, [this] {
        _flow.chooseSide(true);
        _refresh();
        _focusFirstField();
    });
}

void LoginScreen::_makeMethodChips()
{
    _mobileChip = new QPushButton(QStringLiteral("Mobile (OTP)"));
    _mobileChip->setObjectName(QStringLiteral("mobileMethodChip"));
    _emailChip = new QPushButton(QStringLiteral("Email"));
    _emailChip->setObjectName(QStringLiteral("emailMethodChip"));
    for (QPushButton *chip : {_mobileChip, _emailChip})
        chip->setCheckable(true);
    connect(_mobileChip, &QPushButton::clicked, this, [this] {
        // The order matters: the flow takes the choice, _refresh makes the matching form visible,
        // and only then is its field focused. Pressing the chip already chosen has unchecked it by
        // the click, and _refresh checks it again.
        _flow.chooseMethod(false);
        _refresh();
        _focusFirstField();
    });
    connect(_emailChip, &QPushButton::clicked, this, [this] {
        _flow.chooseMethod(true);
        _refresh();
        _focusFirstField();
    });
}

void LoginScreen::_makeEmailForm()
{
    _emailField = new QLineEdit;
    _emailField->setObjectName(QStringLiteral("emailField"));
    _emailField->setPlaceholderText(QStringLiteral("Email ID"));
    _emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _emailField->setMinimumHeight(36);

    _passwordField = new QLineEdit;
    _passwordField->setObjectName(QStringLiteral("passwordField"));
    _passwordField->setPlaceholderText(QStringLiteral("Password"));
    _passwordField->setEchoMode(QLineEdit::Password);
    setPasswordLook(_passwordField);
    _passwordField->setMinimumHeight(36);

    _forgotPassword
        = linkButton(QStringLiteral("Forgot Password?"), QStringLiteral("forgotPasswordButton"));
    _loginButton
        = primaryButton(QStringLiteral("Login"), QStringLiteral("loginButton"), &_loginProgress);
    _createAccount
        = linkButton(QStringLiteral("Create a new account"), QStringLiteral("createAccountButton"));

    // Enter in the email field leads on to the password instead of signing in. TabFocusReason
    // selects any password already there, so typing replaces it.
    connect(_emailField, &QLineEdit::returnPressed, this,
            [this] { _passwordField->setFocus(Qt::TabFocusReason); });
    // Enter goes through the button's click(), which does nothing on a disabled button. As
    // _refresh disables the button while the flow is busy, Enter then starts no second sign-in,
    // although the field itself stays enabled.
    connect(_passwordField, &QLineEdit::returnPressed, _loginButton, &QPushButton::click);
    // Only the email field is read; the password field plays no part in a reset.
    connect(_forgotPassword, &QPushButton::clicked, this,
            [this] { detach(_flow.resetPassword(_emailField->text())); });
    // Login and account creation share the fields and the call: the last argument is false here
    // and true for the button that creates an account. The texts are read at the moment of the
    // press.
    connect(_loginButton, &QPushButton::clicked, this, [this] {
        detach(_flow.signInWithEmail(_emailField->text(), _passwordField->text(), false));
    });
    connect(_createAccount, &QPushButton::clicked, this, [this] {
        detach(_flow.signInWithEmail(_emailField->text(), _passwordField->text(), true));
    });
}

void LoginScreen::_makeMobileForm()
{
    _mobileField = new QLineEdit;
    _mobileField->setObjectName(QStringLiteral("mobileField"));
    _mobileField->setPlaceholderText(QStringLiteral("Enter Mobile Number"));
    // Ten characters leave room for the number without the +91 shown beside it; longer pasted text
    // is cut to its first ten. The limit does not demand ten, so a shorter number still reaches
    // _flow.sendOTP.
    _mobileField->setMaxLength(10);
    _mobileField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _mobileField->setMinimumHeight(36);

    _phoneButton = primaryButton(QStringLiteral("Continue with phone"),
                                 QStringLiteral("phoneButton"), &_phoneProgress);

    // Through click(), as in the email form, so Enter is ignored while the button is disabled.
    connect(_mobileField, &QLineEdit::returnPressed, _phoneButton, &QPushButton::click);
    connect(_phoneButton, &QPushButton::clicked, this,
            [this] { detach(_flow.sendOTP(_mobileField->text())); });
}

// Reads the whole state anew and keeps none of its own, so running it twice for one press, once
// from the flow's signal and once from the click handler, gives the same result.
void LoginScreen::_refresh()
{
    const bool customerLogin = _flow.isCustomerLogin();
    const bool emailLogin = _flow.isEmailLogin();
    const bool busy = _flow.isBusy();
    const ColourRole accent = customerLogin ? ColourRole::CustomerAccent : ColourRole::Accent;
    // setChecked() does not emit clicked, so these lines cannot set off the handlers that call
    // _refresh.
    _businessSide->setChecked(!customerLogin);
    _customerSide->setChecked(customerLogin);
    for (QPushButton *half : {_businessSide, _customerSide})
        setButtonLook(half, ButtonLook::Segment, accent);
    setChosen(_businessSide, !customerLogin);
    setChosen(_customerSide, customerLogin);
    _heading->setText(customerLogin ? QStringLiteral("Login as a Customer")
                                    : QStringLiteral("Login to your Business / Clinic"));

    _mobileChip->setChecked(!emailLogin);
    _emailChip->setChecked(emailLogin);
    for (QPushButton *chip : {_mobileChip, _emailChip})
        setButtonLook(chip, ButtonLook::Chip, accent);
    setChosen(_mobileChip, !emailLogin);
    setChosen(_emailChip, emailLogin);
    // Exactly one form is visible at a time. Hiding a form does not clear its fields, so text
    // typed under one method is still there after switching to the other and back.
    _emailForm->setVisible(emailLogin);
    _mobileForm->setVisible(!emailLogin);

    for (QPushButton *button : {_loginButton, _phoneButton})
        setButtonLook(button, ButtonLook::Primary, accent);
    // The busy flag belongs to the flow as a whole, not to one button, so both buttons change
    // together. The one in the hidden form stays out of sight; the visible one shows the bar
    // whichever action is running.
    _loginButton->setText(busy ? QString() : QStringLiteral("Login"));
    _loginProgress->setVisible(busy);
    _phoneButton->setText(busy ? QString() : QStringLiteral("Continue with phone"));
    _phoneProgress->setVisible(busy);

    // The same nine buttons as in the constructor's Enter loop, so a new button that starts an
    // action belongs in both lists. The text fields are left enabled, as is the quick appointment
    // button, which is not in the list.
    for (QPushButton *control :
         {_businessSide, _customerSide, _mobileChip, _emailChip, _forgotPassword, _loginButton,
          _createAccount, _phoneButton, _googleButton})
        control->setEnabled(!busy);
}

// The email is taken by value because the coroutine waits for the user's answer: its own copy
// lives as long as the coroutine, where a reference could outlast the caller's string.
QCoro::Task<bool> LoginScreen::_confirmNewAccount(QString email)
{
    auto asking = confirm(
        this,
        Prompt {
            .objectName = QStringLiteral("createAccountDialog"),
            .title = QStringLiteral("Create a separate account?"),
            .text = QStringLiteral(
                        "Already registered with mobile or Google? Sign in with that method and "
                        "add this email from Profile → Login & security to keep the same account "
                        "and data.\n\nContinue only if you need a new account for ")
                + email + QStringLiteral("."),
            .accept
            = {QStringLiteral("Create account"), QStringLiteral("confirmCreateAccountButton")},
            .cancel
            = {QStringLiteral("Use existing account"), QStringLiteral("useExistingAccountButton")},
            .textName = QStringLiteral("createAccountText"),
        });
    // Passes the dialog's answer on unchanged as the bool the flow's confirmNewAccount hook
    // yields. The coroutine is suspended until then, while the event loop keeps running.
    co_return co_await asking;
}

} // namespace parvelo
