/*
 * Runs the changes to one account's login methods: email, password, Google and phone. The public
 * coroutines check their input and hand a step to `_run()`, which admits one action at a time,
 * checks the session, asks for re-verification where needed and turns a failure into a message.
 * Steps that link a method end in `_afterChanged()`, which reloads the user through `_refresh()`
 * and reports the result. `_uid` is fixed at construction and passed to the service on each call,
 * tying the work to that user. The controller can be destroyed during a wait, so coroutines that
 * go on to use members test a QPointer first.
 */
#include "ui/accounts/account_security_controller.h"

#include "platform/async/attempt.h"
#include "platform/auth/auth_client.h"
#include "platform/auth/auth_exception.h"
#include "services/accounts/account_identity_profile_sync.h"
#include "services/accounts/desktop_auth_bridge.h"
#include "services/accounts/google_auth_service.h"

#include <QPointer>
#include <QRegularExpression>

#include <cstddef>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kNoChangesMade = u"Verification cancelled. No login changes were made."_s;

QString loweredEmail(const QString &text)
{
    return text.trimmed().toLower();
}

// A blank email counts as none, so callers may dereference `user.email` after a true result.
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
    // Example: "+91 98123 45678" gives 12 digits starting with 91 and becomes 9812345678. A form
    // with a leading 0 has 11 digits and yields an empty text, so no number is suggested.
    if (digits.size() == 12 && digits.startsWith(u"91"))
        digits.remove(0, 2);
    return digits.size() == 10 ? digits : QString();
}

// The enumerator's value is the index into `_fields`; the accessors use `at()`, which throws for a
// value beyond the array.
std::size_t fieldIndex(AccountSecurityController::Field field)
{
    return static_cast<std::size_t>(field);
}

} // namespace

// Takes the user signed in now as the subject of the whole object. With nobody signed in, `_uid`
// is empty and `_user` has no value.
AccountSecurityController::AccountSecurityController(SessionContext session, Options options,
                                                     ConfirmIdentity confirmIdentity,
                                                     QObject *parent)
    : QObject(parent)
    , _session(std::move(session))
    , _options(std::move(options))
    , _confirmIdentity(std::move(confirmIdentity))
    , _service(_session.auth)
    , _uid(_session.auth.currentUid().value_or(QString()))
    , _user(_session.auth.currentUser())
{
    _prefill();
}

AccountSecurityController::~AccountSecurityController() = default;

// Fills the input fields from the account and the caller's suggestions. It writes them without a
// signal, as it runs inside the constructor.
void AccountSecurityController::_prefill()
{
    const QString suggestedEmail = _options.suggestedEmail.value_or(QString()).trimmed();
    const QString userEmail = _user && _user->email ? *_user->email : QString();
    _setField(Field::loginEmail, hasEmail() ? userEmail : suggestedEmail);
    // Compared without regard to case, so the address already in use is not proposed as a new one.
    if (suggestedEmail.toLower() != userEmail.toLower())
        _setField(Field::newLoginEmail, suggestedEmail);
    const QString digits = suggestedTenDigits(_options.suggestedPhone.value_or(QString()));
    const std::optional<QString> userPhone = _user ? _user->phoneNumber : std::nullopt;
    // The account's number carries the +91 prefix while the field holds ten digits, so the prefix
    // is added for the comparison. With 9812345678 suggested and +919812345678 linked, the field
    // stays empty.
    if (!digits.isEmpty() && userPhone != u"+91"_s + digits)
        _setField(Field::phone, digits);
}

bool AccountSecurityController::linked(QStringView providerId) const
{
    return _user && _user->hasProvider(providerId);
}

bool AccountSecurityController::hasEmail() const
{
    return _user && userHasLoginEmail(*_user);
}

const QString &AccountSecurityController::text(Field field) const
{
    return _fields.at(fieldIndex(field));
}

// Emits no `changed()`, so storing typed text does not trigger a redraw.
void AccountSecurityController::setText(Field field, QString text)
{
    _setField(field, std::move(text));
}

void AccountSecurityController::_setField(Field field, QString text)
{
    _fields.at(fieldIndex(field)) = std::move(text);
}

// Signals even when the value stays the same, which also announces other members changed
// beforehand.
void AccountSecurityController::_setBusy(bool busy)
{
    _busy = busy;
    Q_EMIT changed();
}

// The message is stored before either signal, so a slot on `said()` already reads it through the
// controller. It remains until the next `_run()` clears it or another message replaces it.
void AccountSecurityController::_say(const QString &text)
{
    _message = text;
    Q_EMIT changed();
    Q_EMIT said(text);
}

// A refusal for an old sign-in also sets `_forceReverify`, which the next `_verifyIdentity()`
// passes on, so a retry asks for identity with that flag set.
void AccountSecurityController::_showError(const std::exception_ptr &error)
{
    if (const auto refusal = failureAs<AuthException>(error);
        refusal && refusal->code() == u"requires-recent-login")
        _forceReverify = true;
    _say(AccountLinkingService::message(error));
}

// Not a coroutine itself: it hands on the task of the option, if one was given, or of the Google
// service.
QCoro::Task<AuthCredential>
AccountSecurityController::_googleCredential(std::optional<QString> expectedEmail) const
{
    if (_options.googleCredential)
        return _options.googleCredential(std::move(expectedEmail));
    return GoogleAuthService::credential(std::move(expectedEmail));
}

QCoro::Task<AuthCredential> AccountSecurityController::_phoneCredential(QString phoneE164) const
{
    if (_options.phoneCredential)
        return _options.phoneCredential(std::move(phoneE164));
    return DesktopAuthBridge::phoneCredential(std::move(phoneE164));
}

// The force flag is cleared only by a successful verification. A cancelled or failed one keeps it
// set for the next try.
QCoro::Task<bool> AccountSecurityController::_verifyIdentity()
{
    const QPointer<AccountSecurityController> guard(this);
    auto confirming = _confirmIdentity(_forceReverify);
    const bool verified = co_await confirming;
    if (guard && verified)
        _forceReverify = false;
    co_return verified;
}

// Frames each action: busy gate, session check, optional re-verification, second session check,
// the action, then error text and release. `action` is a by-value parameter of a coroutine, so it
// and its captures live until the frame ends, across all the waits.
QCoro::Task<> AccountSecurityController::_run(Action action, bool verify)
{
    // Also refuses during a phone save, which has its own flag.
    if (_busy || _savingPhone)
        co_return;
    const QPointer<AccountSecurityController> guard(this);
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
            // Checked again because the signed-in user may have changed while the verification was
            // open.
            _service.requireUser(_uid);
            auto acting = action();
            co_await acting;
        }
        // Held, not handled: `guard` is checked first, and message() has a text for any failure.
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the failure is shown, because `_showError()` writes members.
    if (!guard)
        co_return;
    if (failure)
        _showError(failure);
    // Busy ends here unless a phone save is still under way. `_savePhone()` drops its flag before
    // it returns or rethrows, so after a phone step this is normally false.
    _setBusy(_savingPhone);
}

// Works in two stages with different weight. Failing to reload the user is thrown to the caller;
// failing to update the profile display mostly ends as `_profileWarning`, since the login itself
// is already in order.
QCoro::Task<> AccountSecurityController::_refresh()
{
    const QPointer<AccountSecurityController> guard(this);
    auto refreshing = _service.refresh(_uid);
    const AuthUser user = co_await refreshing;
    if (!guard)
        co_return;
    _user = user;
    // An account without an email leaves the field alone, so an address the user typed for linking
    // survives the refresh.
    if (userHasLoginEmail(user))
        _setField(Field::loginEmail, *user.email);
    // A requested change counts as done only once the account carries that address and it is
    // verified. Both sides are trimmed and lowered first, so a difference in case does not keep it
    // pending.
    if (_pendingEmail && user.email && loweredEmail(*_pendingEmail) == loweredEmail(*user.email)
        && user.emailVerified) {
        _pendingEmail.reset();
        _setField(Field::newLoginEmail, QString());
    }
    // Cleared before the sync, so a warning left afterwards belongs to this attempt.
    _profileWarning.reset();
    Q_EMIT changed();

    const AccountIdentityProfileSync sync(_session.firestore, _session.auth);
    auto syncing = attempt(sync.sync(_uid));
    const Outcome<> synced = co_await syncing;
    if (!guard)
        co_return;
    const std::exception_ptr &failure = synced.error();
    if (!failure) {
        // The session is checked after the wait too, so a change of user surfaces as a failure and
        // not as a success.
        _service.requireUser(_uid);
        co_return;
    }
    // A mismatched user is no display problem, so it is thrown on instead of being softened into
    // the warning below.
    if (const auto refusal = failureAs<AuthException>(failure);
        refusal && refusal->code() == u"user-mismatch")
        std::rethrow_exception(failure);
    _profileWarning = u"Your login identity is saved. Profile display could not be updated; use "
                      u"Refresh login methods to retry."_s;
}

// Runs once the login change has gone through. A failed refresh or verification email is therefore
// added to the success message and not thrown, which would make the change itself look failed.
QCoro::Task<> AccountSecurityController::_afterChanged(QString message, bool verifyEmail)
{
    const QPointer<AccountSecurityController> guard(this);
    // The typed password is dropped first, before a wait or an early return can leave it in the
    // field.
    _setField(Field::newPassword, QString());
    Q_EMIT changed();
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
    // `hasEmail()` is tested first because it also proves that `_user` has a value.
    const bool unverifiedEmail = hasEmail() && !_user->emailVerified;
    if (!verifyEmail || !unverifiedEmail) {
        // The profile warning is joined to the message, since a separate one would replace it.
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

QCoro::Task<> AccountSecurityController::refreshLoginMethods()
{
    auto running = _run([this] { return _refreshStep(); }, true);
    co_await running;
}

QCoro::Task<> AccountSecurityController::_refreshStep()
{
    const QPointer<AccountSecurityController> guard(this);
    // Copied before the refresh, because `_refresh()` empties `_pendingEmail` when the change is
    // complete. Comparing the two afterwards tells whether this refresh completed it.
    const std::optional<QString> pending = _pendingEmail;
    auto refreshing = _refresh();
    co_await refreshing;
    if (!guard)
        co_return;
    // The warning goes first. Next, no change was pending or it still is, so the plain text fits.
    // In the remaining cases the new email is verified, and the text depends on whether a password
    // exists to use with it.
    if (_profileWarning)
        _say(*_profileWarning);
    else if (!pending || _pendingEmail)
        _say(u"Login methods refreshed."_s);
    else if (linked(u"password"))
        _say(u"Login email changed. Use the new email with your password next time you sign in."_s);
    else
        _say(u"Email verified for this account. Add a password or link Google below to sign in "
             u"with it."_s);
}

// Runs without re-verification, as it only sends a mail to the account's own user.
QCoro::Task<> AccountSecurityController::sendVerificationEmail()
{
    auto running = _run([this] { return _sendVerificationStep(); });
    co_await running;
}

QCoro::Task<> AccountSecurityController::_sendVerificationStep()
{
    const QPointer<AccountSecurityController> guard(this);
    auto sending = _service.sendVerification(_uid);
    co_await sending;
    if (guard)
        _say(u"Verification email sent. Check your inbox, then refresh."_s);
}

// The input is checked before `_run()`, so a mistyped address is reported without a verification
// prompt. The busy test comes even earlier; otherwise the error text could replace the message of
// an action still running.
QCoro::Task<> AccountSecurityController::changeEmail(bool resend)
{
    if (_busy || _savingPhone)
        co_return;
    // A resend uses the pending address, not the field, which may have been edited since. With
    // none pending it becomes an empty text and goes through the same check.
    const QString email
        = resend ? _pendingEmail.value_or(QString()) : text(Field::newLoginEmail).trimmed();
    if (!AccountLinkingService::isValidEmail(email)) {
        _say(u"Enter a valid new email address."_s);
        co_return;
    }
    auto running = _run([this, email] { return _changeEmailStep(email); }, true);
    co_await running;
}

QCoro::Task<> AccountSecurityController::_changeEmailStep(QString email)
{
    const QPointer<AccountSecurityController> guard(this);
    auto requesting = _service.requestEmailChange(_uid, email);
    co_await requesting;
    if (!guard)
        co_return;
    // Set only after the request succeeded; if it throws, an earlier pending address stays.
    // `_refresh()` later compares the account's email with this value.
    _pendingEmail = email;
    _say(u"Verification link sent to "_s + email
         + u". Open it, then use Refresh login methods here. "_s
         + (linked(u"password")
                ? u"After verification, use the new email with your existing password."_s
                : u"After verification, add a password to use this email. Your previously "
                  u"linked Google account remains linked."_s)
         + u" Your existing login remains active."_s);
}

QCoro::Task<> AccountSecurityController::sendPasswordReset()
{
    auto running = _run([this] { return _passwordResetStep(); });
    co_await running;
}

QCoro::Task<> AccountSecurityController::_passwordResetStep()
{
    const QPointer<AccountSecurityController> guard(this);
    // The address comes from the user returned by the session check, not from an input field.
    const AuthUser user = _service.requireUser(_uid);
    auto sending = _session.auth.sendPasswordResetEmail(user.email.value_or(QString()));
    co_await sending;
    if (!guard)
        co_return;
    // Confirms that the same user is still signed in before success is reported; a failure here
    // reaches `_run()`.
    _service.requireUser(_uid);
    _say(u"Password reset email sent."_s);
}

QCoro::Task<> AccountSecurityController::addPassword()
{
    if (_busy || _savingPhone)
        co_return;
    const QString email = text(Field::loginEmail).trimmed();
    const QString password = text(Field::newPassword);
    // The email is trimmed but the password is not, because its spaces are part of it. Six
    // characters pass and five do not.
    if (!AccountLinkingService::isValidEmail(email) || password.size() < 6) {
        _say(u"Enter a valid email and a password with at least 6 characters."_s);
        co_return;
    }
    // Email and password are captured by value, so edits to the fields during the verification do
    // not change what gets linked.
    auto running
        = _run([this, email, password] { return _addPasswordStep(email, password); }, true);
    co_await running;
}

QCoro::Task<> AccountSecurityController::_addPasswordStep(QString email, QString password)
{
    const QPointer<AccountSecurityController> guard(this);
    auto linking = _service.linkEmailPassword(_uid, email, password);
    co_await linking;
    if (!guard)
        co_return;
    // The true argument asks for a verification email if the account's address is still unverified
    // after the refresh.
    auto after = _afterChanged(u"Email and password linked to this same account."_s, true);
    co_await after;
}

QCoro::Task<> AccountSecurityController::addGoogle()
{
    auto running = _run([this] { return _googleStep(); }, true);
    co_await running;
}

// Gets the Google credential first and links it last. Identity is verified by `_run()` before this
// step and once more after the browser part, so a cancel at either point leaves the account
// unlinked.
QCoro::Task<> AccountSecurityController::_googleStep()
{
    const QPointer<AccountSecurityController> guard(this);
    const AuthUser user = _service.requireUser(_uid);
    // The account's own email has priority; the typed one serves only when the account has none. A
    // blank result is passed on as no expectation, not as an empty address.
    const QString expected
        = (userHasLoginEmail(user) ? *user.email : text(Field::loginEmail)).trimmed();
    std::optional<QString> expectedEmail;
    if (!expected.isEmpty())
        expectedEmail = expected;

    // Caught here so that a failed Google sign-in gets the Google service's own text. Left to
    // throw, it would be worded by `_showError()`.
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

QCoro::Task<> AccountSecurityController::sendCode()
{
    if (_busy || _savingPhone)
        co_return;
    static const QRegularExpression tenDigitsOnly(u"\\A[0-9]{10}\\z"_s);
    const QString digits = text(Field::phone).trimmed();
    // Ten plain digits must fill the whole text: 9812345678 passes, while +919812345678 and "98123
    // 45678" are refused. The prefix is added afterwards.
    if (!tenDigitsOnly.match(digits).hasMatch()) {
        _say(u"Enter a valid 10-digit mobile number."_s);
        co_return;
    }
    const QString phone = u"+91"_s + digits;
    // The number already linked is turned away here, before a verification or the browser is
    // started.
    if (_user && _user->phoneNumber == phone) {
        _say(u"Enter a different mobile number."_s);
        co_return;
    }
    auto running = _run([this, phone] { return _phoneStep(phone); }, true);
    co_await running;
}

// Unlike the Google step, it lets a failed browser verification throw through to `_run()`, which
// shows the error.
QCoro::Task<> AccountSecurityController::_phoneStep(QString phone)
{
    const QPointer<AccountSecurityController> guard(this);
    // Said before the wait, so the instruction is on screen while the browser part runs.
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

// Saves the verified phone and refreshes, with `_savingPhone` set for the whole span, so other
// actions stay refused even apart from `_busy`.
QCoro::Task<> AccountSecurityController::_savePhone(AuthCredential phoneCredential)
{
    if (_savingPhone)
        co_return;
    const QPointer<AccountSecurityController> guard(this);
    _savingPhone = true;
    // Read before the save: the refresh afterwards replaces `_user`, and a phone linked just now
    // would then look like one that was there before.
    const bool hadPhone = linked(u"phone");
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
        // Reached only when nothing threw, so after a failed save the number stays in the field
        // for another try.
        if (guard)
            _setField(Field::phone, QString());
        // Held until `_savingPhone` ends, then rethrown whatever it is if the controller lives.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    // Cleared before the rethrow, because `_run()` sets busy from this flag once it has caught the
    // failure.
    _savingPhone = false;
    Q_EMIT changed();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace parvelo
