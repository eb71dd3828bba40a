/*
 * Builds a modal-style form that makes the signed-in user prove a login method again, and runs
 * that check as a chain of coroutines. Pressing Verify turns the selected method into a Step;
 * _complete runs it through _verify(Step) and either accepts the dialog or shows the failure text.
 * The password step goes straight to the auth client, while phone and Google first fetch a
 * credential through the hooks. _busy, _running and _closed are shared by these coroutines, and
 * _refresh derives the controls' state from _busy and _selected. The dialog can close or be
 * destroyed while a step is awaited, so members are read again only after a QPointer check.
 */
#include "ui/accounts/reauthentication_dialog.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/auth/auth_exception.h"
#include "services/accounts/desktop_auth_bridge.h"
#include "services/accounts/google_auth_service.h"
#include "ui/theme/look.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Google leaves the switch for the final return, so there is a result on each path without a
// default case, and a compiler can still warn about an unlisted Method.
QString chipLabel(ReauthenticationDialog::Method method)
{
    switch (method) {
    case ReauthenticationDialog::Method::Password:
        return u"Password"_s;
    case ReauthenticationDialog::Method::Phone:
        return u"SMS code"_s;
    case ReauthenticationDialog::Method::Google:
        break;
    }
    return u"Google"_s;
}

// Object name for the method's chip. A new Method needs a case here, in chipLabel and in
// methodsFor.
QString chipName(ReauthenticationDialog::Method method)
{
    switch (method) {
    case ReauthenticationDialog::Method::Password:
        return u"reauthPasswordChip"_s;
    case ReauthenticationDialog::Method::Phone:
        return u"reauthPhoneChip"_s;
    case ReauthenticationDialog::Method::Google:
        break;
    }
    return u"reauthGoogleChip"_s;
}

// The order matters: Google failures go entirely to the Google service's wording, a phone failure
// first tries the refused-code text, and what remains uses the AuthException's own message. An
// AuthException with an empty message gets the general text; a failure of another type is put down
// to the connection.
QString failureText(ReauthenticationDialog::Method method, const std::exception_ptr &failure)
{
    if (method == ReauthenticationDialog::Method::Google)
        return GoogleAuthService::errorMessage(failure);
    if (method == ReauthenticationDialog::Method::Phone) {
        if (const std::optional<QString> refused = DesktopAuthBridge::refusedCodeText(failure))
            return *refused;
    }
    if (const std::optional<AuthException> error = failureAs<AuthException>(failure))
        return error->message().isEmpty() ? u"Verification failed. Please try again."_s
                                          : error->message();
    return u"Verification failed. Check your connection and try again."_s;
}

// Shared by _checkSameUser, which throws it, and _complete, which puts it in place of another
// failure when the account has changed.
AuthException sameUserFailure()
{
    return AuthException(u"user-mismatch"_s,
                         u"Your sign-in session changed. Close this dialog and sign in again."_s);
}

// None, an empty string and a string of blanks such as "  " all count as no text.
bool hasText(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

/// The address of the first Google login linked to `user`, which the browser must choose.
std::optional<QString> linkedGoogleEmail(const AuthUser &user)
{
    // The search stops at the first google.com entry. If its address is blank the result is none,
    // and the browser hook then gets no expected address.
    for (const AuthProviderInfo &info : user.providerData) {
        if (info.providerId == u"google.com")
            return hasText(info.email) ? info.email : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// _methods is worked out from the member _user, not from the parameter, which has been moved from
// by then; this relies on _user being declared before _methods.
ReauthenticationDialog::ReauthenticationDialog(AuthClient &auth, AuthUser user, QWidget *parent,
                                               Hooks hooks)
    : QDialog(parent)
    , _auth(auth)
    , _user(std::move(user))
    , _hooks(std::move(hooks))
    , _methods(methodsFor(_user))
{
    // Filling the empty hooks here lets _browserCredential call them without a test; calling an
    // empty std::function would throw.
    if (!_hooks.phoneCredential)
        _hooks.phoneCredential = &DesktopAuthBridge::phoneCredential;
    if (!_hooks.googleCredential)
        _hooks.googleCredential = [](std::optional<QString> expectedEmail) {
            return GoogleAuthService::credential(std::move(expectedEmail));
        };
    setObjectName(u"reauthenticationDialog"_s);
    setWindowTitle(u"Verify your identity"_s);
    // With no method _selected stays empty, and _verify() then returns at once.
    if (!_methods.isEmpty())
        _selected = _methods.first();

    auto *title = new QLabel(u"Verify your identity"_s);
    title->setObjectName(u"reauthenticationTitle"_s);
    setTitleFont(*title, 1.2);

    auto *cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"reauthenticationCancel"_s);
    setButtonLook(cancel, ButtonLook::Outlined);
    cancel->setMinimumHeight(40);
    cancel->setMinimumWidth(96);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // This branch builds only the title, the text and Cancel. It must return before _refresh,
    // which dereferences controls that stay null here; errorText allows for that.
    if (_methods.isEmpty()) {
        auto *text = wrappedLine(
            u"This account has no verification method supported on this device. Open the Android "
            u"app and verify using your existing sign-in method."_s,
            u"reauthenticationNoMethod"_s);
        text->setMinimumWidth(360);
        layout::set(this,
                    layout::column({title, text, layout::row({layout::stretch(), cancel})},
                                   {.spacing = 12, .margins = std::nullopt}));
        cancel->setDefault(true);
        cancel->setFocus(Qt::OtherFocusReason);
        return;
    }

    auto *intro = wrappedLine(u"Verify your current sign-in to edit profile and payment details."_s,
                              u"reauthenticationIntro"_s);
    intro->setMinimumWidth(360);

    QHBoxLayout *chipRow = nullptr;
    // With a single method there is nothing to choose: chipRow stays null and _chips empty, so the
    // chip loop in _refresh does nothing.
    if (_methods.size() >= 2) {
        chipRow = new QHBoxLayout;
        for (const Method method : std::as_const(_methods)) {
            auto *chip = new QPushButton(chipLabel(method));
            chip->setObjectName(chipName(method));
            chip->setCheckable(true);
            connect(chip, &QPushButton::clicked, this, [this, method] { _select(method); });
            chipRow->addWidget(chip);
            _chips.append(chip);
        }
        chipRow->addStretch();
    }

    // The controls of all three methods are made whatever the account offers, and _refresh shows
    // those of the selected one. An absent address or number becomes empty text, in a line whose
    // method is then not offered.
    _email = wrappedLine(_user.email.value_or(QString()), u"reauthenticationEmail"_s);
    _passwordLabel = new QLabel(u"Current password"_s);
    _passwordLabel->setObjectName(u"currentPasswordLabel"_s);
    _password = new QLineEdit;
    _password->setObjectName(u"currentPasswordField"_s);
    _password->setPlaceholderText(u"Current password"_s);
    _password->setEchoMode(QLineEdit::Password);
    setPasswordLook(_password);
    _password->setMinimumHeight(36);
    _passwordLabel->setBuddy(_password);

    _phoneText = wrappedLine(u"Verify "_s + _user.phoneNumber.value_or(QString())
                                 + u" in your browser, then return here."_s,
                             u"reauthenticationPhoneText"_s);
    _googleText = wrappedLine(u"Choose the Google account linked to this sign-in."_s,
                              u"reauthenticationGoogleText"_s);

    _error = wrappedLine(QString(), u"reauthenticationError"_s);
    setTone(_error, ColourRole::Danger);

    _verifyButton = new BusyButton(u"Verify"_s);
    _verifyButton->setObjectName(u"reauthenticationVerify"_s);
    setButtonLook(_verifyButton, ButtonLook::Primary);
    _verifyButton->setMinimumWidth(160);
    // The default button: Enter in the password field verifies, as the field's own submit would.
    _verifyButton->setDefault(true);
    connect(_verifyButton, &QPushButton::clicked, this, [this] { _verify(); });

    layout::set(this,
                layout::column({title, intro, chipRow, _email, _passwordLabel, _password,
                                _phoneText, _googleText, _error,
                                layout::row({layout::stretch(), cancel, _verifyButton})},
                               {.spacing = 12, .margins = std::nullopt}));

    // Needs all the controls above to exist. It also hides the error line, which starts out empty.
    _refresh();
    if (_selected == Method::Password)
        _password->setFocus(Qt::OtherFocusReason);
    else
        _verifyButton->setFocus(Qt::OtherFocusReason);
}

ReauthenticationDialog::~ReauthenticationDialog() = default;

// The order of the tests is the order of the chips, and the first entry is preselected. For
// example, an account with a password login but a blank address, plus Google, yields only Google,
// so no chips appear. Google needs no address because the expected one is optional.
QList<ReauthenticationDialog::Method> ReauthenticationDialog::methodsFor(const AuthUser &user)
{
    QList<Method> methods;
    if (user.hasProvider(u"password") && hasText(user.email))
        methods.append(Method::Password);
    if (user.hasProvider(u"phone") && hasText(user.phoneNumber))
        methods.append(Method::Phone);
    if (user.hasProvider(u"google.com"))
        methods.append(Method::Google);
    return methods;
}

QString ReauthenticationDialog::errorText() const
{
    return _error ? _error->text() : QString();
}

// accept() and reject() both end up here, so _closed is set however the dialog is answered, and
// before QDialog::done tells anyone. A coroutine still waiting sees it and leaves the result
// alone.
void ReauthenticationDialog::done(int result)
{
    _closed = true;
    QDialog::done(result);
}

void ReauthenticationDialog::_select(Method method)
{
    // A click has already toggled the checkable chip, so _refresh puts the checked state back to
    // the method in use.
    if (_busy) {
        _refresh();
        return;
    }
    _selected = method;
    _error->clear();
    _refresh();
    // Hiding the password field would hand the keyboard to Cancel, where Enter cancels.
    if (method == Method::Password)
        _password->setFocus(Qt::OtherFocusReason);
    else
        _verifyButton->setFocus(Qt::OtherFocusReason);
}

void ReauthenticationDialog::_refresh()
{
    // _chips was filled in the order of _methods, so the same index names the same method. Setting
    // the checked state here also undoes the toggle when the chosen chip is clicked again.
    for (int i = 0; i < _chips.size(); ++i) {
        const bool chosen = _methods[i] == _selected;
        _chips[i]->setChecked(chosen);
        setButtonLook(_chips[i], ButtonLook::Chip);
        setChosen(_chips[i], chosen);
        _chips[i]->setEnabled(!_busy);
    }
    const bool password = _selected == Method::Password;
    _email->setVisible(password);
    _passwordLabel->setVisible(password);
    _password->setVisible(password);
    // Read-only rather than disabled: a disabled field would hand the keyboard to "Cancel",
    // and a second Enter would then cancel the check that is running.
    _password->setReadOnly(_busy);
    _phoneText->setVisible(_selected == Method::Phone);
    _googleText->setVisible(_selected == Method::Google);
    _error->setVisible(!_error->text().isEmpty());
    _verifyButton->setLabel(_selected == Method::Phone ? u"Verify in browser"_s : u"Verify"_s);
    _verifyButton->setBusy(_busy);
    _verifyButton->setEnabled(!_busy);
}

// Handles the button press; the overload taking a Step does the awaiting. An empty password is
// answered here without starting a check.
void ReauthenticationDialog::_verify()
{
    if (_busy || _running || !_selected)
        return;
    Step step;
    if (*_selected == Method::Password) {
        // As typed: a password may begin or end with a blank.
        const QString password = _password->text();
        if (password.isEmpty()) {
            _error->setText(u"Enter your current password."_s);
            _refresh();
            return;
        }
        // Captures copies of the address and password, so the check uses what stood in the field
        // at the press.
        step = [auth = &_auth, email = _user.email.value_or(QString()), password] {
            return auth->reauthenticateWithCredential(
                AuthCredential::emailAndPassword(email, password));
        };
    } else {
        // Capturing the dialog is sound because _verify(Step) calls the step before its first
        // co_await; _verifyInBrowser then keeps its own guard.
        step = [this, method = *_selected] { return _verifyInBrowser(method); };
    }
    // Nobody awaits this task, so _complete has to turn a failure into text itself.
    detach(_complete(std::move(step)));
}

QCoro::Task<> ReauthenticationDialog::_complete(Step step)
{
    if (_closed || _running)
        co_return;
    // _running covers the awaited step alone, while _busy drives the controls and stays set once
    // the dialog has been accepted or closed.
    _running = true;
    _busy = true;
    _error->clear();
    // The keyboard must not pass from the disabled verify button to "Cancel", which would
    // then take Enter: a second Enter would cancel the verification under way.
    if (_selected == Method::Password)
        _password->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
    _refresh();

    // The texts follow the method that was tried, even if a chip changes it meanwhile.
    const Method method = _selected.value_or(Method::Password);
    QPointer<ReauthenticationDialog> guard {this};
    auto verifying = attempt(_verify(std::move(step)));
    // attempt turns an exception from the step into an Outcome, so one path below handles both
    // results.
    const Outcome<> verified = co_await verifying;
    if (!guard)
        co_return;
    _running = false;
    // A check that succeeds after Cancel must not accept a dialog already answered with a
    // rejection.
    if (_closed)
        co_return;
    if (verified) {
        accept();
        co_return;
    }
    _busy = false;
    std::exception_ptr failure = verified.error();
    // Whatever the step reported, a change of account is what the user must hear about.
    if (_auth.currentUid() != _user.uid)
        failure = std::make_exception_ptr(sameUserFailure());
    _error->setText(failureText(method, failure));
    // Comes before the focus calls because it enables the verify button again, and a disabled
    // widget does not take the focus.
    _refresh();
    if (_selected == Method::Password)
        _password->setFocus(Qt::OtherFocusReason);
    else
        _verifyButton->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ReauthenticationDialog::_verify(Step step)
{
    QPointer<ReauthenticationDialog> guard {this};
    // The account is compared before the step, after it and after the token refresh, since it can
    // change during either wait. A mismatch throws and reaches _complete as a failure.
    _checkSameUser();
    auto stepping = step();
    co_await stepping;
    // Returning here looks like success to attempt, but _complete tests the guard and _closed
    // before it reads the outcome, so nothing is accepted.
    if (!guard || _closed)
        co_return;
    _checkSameUser();
    auto refreshing = _auth.getIdToken(true);
    const QString token = co_await refreshing;
    if (!guard)
        co_return;
    _checkSameUser();
    // An empty token counts as a failed check even though the re-authentication itself went
    // through.
    if (token.isEmpty())
        throw AuthException(u"user-token-expired"_s,
                            u"Your session could not be refreshed. Please sign in again."_s);
}

// Being signed out counts as a change too: a missing uid does not equal the user's.
void ReauthenticationDialog::_checkSameUser() const
{
    if (_auth.currentUid() != _user.uid)
        throw sameUserFailure();
}

QCoro::Task<> ReauthenticationDialog::_verifyInBrowser(Method method)
{
    const QPointer<ReauthenticationDialog> guard {this};
    auto handoff = _browserCredential(method);
    const AuthCredential credential = co_await handoff;
    if (!guard)
        co_return;
    // The browser may have taken minutes: the account must still be the one that asked.
    _checkSameUser();
    // Once the dialog is closed the credential is dropped, so no re-authentication starts for a
    // cancelled request.
    if (_closed)
        co_return;
    auto reauthenticating = _auth.reauthenticateWithCredential(credential);
    co_await reauthenticating;
}

// Not a coroutine itself: it passes on the hook's task. Password never gets here, because
// _verify() handles it separately, so whatever is not Phone is Google.
QCoro::Task<AuthCredential> ReauthenticationDialog::_browserCredential(Method method) const
{
    if (method == Method::Phone)
        return _hooks.phoneCredential(_user.phoneNumber.value_or(QString()));
    return _hooks.googleCredential(linkedGoogleEmail(_user));
}

} // namespace parvelo
