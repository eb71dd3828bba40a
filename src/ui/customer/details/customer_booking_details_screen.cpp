/*
 * Shows the private details of one booking to the account that owns its receipt. _load does the
 * fetching: it clears the old result, shows progress, awaits the loader and leaves either details
 * or a message, which _render then draws from the state fields. When the server asks for proof of
 * the phone, the message offers _verify, which loads again after a successful claim. _generation
 * ties a load to its moment: a new load, another booking, a change of account and the destructor
 * advance it, so a late answer is dropped. Code that changes the state fields must call _render
 * afterwards.
 */
#include "ui/customer/details/customer_booking_details_screen.h"

#include "models/api/action_error_codes.h"
#include "platform/async/attempt.h"
#include "platform/async/completion.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "ui/customer/claim/customer_booking_claim_dialog.h"
#include "ui/customer/customer_button.h"
#include "ui/customer/details/customer_booking_details_cards.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace customer_booking_details_screen {
namespace {

/// The cards' column is never wider than this, however wide the window.
constexpr int kCardsWidth = 900;

/// The loader's answer, or a failure once `limit` passed first. The loader cannot be called
/// off: past the limit it ends on its own and nobody listens.
QCoro::Task<CustomerBookingDetails> detailsWithinLimit(CustomerBookingDetailsScreen::Loader loader,
                                                       CustomerBookingReceipt receipt,
                                                       TimerFactory *timers)
{
    // Shared because the answer is awaited twice: first against the time limit, then for its
    // value.
    auto answer = share(loader(std::move(receipt)));
    auto waiting = answer.waitFor(*timers, CustomerBookingDetailsScreen::loadLimit);
    const bool inTime = co_await waiting;
    if (!inTime)
        throw StateError(u"Booking details took too long."_s);
    std::optional<CustomerBookingDetails> details = co_await answer;
    // An empty answer becomes a failure as well, so the caller deals with details or an exception
    // and no third case.
    if (!details)
        throw StateError(u"No booking details."_s);
    co_return std::move(*details);
}

// True only for a SecureApiException with exactly this code. Failures of another kind give no
// value and count as false, which leads to the retry message and not to the OTP step.
bool asksForPhoneProof(const std::exception_ptr &failure)
{
    const QString code = actionErrorCodeText(ActionErrorCode::PhoneVerificationRequired);
    return readFailure<SecureApiException>(
               failure,
               [&code](const SecureApiException &refusal) { return refusal.code() == code; })
        .value_or(false);
}

} // namespace
} // namespace customer_booking_details_screen

namespace details_screen = customer_booking_details_screen;

const QString CustomerBookingDetailsScreen::verifyMessage
    = u"इस बुकिंग की निजी जानकारी देखने से पहले बुकिंग वाले मोबाइल नंबर की OTP से पुष्टि करें।"_s;
const QString CustomerBookingDetailsScreen::failureMessage
    = u"बुकिंग का विवरण अभी नहीं मिल सका। इंटरनेट जाँचकर दोबारा कोशिश करें या क्लिनिक से संपर्क करें।"_s;

CustomerBookingDetailsScreen::CustomerBookingDetailsScreen(CustomerScreenDeps deps,
                                                           CustomerBookingReceipt receipt,
                                                           Loader loader, Verifier verifier,
                                                           QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _receipt(std::move(receipt))
    , _loader(std::move(loader))
    , _verifier(std::move(verifier))
{
    setObjectName(u"customerBookingDetailsScreen"_s);
    // The default opens the claim dialog. It captures a copy of the dependencies and not `this`,
    // so the function does not rely on the screen's members.
    if (!_verifier) {
        _verifier = [deps = _deps](QWidget *over, CustomerBookingReceipt booking) {
            // Read before the call because `booking` is moved into it: the order in which
            // arguments are evaluated is not fixed, so reading the uid there could meet a receipt
            // already emptied.
            const QString uid = booking.ownerUid();
            return showCustomerBookingClaimDialog(over, deps, uid, std::move(booking));
        };
    }

    const PageBar bar = pageBar(this, u"bookingDetails"_s, u"Booking details"_s);
    _refresh
        = barIconButton(u"bookingDetailsRefresh"_s, Sign::Refresh, u"Refresh booking details"_s);
    connect(_refresh, &QPushButton::clicked, this, [this] { detach(_load()); });
    bar.row->addWidget(_refresh);

    auto *column = new QWidget;
    column->setObjectName(u"bookingDetailsColumn"_s);
    column->setMaximumWidth(details_screen::kCardsWidth);
    _column = new QVBoxLayout(column);
    _column->setContentsMargins(0, 16, 0, 24);
    _column->setSpacing(12);
    // Takes the free space below the cards. _showCards inserts at index 0, above this stretch,
    // which keeps short content at the top.
    _column->addStretch(1);
    auto *inner = new QWidget;
    layout::set(
        inner,
        layout::row({layout::stretch(), layout::Item(column).stretched(1), layout::stretch()},
                    {.spacing = 0, .margins = QMargins(16, 0, 16, 0)}));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"bookingDetailsPage"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    _page = scroll;

    _states = new PageStates({.loadingPage = u"bookingDetailsLoadingPage"_s,
                              .loadingIndicator = u"bookingDetailsProgress"_s,
                              .messagePage = u"bookingDetailsSessionPage"_s,
                              .message = u"bookingDetailsSession"_s});
    _states->addPage(_page);
    layout::set(this,
                layout::column({bar.bar, layout::Item(_states).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));

    // The callback holds a QPointer, so a change of user reported after the screen is gone does
    // nothing. Signing out arrives as an empty uid.
    const QPointer<CustomerBookingDetailsScreen> self(this);
    _userSubscription = _deps.session.auth.userChanges([self](const std::optional<AuthUser> &user) {
        if (self)
            self->_onUser(user ? std::optional<QString>(user->uid) : std::nullopt);
    });
    // Comes last because it uses the widgets built above. If the owner is not signed in, _load
    // returns without drawing, and this call has already put up the session message.
    _render();
    detach(_load());
}

CustomerBookingDetailsScreen::~CustomerBookingDetailsScreen()
{
    // Makes a load still under way stale, then drops the private details and ends the subscription
    // before the members that _onUser touches are destroyed.
    _generation.advance();
    _details.reset();
    _userSubscription = {};
}

// Both parts count: once _sessionEnded is set it stays set, so the page remains closed even if the
// owner signs in again.
bool CustomerBookingDetailsScreen::_current() const
{
    return !_sessionEnded && _deps.session.auth.currentUid() == _receipt.ownerUid();
}

// Compares only the owner and the key; receipts that differ in other fields still mean the same
// booking.
bool CustomerBookingDetailsScreen::_sameBooking(const CustomerBookingReceipt &other) const
{
    return other.ownerUid() == _receipt.ownerUid() && other.key() == _receipt.key();
}

void CustomerBookingDetailsScreen::_onUser(const std::optional<QString> &uid)
{
    // An empty uid differs from the owner's too, so signing out ends the session just as another
    // account does. News about the same owner changes nothing.
    if (_sessionEnded || uid == _receipt.ownerUid())
        return;
    // The page belongs to the account that opened it; it never comes back to another.
    _sessionEnded = true;
    _details.reset();
    _message.reset();
    _loading = false;
    _generation.advance();
    _render();
}

void CustomerBookingDetailsScreen::setReceipt(CustomerBookingReceipt receipt)
{
    // Compared before the assignment, since _sameBooking reads the stored receipt. For the same
    // booking only the receipt is replaced, and the details on show stay without a reload.
    const bool other = !_sameBooking(receipt);
    _receipt = std::move(receipt);
    if (!other)
        return;
    _generation.advance();
    _details.reset();
    _message.reset();
    // Reset by hand because the abandoned load returns without clearing it, and _load refuses to
    // start while it is set.
    _loading = false;
    _render();
    detach(_load());
}

QCoro::Task<> CustomerBookingDetailsScreen::_load()
{
    // One load at a time: a second click returns here, and so does a reload while the phone check
    // is open.
    if (!_current() || _loading || _verifying)
        co_return;
    // Advanced before the guard is made, so that the guard belongs to the new generation; the
    // other way round, it would be stale from the start.
    _generation.advance();
    const ScreenGuard guard(this, _generation);
    _details.reset();
    _message.reset();
    _needsPhoneVerification = false;
    _loading = true;
    _render();

    auto loading
        = attempt(details_screen::detailsWithinLimit(_loader, _receipt, &_deps.session.timers));
    Outcome<CustomerBookingDetails> outcome = co_await loading;
    // The screen may have been destroyed during the wait, so the guard is asked before _current,
    // which reads members. A stale load leaves _loading alone, as it may already belong to a newer
    // one.
    if (!guard.alive() || !_current())
        co_return;
    std::exception_ptr failure = outcome.error();
    if (outcome) {
        CustomerBookingDetails details = std::move(outcome).value();
        // The answer must name the booking that was asked for. Otherwise it is handled as a
        // failure, so another booking's private details are not shown.
        if (_sameBooking(details.receipt))
            _details = std::move(details);
        else
            failure = std::make_exception_ptr(FormatError(u"Details belong to another booking."_s));
    }
    if (failure) {
        // The failure's own text is never shown: it may be a server's or a reader's.
        _needsPhoneVerification = details_screen::asksForPhoneProof(failure);
        _message = _needsPhoneVerification ? verifyMessage : failureMessage;
    }
    // Cleared before _render, which would otherwise draw the progress page again.
    _loading = false;
    _render();
}

QCoro::Task<> CustomerBookingDetailsScreen::_verify()
{
    if (!_current() || _verifying)
        co_return;
    // Watches only whether the screen lives. A ScreenGuard would not do, because the reload below
    // advances _generation while this coroutine still has to finish.
    const QPointer<CustomerBookingDetailsScreen> self(this);
    _verifying = true;
    _syncButtons();
    auto showing = attempt(_verifier(this, _receipt));
    const Outcome<std::optional<CustomerBookingReceipt>> result = co_await showing;
    if (!self)
        co_return;
    if (_current()) {
        // Must be cleared before _load, which returns at once while it is set. A reload follows
        // only when the verifier returns a receipt for this booking; after an empty result or a
        // failure the message card stays.
        _verifying = false;
        if (result && result.value() && _sameBooking(*result.value())) {
            auto loading = _load();
            co_await loading;
            if (!self)
                co_return;
        }
    }
    // Enables the buttons again on the paths without a reload.
    if (_current()) {
        _verifying = false;
        _syncButtons();
    }
    // Thrown on only now, after the buttons are usable again, so a failing verifier does not leave
    // them disabled.
    if (!result)
        std::rethrow_exception(result.error());
}

// The order of the checks is a ranking: an ended session hides everything else, and progress hides
// cards and messages.
void CustomerBookingDetailsScreen::_render()
{
    _syncButtons();
    if (!_current()) {
        _states->showMessage(sessionText);
        return;
    }
    if (_loading) {
        _states->showLoading();
        return;
    }
    _showCards();
    _states->showPage(_page);
    // _showCards has just made this button anew or left it null. Focusing it lets a keyboard user
    // retry or confirm directly.
    if (_messageButton)
        _messageButton->setFocus(Qt::OtherFocusReason);
}

void CustomerBookingDetailsScreen::_syncButtons()
{
    // The message button below ignores _loading, because the progress page covers it during a
    // load.
    _refresh->setEnabled(_current() && !_loading && !_verifying);
    if (_messageButton)
        _messageButton->setEnabled(!_verifying);
}

void CustomerBookingDetailsScreen::_showCards()
{
    // Cleared first, as it points at a button among the cards about to go. _messageCard sets it
    // again only when there is a message.
    _messageButton = nullptr;
    if (_cards) {
        // A click on a button among the old cards may have led here: they go later.
        QWidget *old = _cards;
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto *cards = new QWidget;
    cards->setObjectName(u"bookingDetailsCards"_s);
    auto *column = layout::column({}, {.spacing = 12, .margins = QMargins()});
    if (_message)
        column->addWidget(_messageCard());
    if (_details) {
        for (QWidget *card : bookingDetailsCards(*_details))
            column->addWidget(card);
    }
    layout::set(cards, column);
    // Index 0 keeps the cards above the stretch that closes the column.
    _column->insertWidget(0, cards);
    _cards = cards;
}

// Builds one of two cards from _needsPhoneVerification: the OTP step, or a plain retry that calls
// _load. Button, sign and title follow the same flag, so they cannot disagree.
QWidget *CustomerBookingDetailsScreen::_messageCard()
{
    const bool verify = _needsPhoneVerification;
    QPushButton *button = nullptr;
    if (verify) {
        button = customerButton(u"bookingDetailsVerify"_s, u"मोबाइल OTP से पुष्टि करें"_s,
                                ButtonLook::Primary);
        button->setIcon(signIcon(Sign::Chat, paletteColour(ColourRole::OnAccent)));
        connect(button, &QPushButton::clicked, this, [this] { detach(_verify()); });
    } else {
        button = customerButton(u"bookingDetailsRetry"_s, u"Retry details"_s, ButtonLook::Primary);
        button->setIcon(signIcon(Sign::Refresh, paletteColour(ColourRole::OnAccent)));
        connect(button, &QPushButton::clicked, this, [this] { detach(_load()); });
    }
    // _render calls _syncButtons before this button exists, so it has to take its starting state
    // from _verifying here.
    button->setEnabled(!_verifying);
    _messageButton = button;
    QLabel *text = wrappedLine(_message.value_or(QString()), u"bookingDetailsMessage"_s);
    QWidget *actions = layout::panel(
        u"bookingDetailsMessageActions"_s,
        layout::row({button, layout::stretch(1)}, {.spacing = 0, .margins = QMargins()}));
    return bookingDetailsCard(u"bookingDetailsMessageCard"_s, verify ? Sign::Shield : Sign::Error,
                              verify ? u"Confirm your booking"_s : u"Details unavailable"_s,
                              {text, actions});
}

} // namespace parvelo
