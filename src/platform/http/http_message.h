#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <optional>
#include <utility>

namespace parvelo {

/// Header fields in the order they were sent or are to be sent.
using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

/// The first value of a header field, compared without regard to case; empty when absent.
QByteArray httpHeaderValue(const HttpHeaders &headers, QByteArrayView name);

/// The value of a header field that may be given only once, compared without regard to case:
/// empty when absent, none when given more than once (which value counts would then be up to
/// whoever reads it).
std::optional<QByteArray> httpSingleHeaderValue(const HttpHeaders &headers, QByteArrayView name);

/// The "charset" parameter of a Content-Type value, lower-cased; empty when absent.
QByteArray httpCharset(QByteArrayView contentType);

/// The media type of a Content-Type value without its parameters, lower-cased.
QByteArray httpMediaType(QByteArrayView contentType);

/// A request as the server received it. Header names are lower-cased.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; ///< path and query as sent
    QByteArray version; ///< "HTTP/1.1" or "HTTP/1.0"
    HttpHeaders headers;
    QByteArray body;

    /// The target without its query.
    QByteArray path() const;
    QByteArray header(QByteArrayView name) const { return httpHeaderValue(headers, name); }
};

/// A reply to be sent by the server. Content-Length and Connection are added when written.
struct HttpResponse
{
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    /// Called once the reply has been handed to the system for the client, or when it no longer
    /// can be (the connection went first): for work that must not start before the client has
    /// its answer. It must not close or delete the server.
    std::function<void()> afterSent;

    /// UTF-8 JSON with the charset named.
    static HttpResponse json(int status, QByteArray utf8Json);
    static HttpResponse plainText(int status, const QByteArray &utf8Text);

    /// The reply as sent: status line, headers with Content-Length and Connection set, body.
    QByteArray serialize(bool keepAlive) const;
};

/// The standard reason phrase of a status code ("OK", "Not Found", …).
QByteArray httpReasonPhrase(int status);

} // namespace parvelo
