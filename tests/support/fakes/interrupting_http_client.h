#pragma once

#include "platform/http/http_client.h"
#include "platform/http/network_http_client.h"

#include <QCoroTask>

#include <array>
#include <memory>
#include <vector>

namespace parvelo::test {

/// Passes requests on to real clients, taking them in turn so that concurrent callers use
/// separate connections, and can make the next exchange fail the way a network does: the
/// request reaches the server but its reply is lost, or the time limit passes before it is
/// sent at all.
class InterruptingHttpClient final : public HttpClient
{
public:
    explicit InterruptingHttpClient(std::vector<HttpClient *> inner)
        : _inner(std::move(inner))
    { }

    /// Over four connections of its own, as the program's secure actions use them.
    InterruptingHttpClient()
    {
        for (auto &connection : _own) {
            connection = std::make_unique<NetworkHttpClient>();
            _inner.push_back(connection.get());
        }
    }

    enum class Next { Pass, LoseReply, TimeOut };
    /// Applies to the next request only.
    Next next = Next::Pass;
    int sent = 0;

    QCoro::Task<HttpResult> post(QUrl url, HttpHeaders headers, QByteArray body,
                                 std::chrono::milliseconds timeLimit) override
    {
        const Next mode = next;
        next = Next::Pass;
        HttpClient *inner = _inner[static_cast<size_t>(sent++) % _inner.size()];
        return exchange(inner, mode, std::move(url), std::move(headers), std::move(body),
                        timeLimit);
    }

    /// Passed on untouched: only the posts of the secure actions are interrupted.
    QCoro::Task<HttpResult> get(QUrl url, HttpHeaders headers,
                                std::chrono::milliseconds timeLimit) override
    {
        return _inner.front()->get(std::move(url), std::move(headers), timeLimit);
    }

private:
    static QCoro::Task<HttpResult> exchange(HttpClient *inner, Next mode, QUrl url,
                                            HttpHeaders headers, QByteArray body,
                                            std::chrono::milliseconds timeLimit)
    {
        HttpResult result;
        if (mode == Next::TimeOut) {
            result.outcome = HttpResult::Outcome::TimedOut;
            co_return result;
        }
        auto posting = inner->post(std::move(url), std::move(headers), std::move(body), timeLimit);
        result = co_await posting;
        if (mode == Next::LoseReply) {
            result = HttpResult {};
            result.outcome = HttpResult::Outcome::TransportFailure;
            result.failure = QStringLiteral("connection reset after the request was sent");
        }
        co_return result;
    }

    std::array<std::unique_ptr<NetworkHttpClient>, 4> _own;
    std::vector<HttpClient *> _inner;
};

} // namespace parvelo::test
