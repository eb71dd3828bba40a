/*
 * Serves the browser side of a local checkout: a page with its script and style by GET, and three
 * actions on an order by POST. handle() checks the method and the posted body, then passes an
 * action to answer(), which has gatewayAnswer() ask the payment gateway and hands that task to
 * settledAnswer() together with the store. The two answering methods are static and take shared
 * pointers by value, so a suspended answer does not depend on the page object. Unknown or no
 * longer available orders all get the same 409.
 */
#include "backend/gateway/local_checkout_page.h"

#include "backend/gateway/local_payment_gateway.h"
#include "backend/host/action_error.h"
#include "backend/pages/browser_route.h"
#include "backend/store/sqlite_document_server.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The answer for an order the checkout can no longer take: unknown, cancelled (for pay) or
// paid (for cancel).
HttpResponse orderGone()
{
    return BrowserRoute::refusal(
        ActionError(ActionErrorCode::FailedPrecondition, u"यह भुगतान अब उपलब्ध नहीं है।"_s), 409);
}

QString stateText(LocalGatewayOrder::State state)
{
    switch (state) {
    case LocalGatewayOrder::State::Created:
        return u"created"_s;
    case LocalGatewayOrder::State::Paid:
        return u"paid"_s;
    case LocalGatewayOrder::State::Cancelled:
        return u"cancelled"_s;
    }
    // Reached only for a value outside the enum; the switch has no default, so compilers can warn
    // when a new state is not handled.
    return u"created"_s;
}

} // namespace

LocalCheckoutPage::LocalCheckoutPage(std::shared_ptr<LocalPaymentGateway> gateway,
                                     std::shared_ptr<SqliteDocumentServer> durableStore)
    : _gateway(std::move(gateway))
    , _durableStore(std::move(durableStore))
    , _page(BrowserRoute::resource(u"gateway/local_checkout_page.html"_s))
    , _script(BrowserRoute::resource(u"gateway/local_checkout_page.js"_s))
    , _style(BrowserRoute::resource(u"gateway/local_checkout_page.css"_s))
{ }

bool LocalCheckoutPage::serves(QByteArrayView path)
{
    // Paths are compared whole, not by prefix, so anything below or beside them is not this
    // page's.
    return path == kPagePath || path == kScriptPath || path == kStylePath || path == kOrderPath
        || path == kPayPath || path == kCancelPath;
}

QCoro::Task<HttpResponse> LocalCheckoutPage::handle(HttpRequest request, QByteArray origin)
{
    const QByteArray path = request.path();
    if (path == kOrderPath || path == kPayPath || path == kCancelPath) {
        if (request.method != "POST")
            co_return BrowserRoute::methodNotAllowed("POST");
        const BrowserRoute::Post post = BrowserRoute::readPost(request, origin);
        // A refusal from readPost() is the finished answer, so the body is looked at only without
        // one.
        if (post.refusal)
            co_return *post.refusal;
        const Value &orderId = post.body[u"orderId"_s];
        if (!orderId.isText())
            co_return BrowserRoute::refusal(
                ActionError(ActionErrorCode::InvalidArgument, ActionMessage::invalidRequest));
        // From here on the answer holds what it needs itself: the page may go meanwhile.
        auto answering = answer(_gateway, _durableStore, path, orderId.text());
        co_return co_await answering;
    }
    if (request.method != "GET")
        co_return BrowserRoute::methodNotAllowed("GET");
    if (path == kScriptPath)
        co_return BrowserRoute::file("text/javascript; charset=utf-8", _script);
    if (path == kStylePath)
        co_return BrowserRoute::file("text/css; charset=utf-8", _style);
    // Any path that is not matched above gets the page, so callers are expected to ask serves()
    // first.
    co_return BrowserRoute::file("text/html; charset=utf-8", _page);
}

QCoro::Task<HttpResponse>
LocalCheckoutPage::answer(std::shared_ptr<LocalPaymentGateway> gateway,
                          std::shared_ptr<SqliteDocumentServer> durableStore, QByteArray path,
                          QString orderId)
{
    // The gateway's task is passed on unawaited; settledAnswer() receives it along with the store
    // and produces the final response.
    auto answering = gatewayAnswer(std::move(gateway), std::move(path), std::move(orderId));
    auto settling = BrowserRoute::settledAnswer(std::move(answering), std::move(durableStore));
    co_return co_await settling;
}

// Maps a POST path to one gateway call. Whatever is neither the order nor the pay path is taken as
// a cancel, so a new action needs its own branch before the end.
QCoro::Task<HttpResponse>
LocalCheckoutPage::gatewayAnswer(std::shared_ptr<LocalPaymentGateway> gateway, QByteArray path,
                                 QString orderId)
{
    if (path == kOrderPath) {
        auto reading = gateway->order(orderId);
        const std::optional<LocalGatewayOrder> found = co_await reading;
        if (!found)
            co_return orderGone();
        co_return BrowserRoute::json({{u"orderId"_s, Value(found->orderId)},
                                      {u"amountPaise"_s, Value(found->amountPaise)},
                                      {u"state"_s, Value(stateText(found->state))}});
    }
    if (path == kPayPath) {
        // Paying twice, as after a reload, gives the payment already made: capture() returns the
        // stored one for a captured order.
        auto capturing = gateway->capture(orderId);
        const std::optional<GatewayCapture> paid = co_await capturing;
        if (!paid)
            co_return orderGone();
        co_return BrowserRoute::json({{u"orderId"_s, Value(paid->orderId)},
                                      {u"paymentId"_s, Value(paid->paymentId)},
                                      {u"signature"_s, Value(paid->signature)}});
    }
    // Repeating a cancel succeeds again, while a paid order yields false and so the 409.
    auto cancelling = gateway->cancel(orderId);
    const bool cancelled = co_await cancelling;
    if (!cancelled)
        co_return orderGone();
    co_return BrowserRoute::json({{u"cancelled"_s, Value(true)}});
}

} // namespace parvelo
