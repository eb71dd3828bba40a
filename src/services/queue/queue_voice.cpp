/*
 * Turns a sentence into MP3 bytes through the configured speech service. The settings are kept
 * once for the process and must be set before the first synthesis. A call builds the endpoint from
 * the host, posts a JSON request and decodes the base64 audio in the reply; a failure surfaces
 * when the task is awaited.
 */
#include "services/queue/queue_voice.h"

#include "platform/errors.h"
#include "platform/http/http_client.h"
#include "platform/json.h"
#include "platform/value.h"

#include <chrono>
#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace parvelo {

namespace {

// A static inside a function is built on first use, so it does not depend on the initialisation
// order of other globals.
std::optional<QueueVoiceSettings> &settings()
{
    static std::optional<QueueVoiceSettings> configured;
    return configured;
}

QString unavailable()
{
    return QStringLiteral("Voice service unavailable");
}

// The exchange needs a limit of its own; the announcement session gives up after 20 s anyway.
constexpr std::chrono::milliseconds kExchangeLimit = 20s;

} // namespace

void configureQueueVoice(QueueVoiceSettings configured)
{
    settings() = std::move(configured);
}

QCoro::Task<QByteArray> synthesizeQueueVoice(QString text,
                                             std::reference_wrapper<HttpClient> client)
{
    const std::optional<QueueVoiceSettings> &configured = settings();
    // Missing settings and an invalid host, such as a default QUrl, fail with the same text as a
    // service that does not answer.
    if (!configured || !configured->host.isValid())
        throw StateError(unavailable());

    QUrl endpoint = configured->host;
    QString basePath = endpoint.path();
    // Avoids a double slash while keeping a path prefix: "/" becomes "/v1/text:synthesize" and
    // "/tts/" becomes "/tts/v1/text:synthesize".
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    endpoint.setPath(basePath + QStringLiteral("/v1/text:synthesize"));
    endpoint.setQuery(QString());

    HttpHeaders headers {{"Content-Type", "application/json"}};
    if (!configured->apiKey.isEmpty())
        headers.append({"X-Api-Key", configured->apiKey.toUtf8()});

    const Value body = ValueMap {
        {QStringLiteral("input"), ValueMap {{QStringLiteral("text"), std::move(text)}}},
        {QStringLiteral("voice"),
         ValueMap {{QStringLiteral("languageCode"), QStringLiteral("hi-IN")},
                   {QStringLiteral("name"), QStringLiteral("hi-IN-Neural2-A")},
                   {QStringLiteral("ssmlGender"), QStringLiteral("FEMALE")}}},
        {QStringLiteral("audioConfig"),
         ValueMap {{QStringLiteral("audioEncoding"), QStringLiteral("MP3")},
                   {QStringLiteral("speakingRate"), 0.95},
                   {QStringLiteral("pitch"), -1.0}}},
    };

    auto posting
        = client.get().post(endpoint, std::move(headers), encodeJson(body), kExchangeLimit);
    const HttpResult result = co_await posting;
    // Only 200 counts; even another success status such as 204 is refused.
    if (!result.isReply() || result.reply.status != 200)
        throw StateError(unavailable());

    const Value reply = decodeJson(result.reply.body);
    const Value &audioContent = reply[u"audioContent"];
    if (!reply.isMap() || !audioContent.isText())
        throw FormatError(QStringLiteral("Invalid voice response"));
    // Strict decoding, because Qt by default skips invalid characters and would return damaged
    // audio as if it were good. Characters outside Latin-1 become "?", which is not base64 and so
    // fails too.
    auto decoded = QByteArray::fromBase64Encoding(audioContent.text().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(QStringLiteral("Invalid voice response"));
    co_return std::move(decoded.decoded);
}

std::function<QCoro::Task<QByteArray>(QString text)> queueVoiceSynthesizer(HttpClient &client)
{
    return [&client](QString text) { return synthesizeQueueVoice(std::move(text), client); };
}

} // namespace parvelo
