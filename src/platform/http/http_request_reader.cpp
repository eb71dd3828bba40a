/*
 * Parses the request at the front of a byte buffer and reports whether it is whole, needs more
 * bytes or must be refused with a status. readHttpRequest() finds the end of the head, checks the
 * request line and header lines, settles how the body is framed and then takes the body by
 * Content-Length or through readChunkedBody(). No state survives a call: an incomplete request is
 * parsed again from its first byte next time. The input is not changed, so the caller has to skip
 * the reported size itself before asking for the next request.
 */
#include "platform/http/http_request_reader.h"

#include <QList>

namespace parvelo {

namespace {

constexpr QByteArrayView kHeaderEnd = "\r\n\r\n";

// Checks methods, header names and trailer names. Spaces, control characters, separators and bytes
// from 127 up fail, and so does empty text; "Host " with its trailing space is no token.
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

// Tab is let through, as are bytes from 128 up. A lone CR or LF inside a line is caught here,
// since lines are cut at CRLF.
bool hasControlCharacters(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && c != '\t') || u == 127)
            return true;
    }
    return false;
}

// Compares whole list elements: "Keep-Alive, Upgrade" holds "keep-alive", but "closed" does not
// hold "close".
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

// Signs, spaces and the x of "0x5" give -1, which makes the caller refuse the chunk size.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// A chunk-size line: hex digits, then optionally extensions after ';', which we ignore.
constexpr qsizetype kMaxChunkLine = 1024;

struct ChunkedBody
{
    enum class Outcome { incomplete, complete, refused };
    Outcome outcome = Outcome::incomplete;
    QByteArray body;
    // Offset in the whole input just past the body and its trailer, not a count from the body's
    // start; set only when complete.
    qsizetype end = 0;
};

// Decodes from `start` on each call, so a body that arrives in pieces is decoded anew each time.
// For "5\r\nhello\r\n0\r\n\r\n" at offset 0, the data starts at 3, the next size line at 10, the
// trailer at 13, and `end` is 15.
ChunkedBody readChunkedBody(QByteArrayView input, qsizetype start, qsizetype maxBodyBytes,
                            qsizetype maxTrailerBytes)
{
    ChunkedBody read;
    const auto refuse = [] {
        ChunkedBody refused;
        refused.outcome = ChunkedBody::Outcome::refused;
        return refused;
    };
    qsizetype at = start;
    while (true) {
        const qsizetype lineEnd = input.indexOf("\r\n", at);
        // Without this bound, a size line that never ends would be waited for until the caller's
        // overall limit.
        if (lineEnd < 0)
            return input.size() - at > kMaxChunkLine ? refuse() : read;
        if (lineEnd - at > kMaxChunkLine)
            return refuse();
        const QByteArrayView line = input.sliced(at, lineEnd - at);
        if (hasControlCharacters(line))
            return refuse();
        const qsizetype semicolon = line.indexOf(';');
        const QByteArrayView digits = semicolon < 0 ? line : line.first(semicolon);
        // Eight hex digits already exceed any body limit we keep; more could overflow.
        if (digits.isEmpty() || digits.size() > 8)
            return refuse();
        qsizetype size = 0;
        for (const char c : digits) {
            const int digit = hexDigit(c);
            if (digit < 0)
                return refuse();
            // "1a" gives 1 * 16 + 10 = 26.
            size = size * 16 + digit;
        }
        at = lineEnd + 2;
        if (size == 0)
            break;
        // Judged from the announced size, before the chunk's data has arrived. With a limit of 10
        // and 6 bytes already read, a chunk of 5 is refused because only 4 are left.
        if (size > maxBodyBytes - read.body.size())
            return refuse();
        // The 2 is for the CRLF that follows the data; it must be there before it can be checked.
        if (input.size() < at + size + 2)
            return read;
        if (input.sliced(at + size, 2) != QByteArrayView("\r\n"))
            return refuse();
        read.body += input.sliced(at, size);
        at += size + 2;
    }
    // Trailer fields, which we read past: header lines up to an empty one.
    const qsizetype trailerStart = at;
    while (true) {
        const qsizetype lineEnd = input.indexOf("\r\n", at);
        if (lineEnd < 0)
            return input.size() - trailerStart > maxTrailerBytes ? refuse() : read;
        // The empty line that ends the trailer counts towards the limit too.
        if (lineEnd + 2 - trailerStart > maxTrailerBytes)
            return refuse();
        const QByteArrayView line = input.sliced(at, lineEnd - at);
        at = lineEnd + 2;
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon)) || hasControlCharacters(line))
            return refuse();
    }
    read.outcome = ChunkedBody::Outcome::complete;
    read.end = at;
    return read;
}

} // namespace

HttpRequestRead readHttpRequest(QByteArrayView input, qsizetype maxHeaderBytes,
                                qsizetype maxBodyBytes, HttpReadMode mode)
{
    const qsizetype headerEnd = input.indexOf(kHeaderEnd);
    // A head still open past the limit could only end beyond it, so refusing now gives the same
    // 431 as the check below would later.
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
    // Drops the empty piece after the last line feed, which would otherwise fail the CR check as a
    // header line.
    lines.removeLast();
    HttpRequestRead read;
    HttpRequest &request = read.request;
    {
        QByteArray requestLine = lines.first();
        // The split was at LF alone, so a missing CR here means that the line ended in a bare LF.
        if (!requestLine.endsWith('\r'))
            return refusal(400);
        requestLine.chop(1);
        const QList<QByteArray> parts = requestLine.split(' ');
        // Two spaces in a row make an empty fourth part and are refused. Targets in other forms,
        // such as "*" or a full URL, fail the slash check.
        if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')
            || hasControlCharacters(parts[1]))
            return refusal(400);
        // "HTTP/2.0" gets 505, while something that is no HTTP version at all gets 400.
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
        // The exact name comparisons below rely on the lower-casing.
        request.headers.emplaceBack(line.first(colon).toLower(), line.mid(colon + 1).trimmed());
    }

    bool chunked = false;
    // Counted because two separate "chunked" lines would each pass the check in the loop; they are
    // refused together further down.
    int transferEncodings = 0;
    for (const auto &[name, value] : request.headers) {
        if (name != "transfer-encoding")
            continue;
        ++transferEncodings;
        if (!mode.acceptChunked)
            return refusal(501);
        // Only a single plain "chunked": anything layered on it is a body we cannot frame.
        if (value.compare("chunked", Qt::CaseInsensitive) != 0)
            return refusal(501);
        chunked = true;
    }
    qsizetype contentLength = 0;
    bool lengthSeen = false;
    for (const auto &[name, value] : request.headers) {
        if (name != "content-length")
            continue;
        bool ok = !value.isEmpty();
        for (const char c : value)
            ok = ok && c >= '0' && c <= '9';
        // Fifteen digits fit a 64-bit number, so the conversion cannot overflow; longer values
        // become -1 and get 400. Repeated fields pass if their numbers agree, as "5" and "05" do.
        const qlonglong length = ok && value.size() <= 15 ? value.toLongLong(&ok) : -1;
        if (!ok || length < 0 || (lengthSeen && length != contentLength))
            return refusal(400);
        contentLength = qsizetype(length);
        lengthSeen = true;
    }
    // Two framings of one body are read differently by different servers: a smuggling vector.
    if (chunked && (lengthSeen || transferEncodings > 1 || request.version != "HTTP/1.1"))
        return refusal(400);
    const QByteArray connection = request.header("connection");
    // HTTP/1.1 keeps the connection unless told to close it; HTTP/1.0 closes it unless asked to
    // keep it.
    read.keepAlive = request.version == "HTTP/1.1" ? !headerHasToken(connection, "close")
                                                   : headerHasToken(connection, "keep-alive");
    read.hasBody = chunked || contentLength > 0;
    // By now malformed lengths and conflicting framings are refused, but the length has not been
    // held against `maxBodyBytes`.
    if (mode.headOnly) {
        read.outcome = HttpRequestRead::Outcome::head;
        read.size = headerSize;
        return read;
    }

    if (chunked) {
        // The head limit serves as the trailer's limit as well.
        ChunkedBody body = readChunkedBody(input, headerSize, maxBodyBytes, maxHeaderBytes);
        if (body.outcome == ChunkedBody::Outcome::refused)
            return refusal(400);
        if (body.outcome == ChunkedBody::Outcome::incomplete) {
            // A connection holds no more than this unparsed: an encoding that would not end
            // within it never could.
            if (input.size() >= maxHeaderBytes + maxBodyBytes)
                return refusal(400);
            // A fresh result, so the half-read request does not leave with it. The version needs
            // no check here, as chunked bodies on HTTP/1.0 were refused above.
            HttpRequestRead waiting;
            waiting.expectsContinue = headerHasToken(request.header("expect"), "100-continue");
            return waiting;
        }
        request.body = std::move(body.body);
        read.outcome = HttpRequestRead::Outcome::complete;
        read.size = body.end;
        return read;
    }

    // Comes before the wait for the body, so an oversized one is refused from its head alone.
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
    read.outcome = HttpRequestRead::Outcome::complete;
    // Bytes past `total` belong to the next request and are left to the caller.
    read.size = total;
    return read;
}

} // namespace parvelo
