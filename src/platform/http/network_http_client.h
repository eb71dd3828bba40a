#pragma once

#include "platform/http/http_client.h"

#include <memory>

class QNetworkAccessManager;

namespace parvelo {

/// HttpClient over QNetworkAccessManager.
class NetworkHttpClient final : public HttpClient
{
public:
    NetworkHttpClient();
    ~NetworkHttpClient() override;
    NetworkHttpClient(const NetworkHttpClient &) = delete;
    NetworkHttpClient &operator=(const NetworkHttpClient &) = delete;

    QCoro::Task<HttpResult> post(QUrl url, HttpHeaders headers, QByteArray body,
                                 std::chrono::milliseconds timeLimit) override;

private:
    std::unique_ptr<QNetworkAccessManager> _manager;
};

} // namespace parvelo
