// The actions on one token of the console: the card and the rows hand every press to one
// dispatcher, which moves the queue through the session, opens the pages, links and cases of
// the token, and runs the actions that other features registered for the rest.

#include "models/queue/console/queue_contact_links.h"
#include "models/queue/queue_logic.h"
#include "models/queue/token_address.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "platform/url/url_opener.h"
#include "services/business/business_access_controller.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/snack_bar.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kLinkMessageTime {4};

const QString kNoReviewRight = u"बुकिंग की पुष्टि करने की अनुमति उपलब्ध नहीं है।"_s;

} // namespace

void LiveQueueScreen::_onTokenAction(TokenDocument token, TokenAction action)
{
    switch (action) {
    case TokenAction::phone:
        detach(_makePhoneCall(tokenFieldText(token.customerPhone())));
        return;
    case TokenAction::whatsApp:
        detach(_sendWhatsApp(tokenFieldText(token.customerPhone()), token.customerName(),
                             token.tokenNumber().value_or(0)));
        return;
    case TokenAction::editDetails:
    case TokenAction::prescription: {
        // A business without consultations has no visit to write: the visitor office opens
        // its case instead.
        const Business business = _business();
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
        if (token.tokenNumber())
            _open(ConsolePage::VisitorSlip, std::move(token));
        return;
    case TokenAction::testOrder:
        detach(_runTokenAction(std::move(token), action));
        return;
    case TokenAction::testCounter:
        _open(DashboardScreen::DiagnosticCounter);
        return;
    case TokenAction::claim:
        _open(ConsolePage::CustomerAppClaim, std::move(token));
        return;
    case TokenAction::payments:
        _open(ConsolePage::TokenPayments, std::move(token));
        return;
    case TokenAction::skip:
        detach(_applyQueueAction(QueueAction::skip));
        return;
    case TokenAction::next:
        detach(_applyQueueAction(QueueAction::next));
        return;
    case TokenAction::recall:
        detach(_applyQueueAction(QueueAction::recall, token.tokenNumber()));
        return;
    case TokenAction::complete:
        detach(_applyQueueAction(QueueAction::complete, token.tokenNumber()));
        return;
    case TokenAction::cancel:
        detach(_applyQueueAction(QueueAction::cancel, token.tokenNumber()));
        return;
    }
}

QCoro::Task<> LiveQueueScreen::_runTokenAction(TokenDocument token, TokenAction action)
{
    const TokenActionHandler *handler = _deps.screens.tokenAction(action);
    if (!handler || (handler->ownerOnly && !_isOwner())
        || (handler->movesQueue && _liveQueue->busy()) || _runningActions.contains(action))
        co_return;
    const std::optional<TokenAddress> address
        = TokenAddress::of(_day.businessId(), _day.id(), token.tokenNumber().value_or(0));
    if (!address)
        co_return;
    const bool movesQueue = handler->movesQueue;
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    // Guarded by the queue as the card showed it: only the card offers the actions that move
    // the queue.
    const CurrentTokenCard::Values &shown = _card->values();
    TokenActionRequest request {
        .address = *address,
        .token = std::move(token),
        .intent = {.day = address->day(),
                   .expected = {.expectedCurrentToken = shown.currentToken,
                                .expectedRevision = shown.transitionRevision,
                                .actorTag = _actionTag()}},
        .access = BusinessAccess::refused(BusinessAccess::defaultMessage.toString()),
        .business = {},
        .role = _role,
        .parent = this,
        .isCurrent = [session, guard] { return _current(session, guard); },
    };
    try {
        const BusinessAccessController &controller = BusinessAccessScope::of(this);
        request.access = controller.access();
        request.business = controller.businessProfileView();
    } catch (const StateError &) {
        // Outside the scope the console offers no action; the handler's own check refuses.
    }
    _runningActions.insert(action);
    if (movesQueue)
        _liveQueue->setOrderingTests(true);

    auto running = handler->run(std::move(request));
    const TokenActionOutcome outcome = co_await running;
    if (guard && !_current(session, guard)) {
        _runningActions.erase(action);
        co_return;
    }
    if (!guard)
        co_return;
    // A queue-moving action keeps the queue held until the next patient's call has started:
    // the queue buttons would otherwise let a second call talk over this one.
    if (outcome.called) {
        auto playing = _playVoiceAnnouncement(outcome.called->toValue());
        co_await playing;
    }
    if (!guard)
        co_return;
    _runningActions.erase(action);
    if (movesQueue && _current(session, guard))
        _liveQueue->setOrderingTests(false);
}

void LiveQueueScreen::_open(PageKey page, std::optional<TokenDocument> token)
{
    PageRequest request {.page = page, .scope = {.businessId = _day.businessId(), .role = _role}};
    if (token) {
        if (const std::optional<TokenAddress> address
            = TokenAddress::of(_day.businessId(), _day.id(), token->tokenNumber().value_or(0)))
            request.arguments = ConsoleToken {*address, std::move(*token)};
    }
    _deps.screens.open(this, request);
}

QCoro::Task<> LiveQueueScreen::_reviewCustomerBooking(qint64 tokenNumber, bool admit)
{
    const QString businessId = _day.businessId();
    const QString queueId = _day.id();
    const std::optional<QString> uid = _deps.currentUid ? _deps.currentUid() : std::nullopt;
    if (!_business().canControlQueue)
        throw StateError(kNoReviewRight);
    const QPointer<LiveQueueScreen> guard(this);
    auto checking = BusinessAccessScope::checkMutation(this, businessId);
    const bool allowed = co_await checking;
    if (!allowed)
        throw StateError(kNoReviewRight);
    if (!guard || !BusinessAccessScope::isScreenOpen(guard))
        co_return;
    if (guard->_day.businessId() == businessId && guard->_day.id() == queueId && uid
        && guard->_deps.currentUid() == uid && guard->_business().canControlQueue) {
        auto sending = _liveQueue->reviewBooking(tokenNumber, admit);
        co_await sending;
        co_return;
    }
    throw StateError(u"खाता या कतार बदल गई है। बुकिंग फिर से खोलें।"_s);
}

QCoro::Task<> LiveQueueScreen::_openVisitorCase(Value token)
{
    if (_openingVisitorCase || !_isOwner() || !_business().visitorWorkflow)
        co_return;
    _openingVisitorCase = true;
    const QPointer<LiveQueueScreen> guard(this);
    auto checking = BusinessAccessScope::checkMutation(this, _day.businessId(), true);
    const bool allowed = co_await checking;
    if (!guard)
        co_return;
    if (allowed && BusinessAccessScope::isScreenOpen(this) && tokenNumberOf(token))
        _open(DashboardScreen::VisitorCases);
    _openingVisitorCase = false;
}

QCoro::Task<> LiveQueueScreen::_makePhoneCall(QString phone)
{
    const std::optional<QUrl> url = phoneCallUrl(phone);
    if (!url)
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    auto open = _deps.session.urlOpener.open(*url);
    auto opening = attempt(std::move(open));
    const Outcome<bool> opened = co_await opening;
    if (guard && !(opened && opened.value()))
        showSnackBar(this, u"Unable to open dialer!"_s, SnackBarKind::Error, kLinkMessageTime);
}

QCoro::Task<> LiveQueueScreen::_sendWhatsApp(QString phone, Value customerName, qint64 tokenNumber)
{
    const std::optional<QUrl> url
        = whatsAppChatUrl(_deps.chatHost, phone, customerName, Value(tokenNumber));
    if (!url)
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    auto open = _deps.session.urlOpener.open(*url);
    auto opening = attempt(std::move(open));
    const Outcome<bool> opened = co_await opening;
    if (guard && !(opened && opened.value()))
        showSnackBar(this, u"Unable to open WhatsApp!"_s, SnackBarKind::Error, kLinkMessageTime);
}

} // namespace parvelo
