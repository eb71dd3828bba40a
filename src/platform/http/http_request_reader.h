#pragma once

#include "platform/http/http_message.h"

#include <QByteArrayView>

namespace parvelo {

/// What readHttpRequest() made of the front of a connection's unread input.
struct HttpRequestRead
{
    enum class Outcome {
        incomplete, ///< more bytes are needed; nothing was consumed
        head, ///< asked for the head alone: `request` has no body, `size` is the head's
        complete, ///< `request` is whole and took the first `size` bytes
        refused, ///< the input can never become a request we accept; answer `status`
    };

    Outcome outcome = Outcome::incomplete;
    HttpRequest request;
    bool keepAlive = false;
    qsizetype size = 0;
    int status = 0;
    /// Incomplete with the head read: the client waits for "100 Continue" before its body.
    bool expectsContinue = false;
    /// With the head read: a body follows (a Content-Length above zero, or chunks).
    bool hasBody = false;
};

/// How much of a request readHttpRequest() reads, and which bodies it takes.
struct HttpReadMode
{
    /// Stop once the head is in, with Outcome::head, before the body's size is judged.
    bool headOnly = false;
    /// Take "Transfer-Encoding: chunked" bodies (more than the body limit is a 400); refused
    /// with 501 otherwise.
    bool acceptChunked = false;
};

/// Reads the first request of `input`, an HTTP/1.1 request stream as it has arrived so far.
/// Strict: every line ends in CRLF, no folded or space-padded header names, no
/// Transfer-Encoding unless chunked bodies are asked for (and then never beside a
/// Content-Length), one agreed Content-Length of at most `maxBodyBytes`, a head of at most
/// `maxHeaderBytes`. Reading a longer prefix of the same stream never gives another answer
/// for the same request, so a caller may call again whenever more bytes arrive.
HttpRequestRead readHttpRequest(QByteArrayView input, qsizetype maxHeaderBytes,
                                qsizetype maxBodyBytes, HttpReadMode mode = {});

} // namespace parvelo
