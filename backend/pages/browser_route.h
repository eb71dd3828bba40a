#pragma once

#include "platform/http/http_message.h"
#include "platform/value.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace parvelo {

class ActionError;
class SqliteDocumentServer;

/// What the back end's browser pages share: their files' headers, their JSON answers and the
/// checks every POST of theirs passes before a route reads it. A page's POSTs come only from
/// the page itself (same origin, JSON, small); an answer is never kept by the browser.
namespace BrowserRoute {

/// The largest body a page's POST may carry, whatever the host takes elsewhere.
inline constexpr qsizetype kMaxBodyBytes = qsizetype(8) * 1024;

/// A page's file, `path` under ":/backend/" ("pages/pay_page.html"); throws StateError when
/// the program lacks it.
QByteArray resource(const QString &path);

/// What a page and every answer of its routes carry: not kept, sent to no other site as a
/// referrer, never read as another type.
HttpHeaders noStoreHeaders();

/// Only the page's own script and style run, it talks only to its own host, no other page may
/// frame it, and its forms go nowhere without its script.
inline constexpr QByteArrayView kPagePolicy
    = "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

/// A page or one of its files: not kept, not framed, under the Content-Security-Policy `policy`.
HttpResponse file(const QByteArray &contentType, const QByteArray &body,
                  QByteArrayView policy = kPagePolicy);
/// A route's answer: the JSON object `reply`, not kept.
HttpResponse json(const ValueMap &reply);
/// {"error": {"message", "code"}} at the error's own status, or `status` when given.
HttpResponse refusal(const ActionError &error, std::optional<int> status = std::nullopt);
/// 405 with the one method the path takes.
HttpResponse methodNotAllowed(const QByteArray &allowed);
/// The refusal of a body over kMaxBodyBytes, before any of it is read.
HttpResponse bodyTooLarge();
/// The refusal for whatever a route threw: an ActionError as it stands; a store's or any other
/// failure as an outcome the caller cannot know.
HttpResponse refusalFor(const std::exception_ptr &failure);

/// What `answering` answers, or the refusal for what it throws, once `durableStore` (when given)
/// has on disk the commit group the answer may have read from: nothing reaches the browser before
/// what it says is durable.
QCoro::Task<HttpResponse> settledAnswer(QCoro::Task<HttpResponse> answering,
                                        std::shared_ptr<SqliteDocumentServer> durableStore);

/// A POST that passed the checks, or the answer that refuses it.
struct Post
{
    ValueMap body;
    std::optional<HttpResponse> refusal;
};

/// Checks a page's POST: exactly one Origin, the host's own `origin` (403); JSON content (415);
/// a body of at most kMaxBodyBytes that is one JSON object (400).
Post readPost(const HttpRequest &request, const QByteArray &origin);

} // namespace BrowserRoute

} // namespace parvelo
