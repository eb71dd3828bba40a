/*
 * Runs the speech request against an HTTP server started for the test, whose handler records what
 * arrives and answers with a scripted reply. A test sets the configuration and the reply, runs the
 * coroutine to its end, then compares the recorded request, the audio or the error text. The
 * configuration is state outside the fixture, so it has to be set before the call and is emptied
 * after each test; otherwise a test that expects an unset service would see the address of the
 * test before it.
 */
#include "services/queue/queue_voice.h"

#include "platform/errors.h"
#include "platform/http/http_server.h"
#include "platform/http/network_http_client.h"

#include "support/async/run_task.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::queue_voice_test {
namespace {

using test::runTask;

/// A speech service that answers every request with one scripted reply and keeps what it got.
class ScriptedVoiceService
{
public:
    HttpResponse reply;
    QList<HttpRequest> received;

    QCoro::Task<HttpResponse> handle(HttpRequest request)
    {
        received.append(std::move(request));
        // A copy goes out, so the script stays in place for a further request.
        co_return HttpResponse(reply);
    }
};

struct Ended
{
    // An optional, because audio of zero bytes is a valid outcome that must stay distinct from a
    // failure.
    std::optional<QByteArray> audio;
    QString error; ///< "state: …", "format: …"
};

class QueueVoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server calls back into the fixture through `this`, so it must stop before `service`
        // goes away; the order of the members below sees to that.
        server = std::make_unique<HttpServer>(
            [this](HttpRequest r) { return service.handle(std::move(r)); });
        ASSERT_TRUE(server->listen());
    }
    void TearDown() override { configureQueueVoice({}); }

    // Turns the two expected error types into prefixed text, so that one comparison checks both
    // the type and the message. An exception of another type passes through and fails the test.
    Ended synthesize(const QString &text)
    {
        try {
            return {runTask(synthesizeQueueVoice(text, client)), {}};
        } catch (const StateError &e) {
            return {std::nullopt, u"state: "_s + e.message()};
        } catch (const FormatError &e) {
            return {std::nullopt, u"format: "_s + e.message()};
        }
    }

    ScriptedVoiceService service;
    std::unique_ptr<HttpServer> server;
    NetworkHttpClient client;
};

TEST_F(QueueVoiceTest, PostsThePartsInOrderWithTheKeyInAHeaderOnly)
{
    const QString key = u"k-0123456789-secret"_s;
    configureQueueVoice({server->baseUrl(), key});
    service.reply = HttpResponse::json(200, R"({"audioContent":"UklGRg=="})");

    Ended ended;
    try {
        // Goes through the function object rather than the fixture's helper, so this path is
        // covered too.
        ended.audio = runTask(queueVoiceSynthesizer(client)(u"सुनिए Asha जी"_s));
    } catch (const UserFacingError &e) {
        ended.error = e.message();
    }
    ASSERT_TRUE(ended.audio) << ended.error.toStdString();
    EXPECT_EQ(*ended.audio, QByteArray("RIFF"));

    ASSERT_EQ(service.received.size(), 1);
    const HttpRequest &request = service.received.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/text:synthesize");
    EXPECT_FALSE(request.target.contains(key.toUtf8()));
    EXPECT_EQ(request.header("x-api-key"), key.toUtf8());
    EXPECT_EQ(request.header("content-type"), "application/json");
    // The body is compared as text, which pins the order of the fields and the number forms, such
    // as -1.0 rather than -1.
    EXPECT_EQ(
        QString::fromUtf8(request.body),
        uR"({"input":{"text":"सुनिए Asha जी"},"voice":{"languageCode":"hi-IN","name":"hi-IN-Neural2-A","ssmlGender":"FEMALE"},"audioConfig":{"audioEncoding":"MP3","speakingRate":0.95,"pitch":-1.0}})"_s);
}

TEST_F(QueueVoiceTest, WithoutAKeyNoKeyHeaderIsSent)
{
    QUrl host = server->baseUrl();
    // The path ends in a slash on purpose: joined with "/v1/text:synthesize" it must give one
    // slash at the seam, not two.
    host.setPath(u"/speech/"_s);
    configureQueueVoice({host, {}});
    service.reply = HttpResponse::json(200, R"({"audioContent":""})");
    const Ended ended = synthesize(u"x"_s);
    ASSERT_TRUE(ended.audio) << ended.error.toStdString();
    EXPECT_TRUE(ended.audio->isEmpty()); // the session, not the client, refuses empty audio
    ASSERT_EQ(service.received.size(), 1);
    EXPECT_EQ(service.received.first().target, "/speech/v1/text:synthesize");
    EXPECT_TRUE(service.received.first().header("x-api-key").isEmpty());
}

TEST_F(QueueVoiceTest, RefusalsAndBadRepliesFailWithTheirTexts)
{
    const struct
    {
        // An empty `error` means that only the "format: " prefix is checked. The 500 case carries
        // valid audio to show that the status decides before the body counts.
        const char *name;
        HttpResponse reply;
        QString error;
    } cases[] = {
        {"403", HttpResponse::json(403, R"({"error":{"message":"key"}})"),
         u"state: Voice service unavailable"_s},
        {"500 with audio", HttpResponse::json(500, R"({"audioContent":"UklGRg=="})"),
         u"state: Voice service unavailable"_s},
        {"not JSON", HttpResponse::plainText(200, "<html>"), {}},
        {"JSON list", HttpResponse::json(200, "[]"), u"format: Invalid voice response"_s},
        {"missing audioContent", HttpResponse::json(200, "{}"),
         u"format: Invalid voice response"_s},
        {"audioContent a number", HttpResponse::json(200, R"({"audioContent":7})"),
         u"format: Invalid voice response"_s},
        {"audioContent not Base64", HttpResponse::json(200, R"({"audioContent":"**"})"),
         u"format: Invalid voice response"_s},
    };
    configureQueueVoice({server->baseUrl(), u"key"_s});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.reply = c.reply;
        const Ended ended = synthesize(u"x"_s);
        EXPECT_FALSE(ended.audio);
        if (c.error.isEmpty()) // the JSON reader's own text
            EXPECT_TRUE(ended.error.startsWith(u"format: "_s)) << ended.error.toStdString();
        else
            EXPECT_EQ(ended.error, c.error);
    }
}

TEST_F(QueueVoiceTest, AnUnreachableOrUnsetServiceIsUnavailable)
{
    EXPECT_EQ(synthesize(u"x"_s).error, u"state: Voice service unavailable"_s);
    // The address is taken while the server still runs; after the close nothing listens there, so
    // the second call fails on the connection, while the first fails for want of a configuration.
    QUrl closed = server->baseUrl();
    server->close();
    server.reset();
    configureQueueVoice({closed, {}});
    EXPECT_EQ(synthesize(u"x"_s).error, u"state: Voice service unavailable"_s);
}

} // namespace
} // namespace parvelo::queue_voice_test
