#include "ui/accounts/login_screen.h"

#include "platform/auth/auth_client.h"
#include "platform/auth/auth_exception.h"
#include "services/accounts/login_profile_service.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QButtonGroup>
#include <QColor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSizePolicy>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>
#include <optional>
#include <utility>

namespace parvelo {

namespace {

constexpr int contentMaxWidth = 420;
constexpr int iconSize = 80;
const QColor businessColour(0x3f, 0x51, 0xb5); // indigo
const QColor customerColour(0x2e, 0x7d, 0x32); // green

/// The snack-bar host of a flow that may outlive its screen: the window that holds the screen
/// while the screen lives, else the last such window, which by then shows whatever replaced it.
class Messenger
{
public:
    explicit Messenger(QWidget *screen)
        : _screen(screen)
        , _window(screen->window())
    { }

    void show(const QString &text, SnackBarKind kind)
    {
        if (_screen)
            _window = _screen->window();
        showSnackBar(_window, text, kind);
    }

private:
    QPointer<QWidget> _screen;
    QPointer<QWidget> _window;
};

QPixmap roundedIcon()
{
    QPixmap source(QStringLiteral(":/assets/app_icon.png"));
    QPixmap icon(iconSize, iconSize);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, iconSize, iconSize), 16, 16);
    painter.setClipPath(rounded);
    if (!source.isNull()) {
        painter.drawPixmap(0, 0,
                           source.scaled(iconSize, iconSize, Qt::KeepAspectRatioByExpanding,
                                         Qt::SmoothTransformation));
        return icon;
    }
    // A token ticket drawn in place of the missing picture.
    painter.fillPath(rounded, businessColour);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawRoundedRect(QRectF(18, 26, 44, 28), 4, 4);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(QRectF(18, 26, 44, 28), Qt::AlignCenter, QStringLiteral("#1"));
    return icon;
}

QLabel *note(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #616161;"));
    return label;
}

/// A full-width button that can show a busy indicator in place of its label.
QPushButton *primaryButton(const QString &text, const QString &objectName, QProgressBar **progress)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setMinimumHeight(40);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QProgressBar(button);
    bar->setObjectName(objectName + QStringLiteral("Progress"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(96, 6);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 90); "
                                      "border: none; border-radius: 3px; }"
                                      "QProgressBar::chunk { background: white; }"));
    bar->hide();
    layout->addWidget(bar, 0, Qt::AlignCenter);
    *progress = bar;
    return button;
}

QString primaryStyle(const QColor &colour)
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                          "border-radius: 6px; font-weight: bold; }"
                          "QPushButton:disabled { background: %2; }")
        .arg(colour.name(), colour.lighter(160).name());
}

QString halfStyle(bool chosen, const QColor &colour)
{
    return chosen ? QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                   "border-radius: 6px; padding: 8px; font-weight: bold; }"
                                   "QPushButton:disabled { background: %2; }")
                        .arg(colour.name(), colour.lighter(160).name())
                  : QStringLiteral("QPushButton { background: transparent; color: #424242; "
                                   "border: none; border-radius: 6px; padding: 8px; }"
                                   "QPushButton:disabled { color: #9e9e9e; }");
}

/// `colour` washed out with white, for the background of a chosen chip.
QColor tint(const QColor &colour)
{
    const auto mix = [](int part) { return (part * 15 + 255 * 85) / 100; };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

QString chipStyle(bool chosen, const QColor &colour)
{
    return chosen ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid "
                                   "%2; border-radius: 14px; padding: 4px 14px; }")
                        .arg(tint(colour).name(), colour.name())
                  : QStringLiteral("QPushButton { background: white; color: #424242; border: 1px "
                                   "solid #bdbdbd; border-radius: 14px; padding: 4px 14px; }"
                                   "QPushButton:disabled { color: #9e9e9e; }");
}

QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) { }
    return QStringLiteral("unexpected error");
}

QString emailFailureText(const std::exception_ptr &failure, bool createAccount)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthException &error) {
        const QString &code = error.code();
        if (createAccount
            && (code == u"email-already-in-use"
                || code == u"account-exists-with-different-credential"))
            return QStringLiteral("This email already belongs to an account. Sign in with its "
                                  "original login method or reset its password.");
        if (code == u"email-already-in-use" || code == u"wrong-password"
            || code == u"invalid-credential" || code == u"user-not-found")
            return QStringLiteral("Unable to sign in with this email and password. Use your "
                                  "original login method or reset your password. Add another "
                                  "login method from Profile → Login & security in your "
                                  "existing account.");
        return (createAccount ? QStringLiteral("Account creation") : QStringLiteral("Login"))
            + QStringLiteral(" failed: ") + (error.message().isEmpty() ? code : error.message());
    } catch (...) { }
    return QStringLiteral("Could not finish login: ") + failureText(failure);
}

/// The browser hand-off for Google and mobile sign-in is not wired into this program yet, so
/// both methods end as they would on a computer without a browser.
QCoro::Task<> unavailableBrowserHandoff()
{
    throw AuthException(QStringLiteral("desktop-browser-unavailable"),
                        QStringLiteral("Could not open your browser. Set a default browser and "
                                       "retry."));
    co_return;
}

QString googleFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthException &error) {
        return error.message().isEmpty()
            ? QStringLiteral("Google sign-in failed. Please try again.")
            : error.message();
    } catch (...) { }
    return QStringLiteral("Google sign-in failed. Check your connection and try again.");
}

QString phoneFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthException &error) {
        if (!error.message().isEmpty())
            return error.message();
    } catch (...) { }
    return QStringLiteral("Phone verification could not finish. Please try again.");
}

} // namespace

LoginScreen::LoginScreen(AuthClient &auth, AfterSignIn afterSignIn, QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
    , _afterSignIn(std::move(afterSignIn))
{
    setObjectName(QStringLiteral("loginScreen"));

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("loginPage"));
    page->setStyleSheet(QStringLiteral("#loginPage { background: white; }"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addStretch();

    auto *content = new QWidget;
    content->setMaximumWidth(contentMaxWidth);
    content->setMinimumWidth(320);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);

    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("loginIcon"));
    icon->setPixmap(roundedIcon());
    icon->setFixedSize(iconSize, iconSize);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto *title = new QLabel(QStringLiteral("Parvelo"));
    title->setObjectName(QStringLiteral("loginTitle"));
    setTitleFont(*title, 1.8);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    if (_afterSignIn.quickAppointmentButton) {
        QWidget *quickAppointment = _afterSignIn.quickAppointmentButton();
        column->addWidget(quickAppointment);
        column->addWidget(note(QStringLiteral("Find a clinic or doctor and book in your "
                                              "browser.\nNo app login needed."),
                               QStringLiteral("quickAppointmentNote")));
    }

    column->addWidget(_buildSideSwitch());

    _heading = new QLabel;
    _heading->setObjectName(QStringLiteral("loginHeading"));
    setTitleFont(*_heading);
    _heading->setAlignment(Qt::AlignCenter);
    column->addWidget(_heading);

    column->addWidget(note(QStringLiteral("Medical operators: sign in with the mobile number "
                                          "linked by your doctor."),
                           QStringLiteral("operatorNote")));
    column->addWidget(_buildMethodChips());
    column->addWidget(_buildEmailForm());
    column->addWidget(_buildMobileForm());

    column->addWidget(note(QStringLiteral("Google and mobile verification open in your browser. "
                                          "Return here to continue with the same account."),
                           QStringLiteral("browserNote")));
    auto *orLabel = new QLabel(QStringLiteral("OR"));
    orLabel->setObjectName(QStringLiteral("orLabel"));
    orLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(orLabel);

    _googleButton = new QPushButton(QStringLiteral("Login with Google"));
    _googleButton->setObjectName(QStringLiteral("googleButton"));
    _googleButton->setMinimumHeight(40);
    // No remote picture: the plain sign-in arrow stands for the provider's logo.
    _googleButton->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    _googleButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: #212121; border: 1px solid #bdbdbd; "
        "border-radius: 6px; } QPushButton:disabled { color: #9e9e9e; }"));
    connect(_googleButton, &QPushButton::clicked, this, [this] { _signInWithGoogle(); });
    column->addWidget(_googleButton);

    // Centred by stretches, not by alignment: only then does the column get the height that
    // its wrapped notes need at the width it actually has.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(content);
    row->addStretch();
    pageLayout->addLayout(row);
    pageLayout->addStretch();
    scroll->setWidget(page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    _refresh();
}

LoginScreen::~LoginScreen()
{
    // A flow still waiting must not take its result for a screen that is gone.
    _generation.advance();
}

QWidget *LoginScreen::_buildSideSwitch()
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("sideSwitch"));
    frame->setStyleSheet(
        QStringLiteral("#sideSwitch { background: #eeeeee; border-radius: 8px; }"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    _businessSide = new QPushButton(QStringLiteral("Business / Clinic"));
    _businessSide->setObjectName(QStringLiteral("businessSideButton"));
    _customerSide = new QPushButton(QStringLiteral("Customer / Patient"));
    _customerSide->setObjectName(QStringLiteral("customerSideButton"));
    for (QPushButton *half : {_businessSide, _customerSide}) {
        half->setCheckable(true);
        half->setAutoExclusive(false);
        layout->addWidget(half, 1);
    }
    connect(_businessSide, &QPushButton::clicked, this, [this] { _chooseSide(false); });
    connect(_customerSide, &QPushButton::clicked, this, [this] { _chooseSide(true); });
    return frame;
}

QWidget *LoginScreen::_buildMethodChips()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    _mobileChip = new QPushButton(QStringLiteral("Mobile (OTP)"));
    _mobileChip->setObjectName(QStringLiteral("mobileMethodChip"));
    _emailChip = new QPushButton(QStringLiteral("Email"));
    _emailChip->setObjectName(QStringLiteral("emailMethodChip"));
    for (QPushButton *chip : {_mobileChip, _emailChip}) {
        chip->setCheckable(true);
        layout->addWidget(chip);
    }
    layout->addStretch();
    connect(_mobileChip, &QPushButton::clicked, this, [this] { _chooseMethod(false); });
    connect(_emailChip, &QPushButton::clicked, this, [this] { _chooseMethod(true); });
    return row;
}

QWidget *LoginScreen::_buildEmailForm()
{
    _emailForm = new QWidget;
    _emailForm->setObjectName(QStringLiteral("emailForm"));
    auto *layout = new QVBoxLayout(_emailForm);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    _emailField = new QLineEdit;
    _emailField->setObjectName(QStringLiteral("emailField"));
    _emailField->setPlaceholderText(QStringLiteral("Email ID"));
    _emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _emailField->setMinimumHeight(36);
    layout->addWidget(_emailField);

    _passwordField = new QLineEdit;
    _passwordField->setObjectName(QStringLiteral("passwordField"));
    _passwordField->setPlaceholderText(QStringLiteral("Password"));
    _passwordField->setEchoMode(QLineEdit::Password);
    _passwordField->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    _passwordField->setMinimumHeight(36);
    layout->addWidget(_passwordField);

    _forgotPassword = new QPushButton(QStringLiteral("Forgot Password?"));
    _forgotPassword->setObjectName(QStringLiteral("forgotPasswordButton"));
    _forgotPassword->setFlat(true);
    layout->addWidget(_forgotPassword, 0, Qt::AlignRight);

    _loginButton
        = primaryButton(QStringLiteral("Login"), QStringLiteral("loginButton"), &_loginProgress);
    layout->addWidget(_loginButton);

    _createAccount = new QPushButton(QStringLiteral("Create a new account"));
    _createAccount->setObjectName(QStringLiteral("createAccountButton"));
    _createAccount->setFlat(true);
    layout->addWidget(_createAccount, 0, Qt::AlignHCenter);

    connect(_forgotPassword, &QPushButton::clicked, this, [this] { _resetPassword(); });
    connect(_loginButton, &QPushButton::clicked, this, [this] { _signInWithEmail(false); });
    connect(_createAccount, &QPushButton::clicked, this, [this] { _signInWithEmail(true); });
    return _emailForm;
}

QWidget *LoginScreen::_buildMobileForm()
{
    _mobileForm = new QWidget;
    _mobileForm->setObjectName(QStringLiteral("mobileForm"));
    auto *layout = new QVBoxLayout(_mobileForm);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(0);
    auto *prefix = new QLabel(QStringLiteral("+91  "));
    prefix->setObjectName(QStringLiteral("mobilePrefix"));
    fieldRow->addWidget(prefix, 0, Qt::AlignVCenter);
    _mobileField = new QLineEdit;
    _mobileField->setObjectName(QStringLiteral("mobileField"));
    _mobileField->setPlaceholderText(QStringLiteral("Enter Mobile Number"));
    _mobileField->setMaxLength(10);
    _mobileField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _mobileField->setMinimumHeight(36);
    fieldRow->addWidget(_mobileField, 1);
    layout->addLayout(fieldRow);

    _phoneButton = primaryButton(QStringLiteral("Continue with phone"),
                                 QStringLiteral("phoneButton"), &_phoneProgress);
    layout->addWidget(_phoneButton);

    connect(_phoneButton, &QPushButton::clicked, this, [this] { _sendOTP(); });
    return _mobileForm;
}

void LoginScreen::_chooseSide(bool customerLogin)
{
    if (!_busy) {
        _generation.advance();
        _customerLogin = customerLogin;
    }
    _refresh();
}

void LoginScreen::_chooseMethod(bool emailLogin)
{
    if (!_busy) {
        _generation.advance();
        _isEmailLogin = emailLogin;
    }
    _refresh();
}

void LoginScreen::_setBusy(bool busy)
{
    _busy = busy;
    _refresh();
}

void LoginScreen::_finishLoading()
{
    _setBusy(false);
}

void LoginScreen::_refresh()
{
    const QColor colour = _customerLogin ? customerColour : businessColour;
    _businessSide->setChecked(!_customerLogin);
    _customerSide->setChecked(_customerLogin);
    _businessSide->setStyleSheet(halfStyle(!_customerLogin, colour));
    _customerSide->setStyleSheet(halfStyle(_customerLogin, colour));
    _heading->setText(_customerLogin ? QStringLiteral("Login as a Customer")
                                     : QStringLiteral("Login to your Business / Clinic"));

    _mobileChip->setChecked(!_isEmailLogin);
    _emailChip->setChecked(_isEmailLogin);
    _mobileChip->setStyleSheet(chipStyle(!_isEmailLogin, colour));
    _emailChip->setStyleSheet(chipStyle(_isEmailLogin, colour));
    _emailForm->setVisible(_isEmailLogin);
    _mobileForm->setVisible(!_isEmailLogin);

    for (QPushButton *button : {_loginButton, _phoneButton})
        button->setStyleSheet(primaryStyle(colour));
    _loginButton->setText(_busy ? QString() : QStringLiteral("Login"));
    _loginProgress->setVisible(_busy);
    _phoneButton->setText(_busy ? QString() : QStringLiteral("Continue with phone"));
    _phoneProgress->setVisible(_busy);

    for (QPushButton *control :
         {_businessSide, _customerSide, _mobileChip, _emailChip, _forgotPassword, _loginButton,
          _createAccount, _phoneButton, _googleButton})
        control->setEnabled(!_busy);
}

QCoro::Task<> LoginScreen::_signInWithEmail(bool createAccount)
{
    if (_busy)
        co_return;
    _generation.advance();
    const bool customerLogin = _customerLogin;
    const QString email = _emailField->text().trimmed();
    const QString password = _passwordField->text();
    Messenger messenger(this);
    if (email.isEmpty() || password.isEmpty()) {
        messenger.show(QStringLiteral("Please enter your email and password."), SnackBarKind::Info);
        co_return;
    }
    _setBusy(true);

    // Once somebody is signed in the flow goes on without the screen: the auth gate may close
    // the screen at the sign-in, and the profile must still be prepared or the user signed out.
    const QPointer<LoginScreen> screen(this);
    AuthClient *auth = &_auth;
    const AfterSignIn afterSignIn = _afterSignIn;
    std::exception_ptr failure;
    try {
        if (createAccount) {
            auto confirmation = _confirmNewAccount(email);
            const bool confirmed = co_await confirmation;
            if (!confirmed || !screen) {
                if (screen)
                    _finishLoading();
                co_return;
            }
            auto creation = auth->createUserWithEmailAndPassword(email, password);
            co_await creation;
            bool verificationSent = true;
            try {
                auto verification = auth->sendEmailVerification();
                co_await verification;
            } catch (...) {
                verificationSent = false;
            }
            if (!verificationSent)
                messenger.show(QStringLiteral("Signed up, but the verification email could not "
                                              "be sent."),
                               SnackBarKind::Error);
        } else {
            auto signIn = auth->signInWithEmailAndPassword(email, password);
            co_await signIn;
        }
        auto routing = _handleRouting(screen, auth, afterSignIn, customerLogin);
        co_await routing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (screen)
        _finishLoading();
    if (failure)
        messenger.show(emailFailureText(failure, createAccount), SnackBarKind::Error);
}

QCoro::Task<bool> LoginScreen::_confirmNewAccount(QString email)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("createAccountDialog"));
    dialog->setWindowTitle(QStringLiteral("Create a separate account?"));
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(QStringLiteral("Create a separate account?"));
    setTitleFont(*title, 1.2);
    layout->addWidget(title);
    auto *text = new QLabel(
        QStringLiteral("Already registered with mobile or Google? Sign in with that method and "
                       "add this email from Profile → Login & security to keep the same account "
                       "and data.\n\nContinue only if you need a new account for ")
        + email + QStringLiteral("."));
    text->setObjectName(QStringLiteral("createAccountText"));
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox;
    QPushButton *useExisting
        = buttons->addButton(QStringLiteral("Use existing account"), QDialogButtonBox::RejectRole);
    useExisting->setObjectName(QStringLiteral("useExistingAccountButton"));
    QPushButton *create
        = buttons->addButton(QStringLiteral("Create account"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("confirmCreateAccountButton"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto answer = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    const std::optional<bool> accepted = co_await answer;
    co_return accepted.value_or(false);
}

QCoro::Task<> LoginScreen::_resetPassword()
{
    const QString email = _emailField->text().trimmed();
    Messenger messenger(this);
    if (email.isEmpty()) {
        messenger.show(QStringLiteral("Please enter your email first."), SnackBarKind::Info);
        co_return;
    }
    const ScreenGuard guard(this);
    std::exception_ptr failure;
    try {
        auto mail = _auth.sendPasswordResetEmail(email);
        co_await mail;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive())
        co_return;
    if (failure)
        messenger.show(QStringLiteral("Could not send reset email: ") + failureText(failure),
                       SnackBarKind::Error);
    else
        messenger.show(QStringLiteral("If this email has a password account, a reset link has "
                                      "been sent."),
                       SnackBarKind::Success);
}

QCoro::Task<> LoginScreen::_sendOTP()
{
    if (_busy)
        co_return;
    const QString digits = _mobileField->text().trimmed();
    // ASCII digits only: a regex \d would also take Devanagari digits.
    static const QRegularExpression tenDigits(QStringLiteral("^[0-9]{10}$"));
    Messenger messenger(this);
    if (!tenDigits.match(digits).hasMatch()) {
        messenger.show(QStringLiteral("Please enter a valid 10-digit mobile number."),
                       SnackBarKind::Info);
        co_return;
    }
    _generation.advance();
    const ScreenGuard guard(this, _generation);
    _setBusy(true);

    std::exception_ptr failure;
    try {
        // The credential for "+91" and the digits comes from the browser; once it does, the
        // flow continues only while `guard` holds and no routing runs, then signs in with it.
        auto handoff = unavailableBrowserHandoff();
        co_await handoff;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive())
        co_return;
    _finishLoading();
    if (failure)
        messenger.show(phoneFailureText(failure), SnackBarKind::Error);
}

QCoro::Task<> LoginScreen::_signInWithGoogle()
{
    if (_busy)
        co_return;
    _generation.advance();
    const ScreenGuard guard(this);
    Messenger messenger(this);
    _setBusy(true);

    std::exception_ptr failure;
    try {
        auto handoff = unavailableBrowserHandoff();
        co_await handoff;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive())
        co_return;
    _finishLoading();
    if (failure)
        messenger.show(googleFailureText(failure), SnackBarKind::Error);
}

QCoro::Task<> LoginScreen::_handleRouting(QPointer<LoginScreen> screen, AuthClient *auth,
                                          AfterSignIn afterSignIn, bool customerLogin)
{
    if ((screen && screen->_routing) || !auth->currentUid())
        co_return;
    if (screen)
        screen->_routing = true;
    const ScreenGuard guard(screen, [auth] { return auth->currentUid(); });

    std::exception_ptr failure;
    try {
        const LoginProfileService profiles(*auth, afterSignIn.secureAction);
        auto preparation = profiles.prepare(customerLogin);
        co_await preparation;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (guard.alive())
            afterSignIn.restartRouting(screen);
        // Replacing the stack disposes the screen later, not at once; check all the same.
        if (screen)
            screen->_routing = false;
        co_return;
    }

    // A half-prepared account must not reach its home at the next start.
    if (auth->currentUid() == guard.uid()) {
        try {
            auto signingOut = afterSignIn.signOut ? afterSignIn.signOut() : auth->signOut();
            co_await signingOut;
        } catch (...) {
            // The preparation's failure is the one the user is told about.
        }
    }
    if (screen)
        screen->_routing = false;
    std::rethrow_exception(failure);
}

} // namespace parvelo
