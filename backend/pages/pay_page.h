#pragma once

#include "backend/actions/customer/online_booking.h"
#include "platform/http/http_message.h"
#include "platform/value.h"

#include <QByteArray>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace parvelo {

class PaymentGateway;
class SqliteDocumentServer;

/// The rules behind the pay page's routes: quoteOnlineBooking() and its kin.
struct PayPageRoutes
{
    using Route = std::function<QCoro::Task<ValueMap>(OnlineBookingSettings, ValueMap, Timestamp)>;

    Route quote = quoteOnlineBooking;
    Route start = startOnlineBooking;
    Route confirm = confirmOnlineBooking;
};

/// The page where a patient pays for a clinic booking, as the product's web page would take it:
/// "/pay.html" with its script and style, and its three routes, POST "/pay/quote",
/// "/pay/start" and "/pay/confirm", each answered by the rules of online_booking.h with the
/// route's reply or its refusal as {"error": {"message", "code"}}.
///
/// The page sends no ID token; its routes answer only the page itself (the host's own Origin,
/// JSON bodies of at most 8 KB), and nothing it answers is kept or framed by the browser.
class PayPage final
{
public:
    static constexpr QByteArrayView kPagePath = "/pay.html";
    static constexpr QByteArrayView kScriptPath = "/pay/pay_page.js";
    static constexpr QByteArrayView kStylePath = "/pay/pay_page.css";
    static constexpr QByteArrayView kQuotePath = "/pay/quote";
    static constexpr QByteArrayView kStartPath = "/pay/start";
    static constexpr QByteArrayView kConfirmPath = "/pay/confirm";

    /// The routes run with `settings` and `gateway` in place of settings.gateway; an answer
    /// under way holds the gateway, should the page go meanwhile. With `durableStore`, no
    /// answer goes out before the store's open commit group it may rest on is on disk.
    PayPage(OnlineBookingSettings settings, std::shared_ptr<PaymentGateway> gateway,
            std::shared_ptr<SqliteDocumentServer> durableStore, PayPageRoutes routes = {});

    /// Whether `path` belongs to this page.
    static bool serves(QByteArrayView path);
    /// `origin` is the host's own ("http://127.0.0.1:<port>"); `now` is the request's time.
    QCoro::Task<HttpResponse> handle(HttpRequest request, QByteArray origin, Timestamp now);

private:
    static QCoro::Task<HttpResponse> answer(PayPageRoutes::Route route,
                                            OnlineBookingSettings settings,
                                            std::shared_ptr<PaymentGateway> gateway,
                                            std::shared_ptr<SqliteDocumentServer> durableStore,
                                            ValueMap body, Timestamp now);
    static QCoro::Task<HttpResponse> routeAnswer(PayPageRoutes::Route route,
                                                 OnlineBookingSettings settings,
                                                 std::shared_ptr<PaymentGateway> gateway,
                                                 ValueMap body, Timestamp now);

    OnlineBookingSettings _settings;
    std::shared_ptr<PaymentGateway> _gateway;
    std::shared_ptr<SqliteDocumentServer> _durableStore;
    PayPageRoutes _routes;
    QByteArray _page;
    QByteArray _script;
    QByteArray _style;
};

} // namespace parvelo
