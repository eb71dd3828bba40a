#pragma once

#include "platform/http/http_client.h"

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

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
    QCoro::Task<HttpResult> get(QUrl url, HttpHeaders headers,
                                std::chrono::milliseconds timeLimit) override;
    QCoro::Task<HttpResult> put(QUrl url, HttpHeaders headers, QByteArray body,
                                std::chrono::milliseconds timeLimit) override;

private:
    static QNetworkRequest request(const QUrl &url, const HttpHeaders &headers);
    /// Waits for `reply` within `timeLimit` and reads it; the reply is disposed afterwards.
    QCoro::Task<HttpResult> finish(QNetworkReply *reply, std::chrono::milliseconds timeLimit);

    std::unique_ptr<QNetworkAccessManager> _manager;
    TimerFactory *_timers;
};

} // namespace parvelo
