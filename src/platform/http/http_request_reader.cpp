#include "platform/http/http_request_reader.h"

#include <QList>

namespace parvelo {

namespace {

constexpr QByteArrayView kHeaderEnd = "\r\n\r\n";

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

bool hasControlCharacters(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && c != '\t') || u == 127)
            return true;
    }
    return false;
}

bool headerHasToken(const QByteArray &value, QByteArrayView token)
{
    for (const QByteArray &part : value.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpRequestRead refusal(int status)
{
    HttpRequestRead read;
    read.outcome = HttpRequestRead::Outcome::refused;
    read.status = status;
    return read;
}

} // namespace

HttpRequestRead readHttpRequest(QByteArrayView input, qsizetype maxHeaderBytes,
                                qsizetype maxBodyBytes)
{
    const qsizetype headerEnd = input.indexOf(kHeaderEnd);
    if (headerEnd < 0) {
        if (input.size() > maxHeaderBytes)
            return refusal(431);
        return {};
    }
    const qsizetype headerSize = headerEnd + kHeaderEnd.size();
    if (headerSize > maxHeaderBytes)
        return refusal(431);

    // Every line, the last included, ends in CRLF; the split leaves an empty tail.
    QList<QByteArray> lines = input.first(headerSize - 2).toByteArray().split('\n');
    lines.removeLast();
    HttpRequestRead read;
    HttpRequest &request = read.request;
    {
        QByteArray requestLine = lines.first();
        if (!requestLine.endsWith('\r'))
            return refusal(400);
        requestLine.chop(1);
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')
            || hasControlCharacters(parts[1]))
            return refusal(400);
        if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
            return refusal(parts[2].startsWith("HTTP/") ? 505 : 400);
        request.method = parts[0];
        request.target = parts[1];
        request.version = parts[2];
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r'))
            return refusal(400);
        line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Folded lines and spaces before the colon are how request smuggling starts.
        if (colon <= 0 || !isToken(line.first(colon)) || hasControlCharacters(line))
            return refusal(400);
        request.headers.emplaceBack(line.first(colon).toLower(), line.mid(colon + 1).trimmed());
    }

    if (!request.header("transfer-encoding").isEmpty())
        return refusal(501);
    qsizetype contentLength = 0;
    bool lengthSeen = false;
    for (const auto &[name, value] : request.headers) {
        if (name != "content-length")
            continue;
        bool ok = !value.isEmpty();
        for (const char c : value)
            ok = ok && c >= '0' && c <= '9';
        const qlonglong length = ok && value.size() <= 15 ? value.toLongLong(&ok) : -1;
        if (!ok || length < 0 || (lengthSeen && length != contentLength))
            return refusal(400);
        contentLength = qsizetype(length);
        lengthSeen = true;
    }
    if (contentLength > maxBodyBytes)
        return refusal(413);
    const qsizetype total = headerSize + contentLength;
    if (input.size() < total) {
        // curl asks before sending larger bodies and would otherwise wait a second.
        HttpRequestRead waiting;
        waiting.expectsContinue = headerHasToken(request.header("expect"), "100-continue")
            && request.version == "HTTP/1.1";
        return waiting;
    }

    request.body = input.sliced(headerSize, contentLength).toByteArray();
    const QByteArray connection = request.header("connection");
    read.keepAlive = request.version == "HTTP/1.1" ? !headerHasToken(connection, "close")
                                                   : headerHasToken(connection, "keep-alive");
    read.outcome = HttpRequestRead::Outcome::complete;
    read.size = total;
    return read;
}

} // namespace parvelo
