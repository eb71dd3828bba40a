#pragma once

#include "platform/http/http_client.h"

#include <QByteArray>
#include <QUrl>

#include <map>
#include <vector>

namespace parvelo::test {

/// An HTTP client that never reaches the network: each address answers what the test set,
/// later on the event loop; any other address is a transport failure.
class FakeHttpClient final : public HttpClient
{
public:
    /// `url` answers `status` with `body`.
    void setReply(const QUrl &url, int status, QByteArray body);

    QCoro::Task<HttpResult> post(QUrl url, HttpHeaders headers, QByteArray body,
                                 std::chrono::milliseconds timeLimit) override;
    QCoro::Task<HttpResult> get(QUrl url, HttpHeaders headers,
                                std::chrono::milliseconds timeLimit) override;

    /// Every address asked for, in order.
    const std::vector<QUrl> &requested() const { return _requested; }

private:
    QCoro::Task<HttpResult> answer(QUrl url);

    std::map<QString, HttpReply> _replies;
    std::vector<QUrl> _requested;
};

} // namespace parvelo::test
