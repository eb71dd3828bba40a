#pragma once

#include "platform/http/http_client.h"

#include <memory>

class QNetworkAccessManager;

namespace parvelo {

class TimerFactory;

/// HttpClient over QNetworkAccessManager.
class NetworkHttpClient final : public HttpClient
{
public:
    /// `timers` measure the time limits (system timers when null); they must outlive this.
    explicit NetworkHttpClient(TimerFactory *timers = nullptr);
    ~NetworkHttpClient() override;
    NetworkHttpClient(const NetworkHttpClient &) = delete;
    NetworkHttpClient &operator=(const NetworkHttpClient &) = delete;

    QCoro::Task<HttpResult> post(QUrl url, HttpHeaders headers, QByteArray body,
                                 std::chrono::milliseconds timeLimit) override;

private:
    std::unique_ptr<QNetworkAccessManager> _manager;
    TimerFactory *_timers;
};

} // namespace parvelo
