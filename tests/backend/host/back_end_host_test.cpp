/*
 * Runs a BackEndHost over HTTP and checks both what the client gets back and what the action
 * handlers were given. The fixture registers the Recorder's handlers, starts the host and sends
 * requests through call() or post(), which turn the answer into a Reply. Host and fixture share
 * one token codec and one manual clock, so a test can issue a token, move time on and have that
 * same token judged again. Two tables feed parameterised tests with bad Authorization headers and
 * with failing requests. The last two tests need no host and check ActionError and ActionRegistry
 * directly.
 */
#include "backend/host/back_end_host.h"

#include "backend/auth/id_token.h"
#include "platform/errors.h"
#include "platform/http/network_http_client.h"
#include "platform/json.h"

#include "support/async/run_task.h"
#include "support/fakes/manual_clock.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace parvelo::back_end_host_test {
namespace {

using test::runTask;

const QString kIssuer = QStringLiteral("parvelo-local");
const QString kAudience = QStringLiteral("parvelo-test");
const QString kUid = QStringLiteral("Uid0000000000000000000000001");

/// Records what reached the handlers.
class Recorder
{
public:
    // The handlers append here before they return or throw, so an empty list proves that none of
    // them ran.
    QList<ActionRequest> seen;

    QCoro::Task<ValueMap> whoAmI(ActionRequest request)
    {
        seen.append(request);
        // uid and phone are read from request.caller and not from the payload, so the reply shows
        // whom the host took the caller to be. Without a phone number the key is still there, with
        // a default Value.
        ValueMap data {{QStringLiteral("uid"), request.caller.uid},
                       {QStringLiteral("phone"),
                        request.caller.phoneNumber ? Value(*request.caller.phoneNumber) : Value()},
                       {QStringLiteral("fee"), 7.0}};
        co_return data;
    }

    QCoro::Task<ValueMap> refuse(ActionRequest request)
    {
        seen.append(request);
        throw ActionError(ActionErrorCode::PermissionDenied,
                          QStringLiteral("इस व्यवसाय तक आपकी पहुँच नहीं है।"));
        // Never reached, but the co_return is what makes this function a coroutine. The exception
        // is therefore kept in the task and comes out where the task is awaited, not at the call.
        co_return ValueMap();
    }

    QCoro::Task<ValueMap> explode(ActionRequest request)
    {
        seen.append(request);
        // Not an ActionError, so it brings no code and no text for the user; the refusal table
        // expects 500 and "internal" for it.
        throw std::runtime_error("disk on fire");
        co_return ValueMap();
    }

    // Finishes normally as a handler. The failure comes later, when its map has to become JSON, so
    // this covers an error that arises after the action has succeeded.
    QCoro::Task<ValueMap> unwritable(ActionRequest request)
    {
        seen.append(request);
        // Timestamps go out as text; raw bytes have no JSON form at all.
        co_return ValueMap {{QStringLiteral("blob"), Value::bytes("\x01\x02")}};
    }
};

struct Reply
{
    int status = 0;
    QByteArray contentType;
    // Keeps its default value when the answer was not JSON.
    Value body;
};

class BackEndHostTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ActionRegistry actions;
        actions.add(ActionEndpoint::SecurityApi, QStringLiteral("whoAmI"),
                    [this](ActionRequest r) { return recorder.whoAmI(std::move(r)); });
        actions.add(ActionEndpoint::SecurityApi, QStringLiteral("refuse"),
                    [this](ActionRequest r) { return recorder.refuse(std::move(r)); });
        actions.add(ActionEndpoint::SecurityApi, QStringLiteral("explode"),
                    [this](ActionRequest r) { return recorder.explode(std::move(r)); });
        actions.add(ActionEndpoint::SecurityApi, QStringLiteral("unwritable"),
                    [this](ActionRequest r) { return recorder.unwritable(std::move(r)); });
        // Runs the same whoAmI handler under another endpoint and name, so the recorded request
        // shows which endpoint it came in by.
        actions.add(ActionEndpoint::PatientBookingApi, QStringLiteral("businessSummary"),
                    [this](ActionRequest r) { return recorder.whoAmI(std::move(r)); });
        BackEndHost::Settings settings;
        settings.idTokens = &codec;
        settings.clock = &clock;
        // The registry is moved into the host, so the actions have to be added before this point.
        host = std::make_unique<BackEndHost>(settings, std::move(actions));
        // post() builds its address from the running host. A fatal failure in SetUp() makes
        // GoogleTest skip the test body, so no test sends requests to a host that is not
        // listening.
        ASSERT_TRUE(host->listen());
    }

    // Times are in whole seconds and follow the manual clock. At its starting value a token is
    // issued at 1780000000 and expires 3600 seconds later, at 1780003600.
    IdTokenClaims claims() const
    {
        IdTokenClaims c;
        c.uid = kUid;
        c.phoneNumber = QStringLiteral("+919812345678");
        c.authTime = clock.now().msecs() / 1000;
        c.issuedAt = c.authTime;
        c.expiresAt = c.issuedAt + 3600;
        return c;
    }

    // Issued for the clock's present time on each call, so a test that wants an old token must
    // take it before it advances the clock.
    QByteArray token() const { return codec.issue(claims()); }

    Reply post(const QString &path, const QByteArray &body, HttpHeaders headers)
    {
        QUrl url = host->baseUrl();
        url.setPath(path);
        // runTask() sees the request through to its end, so the caller can inspect the recorder as
        // soon as post() returns.
        const HttpResult result = runTask(http.postJson(url, std::move(headers), body, 10s));
        EXPECT_TRUE(result.isReply()) << result.failure.toStdString();
        Reply reply;
        reply.status = result.reply.status;
        reply.contentType = result.reply.header("Content-Type");
        // A body that is not JSON must not end the test with an exception: the status can still be
        // compared, and the expectations on the body then fail by themselves.
        try {
            reply.body = decodeJson(result.reply.body);
        } catch (const FormatError &) { }
        return reply;
    }

    Reply call(const QByteArray &body, const QByteArray &bearer,
               const QString &path = QStringLiteral("/securityApi"))
    {
        return post(path, body, {{"Authorization", "Bearer " + bearer}});
    }

    ManualClock clock {Timestamp::fromMSecs(1'780'000'000'000)};
    // The host gets a pointer to this codec, so a token from token() matches the host in key,
    // issuer and audience. The key is generated anew for each fixture.
    IdTokenCodec codec {SigningKey::generate(), kIssuer, kAudience};
    Recorder recorder;
    NetworkHttpClient http;
    // Declared last and so destroyed first: the host holds pointers to the clock and the codec,
    // and its handlers use the recorder.
    std::unique_ptr<BackEndHost> host;
};

// The body claims another uid, another phone number and a caller object. None of them may reach
// request.caller, which is filled from the verified token alone.
TEST_F(BackEndHostTest, RunsTheActionAsTheTokensUserWhateverTheBodySays)
{
    const Reply reply
        = call(R"({"action":"whoAmI","uid":"SomeoneElse000000000000000","phoneNumber":)"
               R"("+910000000000","caller":{"uid":"x"}})",
               token());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(reply.body,
              Value(ValueMap {{QStringLiteral("data"),
                               ValueMap {{QStringLiteral("uid"), kUid},
                                         {QStringLiteral("phone"), QStringLiteral("+919812345678")},
                                         {QStringLiteral("fee"), 7.0}}}}));
    ASSERT_EQ(recorder.seen.size(), 1);
    const ActionRequest &seen = recorder.seen[0];
    EXPECT_EQ(seen.caller.uid, kUid);
    EXPECT_EQ(seen.caller.phoneNumber, QStringLiteral("+919812345678"));
    EXPECT_EQ(seen.action, QStringLiteral("whoAmI"));
    // The host takes the action name out of the payload before the handler sees it.
    EXPECT_FALSE(seen.payload.contains(u"action"));
    // The foreign uid is not stripped. It stays in the payload as plain data, so a handler must
    // take the identity from the caller and not from there.
    EXPECT_EQ(seen.payload[u"uid"], Value(QStringLiteral("SomeoneElse000000000000000")));
}

// Actions are looked up by endpoint and name together. whoAmI is registered for the security
// endpoint only, so asking for it here is answered like an unknown action.
TEST_F(BackEndHostTest, ThePatientBookingEndpointHasItsOwnActions)
{
    EXPECT_EQ(call(R"({"action":"businessSummary"})", token(), QStringLiteral("/patientBookingApi"))
                  .status,
              200);
    ASSERT_EQ(recorder.seen.size(), 1);
    EXPECT_EQ(recorder.seen[0].endpoint, ActionEndpoint::PatientBookingApi);
    EXPECT_EQ(call(R"({"action":"whoAmI"})", token(), QStringLiteral("/patientBookingApi"))
                  .body[u"error"][u"code"],
              Value(QStringLiteral("invalid-argument")));
}

// The header is made by a function because the table exists before any fixture does: the key, the
// clock and the token are available only once the test runs.
struct TokenCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char *name;
    std::function<QByteArray(BackEndHostTest &)> header;
};

class BackEndHostToken : public BackEndHostTest, public ::testing::WithParamInterface<TokenCase>
{ };

/// Changes one character of the signature, `fromEnd` characters before the token's end.
QByteArray alterSignature(QByteArray token, qsizetype fromEnd)
{
    // Counts back from the last character: 0 is the last one, 20 the twenty-first from the end.
    char &c = token[token.size() - 1 - fromEnd];
    // Picking B for an A guarantees that the character really changes, whatever the signature
    // happens to be.
    c = c == 'A' ? 'B' : 'A';
    return token;
}

// The cases share one expected answer, down to the message, so the reply does not tell the client
// which check failed. The empty recorder shows that the token is checked before the action is run.
TEST_P(BackEndHostToken, IsRefusedUnauthenticatedAndTheHandlerNeverRuns)
{
    const QByteArray header = GetParam().header(*this);
    HttpHeaders headers;
    // A null array means that no Authorization header is sent at all. "Bearer " with nothing after
    // it is not null and does go out.
    if (!header.isNull())
        headers.emplaceBack("Authorization", header);
    const Reply reply = post(QStringLiteral("/securityApi"), R"({"action":"whoAmI"})", headers);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body[u"error"][u"code"], Value(QStringLiteral("unauthenticated")));
    EXPECT_EQ(reply.body[u"error"][u"message"], Value(QStringLiteral("Please sign in again.")));
    EXPECT_TRUE(recorder.seen.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, BackEndHostToken,
    ::testing::Values(
        TokenCase {"NoHeader", [](BackEndHostTest &) { return QByteArray(); }},
        TokenCase {
            "OtherScheme",
            [](BackEndHostTest &fixture) -> QByteArray { return "Basic " + fixture.token(); }},
        TokenCase {"EmptyBearer", [](BackEndHostTest &) { return QByteArray("Bearer "); }},
        TokenCase {"BadSignature",
                   [](BackEndHostTest &fixture) -> QByteArray {
                       // Only the final character of Base64 text can hold unused bits, so a change
                       // twenty characters earlier alters the signature's bytes.
                       return "Bearer " + alterSignature(fixture.token(), 20);
                   }},
        // The last character carries two bits of the signature and four unused ones; a
        // token with other unused bits is another spelling of the same signature.
        TokenCase {"NonCanonicalSignatureSpelling",
                   [](BackEndHostTest &fixture) -> QByteArray {
                       return "Bearer " + alterSignature(fixture.token(), 0);
                   }},
        TokenCase {"OtherInstallationsKey",
                   [](BackEndHostTest &fixture) -> QByteArray {
                       // Issuer, audience and claims are the same as the fixture's; the key alone
                       // differs.
                       const IdTokenCodec other(SigningKey::generate(), kIssuer, kAudience);
                       return "Bearer " + other.issue(fixture.claims());
                   }},
        TokenCase {"Expired",
                   [](BackEndHostTest &fixture) -> QByteArray {
                       // Taken before the clock moves, since claims() would otherwise give it a
                       // fresh expiry.
                       const QByteArray token = fixture.token();
                       // One hour is exactly the token's 3600 seconds, so this also fixes the
                       // boundary: at the second of its expiry a token is already refused.
                       fixture.clock.advance(1h);
                       return "Bearer " + token;
                   }},
        // A token already checked once is remembered: it must still expire, and another
        // signature must not pass as the remembered one.
        TokenCase {"ExpiredAfterItWasAccepted",
                   [](BackEndHostTest &fixture) -> QByteArray {
                       const QByteArray token = fixture.token();
                       // Verifies with the very codec the host uses, so the token has been
                       // accepted there once before the request arrives.
                       EXPECT_EQ(fixture.codec.verify(token, fixture.clock.now()).check,
                                 IdTokenCodec::Check::Valid);
                       fixture.clock.advance(1h);
                       return "Bearer " + token;
                   }},
        TokenCase {"AcceptedTokenWithAnotherSignature",
                   [](BackEndHostTest &fixture) -> QByteArray {
                       const QByteArray token = fixture.token();
                       EXPECT_EQ(fixture.codec.verify(token, fixture.clock.now()).check,
                                 IdTokenCodec::Check::Valid);
                       // Header and claims are the same as in the accepted token; only the
                       // signature part differs.
                       return "Bearer " + alterSignature(token, 20);
                   }},
        TokenCase {"OtherIssuer",
                   [](BackEndHostTest &fixture) -> QByteArray {
                       const IdTokenCodec other(SigningKey::generate(), QStringLiteral("elsewhere"),
                                                kAudience);
                       return "Bearer " + other.issue(fixture.claims());
                   }},
        TokenCase {"OtherAudience",
                   [](BackEndHostTest &fixture) -> QByteArray {
                       // Same key, so only the audience check can refuse it.
                       const QByteArray token = fixture.token();
                       const QList<QByteArray> parts = token.split('.');
                       QByteArray payload
                           = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding);
                       payload.replace("parvelo-test", "parvelo-else");
                       return "Bearer " + parts[0] + '.'
                           + payload.toBase64(QByteArray::Base64UrlEncoding
                                              | QByteArray::OmitTrailingEquals)
                           + '.' + parts[2];
                   }},
        TokenCase {"AlgorithmNone",
                   [](BackEndHostTest &fixture) -> QByteArray {
                       const QList<QByteArray> parts = fixture.token().split('.');
                       const QByteArray header = QByteArray(R"({"alg":"none","typ":"JWT"})")
                                                     .toBase64(QByteArray::Base64UrlEncoding
                                                               | QByteArray::OmitTrailingEquals);
                       // The closing dot keeps the three-part form with an empty signature, so the
                       // token claims to need none.
                       return "Bearer " + header + '.' + parts[1] + '.';
                   }}),
    [](const auto &param) { return std::string(param.param.name); });

struct RefusalCase
{
    const char *name;
    QString path;
    QByteArray body;
    int status;
    QString code;
};

class BackEndHostRefusal : public BackEndHostTest, public ::testing::WithParamInterface<RefusalCase>
{ };

// These requests carry a valid token, so what is refused here has already passed the sign-in
// check. The reply holds either data or an error, never both.
TEST_P(BackEndHostRefusal, RepliesWithTheStatusAndCode)
{
    const RefusalCase &c = GetParam();
    const Reply reply = call(c.body, token(), c.path);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(reply.body[u"error"][u"code"], Value(c.code));
    EXPECT_TRUE(reply.body[u"error"][u"message"].isText());
    EXPECT_FALSE(reply.body.contains(u"data"));
}

// A body from which no known action can be read gives 400, and an unknown path gives 404. A
// handler's ActionError sets its own status, while other exceptions and a reply that cannot be
// encoded become 500.
INSTANTIATE_TEST_SUITE_P(
    Refusals, BackEndHostRefusal,
    ::testing::Values(RefusalCase {"UnknownAction", QStringLiteral("/securityApi"),
                                   R"({"action":"nope"})", 400, QStringLiteral("invalid-argument")},
                      RefusalCase {"NoAction", QStringLiteral("/securityApi"),
                                   R"({"customerLogin":true})", 400,
                                   QStringLiteral("invalid-argument")},
                      RefusalCase {"ActionNotText", QStringLiteral("/securityApi"),
                                   R"({"action":7})", 400, QStringLiteral("invalid-argument")},
                      RefusalCase {"NotJson", QStringLiteral("/securityApi"), "action=whoAmI", 400,
                                   QStringLiteral("invalid-argument")},
                      RefusalCase {"NotAnObject", QStringLiteral("/securityApi"), R"(["whoAmI"])",
                                   400, QStringLiteral("invalid-argument")},
                      RefusalCase {"UnknownPath", QStringLiteral("/adminApi"),
                                   R"({"action":"whoAmI"})", 404, QStringLiteral("not-found")},
                      RefusalCase {"HandlerRefuses", QStringLiteral("/securityApi"),
                                   R"({"action":"refuse"})", 403,
                                   QStringLiteral("permission-denied")},
                      RefusalCase {"HandlerFails", QStringLiteral("/securityApi"),
                                   R"({"action":"explode"})", 500, QStringLiteral("internal")},
                      RefusalCase {"ReplyCannotBeWritten", QStringLiteral("/securityApi"),
                                   R"({"action":"unwritable"})", 500, QStringLiteral("internal")}),
    [](const auto &param) { return std::string(param.param.name); });

// The text of an ActionError is meant for the user and must arrive unchanged, here also through
// UTF-8 and JSON in a non-Latin script.
TEST_F(BackEndHostTest, AHandlersRefusalKeepsItsUserText)
{
    const Reply reply = call(R"({"action":"refuse"})", token());
    EXPECT_EQ(reply.body[u"error"][u"message"],
              Value(QStringLiteral("इस व्यवसाय तक आपकी पहुँच नहीं है।")));
}

// After a definite error a caller may rely on nothing having been stored. Internal, Unavailable
// and Aborted leave that open, so they must not count as definite.
TEST(ActionErrorTest, OnlyTheCodesThatPromiseNothingWasWrittenAreDefinite)
{
    const std::vector<std::pair<ActionErrorCode, bool>> cases = {
        {ActionErrorCode::InvalidArgument, true},  {ActionErrorCode::FailedPrecondition, true},
        {ActionErrorCode::PermissionDenied, true}, {ActionErrorCode::NotFound, true},
        {ActionErrorCode::Unauthenticated, true},  {ActionErrorCode::ResourceExhausted, true},
        {ActionErrorCode::Internal, false},        {ActionErrorCode::Unavailable, false},
        {ActionErrorCode::Aborted, false},
    };
    for (const auto &[code, definite] : cases) {
        const ActionError error(code, QStringLiteral("x"));
        SCOPED_TRACE(error.codeText().toStdString());
        EXPECT_EQ(error.isDefinite(), definite);
        // None of the listed codes may be spelled as either of these two texts.
        EXPECT_NE(error.codeText(), QStringLiteral("already-exists"));
        EXPECT_NE(error.codeText(), QStringLiteral("unknown"));
    }
}

// The same name under two endpoints makes two separate actions, while a repeat under one endpoint
// throws instead of replacing the first handler. Looking up a name that was not added gives a null
// pointer, not an exception.
TEST(ActionRegistryTest, RefusesASecondHandlerForTheSameAction)
{
    ActionRegistry registry;
    const ActionHandler handler = [](ActionRequest) -> QCoro::Task<ValueMap> { co_return {}; };
    registry.add(ActionEndpoint::SecurityApi, QStringLiteral("a"), handler);
    registry.add(ActionEndpoint::PatientBookingApi, QStringLiteral("a"), handler);
    EXPECT_THROW(registry.add(ActionEndpoint::SecurityApi, QStringLiteral("a"), handler),
                 std::logic_error);
    EXPECT_EQ(registry.find(ActionEndpoint::SecurityApi, QStringLiteral("b")), nullptr);
}

} // namespace
} // namespace parvelo::back_end_host_test
