/*
 * Carries a sign-in from the user's input to a prepared profile or a told failure. Each of the
 * three sign-in runs returns at once while the flow is busy, copies what it needs, and hands over
 * to a static coroutine that signs in and then calls _handleRouting. A failed sign-in or
 * preparation travels up as an exception until attempt() in the run turns it into an outcome,
 * which a text helper translates. The flow may be destroyed during a co_await, so the runs touch
 * it afterwards only once a QPointer has been tested.
 */
#include "services/accounts/login_flow.h"

#include "platform/async/attempt.h"
#include "platform/auth/auth_client.h"
#include "platform/auth/auth_exception.h"
#include "platform/errors.h"
#include "services/accounts/desktop_auth_bridge.h"
#include "services/accounts/google_auth_service.h"
#include "services/accounts/login_profile_service.h"

#include <QRegularExpression>

#include <exception>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Rethrows to get at the text, since a std::exception_ptr gives no direct access to its object.
// `failure` must not be null, as std::rethrow_exception requires; it is called only for attempts
// that failed.
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) { }
    return u"unexpected error"_s;
}

// The mode matters: "email-already-in-use" names the existing account when creating one, but gives
// the general advice when signing in. A failure that is not an AuthException drops to the last
// line, so a StateError from the preparation reads "Could not finish login: Please sign in again."
QString emailFailureText(const std::exception_ptr &failure, bool createAccount)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthException &error) {
        const QString &code = error.code();
        if (createAccount
            && (code == u"email-already-in-use"
                || code == u"account-exists-with-different-credential"))
            return u"This email already belongs to an account. Sign in with its original login "
                   u"method or reset its password."_s;
        if (code == u"email-already-in-use" || code == u"wrong-password"
            || code == u"invalid-credential" || code == u"user-not-found")
            return u"Unable to sign in with this email and password. Use your original login "
                   u"method or reset your password. Add another login method from Profile → "
                   u"Login & security in your existing account."_s;
        // An empty message leaves the bare code to show: "too-many-requests" would give "Login
        // failed: too-many-requests".
        return (createAccount ? u"Account creation"_s : u"Login"_s) + u" failed: "_s
            + (error.message().isEmpty() ? code : error.message());
    } catch (...) { }
    return u"Could not finish login: "_s + failureText(failure);
}

// The bridge is asked first, so its text for a refused code wins over the exception's own message.
// An AuthException with an empty message falls through to the general text, as other types do.
QString phoneFailureText(const std::exception_ptr &failure)
{
    if (const std::optional<QString> refused = DesktopAuthBridge::refusedCodeText(failure))
        return *refused;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthException &error) {
        if (!error.message().isEmpty())
            return error.message();
    } catch (...) { }
    return u"Phone verification could not finish. Please try again."_s;
}

} // namespace

// Fills in the two credential hooks so that the runs can call them untested. The other optional
// hooks are tested where they are used; `secureAction` has no default, and an empty one makes
// every preparation fail.
LoginFlow::LoginFlow(AuthClient &auth, Hooks hooks, QObject *parent)
    : QObject(parent)
    , _auth(auth)
    , _hooks(std::move(hooks))
{
    if (!_hooks.phoneCredential)
        _hooks.phoneCredential = &DesktopAuthBridge::phoneCredential;
    if (!_hooks.googleCredential)
        _hooks.googleCredential = [](std::optional<QString> expectedEmail) {
            return GoogleAuthService::credential(std::move(expectedEmail));
        };
}

void LoginFlow::chooseSide(bool customerLogin)
{
    if (_busy)
        return;
    // Counted even when the side stays the same, while `changed` is emitted only for a real
    // change.
    ++_generation;
    if (std::exchange(_customerLogin, customerLogin) != customerLogin)
        emit changed();
}

void LoginFlow::chooseMethod(bool emailLogin)
{
    if (_busy)
        return;
    ++_generation;
    if (std::exchange(_isEmailLogin, emailLogin) != emailLogin)
        emit changed();
}

// Turns a missing messenger, or one that returns an empty function, into a no-op, so callers can
// notify without a test. Runs fetch it before their first co_await, because `_hooks` may be gone
// later.
LoginFlow::Notify LoginFlow::_messenger() const
{
    Notify notify = _hooks.messenger ? _hooks.messenger() : Notify();
    if (!notify)
        notify = [](const QString &, NoticeKind) {};
    return notify;
}

void LoginFlow::_setBusy(bool busy)
{
    _busy = busy;
    emit changed();
}

QCoro::Task<> LoginFlow::signInWithEmail(QString email, QString password, bool createAccount)
{
    if (_busy)
        co_return;
    ++_generation;
    // Taken now, so the profile is prepared for the side on which the run began.
    const bool customerLogin = _customerLogin;
    email = email.trimmed();
    const Notify notify = _messenger();
    if (email.isEmpty() || password.isEmpty()) {
        notify(u"Please enter your email and password."_s, NoticeKind::Info);
        co_return;
    }
    _setBusy(true);

    // Once somebody is signed in the run goes on without the flow: the auth gate may close the
    // page at the sign-in, and the profile must still be prepared or the user signed out.
    const QPointer<LoginFlow> flow(this);
    // Everything is passed by value except the auth client, whose address stays valid because it
    // outlives the flow. The started work therefore holds nothing that dies with the page.
    auto running = attempt(_signInThenRoute(flow, &_auth, _hooks, email, password, createAccount,
                                            customerLogin, notify));
    const auto ran = co_await running;
    if (flow)
        flow->_setBusy(false);
    if (!ran)
        notify(emailFailureText(ran.error(), createAccount), NoticeKind::Error);
}

// Declining the confirmation, or closing the page during it, returns normally before an account
// exists: the caller clears the busy state and tells nothing.
QCoro::Task<> LoginFlow::_signInThenRoute(QPointer<LoginFlow> flow, AuthClient *auth, Hooks hooks,
                                          QString email, QString password, bool createAccount,
                                          bool customerLogin, Notify notify)
{
    if (createAccount) {
        if (hooks.confirmNewAccount) {
            auto confirmation = hooks.confirmNewAccount(email);
            const bool confirmed = co_await confirmation;
            if (!confirmed || !flow)
                co_return;
        }
        auto creation = auth->createUserWithEmailAndPassword(email, password);
        co_await creation;
        // The account already exists here, so a failed verification mail is only told and must not
        // stop the routing.
        auto verification = attempt(auth->sendEmailVerification());
        const auto verificationSent = co_await verification;
        if (!verificationSent)
            notify(u"Signed up, but the verification email could not be sent."_s,
                   NoticeKind::Error);
    } else {
        auto signIn = auth->signInWithEmailAndPassword(email, password);
        co_await signIn;
    }
    auto routing = _handleRouting(flow, auth, hooks, customerLogin);
    co_await routing;
}

// Neither tests nor sets the busy state, so it may run beside a sign-in. Unlike the sign-ins, it
// tells nothing once the flow is gone.
QCoro::Task<> LoginFlow::resetPassword(QString email)
{
    email = email.trimmed();
    const Notify notify = _messenger();
    if (email.isEmpty()) {
        notify(u"Please enter your email first."_s, NoticeKind::Info);
        co_return;
    }
    const QPointer<LoginFlow> flow(this);
    auto mail = attempt(_auth.sendPasswordResetEmail(email));
    const auto sent = co_await mail;
    if (!flow)
        co_return;
    if (!sent)
        notify(u"Could not send reset email: "_s + failureText(sent.error()), NoticeKind::Error);
    else
        notify(u"If this email has a password account, a reset link has been sent."_s,
               NoticeKind::Success);
}

QCoro::Task<> LoginFlow::sendOTP(QString mobileNumber)
{
    if (_busy)
        co_return;
    const QString digits = mobileNumber.trimmed();
    // ASCII digits only: a regex \d would also take Devanagari digits.
    static const QRegularExpression tenDigits(QRegularExpression::anchoredPattern(u"[0-9]{10}"_s));
    const Notify notify = _messenger();
    // The pattern is anchored, so the whole trimmed text must match: " 9876543210 " passes and is
    // sent as "+919876543210", while "98765 43210" and eleven digits are refused.
    if (!tenDigits.match(digits).hasMatch()) {
        notify(u"Please enter a valid 10-digit mobile number."_s, NoticeKind::Info);
        co_return;
    }
    const QPointer<LoginFlow> flow(this);
    const std::uint64_t run = ++_generation;
    const bool customerLogin = _customerLogin;
    _setBusy(true);

    // A QString, not the builder that `+` makes: attempt() keeps its arguments in its frame.
    auto handoff = attempt(_hooks.phoneCredential, QString(u"+91"_s + digits));
    const Outcome<AuthCredential> handedOff = co_await handoff;
    // Stays null when the hand-off succeeded, so a credential dropped below ends the run without a
    // notice. In the condition `flow` must come first, because the members after it are read
    // through `this`.
    std::exception_ptr failure = handedOff.error();
    // The browser may take minutes: a credential that comes back to a closed page, to a newer
    // run or while another sign-in is being routed is dropped rather than signed in.
    if (handedOff && flow && _generation == run && !_routing) {
        // The credential is accepted, so this run's number is used up and no longer matches.
        ++_generation;
        auto signingIn = attempt(
            _signInWithCredentialThenRoute(flow, &_auth, _hooks, handedOff.value(), customerLogin));
        const Outcome<> signedIn = co_await signingIn;
        failure = signedIn.error();
    }
    if (flow)
        flow->_setBusy(false);
    if (failure)
        notify(phoneFailureText(failure), NoticeKind::Error);
}

QCoro::Task<> LoginFlow::signInWithGoogle()
{
    if (_busy)
        co_return;
    ++_generation;
    const bool customerLogin = _customerLogin;
    const QPointer<LoginFlow> flow(this);
    const Notify notify = _messenger();
    _setBusy(true);

    // No expected address: any Google account may sign in, or make its own account.
    auto handoff = attempt(_hooks.googleCredential, std::optional<QString>());
    const Outcome<AuthCredential> handedOff = co_await handoff;
    std::exception_ptr failure = handedOff.error();
    // A credential that arrives after the page has closed is dropped without signing in. A failed
    // hand-off is still told, through the copied `notify`.
    if (handedOff && flow) {
        auto signingIn = attempt(
            _signInWithCredentialThenRoute(flow, &_auth, _hooks, handedOff.value(), customerLogin));
        const Outcome<> signedIn = co_await signingIn;
        failure = signedIn.error();
    }
    if (flow)
        flow->_setBusy(false);
    if (failure)
        notify(GoogleAuthService::errorMessage(failure), NoticeKind::Error);
}

QCoro::Task<> LoginFlow::_signInWithCredentialThenRoute(QPointer<LoginFlow> flow, AuthClient *auth,
                                                        Hooks hooks, AuthCredential credential,
                                                        bool customerLogin)
{
    auto signIn = auth->signInWithCredential(std::move(credential));
    co_await signIn;
    auto routing = _handleRouting(flow, auth, hooks, customerLogin);
    co_await routing;
}

// Prepares the profile of whoever is now signed in. Success with the same user emits
// `profilePrepared`; failure signs that user out and rethrows, so the run that started it can tell
// the reason. Without a flow the same steps run, minus the flag and the signal.
QCoro::Task<> LoginFlow::_handleRouting(QPointer<LoginFlow> flow, AuthClient *auth, Hooks hooks,
                                        bool customerLogin)
{
    // The flag keeps a second preparation from starting on the same flow. With nobody signed in
    // there is nothing to prepare, and the run ends without an error.
    if ((flow && flow->_routing) || !auth->currentUid())
        co_return;
    if (flow)
        flow->_routing = true;
    const std::optional<QString> uid = auth->currentUid();

    // Must stay a local of this coroutine: `prepare` uses the service's members after its own
    // suspension, so the service has to live until that await is over.
    const LoginProfileService profiles(*auth, hooks.secureAction);
    auto preparation = attempt(profiles.prepare(customerLogin));
    const auto prepared = co_await preparation;
    if (prepared) {
        // A profile prepared for one account is never routed for another.
        if (flow && auth->currentUid() == uid)
            emit flow->profilePrepared();
        // Restarting the routing disposes the page, and the flow with it, later rather than
        // at once; check all the same.
        if (flow)
            flow->_routing = false;
        // If another account took over meanwhile, this still ends as a success: no signal, no
        // sign-out and no error.
        co_return;
    }

    // A half-prepared account must not reach its home at the next start. The preparation's
    // failure is the one the user is told about, whatever the sign-out ends with.
    if (auth->currentUid() == uid) {
        // Reached only while the account that failed is still the current one, so an account that
        // signed in meanwhile is left alone. attempt() catches a failing sign-out, which would
        // otherwise replace the preparation's error.
        auto signingOut = hooks.signOut ? attempt(hooks.signOut) : attempt(auth->signOut());
        co_await signingOut;
    }
    if (flow)
        flow->_routing = false;
    std::rethrow_exception(prepared.error());
}

} // namespace parvelo
