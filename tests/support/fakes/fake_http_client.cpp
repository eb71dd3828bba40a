/*
 * Answers HTTP requests from a table of canned replies, matched on the full text of the address.
 * Both request kinds go through answer(), which records the address, settles the result and then
 * waits for a queued call on the application object, so a QCoreApplication and a turning event
 * loop are needed.
 */
#include "support/fakes/fake_http_client.h"

#include "platform/async/completion.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace parvelo::test {

void FakeHttpClient::setReply(const QUrl &url, int status, QByteArray body)
{
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    _replies[url.toString()] = std::move(reply);
}

QCoro::Task<HttpResult> FakeHttpClient::post(QUrl url, HttpHeaders, QByteArray,
                                             std::chrono::milliseconds)
{
    return answer(std::move(url));
}

QCoro::Task<HttpResult> FakeHttpClient::get(QUrl url, HttpHeaders, std::chrono::milliseconds)
{
    return answer(std::move(url));
}

QCoro::Task<HttpResult> FakeHttpClient::answer(QUrl url)
{
    _requested.push_back(url);
    HttpResult result;
    // The reply is copied before the wait, so a setReply() made meanwhile affects only later
    // requests.
    if (const auto found = _replies.find(url.toString()); found != _replies.end()) {
        result.outcome = HttpResult::Outcome::Reply;
        result.reply = found->second;
    } else {
        result.failure = QStringLiteral("no route to host");
    }
    // A network answers later, never inside the call.
    Completion<> answered;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [answered]() mutable { answered.complete(); },
        Qt::QueuedConnection);
    co_await answered;
    co_return result;
}

} // namespace parvelo::test
