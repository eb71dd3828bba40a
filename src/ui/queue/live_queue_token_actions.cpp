/*
 * Turns presses on the tokens of a queue console into work: a link, a page, a move of the queue or
 * an action that a feature registered. trigger() sorts the presses, and the coroutines here take
 * their data by value and check through a QPointer, after waiting, that this object still exists.
 * Pages go through open(), which ties them to the console's business and queue. A flag for the
 * visitor case and a set for the registered actions keep a repeated press from starting the same
 * work twice. Booking reviews bypass trigger() and report a refusal by throwing.
 */
#include "ui/queue/live_queue_token_actions.h"

#include "models/business/business_category.h"
#include "models/queue/console/queue_contact_links.h"
#include "models/queue/queue_logic.h"
#include "models/queue/token_address.h"
#include "models/visitors/visitor_token_slip.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "platform/url/url_opener.h"
#include "services/business/business_access_controller.h"
#include "services/queue/live_queue_session.h"
#include "services/queue/queue_announcement_session.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_business.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/snack_bar.h"

#include <QScopeGuard>

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kLinkMessageTime {4};

// Thrown for both permission checks in reviewBooking(), so the viewer reads the same text whether
// the immediate check or the awaited one refuses.
const QString kNoReviewRight = u"बुकिंग की पुष्टि करने की अनुमति उपलब्ध नहीं है।"_s;

} // namespace

LiveQueueTokenActions::LiveQueueTokenActions(LiveQueueTokenActionsSetup setup)
    : _setup(std::move(setup))
{ }

bool LiveQueueTokenActions::_current(const QPointer<LiveQueueTokenActions> &guard)
{
    // The null test must come first, because the console is read through the guard.
    return guard && BusinessAccessScope::isScreenOpen(guard->_setup.console);
}

void LiveQueueTokenActions::trigger(TokenDocument token, TokenAction action)
{
    switch (action) {
    case TokenAction::phone:
        // The phone text is taken out here and passed by value: `token` dies when trigger()
        // returns, while the detached coroutine may still be waiting.
        detach(_makePhoneCall(tokenFieldText(token.customerPhone())));
        return;
    case TokenAction::whatsApp:
        // A token without a number is passed on as number 0.
        detach(_sendWhatsApp(tokenFieldText(token.customerPhone()), token.customerName(),
                             token.tokenNumber().value_or(0)));
        return;
    case TokenAction::editDetails:
    case TokenAction::prescription: {
        // A business without consultations has no visit to write: the visitor office opens
        // its case instead.
        const LiveQueueBusiness business = liveQueueBusiness(_setup.console);
        // Without consultations and without the visitor workflow, the press ends here with no
        // effect.
        if (!business.clinical) {
            if (business.visitorWorkflow)
                detach(_openVisitorCase(token.toValue()));
            return;
        }
        detach(_runTokenAction(std::move(token), action));
        return;
    }
    case TokenAction::visitorCase:
        detach(_openVisitorCase(token.toValue()));
        return;
    case TokenAction::visitorSlip:
        _openVisitorSlip(token);
        return;
    case TokenAction::testOrder:
        detach(_runTokenAction(std::move(token), action));
        return;
    case TokenAction::testCounter:
        open(DashboardScreen::DiagnosticCounter);
        return;
    case TokenAction::payments:
        open(ConsolePage::TokenPayments, std::move(token));
        return;
    case TokenAction::skip:
        // Skip and next name no token, whereas recall, complete and cancel below pass the number
        // of the token that was pressed.
        detach(_setup.moveQueue(QueueAction::skip, std::nullopt));
        return;
    case TokenAction::next:
        detach(_setup.moveQueue(QueueAction::next, std::nullopt));
        return;
    case TokenAction::recall:
        detach(_setup.moveQueue(QueueAction::recall, token.tokenNumber()));
        return;
    case TokenAction::complete:
        detach(_setup.moveQueue(QueueAction::complete, token.tokenNumber()));
        return;
    case TokenAction::cancel:
        detach(_setup.moveQueue(QueueAction::cancel, token.tokenNumber()));
        return;
    }
}

QCoro::Task<> LiveQueueTokenActions::_runTokenAction(TokenDocument token, TokenAction action)
{
    // Null when no feature registered the action, so that test precedes the reads of the handler.
    // A staff press on an owner-only action stops here, as does a second press of an action still
    // in _runningActions.
    const TokenActionHandler *handler = _setup.screens.tokenAction(action);
    if (!handler || (handler->ownerOnly && !_isOwner())
        || (handler->movesQueue && _setup.liveQueue.busy()) || _runningActions.contains(action))
        co_return;
    const QueueDay &day = _setup.day;
    // Built before the token is moved into the request below, since it needs the token's number.
    // Without an address the press ends before anything is marked as running.
    const std::optional<TokenAddress> address
        = TokenAddress::of(day.businessId(), day.id(), token.tokenNumber().value_or(0));
    if (!address)
        co_return;
    // Copied now so that nothing after the wait has to read the handler again.
    const bool movesQueue = handler->movesQueue;
    const QPointer<LiveQueueTokenActions> guard(this);
    // Guarded by the queue as the card showed it: only the card offers the actions that move
    // the queue.
    const CurrentTokenCard::Values &shown = _setup.card.values();
    // The request holds copies of the card's values. If the card shows token 12 at the press, 12
    // stays the expected current token even when the queue moves on while the handler runs. Access
    // starts as refused and is replaced only when the scope below is found.
    TokenActionRequest request {
        .address = *address,
        .token = std::move(token),
        .intent = {.day = address->day(),
                   .expected = {.expectedCurrentToken = shown.currentToken,
                                .expectedRevision = shown.transitionRevision,
                                .actorTag = _actionTag()}},
        .access = BusinessAccess::refused(BusinessAccess::defaultMessage.toString()),
        .business = {},
        .role = _setup.role,
        .parent = _setup.console,
        .isCurrent = [guard] { return _current(guard); },
    };
    try {
        const BusinessAccessController &controller = BusinessAccessScope::of(_setup.console);
        request.access = controller.access();
        request.business = controller.businessProfileView();
    } catch (const StateError &) {
        // Outside the scope the console offers no action; the handler's own check refuses.
    }
    // Marked after the last early return, so a refused press leaves no mark that would block the
    // next one.
    _runningActions.insert(action);
    if (movesQueue)
        _setup.liveQueue.setOrderingTests(true);

    auto running = handler->run(std::move(request));
    const TokenActionOutcome outcome = co_await running;
    // Two cases part here. If this object lives but its console is no longer open, the mark is
    // cleared and nobody is called aloud; if the object itself is gone, the next test returns
    // without touching a member.
    if (guard && !_current(guard)) {
        _runningActions.erase(action);
        co_return;
    }
    if (!guard)
        co_return;
    // A queue-moving action keeps the queue held until the next patient's call has started:
    // the queue buttons would otherwise let a second call talk over this one.
    if (outcome.called) {
        auto playing = _setup.announce(outcome.called->toValue());
        co_await playing;
    }
    // Checked again because the announcement was another wait during which this object may have
    // been destroyed.
    if (!guard)
        co_return;
    _runningActions.erase(action);
    if (movesQueue && _current(guard))
        _setup.liveQueue.setOrderingTests(false);
}

void LiveQueueTokenActions::_openVisitorSlip(const TokenDocument &token)
{
    // A token keeps no business lines of its own: the slip prints the profile's as it is now.
    // Outside the scope there is no profile: the slip then refuses to print as incomplete.
    const BusinessAccessController *scope = BusinessAccessScope::find(_setup.console);
    const Value profile = scope ? scope->businessProfile() : Value(ValueMap());
    const std::optional<VisitorTokenCopy> copy
        = VisitorTokenSlip::consoleCopy(token.toValue(), profile, _setup.day.id());
    // The page receives the prepared copy, not the token that was pressed; without a copy no page
    // opens.
    if (copy)
        open(ConsolePage::VisitorSlip, TokenDocument::fromMap(Value(copy->token)));
}

QWidget *LiveQueueTokenActions::open(PageKey page, std::optional<TokenDocument> token,
                                     QString category)
{
    const QueueDay &day = _setup.day;
    PageRequest request {
        .page = page,
        .scope = {.businessId = day.businessId(), .role = _setup.role, .category = category}};
    // The token travels only together with its address. When no address can be made from its
    // number, the page still opens, but without arguments.
    if (token) {
        if (const std::optional<TokenAddress> address
            = TokenAddress::of(day.businessId(), day.id(), token->tokenNumber().value_or(0)))
            request.arguments = ConsoleToken {*address, std::move(*token)};
    }
    return _setup.screens.open(_setup.console, request);
}

// Checks the right at once, waits for the access check, then compares the console with what was
// remembered at the start. If account A pressed and account B is signed in after the wait, nothing
// is sent and the final error is thrown.
QCoro::Task<> LiveQueueTokenActions::reviewBooking(qint64 tokenNumber, bool admit)
{
    const QString businessId = _setup.day.businessId();
    const QString queueId = _setup.day.id();
    const std::optional<QString> uid = _setup.currentUid ? _setup.currentUid() : std::nullopt;
    if (!liveQueueBusiness(_setup.console).canControlQueue)
        throw StateError(kNoReviewRight);
    const QPointer<LiveQueueTokenActions> guard(this);
    auto checking = BusinessAccessScope::checkMutation(_setup.console, businessId);
    const bool allowed = co_await checking;
    if (!allowed)
        throw StateError(kNoReviewRight);
    // A closed console ends the review quietly, without an error.
    if (!guard || !BusinessAccessScope::isScreenOpen(guard->_setup.console))
        co_return;
    const LiveQueueTokenActionsSetup &now = guard->_setup;
    // `uid` is tested before currentUid() is called: when no such function was given, `uid` is
    // empty and the call is never reached. The right is read again because it may have changed
    // during the wait.
    if (now.day.businessId() == businessId && now.day.id() == queueId && uid
        && now.currentUid() == uid && liveQueueBusiness(now.console).canControlQueue) {
        auto sending = _setup.liveQueue.reviewBooking(tokenNumber, admit);
        co_await sending;
        co_return;
    }
    throw StateError(u"खाता या कतार बदल गई है। बुकिंग फिर से खोलें।"_s);
}

QCoro::Task<> LiveQueueTokenActions::_openVisitorCase(Value token)
{
    if (_openingVisitorCase || !_isOwner() || !liveQueueBusiness(_setup.console).visitorWorkflow)
        co_return;
    // Set before the first wait, so a second press during the access check returns at once.
    _openingVisitorCase = true;
    const QPointer<LiveQueueTokenActions> guard(this);
    // One case page at a time: the mark goes with the page once one is open, and on every other
    // way out here.
    bool heldByPage = false;
    // Runs on every exit, exceptions included. `heldByPage` can be captured by reference because
    // it lives in the same coroutine frame and is declared earlier; the guard is copied because
    // this object may already be gone.
    const auto cleared = qScopeGuard([guard, &heldByPage] {
        if (guard && !heldByPage)
            guard->_openingVisitorCase = false;
    });
    auto checking
        = BusinessAccessScope::checkMutation(_setup.console, _setup.day.businessId(), true);
    const bool allowed = co_await checking;
    // The guard is tested first, as the later conditions read members.
    if (!guard || !allowed || !BusinessAccessScope::isScreenOpen(_setup.console)
        || !tokenNumberOf(token))
        co_return;
    QWidget *page = open(ConsolePage::VisitorCase, TokenDocument::fromMap(token),
                         BusinessCategory::normalize(liveQueueBusiness(_setup.console).category));
    // When no page was pushed, the scope guard clears the mark and the next press can try again.
    if (page) {
        heldByPage = true;
        // With `this` as the context, Qt drops the connection if this object is destroyed before
        // the page.
        connect(page, &QObject::destroyed, this, [this] { _openingVisitorCase = false; });
    }
}

QCoro::Task<> LiveQueueTokenActions::_makePhoneCall(QString phone)
{
    // A phone text that yields no link ends the press without a message.
    const std::optional<QUrl> url = phoneCallUrl(phone);
    if (!url)
        co_return;
    const QPointer<LiveQueueTokenActions> guard(this);
    auto launch = _setup.urlOpener.open(*url);
    auto opening = attempt(std::move(launch));
    const Outcome<bool> opened = co_await opening;
    // The message covers both a launch that failed and one that completed with false. A live guard
    // also means the console can be used, since the console must outlive this object.
    if (guard && !(opened && opened.value()))
        showSnackBar(_setup.console, u"Unable to open dialer!"_s, SnackBarKind::Error,
                     kLinkMessageTime);
}

QCoro::Task<> LiveQueueTokenActions::_sendWhatsApp(QString phone, Value customerName,
                                                   qint64 tokenNumber)
{
    // The customer's name and token number go into building the link, along with the chat host and
    // phone. As with calls, no link means no message.
    const std::optional<QUrl> url
        = whatsAppChatUrl(_setup.chatHost, phone, customerName, Value(tokenNumber));
    if (!url)
        co_return;
    const QPointer<LiveQueueTokenActions> guard(this);
    auto launch = _setup.urlOpener.open(*url);
    auto opening = attempt(std::move(launch));
    const Outcome<bool> opened = co_await opening;
    if (guard && !(opened && opened.value()))
        showSnackBar(_setup.console, u"Unable to open WhatsApp!"_s, SnackBarKind::Error,
                     kLinkMessageTime);
}

} // namespace parvelo
