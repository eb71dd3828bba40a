/*
 * Pins down what SecureApi sends and how it turns replies, transport failures and session changes
 * into a data map or an exception with a message and an optional code. The fixture points it at a
 * loopback HTTP server whose handler is a scripted back end, and a fake token source plays the
 * signed-in user. Tests set the reply or the hooks, make the call, then look at the outcome and
 * the recorded requests. Two parameterised suites hold the tables of session changes and replies.
 * The time-out and transport tests put their own HTTP client in the configuration.
 */
#include "services/api/secure_api.h"

#include "platform/http/http_client.h"
#include "platform/http/http_server.h"
#include "platform/http/network_http_client.h"

#include "support/async/run_task.h"
#include "support/fakes/fake_id_token_source.h"
#include "support/fakes/manual_clock.h"
#include "support/qt_printers.h"

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace parvelo::secure_api_test {
namespace {

using test::FakeIdTokenSource;
using test::runTask;

// Holds a reply back: the handler awaits the signal and the test emits it. Q_OBJECT in a source
// file is also why the moc output is included at the end.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

/// A back end that answers every request with one scripted reply and keeps what it got.
class ScriptedBackEnd
{
public:
    // The default is a plain success with an empty data map, so tests that look at the request
    // need not set a reply.
    HttpResponse reply = HttpResponse::json(200, R"({"data":{}})");
    QList<HttpRequest> received;
    // Runs after the request is recorded and just before the reply is returned, which lets a test
    // change the user while a call is in flight.
    std::function<void()> beforeReply;
    /// While set, replies wait until it opens.
    std::unique_ptr<Gate> hold;
    // Counts handlers that went on after the gate opened, so a test can wait for a held one to
    // finish before the fixture is torn down.
    int released = 0;

    QCoro::Task<HttpResponse> handle(HttpRequest request)
    {
        // Recorded before the wait on the gate, so a test can see that a request has arrived while
        // its reply is still held.
        received.append(std::move(request));
        if (hold) {
            // The wait refers to the gate that hold owns, so hold must not be reset or replaced
            // while a handler is suspended here.
            co_await qCoro(hold.get(), &Gate::opened);
            ++released;
        }
        if (beforeReply)
            beforeReply();
        co_return HttpResponse(reply); // a copy: co_return would move from the member
    }
};

/// An HTTP client that never reaches the network and answers with a fixed outcome.
class FixedOutcomeClient final : public HttpClient
{
public:
    HttpResult::Outcome outcome = HttpResult::Outcome::TimedOut;
    // The time limit the caller passed with the latest request, kept so a test can check it
    // without waiting.
    std::chrono::milliseconds seenLimit {0};

    QCoro::Task<HttpResult> post(QUrl, HttpHeaders, QByteArray,
                                 std::chrono::milliseconds timeLimit) override
    {
        seenLimit = timeLimit;
        HttpResult result;
        result.outcome = outcome;
        co_return result;
    }

    // Hands over to post, which ignores the other arguments, so the limit is recorded in one
    // place.
    QCoro::Task<HttpResult> get(QUrl, HttpHeaders, std::chrono::milliseconds timeLimit) override
    {
        return post({}, {}, {}, timeLimit);
    }
};

// A call's result as plain values: either data is set, or message is, with a code if the exception
// had one. Success and failure can then be compared in the same way.
struct Outcome
{
    std::optional<ValueMap> data;
    QString message;
    std::optional<QString> code;
};

class SecureApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<HttpServer>(
            [this](HttpRequest r) { return backEnd.handle(std::move(r)); });
        ASSERT_TRUE(server->listen());
        auth.uid = QStringLiteral("uidA");
        auth.token = QStringLiteral("token-of-A");
        // A null third member leaves the HTTP client to SecureApi; tests that need control over
        // transport or time pass their own.
        SecureApi::configure({server->baseUrl(), &auth, nullptr});
    }

    void TearDown() override { SecureApi::configure({}); }

    // Turns a SecureApiException into an Outcome. Other exception types pass through, so tests
    // that expect one call SecureApi directly.
    static Outcome run(QCoro::Task<ValueMap> task)
    {
        try {
            return {runTask(std::move(task)), {}, {}};
        } catch (const SecureApiException &e) {
            return {std::nullopt, e.message(), e.code()};
        }
    }

    Outcome callWith(ValueMap payload = {}, bool authenticated = true)
    {
        return run(
            SecureApi::call(QStringLiteral("bootstrapProfile"), std::move(payload), authenticated));
    }

    FakeIdTokenSource auth;
    ScriptedBackEnd backEnd;
    std::unique_ptr<HttpServer> server;
};

TEST_F(SecureApiTest, SendsTheActionWithTheBearerTokenAsUtf8Json)
{
    // The payload has an action entry of its own to show that the called name wins: "other" goes
    // in and "bootstrapProfile" is sent, in the same first place.
    ValueMap payload {{QStringLiteral("action"), QStringLiteral("other")},
                      {QStringLiteral("customerLogin"), true},
                      {QStringLiteral("fee"), 7.0},
                      {QStringLiteral("name"), QStringLiteral("सीता")}};
    const Outcome outcome = callWith(payload);
    ASSERT_TRUE(outcome.data) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.data->isEmpty());

    ASSERT_EQ(backEnd.received.size(), 1);
    const HttpRequest &request = backEnd.received[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "/securityApi");
    EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("authorization"), "Bearer token-of-A");
    // Compared as text, because parsing would hide what matters here: the order of the entries,
    // 7.0 keeping its decimal point, and the name sent as UTF-8 and not as escapes.
    EXPECT_EQ(QString::fromUtf8(request.body),
              QStringLiteral(R"({"action":"bootstrapProfile","customerLogin":true,)"
                             R"("fee":7.0,"name":"सीता"})"));
    EXPECT_FALSE(auth.lastForceRefresh);
}

TEST_F(SecureApiTest, PatientBookingSendsBusinessSummaryToItsOwnEndpoint)
{
    backEnd.reply = HttpResponse::json(200, R"({"data":{"count":3,"share":0.5}})");
    const Outcome outcome = run(SecureApi::patientBooking({{QStringLiteral("day"), 1}}));
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ((*outcome.data)[u"count"], Value(3));
    EXPECT_EQ((*outcome.data)[u"share"], Value(0.5));
    ASSERT_EQ(backEnd.received.size(), 1);
    EXPECT_EQ(backEnd.received[0].path(), "/patientBookingApi");
    // With no action entry in the payload, the action is added after the entries already there.
    EXPECT_EQ(backEnd.received[0].body, R"({"day":1,"action":"businessSummary"})");
    EXPECT_EQ(backEnd.received[0].header("authorization"), "Bearer token-of-A");
}

TEST_F(SecureApiTest, KeepsIntegersAndDoublesApartInTheReply)
{
    // 7 and 7.0 are the same number but must come back as different types, the first an integer
    // and the second a double.
    backEnd.reply = HttpResponse::json(200, R"({"data":{"a":7,"b":7.0,"c":[1,{"d":null}]}})");
    const Outcome outcome = callWith();
    ASSERT_TRUE(outcome.data);
    EXPECT_TRUE((*outcome.data)[u"a"].isInt());
    EXPECT_TRUE((*outcome.data)[u"b"].isDouble());
    EXPECT_EQ((*outcome.data)[u"c"],
              Value(ValueList {1, ValueMap {{QStringLiteral("d"), nullptr}}}));
}

TEST_F(SecureApiTest, AnUnauthenticatedCallSendsNoTokenAndNeedsNoUser)
{
    // With no user an authenticated call would fail, so success here shows that the session check
    // is skipped. The count of token requests shows that the token source was not asked either.
    auth.uid.reset();
    const Outcome outcome = callWith({}, false);
    ASSERT_TRUE(outcome.data) << outcome.message.toStdString();
    ASSERT_EQ(backEnd.received.size(), 1);
    EXPECT_TRUE(backEnd.received[0].header("authorization").isEmpty());
    EXPECT_EQ(auth.tokenRequests, 0);
}

// One way for a session to fail. The arrange function prepares the fakes before the call, and
// reachesBackEnd tells whether the request has already left when the problem is noticed.
struct SessionCase
{
    const char *name;
    std::function<void(FakeIdTokenSource &, ScriptedBackEnd &)> arrange;
    QString message;
    bool reachesBackEnd;
};

class SecureApiSession : public SecureApiTest, public ::testing::WithParamInterface<SessionCase>
{ };

TEST_P(SecureApiSession, FailsWithoutACode)
{
    GetParam().arrange(auth, backEnd);
    const Outcome outcome = callWith();
    EXPECT_FALSE(outcome.data);
    EXPECT_EQ(outcome.message, GetParam().message);
    EXPECT_EQ(outcome.code, std::nullopt);
    // A session lost before sending must leave nothing at the back end; one lost during the reply
    // has already used up one request.
    EXPECT_EQ(backEnd.received.size(), GetParam().reachesBackEnd ? 1 : 0);
}

const QString kSessionChanged
    = QStringLiteral("Your sign-in session changed. Please sign in again.");

// The cases follow a call in time: no user at the start, the user gone or replaced while the token
// is fetched, an empty token, and a user change while the reply is under way.
INSTANTIATE_TEST_SUITE_P(
    SameUser, SecureApiSession,
    ::testing::Values(
        SessionCase {"NobodySignedIn", [](auto &a, auto &) { a.uid.reset(); }, kSessionChanged,
                     false},
        SessionCase {"SignedOutDuringTokenRequest",
                     [](auto &a, auto &) { a.onTokenRequest = [&a] { a.uid.reset(); }; },
                     kSessionChanged, false},
        SessionCase {
            "OtherUserDuringTokenRequest",
            [](auto &a, auto &) { a.onTokenRequest = [&a] { a.uid = QStringLiteral("uidB"); }; },
            kSessionChanged, false},
        SessionCase {"EmptyToken", [](auto &a, auto &) { a.token.clear(); },
                     QStringLiteral("Please sign in again."), false},
        SessionCase {
            "OtherUserWhileTheReplyIsOnItsWay",
            [](auto &a, auto &b) { b.beforeReply = [&a] { a.uid = QStringLiteral("uidB"); }; },
            kSessionChanged, true},
        SessionCase {"SignedOutWhileARefusalIsOnItsWay",
                     [](auto &a, auto &b) {
                         // This refusal has a message and a code of its own, yet neither may reach
                         // the caller, since the reply belongs to a user who is no longer signed
                         // in.
                         b.reply = HttpResponse::json(
                             403, R"({"error":{"message":"No","code":"permission-denied"}})");
                         b.beforeReply = [&a] { a.uid.reset(); };
                     },
                     kSessionChanged, true}),
    [](const auto &param) { return std::string(param.param.name); });

// One scripted reply and the outcome it must lead to.
struct ReplyCase
{
    const char *name;
    int status;
    // Empty means that no such header is sent. The type also decides how the body is decoded: the
    // bytes c3 a9 become "é" under application/json without a charset, but "Ã©" under text/plain,
    // which falls back to Latin-1.
    QByteArray contentType;
    // Raw bytes and not a string, so a case can hold text that is not valid UTF-8.
    QByteArray body;
    Outcome expected;
};

class SecureApiReply : public SecureApiTest, public ::testing::WithParamInterface<ReplyCase>
{ };

TEST_P(SecureApiReply, BecomesDataOrTheException)
{
    const ReplyCase &c = GetParam();
    backEnd.reply.status = c.status;
    // The default reply already has a content type, which would otherwise stay in the cases that
    // need another one or none.
    backEnd.reply.headers.clear();
    if (!c.contentType.isEmpty())
        backEnd.reply.headers.emplaceBack("Content-Type", c.contentType);
    backEnd.reply.body = c.body;

    const Outcome outcome = callWith();
    // Stops the test when one side has data and the other has not, so that the dereference below
    // is valid. The message shows which error came instead.
    ASSERT_EQ(outcome.data.has_value(), c.expected.data.has_value())
        << outcome.message.toStdString();
    if (c.expected.data) {
        EXPECT_EQ(Value(*outcome.data), Value(*c.expected.data));
    }
    EXPECT_EQ(outcome.message, c.expected.message);
    EXPECT_EQ(outcome.code, c.expected.code);
}

const QByteArray kJson = "application/json; charset=utf-8";
// Expected when the body cannot be read as JSON: HTML, an empty or cut-off body, bytes that do not
// fit the charset, an unknown charset, or an integer out of range.
const QString kUnreadable = QStringLiteral("The service could not complete the request.");
// Expected when the status is a success and the JSON is readable, but there is no data entry that
// is a map.
const QString kInvalid = QStringLiteral("The service returned an invalid response.");
// Expected when the reply is a failure in readable JSON without a message that is text. A code
// that is text is still passed on.
const QString kNotCompleted = QStringLiteral("The request could not be completed.");

Outcome data(ValueMap map)
{
    return {std::move(map), {}, {}};
}

Outcome failure(QString message, std::optional<QString> code = std::nullopt)
{
    return {std::nullopt, std::move(message), std::move(code)};
}

// An error object outweighs a 200 status, while a null error counts as no error. A failing status
// is a failure even when data is present. The last case holds 18446744073709551615, which is above
// the signed 64-bit limit of 9223372036854775807, and the reply is refused instead of being
// rounded to a double.
INSTANTIATE_TEST_SUITE_P(
    Replies, SecureApiReply,
    ::testing::Values(
        ReplyCase {"EmptyDataWithNullError", 200, kJson, R"({"error":null,"data":{}})", data({})},
        ReplyCase {"DataOn201", 201, kJson, R"({"data":{"role":"owner"}})",
                   data({{QStringLiteral("role"), QStringLiteral("owner")}})},
        ReplyCase {
            "ErrorOverridesSuccessStatus", 200, kJson,
            R"({"error":{"message":"Token limit reached.","code":"resource-exhausted"},)"
            R"("data":{}})",
            failure(QStringLiteral("Token limit reached."), QStringLiteral("resource-exhausted"))},
        ReplyCase {"HtmlOn500", 500, "text/html", "<html><body>Oops</body></html>",
                   failure(kUnreadable)},
        ReplyCase {"CodeWithoutMessageOn403", 403, kJson,
                   R"({"error":{"code":"permission-denied"}})",
                   failure(kNotCompleted, QStringLiteral("permission-denied"))},
        ReplyCase {"NumbersForMessageAndCode", 400, kJson, R"({"error":{"message":404,"code":7}})",
                   failure(kNotCompleted)},
        ReplyCase {"ErrorNotAnObject", 400, kJson, R"({"error":"bad"})", failure(kNotCompleted)},
        ReplyCase {"NoErrorOnFailureStatus", 502, kJson, R"({"data":{}})", failure(kNotCompleted)},
        ReplyCase {"MessageOnlyOn404", 404, kJson, R"({"error":{"message":"यह बुकिंग नहीं मिली।"}})",
                   failure(QStringLiteral("यह बुकिंग नहीं मिली।"))},
        ReplyCase {"DataIsAList", 200, kJson, R"({"data":[]})", failure(kInvalid)},
        ReplyCase {"DataIsNull", 200, kJson, R"({"data":null})", failure(kInvalid)},
        ReplyCase {"DataAbsent", 200, kJson, R"({"result":{}})", failure(kInvalid)},
        ReplyCase {"DataIsAScalar", 200, kJson, R"({"data":"ok"})", failure(kInvalid)},
        ReplyCase {"TopLevelList", 200, kJson, R"([{"data":{}}])", failure(kInvalid)},
        ReplyCase {"TopLevelNumber", 200, kJson, "7", failure(kInvalid)},
        ReplyCase {"EmptyBodyOn204", 204, "", "", failure(kUnreadable)},
        ReplyCase {"TruncatedJson", 200, kJson, R"({"data":{)", failure(kUnreadable)},
        ReplyCase {"InvalidUtf8", 200, kJson, "{\"data\":{\"a\":\"\xff\"}}", failure(kUnreadable)},
        ReplyCase {"UnknownCharset", 200, "application/json; charset=x-nonsense", R"({"data":{}})",
                   failure(kUnreadable)},
        ReplyCase {"Latin1Named", 200, "application/json; charset=ISO-8859-1",
                   "{\"data\":{\"a\":\"caf\xe9\"}}",
                   data({{QStringLiteral("a"), QStringLiteral("café")}})},
        ReplyCase {"JsonWithoutCharsetIsUtf8", 200, "application/json",
                   "{\"data\":{\"a\":\"caf\xc3\xa9\"}}",
                   data({{QStringLiteral("a"), QStringLiteral("café")}})},
        ReplyCase {"OtherTypeWithoutCharsetIsLatin1", 200, "text/plain",
                   "{\"data\":{\"a\":\"caf\xc3\xa9\"}}",
                   data({{QStringLiteral("a"), QStringLiteral("cafÃ©")}})},
        ReplyCase {"IntegerBeyondRange", 200, kJson, R"({"data":{"a":18446744073709551615}})",
                   failure(kUnreadable)}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(SecureApiTest, TransportOutcomesHaveTheirOwnTexts)
{
    FixedOutcomeClient client;
    // The server's address stays configured, but the fixed client answers in its place, so the
    // outcome does not depend on the network.
    SecureApi::configure({server->baseUrl(), &auth, &client});
    Outcome outcome = callWith();
    EXPECT_EQ(
        outcome.message,
        QStringLiteral("The request timed out. Refresh to check the result before trying again."));
    EXPECT_EQ(outcome.code, std::nullopt);
    EXPECT_EQ(client.seenLimit, 40s);

    client.outcome = HttpResult::Outcome::TransportFailure;
    outcome = callWith();
    EXPECT_EQ(outcome.message,
              QStringLiteral("Could not connect. Check your internet connection and try again."));
    EXPECT_EQ(outcome.code, std::nullopt);
}

TEST_F(SecureApiTest, GivesUpAfterFortySecondsWithoutAReply)
{
    // The real network client takes its time from this clock, so the limit is tested without
    // waiting for it.
    ManualClock clock;
    NetworkHttpClient client(&clock);
    SecureApi::configure({server->baseUrl(), &auth, &client});
    backEnd.hold = std::make_unique<Gate>();

    TaskProbe probe(SecureApi::call(QStringLiteral("issueCounterToken"), {}));
    // The clock may move once the request has arrived. Moved sooner, it could pass before the
    // client had begun to count.
    ASSERT_TRUE(waitUntil([&] { return backEnd.received.size() == 1; }));
    clock.advance(39s);
    flushDeferredDeletes();
    EXPECT_FALSE(probe.done());
    // 39 s and 1 s reach the limit of 40 s exactly, while at 39 s the call was still open.
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    try {
        probe.result();
        ADD_FAILURE() << "the call should have timed out";
    } catch (const SecureApiException &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("The request timed out. Refresh to check the result "
                                 "before trying again."));
        EXPECT_EQ(e.code(), std::nullopt);
    }
    emit backEnd.hold->opened(); // the late reply goes nowhere
    // Lets the held handler run to its end while the server and the gate still exist.
    EXPECT_TRUE(waitUntil([&] { return backEnd.released == 1; }));
}

TEST_F(SecureApiTest, ARefusedConnectionIsCouldNotConnect)
{
    // The configured address stays the same, but nothing listens there any more.
    server.reset();
    const Outcome outcome = callWith();
    EXPECT_EQ(outcome.message,
              QStringLiteral("Could not connect. Check your internet connection and try again."));
}

TEST_F(SecureApiTest, TokenErrorsAndUnwritablePayloadsPassThroughUnchanged)
{
    // Unrelated to SecureApiException, so catching exactly this type shows that the token source's
    // error was not wrapped.
    struct AuthFailure : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
    auth.onTokenRequest = [] { throw AuthFailure("network-request-failed"); };
    EXPECT_THROW(runTask(SecureApi::call(QStringLiteral("x"), {})), AuthFailure);

    // The hook is removed so that the next failure can come from the payload alone.
    auth.onTokenRequest = nullptr;
    // A timestamp has no JSON form, so the body cannot be written.
    const ValueMap payload {{QStringLiteral("at"), Timestamp::fromMSecs(1)}};
    EXPECT_THROW(runTask(SecureApi::call(QStringLiteral("x"), payload)), FormatError);
    // Covers both attempts: each failed before a request was sent.
    EXPECT_TRUE(backEnd.received.isEmpty());
}

} // namespace
} // namespace parvelo::secure_api_test

#include "secure_api_test.moc"
