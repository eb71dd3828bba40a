// The actions on one token of the console that do not move the queue: the card and the rows
// hand every press to one dispatcher, which moves the queue through the session and opens
// the pages, links and cases of the token for the rest.

#include "models/queue/console/queue_contact_links.h"
#include "models/queue/queue_logic.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "platform/url/url_opener.h"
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
        detach(_showEditCustomerDialog(token.toValue()));
        return;
    case TokenAction::prescription:
        detach(_openPrescriptionAndEHRDialog(token.toValue()));
        return;
    case TokenAction::visitorCase:
        detach(_openVisitorCase(token.toValue()));
        return;
    case TokenAction::visitorSlip:
        if (token.tokenNumber())
            _openPage(ConsolePage::VisitorSlip, token.toValue());
        return;
    case TokenAction::testOrder: {
        // Only the card offers it, guarded by the queue as the card showed it.
        const CurrentTokenCard::Values &shown = _card->values();
        detach(
            _writeDiagnosticOrder(token.toValue(), shown.currentToken, shown.transitionRevision));
        return;
    }
    case TokenAction::testCounter:
        _openScreen(DashboardScreen::DiagnosticCounter);
        return;
    case TokenAction::claim:
        _openPage(ConsolePage::CustomerAppClaim, token.toValue());
        return;
    case TokenAction::payments:
        _openPage(ConsolePage::TokenPayments, token.toValue());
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

void LiveQueueScreen::_openScreen(DashboardScreen screen)
{
    DashboardScreenRequest request;
    request.screen = screen;
    request.businessId = _businessId;
    request.queueId = _queueId;
    request.role = _role;
    _deps.screens.open(this, request);
}

void LiveQueueScreen::_openPage(ConsolePage page, Value token)
{
    _deps.screens.open(this,
                       ConsolePageRequest {.page = page,
                                           .businessId = _businessId,
                                           .queueId = _queueId,
                                           .role = _role,
                                           .token = std::move(token)});
}

QCoro::Task<> LiveQueueScreen::_reviewCustomerBooking(qint64 tokenNumber, bool admit)
{
    const QString businessId = _businessId;
    const QString queueId = _queueId;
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
    if (guard->_businessId == businessId && guard->_queueId == queueId && uid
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
    auto checking = BusinessAccessScope::checkMutation(this, _businessId, true);
    const bool allowed = co_await checking;
    if (!guard)
        co_return;
    if (allowed && BusinessAccessScope::isScreenOpen(this) && tokenNumberOf(token))
        _openScreen(DashboardScreen::VisitorCases);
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
