/*
 * Runs a modal dialog that attaches a booking to a signed-in account, either by a typed code or
 * for a receipt the account already holds. A press of the main button goes through _submit, which
 * either claims at once or, when the phone must be proven, goes through _sendCode, _withCredential
 * and _verifyAndLink; both routes end in _link, which stores the confirmed receipt and accepts the
 * dialog. The steps are coroutines sharing _busy, _generation and _requestedPhone, so after an
 * await they check that the dialog, session and number still hold. State changes reach the widgets
 * through _refresh.
 */
#include "ui/customer/claim/customer_booking_claim_dialog.h"

#include "platform/async/attempt.h"
#include "platform/async/completion.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/auth/auth_exception.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/accounts/desktop_auth_bridge.h"
#include "services/api/secure_api_exception.h"
#include "services/customer/customer_booking_remote.h"
#include "ui/customer/customer_profile_dialog.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include <memory>
#include <type_traits>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kClaimContentWidth = 420;

/// A wait of the re-authentication or the token refresh that outlasted its limit.
class ClaimStepTimeout final : public UserFacingError
{
public:
    ClaimStepTimeout()
        : UserFacingError(u"The phone verification took too long."_s)
    { }
};

/// Awaits `task` for at most `limit` on a timer of `timers`; the task runs on afterwards.
template<typename T>
QCoro::Task<T> withinClaimLimit(QCoro::Task<T> task, TimerFactory *timers,
                                std::chrono::seconds limit)
{
    // The task is shared because it is awaited twice: first with a limit, to learn whether it
    // ended in time, then again for its result.
    auto outcome = share(std::move(task));
    auto waiting = outcome.waitFor(*timers, limit);
    const bool inTime = co_await waiting;
    if (!inTime)
        throw ClaimStepTimeout();
    [[maybe_unused]] auto value = co_await outcome;
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*value);
}

// Maps the auth error codes that have a text of their own. None means the code is not listed, and
// failureText then falls back to generalText.
std::optional<QString> authCodeText(const QString &code)
{
    using D = CustomerBookingClaimDialog;
    if (code == u"invalid-verification-code")
        return D::wrongOtpText;
    if (code == u"user-mismatch")
        return D::mismatchText;
    if (code == u"too-many-requests" || code == u"quota-exceeded")
        return D::limitText;
    if (code == u"session-expired" || code == u"invalid-verification-id")
        return D::expiredText;
    if (code == u"desktop-auth-cancelled")
        return D::cancelledText;
    return std::nullopt;
}

QCoro::Task<> openSecurityBesideClaim(QPointer<QWidget> home, const ScreenOpener *screens,
                                      QString uid, QPointer<QDialog> dialog)
{
    // The home window is tested before the dialog is hidden; otherwise a window already gone would
    // leave the dialog hidden with no page to come back from.
    if (!home)
        co_return;
    // The dialog is modal over the window that shows the page: it would cover the page and
    // keep its input, so it steps aside until the page is closed.
    if (dialog)
        dialog->hide();
    auto pushing = pushCustomerAccountSecurity(home.data(), *screens, std::move(uid), {});
    co_await pushing;
    // The page can stay open for long, so the dialog may have been destroyed meanwhile; the
    // pointer is tested again before it is brought back.
    if (dialog) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
}

} // namespace

// Builds every widget once; later changes of state only show, hide, enable or relabel them in
// _refresh. With a receipt _needsPhone starts true, so the first press sends an OTP. With a typed
// code it starts false, and the phone is asked for only after the back end has refused a claim for
// lack of it.
CustomerBookingClaimDialog::CustomerBookingClaimDialog(
    AuthClient &auth, TimerFactory &timers, const Clock &clock, QString uid,
    std::optional<CustomerBookingReceipt> receipt, Operations operations, QWidget *parent)
    : QDialog(parent)
    , _auth(auth)
    , _timers(timers)
    , _clock(clock)
    , _uid(std::move(uid))
    , _receipt(std::move(receipt))
    , _operations(std::move(operations))
    , _needsPhone(_receipt.has_value())
{
    // Only this operation has a default. The claim or verifyOwned function that the mode uses is
    // called in _link without a test, so the caller must supply it; a missing openAccountSecurity
    // merely makes _security do nothing.
    if (!_operations.phoneCredential)
        _operations.phoneCredential = &DesktopAuthBridge::phoneCredential;
    setObjectName(u"customerBookingClaimDialog"_s);
    const QString titleText = _receipt ? ownedTitle : codeTitle;
    setWindowTitle(titleText);

    auto *title = new QLabel(titleText);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(u"bookingClaimTitle"_s);
    setTitleFont(*title);

    _sessionLine = wrappedLine(sessionChangedText, u"bookingClaimSessionChanged"_s);
    auto *intro = wrappedLine(u"काउंटर का 6 अंकों का कोड और बुकिंग वाले मोबाइल का OTP उपयोग करें। एक बार "
                              u"जुड़ने पर विवरण देखने के लिए फिर OTP नहीं चाहिए।"_s,
                              u"bookingClaimIntro"_s);

    auto *codeCaption = new QLabel(u"6 अंकों का बुकिंग कोड"_s);
    codeCaption->setObjectName(u"bookingClaimCodeCaption"_s);
    _code = new QLineEdit;
    _code->setObjectName(u"booking-claim-code"_s);
    _code->setPlaceholderText(u"जैसे 482913"_s);
    // The limit is far above six characters because the older long codes are typed or pasted into
    // the same field.
    _code->setMaxLength(codeLimit);
    _code->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase
                               | Qt::ImhSensitiveData);
    setFieldLook(_code);
    codeCaption->setBuddy(_code);
    auto *codeHelp = wrappedLine(u"पुराना RQ57. कोड भी स्वीकार है"_s, u"bookingClaimCodeHelp"_s,
                                 ColourRole::SecondaryText);
    // Qt also passes Return from a line edit on to the dialog's default button, which calls
    // _submit as well. Once the first call has set _busy, the second one only refreshes.
    connect(_code, &QLineEdit::returnPressed, this, [this] { detachQuietly(_submit()); });
    _codePart = layout::panel(
        u"bookingClaimCodePart"_s,
        layout::column({codeCaption, _code, codeHelp}, {.spacing = 4, .margins = QMargins()}));

    _phoneLine = wrappedLine({}, u"bookingClaimPhoneLine"_s);
    _securityButton = new QPushButton(u"मोबाइल जोड़ें / बदलें"_s);
    _securityButton->setObjectName(u"bookingClaimSecurity"_s);
    _securityButton->setIcon(signIcon(Sign::Phone, paletteColour(ColourRole::Accent)));
    setButtonLook(_securityButton, ButtonLook::Link);
    // Push buttons in a QDialog are auto-default, so without this the focused link button would
    // take Return away from the main button.
    _securityButton->setAutoDefault(false);
    connect(_securityButton, &QPushButton::clicked, this, [this] { detachQuietly(_security()); });

    _progress = busyIndicator();
    _progress->setObjectName(u"bookingClaimProgress"_s);
    _messageLine = wrappedLine({}, u"bookingClaimMessage"_s, ColourRole::Danger);

    _body = layout::panel(u"bookingClaimBody"_s,
                          layout::column({intro, _codePart, _phoneLine,
                                          layout::Item(_securityButton).aligned(Qt::AlignLeft),
                                          _progress, _messageLine},
                                         {.spacing = 10, .margins = QMargins()}));
    auto *content = layout::panel(u"bookingClaimContent"_s,
                                  layout::column({_sessionLine, _body, layout::stretch(1)},
                                                 {.spacing = 10, .margins = QMargins()}));
    content->setFixedWidth(kClaimContentWidth);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"bookingClaimScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The horizontal scroll bar is off, so the content's fixed 420 pixels must fit; 24 more make a
    // minimum of 444 and leave room beside it for a vertical bar.
    scroll->setMinimumWidth(kClaimContentWidth + 24);
    scroll->setMinimumHeight(220);

    _close = new QPushButton(u"बंद करें"_s);
    _close->setObjectName(u"bookingClaimClose"_s);
    setButtonLook(_close, ButtonLook::Link);
    _close->setAutoDefault(false);
    _close->setMinimumHeight(40);
    connect(_close, &QPushButton::clicked, this, &CustomerBookingClaimDialog::reject);
    _main = new QPushButton;
    _main->setObjectName(u"bookingClaimSubmit"_s);
    setButtonLook(_main, ButtonLook::Primary);
    _main->setDefault(true);
    _main->setMinimumSize(160, 40);
    connect(_main, &QPushButton::clicked, this, [this] { detachQuietly(_submit()); });

    layout::set(this,
                layout::column({title, layout::Item(scroll).stretched(1),
                                layout::row({layout::stretch(1), _close, _main})},
                               {.spacing = 12, .margins = QMargins(24, 20, 24, 16)}));

    // The first delivery is the user signed in now; every later one rebuilds the dialog, so
    // that the phone shown follows the account.
    const QPointer<CustomerBookingClaimDialog> self(this);
    // Subscribed only after all widgets exist, because a delivery runs _onUser and then _refresh,
    // which use nearly all of them without a null test. The callback holds a QPointer, so a
    // delivery that finds the dialog gone does nothing.
    _userChanges = _auth.userChanges([self](const std::optional<AuthUser> &user) {
        if (self)
            self->_onUser(user);
    });
    // Covers a dialog opened for an account that is no longer the one signed in, without relying
    // on when the first delivery arrives.
    if (_auth.currentUid() != _uid)
        _sessionEnded = true;
    _refresh();
    if (_receipt)
        _main->setFocus(Qt::OtherFocusReason);
    else
        _code->setFocus(Qt::OtherFocusReason);
}

CustomerBookingClaimDialog::~CustomerBookingClaimDialog()
{
    ++_generation;
}

bool CustomerBookingClaimDialog::isCurrent() const
{
    // The flag makes the end permanent: if the account signs out and the same one signs in again,
    // the uid matches but the dialog stays ended. The uid comparison covers a change that _onUser
    // has not been told of yet.
    return !_sessionEnded && _auth.currentUid() == _uid;
}

std::optional<QString> CustomerBookingClaimDialog::_phone() const
{
    const std::optional<AuthUser> user = _auth.currentUser();
    // An empty number counts as no number, so _refresh keeps sending disabled and _sendCode asks
    // for a mobile first.
    if (!user || !user->phoneNumber || user->phoneNumber->isEmpty())
        return std::nullopt;
    return user->phoneNumber;
}

void CustomerBookingClaimDialog::_requireSession() const
{
    if (!isCurrent())
        throw StateError(u"Sign-in session changed."_s);
}

void CustomerBookingClaimDialog::reject()
{
    if (_busy)
        return;
    QDialog::reject();
}

void CustomerBookingClaimDialog::_onUser(const std::optional<AuthUser> &user)
{
    if (_sessionEnded)
        return;
    if (!user || user->uid != _uid) {
        // Another account, or none: nothing of this one may be sent or shown any more.
        _sessionEnded = true;
        ++_generation;
        _code->clear();
        // Cleared here because the interrupted steps will not do it: _sendCode returns early for
        // an outdated request and _failure ignores an ended session. If it stayed set, reject
        // would keep refusing to close the dialog.
        _busy = false;
        _message.reset();
    } else if (_requestedPhone && user->phoneNumber != _requestedPhone) {
        // An OTP was requested for a number that is no longer the account's, which includes a
        // number that was removed. Raising the generation makes the waiting _sendCode drop its
        // credential. A delivery with an unchanged number skips this branch and only refreshes.
        ++_generation;
        _requestedPhone.reset();
        _busy = false;
        _message = phoneChangedText;
    }
    _refresh();
}

QCoro::Task<> CustomerBookingClaimDialog::_submit()
{
    // The order of the tests matters: _validCode may write _message, so it is asked only while the
    // session holds and nothing is running. The refresh then shows that message.
    if (!isCurrent() || _busy || !_validCode()) {
        _refresh();
        co_return;
    }
    if (_needsPhone) {
        auto sending = _sendCode();
        co_await sending;
        co_return;
    }
    const QPointer<CustomerBookingClaimDialog> guard(this);
    _busy = true;
    _message.reset();
    _refresh();
    // The attempt turns an exception into an Outcome, so a failed claim comes back here and
    // _failure can clear _busy. Success needs no step of its own, as _link has already accepted
    // the dialog.
    auto linking = attempt(_link());
    const Outcome<> linked = co_await linking;
    if (!guard)
        co_return;
    if (!linked)
        _failure(linked.error());
    _refresh();
}

bool CustomerBookingClaimDialog::_validCode()
{
    if (_receipt)
        return true;
    // The decoded value is dropped; the call serves only to find a malformed code before anything
    // is sent. The field's text itself goes to the claim in _link.
    try {
        decodeBookingClaim(_code->text());
    } catch (const FormatError &error) {
        _message = error.message();
        return false;
    }
    return true;
}

QCoro::Task<> CustomerBookingClaimDialog::_sendCode()
{
    if (!isCurrent() || _busy || !_validCode()) {
        _refresh();
        co_return;
    }
    const std::optional<QString> phone = _phone();
    if (!phone) {
        _message = addPhoneFirstText;
        _refresh();
        co_return;
    }
    const Timestamp now = _clock.now();
    // With a gap of 30 seconds, an attempt at 12:00:00 sets the next one to 12:00:30: a press at
    // 12:00:29 gets waitText, one at exactly 12:00:30 goes through.
    if (_nextSendAt && now < *_nextSendAt) {
        _message = waitText;
        _refresh();
        co_return;
    }
    // Remembers which send this is. If the counter goes from 4 to 5 here and a phone change raises
    // it to 6 during the browser step, 5 no longer matches and the credential is dropped.
    const quint64 request = ++_generation;
    _busy = true;
    _message.reset();
    _requestedPhone = phone;
    // Counted from this attempt whatever comes of it: a failed send still used an SMS.
    _nextSendAt = now + sendGap;
    _refresh();

    const QPointer<CustomerBookingClaimDialog> guard(this);
    auto verifying = attempt(_operations.phoneCredential, *phone);
    const Outcome<AuthCredential> credential = co_await verifying;
    if (!guard)
        co_return;
    const bool currentRequest
        = isCurrent() && _generation == request && _phone() == phone && !_verifying;
    // Returns without touching _busy or _message, because by now they may belong to a newer state,
    // such as the phoneChangedText set by _onUser.
    if (!currentRequest)
        co_return;
    if (!credential) {
        _failure(credential.error());
        _refresh();
        co_return;
    }
    auto proving = _withCredential(credential.value());
    co_await proving;
}

QCoro::Task<> CustomerBookingClaimDialog::_withCredential(AuthCredential credential)
{
    // Tested again although _sendCode has just done so: a credential is used only for the number
    // it was requested for, and only one at a time.
    if (!isCurrent() || _verifying || !_requestedPhone || _phone() != _requestedPhone)
        co_return;
    _verifying = true;
    ++_generation;
    _busy = true;
    _message.reset();
    _refresh();
    const QPointer<CustomerBookingClaimDialog> guard(this);
    // The number is passed by value, since _onUser may reset _requestedPhone while the
    // verification is still waiting.
    auto verifying = attempt(_verifyAndLink(std::move(credential), *_requestedPhone));
    const Outcome<> verified = co_await verifying;
    if (!guard)
        co_return;
    if (!verified)
        _failure(verified.error());
    _verifying = false;
    if (isCurrent())
        _busy = false;
    _refresh();
}

// The order is fixed: re-authenticate, refresh the token, then claim. A token fetched first would
// still date from before the phone was proven. After each wait the guard comes before
// _requireSession, because that call already reads members of the dialog. Failures are thrown to
// _withCredential, which shows them.
QCoro::Task<> CustomerBookingClaimDialog::_verifyAndLink(AuthCredential credential,
                                                         QString requested)
{
    const QPointer<CustomerBookingClaimDialog> guard(this);
    auto reauthenticating = withinClaimLimit(_auth.reauthenticateWithCredential(credential),
                                             &_timers, reauthenticationLimit);
    co_await reauthenticating;
    if (!guard)
        co_return;
    _requireSession();
    // The browser may have taken minutes: the proof counts only for this account and number.
    if (_auth.currentUid() != _uid || _phone() != requested)
        throw StateError(u"Phone identity changed."_s);
    auto refreshing = withinClaimLimit(_auth.getIdToken(true), &_timers, tokenRefreshLimit);
    co_await refreshing;
    if (!guard)
        co_return;
    _requireSession();
    auto linking = _link();
    co_await linking;
}

QCoro::Task<> CustomerBookingClaimDialog::_link()
{
    _requireSession();
    const QPointer<CustomerBookingClaimDialog> guard(this);
    std::optional<CustomerBookingReceipt> confirmed;
    if (_receipt) {
        auto verifying = _operations.verifyOwned(_uid, *_receipt);
        confirmed = co_await verifying;
    } else {
        // The field is disabled while busy, so this is still the text that _validCode accepted.
        auto claiming = _operations.claim(_uid, _code->text());
        confirmed = co_await claiming;
    }
    if (!guard)
        co_return;
    // The session may have changed while the back end was answering; the receipt is then not kept
    // and the dialog is not accepted.
    _requireSession();
    // Stored before accept, because the code that opened the dialog reads confirmed() once it
    // closes.
    _confirmed = std::move(confirmed);
    accept();
}

// The more specific errors are tried first: the back end's own message, except for the missing
// phone proof, then a malformed code, then the auth codes. Errors of other types, such as a
// changed session, get generalText.
QString CustomerBookingClaimDialog::failureText(const std::exception_ptr &error)
{
    if (auto text = readFailure<SecureApiException>(error, [](const SecureApiException &e) {
            return e.code() == u"phone-verification-required" ? phoneNeededText : e.message();
        }))
        return *text;
    if (auto text
        = readFailure<FormatError>(error, [](const FormatError &e) { return e.message(); }))
        return *text;
    // Two optionals are nested here: the outer one says whether the error was an AuthException,
    // the inner one whether its code has a text. An unlisted code therefore ends here with
    // generalText.
    if (auto text = readFailure<AuthException>(
            error, [](const AuthException &e) { return authCodeText(e.code()); }))
        return text->value_or(generalText);
    return generalText;
}

void CustomerBookingClaimDialog::_failure(const std::exception_ptr &error)
{
    if (!isCurrent())
        return;
    _busy = false;
    const bool phoneRequired
        = readFailure<SecureApiException>(error, [](const SecureApiException &e) {
              return e.code() == u"phone-verification-required";
          }).value_or(false);
    // Nothing sets this back to false, so from now on each press of the main button takes the SMS
    // route, while this failure's message tells the customer why.
    if (phoneRequired)
        _needsPhone = true;
    _message = failureText(error);
}

QCoro::Task<> CustomerBookingClaimDialog::_security()
{
    if (!isCurrent() || _busy || !_operations.openAccountSecurity)
        co_return;
    // A send still under way is dropped: its number may not be the account's any more.
    ++_generation;
    const QPointer<CustomerBookingClaimDialog> guard(this);
    auto opening = attempt(_operations.openAccountSecurity, QPointer<QDialog>(this));
    co_await opening;
    if (!guard)
        co_return;
    // The old message may speak of a missing or wrong number that the customer has just changed on
    // that page.
    if (isCurrent())
        _message.reset();
    _refresh();
}

// Derives the controls from the current state, so every step that changes _busy, _message or
// _needsPhone must call it afterwards for the change to be seen.
void CustomerBookingClaimDialog::_refresh()
{
    const bool current = isCurrent();
    _sessionLine->setVisible(!current);
    _body->setVisible(current);
    _main->setVisible(current);
    _codePart->setVisible(!_receipt);
    _code->setEnabled(!_busy);
    const std::optional<QString> phone = _phone();
    _phoneLine->setVisible(_needsPhone);
    _securityButton->setVisible(_needsPhone);
    _phoneLine->setText(phone ? u"OTP इस खाते के मोबाइल "_s + *phone
                                + u" पर जाएगा। यही नंबर बुकिंग में होना चाहिए।"_s
                              : noPhoneText);
    _securityButton->setEnabled(!_busy);
    _progress->setVisible(_busy);
    _messageLine->setText(_message.value_or(QString()));
    _messageLine->setVisible(_message.has_value());
    _close->setEnabled(!_busy);
    // Busy wins over the rest. A claim by code starts with addLabel and changes to sendLabel once
    // the back end has asked for the phone.
    _main->setText(_busy ? waitLabel : _needsPhone ? sendLabel : addLabel);
    // When a phone is needed but the account has none, the button stays off and the security link
    // beside the phone line is the way on.
    _main->setEnabled(!_busy && (!_needsPhone || phone.has_value()));
    // Every control is disabled while busy and the keyboard is left with the dialog; once
    // idle it goes back to where the customer continues.
    if (_busy != _wasBusy) {
        // Focus moves only when _busy flips. Moving it on every refresh would pull the customer
        // out of a control whenever a user delivery arrives.
        _wasBusy = _busy;
        if (_busy)
            setFocus(Qt::OtherFocusReason);
        else if (current && !_receipt)
            _code->setFocus(Qt::OtherFocusReason);
        else if (current && _main->isEnabled())
            _main->setFocus(Qt::OtherFocusReason);
        else
            _close->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<std::optional<CustomerBookingReceipt>>
showCustomerBookingClaimDialog(QWidget *parent, CustomerScreenDeps deps, QString uid,
                               std::optional<CustomerBookingReceipt> receipt)
{
    if (!parent)
        co_return std::nullopt;
    // The remote is copied into the lambdas below, so the operations do not depend on this local
    // variable.
    const CustomerBookingRemote remote
        = CustomerBookingRemote::of(deps.session, deps.secureStorage);
    const QPointer<QWidget> home(parent);
    const ScreenOpener *screens = &deps.screens;
    CustomerBookingClaimDialog::Operations operations {
        .claim = [remote](QString owner, QString code) { return remote.claim(owner, code); },
        .verifyOwned
        = [remote](QString owner,
                   CustomerBookingReceipt held) { return remote.verifyOwned(owner, held); },
        .phoneCredential = {},
        .openAccountSecurity =
            [home, screens, uid](QPointer<QDialog> dialog) {
                // The window is held by a QPointer and may be gone when the customer asks for the
                // page; openSecurityBesideClaim then returns at once.
                return openSecurityBesideClaim(home, screens, uid, dialog);
            },
    };
    auto *dialog
        = new CustomerBookingClaimDialog(deps.session.auth, deps.session.timers, deps.session.clock,
                                         uid, std::move(receipt), std::move(operations), parent);
    const QPointer<CustomerBookingClaimDialog> shown(dialog);
    // The receipt is read through a QPointer, so a dialog destroyed with its parent gives none, as
    // does one closed before a confirmation.
    auto closing = openDialog<CustomerBookingReceipt>(
        dialog, [shown] { return shown ? shown->confirmed() : std::nullopt; });
    std::optional<CustomerBookingReceipt> confirmed = co_await closing;
    co_return confirmed;
}

} // namespace parvelo
