/*
 * Builds the answers that browser pages send and filters their POSTs before a route sees them.
 * readPost() yields either a decoded map or a ready refusal; the page runs its route on the map
 * and passes the task through settledAnswer(), which waits for the store and turns a thrown
 * failure into a response by way of refusalFor(). Files, JSON replies and refusals all take their
 * common headers from noStoreHeaders(). No state is kept between calls.
 */
#include "backend/pages/browser_route.h"

#include "backend/host/action_error.h"
#include "backend/store/sqlite_document_server.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/store/store_exception.h"

#include <QFile>

namespace parvelo::BrowserRoute {

namespace {

HttpResponse invalidRequest(int status)
{
    return refusal(ActionError(ActionErrorCode::InvalidArgument, ActionMessage::invalidRequest),
                   status);
}

} // namespace

HttpHeaders noStoreHeaders()
{
    return {{"Cache-Control", "no-store"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Content-Type-Options", "nosniff"}};
}

QByteArray resource(const QString &path)
{
    // The ":" prefix makes QFile read the resources compiled into the program, so a failed open
    // points to the build and not to the user's disk.
    QFile file(QStringLiteral(":/backend/") + path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(
            QStringLiteral("A page of the local service is missing from the program."));
    return file.readAll();
}

HttpResponse file(const QByteArray &contentType, const QByteArray &body, QByteArrayView policy)
{
    HttpResponse response;
    response.headers = {{"Content-Type", contentType}};
    response.headers += noStoreHeaders();
    response.headers += HttpHeaders {{"X-Frame-Options", "DENY"},
                                     {"Content-Security-Policy", policy.toByteArray()}};
    response.body = body;
    return response;
}

HttpResponse json(const ValueMap &reply)
{
    JsonEncodeOptions options;
    options.timestampsAsText = true;
    HttpResponse response = HttpResponse::json(200, encodeJson(Value(reply), options));
    response.headers += noStoreHeaders();
    return response;
}

HttpResponse refusal(const ActionError &error, std::optional<int> status)
{
    HttpResponse response = actionErrorResponse(error, status);
    response.headers += noStoreHeaders();
    return response;
}

HttpResponse methodNotAllowed(const QByteArray &allowed)
{
    HttpResponse response = invalidRequest(405);
    response.headers.emplaceBack("Allow", allowed);
    return response;
}

HttpResponse bodyTooLarge()
{
    return invalidRequest(400);
}

HttpResponse refusalFor(const std::exception_ptr &failure)
{
    // Rethrowing recovers the concrete type from the pointer, which must not be null. Anything but
    // the two named types falls through to the internal refusal, so its text does not reach the
    // browser.
    try {
        std::rethrow_exception(failure);
    } catch (const ActionError &error) {
        return refusal(error);
    } catch (const StoreException &error) {
        return refusal(actionErrorOf(error));
    } catch (...) { }
    return refusal(ActionError(ActionErrorCode::Internal, ActionMessage::internal));
}

QCoro::Task<HttpResponse> settledAnswer(QCoro::Task<HttpResponse> answering,
                                        std::shared_ptr<SqliteDocumentServer> durableStore)
{
    HttpResponse response;
    std::exception_ptr failure;
    try {
        response = co_await answering;
    } catch (...) {
        // co_await is not allowed in a catch block, so the failure is stored and the wait for the
        // store follows for replies and refusals alike.
        failure = std::current_exception();
    }
    // A reply read again, or a refusal, may rest on a commit still in the store's open group.
    if (durableStore) {
        try {
            auto settling = durableStore->durable();
            co_await settling;
        } catch (...) {
            // The route's own failure wins over the store's. When the route gave a reply but the
            // wait fails, that reply is dropped and a refusal goes out.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        co_return refusalFor(failure);
    co_return response;
}

Post readPost(const HttpRequest &request, const QByteArray &origin)
{
    Post post;
    // Browsers send Origin on every POST; a request without it, or from any other site, is not
    // the page's.
    if (httpSingleHeaderValue(request.headers, "origin") != origin) {
        post.refusal = refusal(
            ActionError(ActionErrorCode::PermissionDenied, ActionMessage::invalidRequest));
        return post;
    }
    if (httpMediaType(request.header("content-type")) != "application/json") {
        post.refusal = invalidRequest(415);
        return post;
    }
    // Checked before decoding: 8192 bytes still pass, 8193 are refused without being parsed.
    if (request.body.size() > kMaxBodyBytes) {
        post.refusal = bodyTooLarge();
        return post;
    }
    Value body;
    try {
        body = decodeJson(request.body);
    } catch (const FormatError &) {
        post.refusal = invalidRequest(400);
        return post;
    }
    // Valid JSON such as [1] gets this far and is refused here.
    if (!body.isMap()) {
        post.refusal = invalidRequest(400);
        return post;
    }
    post.body = body.map();
    return post;
}

} // namespace parvelo::BrowserRoute
