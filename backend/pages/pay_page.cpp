/*
 * Serves the payment page's three files on GET and runs its quote, start and confirm routes on
 * POST. handle() picks by path and method, lets BrowserRoute::readPost() refuse bad POSTs, and
 * gives answer() copies of the settings, gateway and store pointers. answer() nests routeAnswer(),
 * which runs the route and encodes its reply, inside settledAnswer(), so the wait for the store
 * and the handling of failures are the same for all three routes.
 */
#include "backend/pages/pay_page.h"

#include "backend/pages/browser_route.h"
#include "backend/store/sqlite_document_server.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace parvelo {

PayPage::PayPage(OnlineBookingSettings settings, std::shared_ptr<PaymentGateway> gateway,
                 std::shared_ptr<SqliteDocumentServer> durableStore, PayPageRoutes routes)
    : _settings(std::move(settings))
    , _gateway(std::move(gateway))
    , _durableStore(std::move(durableStore))
    , _routes(std::move(routes))
    , _page(BrowserRoute::resource(u"pages/pay_page.html"_s))
    , _script(BrowserRoute::resource(u"pages/pay_page.js"_s))
    , _style(BrowserRoute::resource(u"pages/pay_page.css"_s))
{
    // A plain pointer to the object _gateway owns, so a copy of _settings does not keep the
    // gateway alive; whoever takes one needs the shared pointer beside it.
    _settings.gateway = _gateway.get();
}

bool PayPage::serves(QByteArrayView path)
{
    return path == kPagePath || path == kScriptPath || path == kStylePath || path == kQuotePath
        || path == kStartPath || path == kConfirmPath;
}

QCoro::Task<HttpResponse> PayPage::handle(HttpRequest request, QByteArray origin, Timestamp now)
{
    const QByteArray path = request.path();
    if (path == kQuotePath || path == kStartPath || path == kConfirmPath) {
        if (request.method != "POST")
            co_return BrowserRoute::methodNotAllowed("POST");
        BrowserRoute::Post post = BrowserRoute::readPost(request, origin);
        if (post.refusal)
            co_return *post.refusal;
        // Only the three POST paths reach this line, so what is neither quote nor start is
        // confirm. A path added to the condition above needs its own case here, or it would run
        // confirm.
        const PayPageRoutes::Route route = path == kQuotePath ? _routes.quote
            : path == kStartPath                              ? _routes.start
                                                              : _routes.confirm;
        // From here on the answer holds what it needs itself: the page may go meanwhile.
        auto answering
            = answer(route, _settings, _gateway, _durableStore, std::move(post.body), now);
        co_return co_await answering;
    }
    if (request.method != "GET")
        co_return BrowserRoute::methodNotAllowed("GET");
    if (path == kScriptPath)
        co_return BrowserRoute::file("text/javascript; charset=utf-8", _script);
    if (path == kStylePath)
        co_return BrowserRoute::file("text/css; charset=utf-8", _style);
    // Any path left over gets the HTML, so serves() must have accepted the path first.
    co_return BrowserRoute::file("text/html; charset=utf-8", _page);
}

// Takes everything by value and touches no member, because a coroutine's parameters live in its
// frame across suspensions. A null store skips the wait.
QCoro::Task<HttpResponse> PayPage::answer(PayPageRoutes::Route route,
                                          OnlineBookingSettings settings,
                                          std::shared_ptr<PaymentGateway> gateway,
                                          std::shared_ptr<SqliteDocumentServer> durableStore,
                                          ValueMap body, Timestamp now)
{
    auto routing = routeAnswer(std::move(route), std::move(settings), std::move(gateway),
                               std::move(body), now);
    auto settling = BrowserRoute::settledAnswer(std::move(routing), std::move(durableStore));
    co_return co_await settling;
}

QCoro::Task<HttpResponse> PayPage::routeAnswer(PayPageRoutes::Route route,
                                               OnlineBookingSettings settings,
                                               std::shared_ptr<PaymentGateway> gateway,
                                               ValueMap body, Timestamp now)
{
    // Held to the end: the route uses it through settings.gateway.
    const std::shared_ptr<PaymentGateway> heldGateway = std::move(gateway);
    auto running = route(std::move(settings), std::move(body), now);
    // A throw from the route passes through this co_await to settledAnswer(), which makes the
    // refusal.
    const ValueMap reply = co_await running;
    co_return BrowserRoute::json(reply);
}

} // namespace parvelo
