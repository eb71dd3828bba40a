/*
 * Looks up header fields, takes Content-Type values apart and turns a reply into the bytes that go
 * on the wire. The lookups walk the list in order and compare names without regard to case, so
 * they do not depend on lower-cased names. HttpResponse::json() and plainText() fill in a reply;
 * serialize() later writes it, adding the framing headers itself and taking the phrase from
 * httpReasonPhrase(). No state is kept between calls.
 */
#include "platform/http/http_message.h"

namespace parvelo {

QByteArray httpHeaderValue(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::optional<QByteArray> httpSingleHeaderValue(const HttpHeaders &headers, QByteArrayView name)
{
    std::optional<QByteArray> found;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // A repeat counts as a conflict even when both values are equal.
        if (found)
            return std::nullopt;
        found = value;
    }
    // An absent field yields an engaged but empty value, the same as a field sent empty; nullopt
    // is left to mean repeated.
    return found.value_or(QByteArray());
}

QByteArray httpMediaType(QByteArrayView contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArrayView type = semicolon < 0 ? contentType : contentType.first(semicolon);
    return type.trimmed().toByteArray().toLower();
}

QByteArray httpCharset(QByteArrayView contentType)
{
    const QList<QByteArray> parts = contentType.toByteArray().split(';');
    // Part 0 is the media type, so parameters start at 1: `text/html; Charset="UTF-8"` gives
    // "utf-8".
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0 || part.first(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(equals + 1).trimmed();
        // The size check keeps a single quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return {};
}

QByteArray HttpRequest::path() const
{
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.first(question);
}

HttpResponse HttpResponse::json(int status, QByteArray utf8Json)
{
    HttpResponse response;
    response.status = status;
    response.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
    response.body = std::move(utf8Json);
    return response;
}

HttpResponse HttpResponse::plainText(int status, const QByteArray &utf8Text)
{
    HttpResponse response;
    response.status = status;
    response.headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
    response.body = utf8Text;
    return response;
}

QByteArray HttpResponse::serialize(bool keepAlive) const
{
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers) {
        // Values set by the handler are skipped, so each of these two goes out once and the length
        // matches the body.
        if (name.compare("content-length", Qt::CaseInsensitive) == 0
            || name.compare("connection", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    // Written for an empty body too, as 0: on a kept-alive connection the client finds the end of
    // the reply by it.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}

QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        // Codes not listed still give a well-formed status line, such as "HTTP/1.1 418 Status".
        return "Status";
    }
}

} // namespace parvelo
