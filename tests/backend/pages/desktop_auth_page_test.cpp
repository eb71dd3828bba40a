/*
 * Exercises the sign-in page that a back end host serves under /desktop_auth and the token route
 * behind it, by sending raw HTTP to a running host on 127.0.0.1. A test describes a Request,
 * wire() turns it into bytes, and send() returns the parsed reply, which refusals compare with the
 * exact JSON that refusal() builds. The fixture's auth server, Google identities and host share
 * one manual clock, and the host is given plain pointers to the other two, so start() builds it
 * last and stop() destroys it first. Tests that need a mint still in progress restart the fixture
 * with a costlier password hash.
 */
#include "backend/pages/desktop_auth_page.h"

#include "backend/auth/auth_server.h"
#include "backend/auth/local_google_identities.h"
#include "backend/host/back_end_host.h"
#include "platform/errors.h"
#include "platform/json.h"

#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/local_cloud_support.h"
#include "support/qt_printers.h"
#include "support/raw_http_connection.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace parvelo::desktop_auth_page_test {
namespace {

using test::jsonOf;
using test::RawHttpReply;

// Handed to the identities as their client id; a minted token must carry it back as its audience.
const QString kClientId = QStringLiteral("parvelo-local-desktop.apps.local");
const QString kEmail = QStringLiteral("asha.rao@example.com");
// Registered by startWithSlowIdentity() alone, so it does not exist in the other tests.
const QString kSlowEmail = QStringLiteral("vikram.das@example.com");
const QString kPassword = QStringLiteral("kesar-chai-42");
// Used for a mint unless the test gives its own; the token must return it unchanged.
const QString kNonce = QStringLiteral("Zm9vYmFyLXN0YXRlLW9mLXRoZS1oYW5kLW9mZi0xMjM0NTY3");

// One HTTP request before it is written out. The defaults make a JSON post to the token path, so a
// test sets just the parts it is about.
struct Request
{
    QByteArray method = "POST";
    QByteArray path = DesktopAuthPage::kTokenPath.toByteArray();
    /// The host's own origin when unset; none is sent when empty.
    std::optional<QByteArray> origin;
    // No Content-Type header is sent when this is empty.
    QByteArray contentType = "application/json";
    QByteArray body;
    // Complete header lines, each with its own CRLF, because wire() copies them as they stand.
    QByteArray extraHeaders;
};

/// A post to the token path from the host's own origin.
Request tokenPost(QByteArray body, QByteArray contentType = "application/json")
{
    Request request;
    request.body = std::move(body);
    request.contentType = std::move(contentType);
    return request;
}

/// A request as a browser's address bar makes it: no Origin, no body.
Request navigation(QByteArray method, QByteArray path)
{
    Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    // Set but empty, which makes wire() leave the header out. An unset value would send the host's
    // own origin instead.
    request.origin = QByteArray();
    request.contentType.clear();
    return request;
}

QByteArray tokenBody(const QString &email, const QString &password, const QString &nonce = kNonce)
{
    // The nonce member is written even when the nonce is empty, so a body without that member has
    // to be spelled out by hand.
    return encodeJson(Value(ValueMap {{QStringLiteral("email"), email},
                                      {QStringLiteral("password"), password},
                                      {QStringLiteral("nonce"), nonce}}));
}

// The whole body of an error reply. refusal(403, "FORBIDDEN") stands for
// {"error":{"code":403,"message":"FORBIDDEN"}}; tests compare the complete value, so an extra
// member in a reply fails them as well.
Value refusal(int status, const char *code)
{
    return Value(ValueMap {{QStringLiteral("error"),
                            ValueMap {{QStringLiteral("code"), qint64(status)},
                                      {QStringLiteral("message"), QString::fromLatin1(code)}}}});
}

/// A back end host with the auth server and the Google identities of local mode, at the
/// cheapest hashing unless a test asks for a real cost.
class DesktopAuthPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start(1, 8192);
    }

    void TearDown() override { stop(); }

    // Builds all three servers on the fixture's directory. A test may call it again to change the
    // hashing cost or drop the identities: the files stay, so an identity created earlier is still
    // there.
    void start(quint64 opsLimit, quint64 memLimit, bool withIdentities = true)
    {
        // The old host must go before auth and identities are replaced below, as it still holds
        // pointers to them.
        stop();
        auth = std::make_unique<AuthServer>(test::quickAuthServerSettings(dir, &clock));
        LocalGoogleIdentities::Settings google;
        google.databasePath = dir.filePath(QStringLiteral("google_identities.sqlite"));
        google.signingKeyPath = dir.filePath(QStringLiteral("google_identity_key"));
        google.clientId = kClientId;
        // A minted token names the first of these as its issuer, which the minting test checks.
        google.issuers = {QStringLiteral("accounts.parvelo.local"),
                          QStringLiteral("https://accounts.parvelo.local")};
        google.passwordHashOpsLimit = opsLimit;
        google.passwordHashMemLimit = memLimit;
        google.clock = &clock;
        identities = std::make_unique<LocalGoogleIdentities>(google);
        // On a second start() the database already holds kEmail, and create() refuses it with
        // EMAIL_EXISTS. That refusal is expected; another code fails the test.
        try {
            identities->create(kEmail, kPassword);
        } catch (const AuthServerError &error) {
            ASSERT_EQ(error.code(), "EMAIL_EXISTS");
        }
        BackEndHost::Settings settings;
        settings.idTokens = &auth->idTokens();
        settings.auth = auth.get();
        // With null here the host still serves the page, but the token route answers 404.
        settings.googleIdentities = withIdentities ? identities.get() : nullptr;
        settings.clock = &clock;
        host = std::make_unique<BackEndHost>(settings, ActionRegistry());
        ASSERT_TRUE(host->listen());
    }

    /// Adds an identity whose password costs a real hash, so that its proof is still running
    /// while the test does other things.
    void startWithSlowIdentity()
    {
        // Three times the operations and 8192 times the memory of the usual start(1, 8192): 64 *
        // 1024 * 1024 is 67108864. SetUp() has already created kEmail at the low cost and create()
        // will not make it again, so a new address is needed to get the high one.
        start(3, 64ull * 1024 * 1024);
        identities->create(kSlowEmail, kPassword);
    }

    // Works with nothing started too, since SetUp() reaches it through start() while all three
    // pointers are still null.
    void stop()
    {
        // The host first: it waits for a token being minted with the identities.
        host.reset();
        identities.reset();
        auth.reset();
    }

    // Ask again after a restart: a new host listens anew, so a port or origin kept from before may
    // no longer be right.
    quint16 port() const { return quint16(host->baseUrl().port()); }
    QByteArray origin() const { return "http://127.0.0.1:" + QByteArray::number(port()); }

    // Writes the request as HTTP/1.1. Content-Length is sent even without a body, so a navigation
    // carries a length of 0.
    QByteArray wire(const Request &request) const
    {
        QByteArray out = request.method + ' ' + request.path + " HTTP/1.1\r\n";
        out += "Host: 127.0.0.1:" + QByteArray::number(port()) + "\r\n";
        // Three cases: unset gives the host's own origin, empty gives no header, and other text is
        // sent as it is.
        const QByteArray from = request.origin.value_or(origin());
        if (!from.isEmpty())
            out += "Origin: " + from + "\r\n";
        if (!request.contentType.isEmpty())
            out += "Content-Type: " + request.contentType + "\r\n";
        // These follow the Origin line, so an "Origin: ..." line in here makes a request with two
        // of them.
        out += request.extraHeaders;
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n\r\n";
        return out + request.body;
    }

    // A missing reply is recorded as a failure and replaced by a default one, so the caller can go
    // on reading fields without checking.
    RawHttpReply send(const Request &request) const
    {
        const std::optional<RawHttpReply> reply = test::exchangeRaw(port(), wire(request));
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(RawHttpReply());
    }

    RawHttpReply get(const QByteArray &path) const { return send(navigation("GET", path)); }

    // Posts from the host's own origin, so the credentials, the nonce and earlier failures decide
    // the outcome.
    RawHttpReply mint(const QString &email, const QString &password,
                      const QString &nonce = kNonce) const
    {
        return send(tokenPost(tokenBody(email, password, nonce)));
    }

    // Members are destroyed in reverse order, so the directory and the clock outlive the servers
    // that use them.
    QTemporaryDir dir;
    // Time moves when a test advances it, so a lockout can be waited out without a real delay.
    ManualClock clock {Timestamp::fromMSecs(1'780'000'000'000)};
    std::unique_ptr<AuthServer> auth;
    std::unique_ptr<LocalGoogleIdentities> identities;
    std::unique_ptr<BackEndHost> host;
};

TEST_F(DesktopAuthPageTest, PageScriptAndStyleForbidCachingFramingAndForeignCode)
{
    struct Served
    {
        QByteArray path;
        QByteArray contentType;
    };
    for (const Served &served :
         {Served {"/desktop_auth", "text/html; charset=utf-8"},
          Served {"/desktop_auth/desktop_auth_page.js", "text/javascript; charset=utf-8"},
          Served {"/desktop_auth/desktop_auth_page.css", "text/css; charset=utf-8"}}) {
        SCOPED_TRACE(served.path.toStdString());
        test::expectServedAsPage(get(served.path), served.contentType,
                                 QStringLiteral("'self' http://127.0.0.1:*"));
    }
}

TEST_F(DesktopAuthPageTest, ThePageLoadsOnlyItsOwnScriptAndStyleAndKeepsNothing)
{
    const QString page = QString::fromUtf8(get("/desktop_auth").body);
    // Every script is the page's own file: an inline one would be blocked by the policy.
    static const QRegularExpression script(QStringLiteral("<script([^>]*)>([^<]*)</script>"));
    int scripts = 0;
    for (const QRegularExpressionMatch &match : script.globalMatch(page)) {
        ++scripts;
        EXPECT_TRUE(match.captured(1).contains(u"src=\"/desktop_auth/desktop_auth_page.js\""));
        // The second capture is the text between the tags; anything but white space there would be
        // inline code.
        EXPECT_TRUE(match.captured(2).trimmed().isEmpty());
    }
    EXPECT_EQ(scripts, 1);
    // The pattern above misses a script whose text contains "<". Counting the bare opening as well
    // makes such an element show up.
    EXPECT_EQ(page.count(u"<script"), 1);
    EXPECT_TRUE(page.contains(u"href=\"/desktop_auth/desktop_auth_page.css\""));
    // Two checks are needed, since "https:" does not contain "http:".
    EXPECT_FALSE(page.contains(u"http:"));
    EXPECT_FALSE(page.contains(u"https:"));
    // Inline event handlers are scripts too.
    EXPECT_FALSE(page.contains(QRegularExpression(QStringLiteral("\\son[a-z]+\\s*="))));

    const QString code = QString::fromUtf8(get("/desktop_auth/desktop_auth_page.js").body);
    // These look at the script's source and do not run it. A change to its quoting or to how a
    // string is put together needs the same change here, even if it behaves as before.
    EXPECT_TRUE(code.contains(u"'http://127.0.0.1:' + port + '/parvelo/credential'"));
    EXPECT_TRUE(code.contains(u"'/identitytoolkit/v1/accounts:sendVerificationCode'"));
    EXPECT_TRUE(code.contains(u"'/desktop_auth/token'"));
    EXPECT_TRUE(code.contains(u"Return to Parvelo to finish."));
    EXPECT_TRUE(
        code.contains(u"This Google account is not the one linked to your login. Choose another."));
    // No other address, nothing kept in the browser.
    static const QRegularExpression address(QStringLiteral("https?://[^'\"]*"));
    for (const QRegularExpressionMatch &match : address.globalMatch(code))
        EXPECT_EQ(match.captured(0), QStringLiteral("http://127.0.0.1:"));
    EXPECT_FALSE(code.contains(u"localStorage"));
    EXPECT_FALSE(code.contains(u"sessionStorage"));
    EXPECT_FALSE(code.contains(u"document.cookie"));
}

// The program has only received the result when the page hears 200: it still checks the SMS
// code or the Google account and may refuse it, so the page's last words claim no success.
TEST_F(DesktopAuthPageTest, ThePagesLastWordsAfterTheHandOverClaimNoSuccess)
{
    // The text is found in two steps: first the name that the branch for status 200 passes to
    // finish(), then the entry of that name in the script.
    const QString code = QString::fromUtf8(get("/desktop_auth/desktop_auth_page.js").body);
    static const QRegularExpression handedOver(
        QStringLiteral("status === 200\\) \\{\\s*finish\\(TEXT\\.(\\w+)\\)"));
    const QRegularExpressionMatch shown = handedOver.match(code);
    ASSERT_TRUE(shown.hasMatch()) << "the page's answer to an accepted post";
    // If the branch shows TEXT.sent, this looks for sent: '...' and captures what is quoted. The
    // word boundary keeps a longer name such as resent from matching.
    const QRegularExpression entry(QStringLiteral("\\b") + shown.captured(1)
                                   + QStringLiteral(": '([^']*)'"));
    const QRegularExpressionMatch text = entry.match(code);
    ASSERT_TRUE(text.hasMatch()) << shown.captured(1).toStdString();
    EXPECT_EQ(text.captured(1), QStringLiteral("Return to Parvelo to finish."));
    // The search covers the whole script and ignores case, so one of these words in an identifier
    // or a comment fails the test as well.
    for (const QString &claim : {QStringLiteral("Done"), QStringLiteral("success"),
                                 QStringLiteral("signed in"), QStringLiteral("verified")})
        EXPECT_FALSE(code.contains(claim, Qt::CaseInsensitive)) << claim.toStdString();
}

TEST_F(DesktopAuthPageTest, OtherMethodsAreRefusedWithWhatIsAllowed)
{
    struct Case
    {
        QByteArray method;
        QByteArray path;
        QByteArray allowed;
    };
    for (const Case &c : {Case {"POST", "/desktop_auth", "GET"},
                          Case {"PUT", "/desktop_auth/desktop_auth_page.js", "GET"},
                          Case {"DELETE", "/desktop_auth/desktop_auth_page.css", "GET"},
                          Case {"GET", "/desktop_auth/token", "POST"}}) {
        SCOPED_TRACE(QByteArray(c.method + ' ' + c.path).toStdString());
        // No Origin is sent, yet 405 is expected and not 403: on the token path the method is
        // judged before the origin.
        const RawHttpReply reply = send(navigation(c.method, c.path));
        EXPECT_EQ(reply.status, 405);
        EXPECT_EQ(reply.header("allow"), c.allowed);
    }
}

TEST_F(DesktopAuthPageTest, MintsATokenForTheNonceThatTheIdentitiesAccept)
{
    // Spaces around the address and capitals in it must not matter; the reply and the token both
    // give the address as it was registered.
    const RawHttpReply reply = mint(QStringLiteral("  Asha.Rao@example.com "), kPassword);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.header("cache-control"), "no-store");
    const Value body = jsonOf(reply);
    ASSERT_TRUE(body[u"idToken"].isText());
    EXPECT_EQ(body[u"email"], Value(kEmail));

    // The identities check their own token at the clock's unchanged time, so no time has passed
    // since it was minted.
    const std::optional<GoogleIdTokenClaims> claims
        = identities->verify(body[u"idToken"].text().toLatin1(), clock.now());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->nonce, kNonce);
    EXPECT_EQ(claims->audience, kClientId);
    EXPECT_EQ(claims->issuer, QStringLiteral("accounts.parvelo.local"));
    EXPECT_EQ(claims->email, kEmail);
    EXPECT_FALSE(claims->subject.isEmpty());
}

TEST_F(DesktopAuthPageTest, OnlyTheHostsOwnOriginMayAskAndItsRefusalsCountNoFailure)
{
    const QByteArray own = origin();
    const QByteArray portText = QByteArray::number(port());
    struct Case
    {
        const char *name;
        QByteArray origin;
        QByteArray extraHeaders;
    };
    // The origin must match to the letter: scheme, host name, port and no trailing slash. Two
    // Origin headers are refused even when the first is right. The other port is one above the
    // host's, or 1024 when the host has 65535, the highest there is.
    const Case cases[] = {
        {"none", "", ""},
        {"another site", "https://evil.example", ""},
        {"another port",
         "http://127.0.0.1:" + QByteArray::number(port() == 65535 ? 1024 : port() + 1), ""},
        {"localhost", "http://localhost:" + portText, ""},
        {"https", "https://127.0.0.1:" + portText, ""},
        {"opaque", "null", ""},
        {"with a path", own + "/", ""},
        {"twice", own, "Origin: https://evil.example\r\n"},
    };
    // More tries than the lockout allows, each with a wrong password: none may count.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            Request request = tokenPost(tokenBody(kEmail, QStringLiteral("wrong-password")));
            // This sets the origin in every case, so the empty one means no header and not the
            // host's own origin.
            request.origin = c.origin;
            request.extraHeaders = c.extraHeaders;
            const RawHttpReply reply = send(request);
            EXPECT_EQ(reply.status, 403);
            EXPECT_EQ(jsonOf(reply), refusal(403, "FORBIDDEN"));
        }
    }
    // The two rounds sent 16 wrong passwords for this address. Had they counted, the right one
    // would now get 429.
    EXPECT_EQ(mint(kEmail, kPassword).status, 200);
}

TEST_F(DesktopAuthPageTest, TheAuthServerTakesBrowserRequestsOnlyFromThisHostsPage)
{
    const QByteArray portText = QByteArray::number(port());
    struct Case
    {
        const char *name;
        QByteArray origin;
        QByteArray extraHeaders;
        int status;
    };
    // The program and the admin command send no Origin; the page sends the host's own.
    const Case cases[] = {
        {"no origin", "", "", 200},
        {"the page", origin(), "", 200},
        {"another site", "https://evil.example", "", 403},
        {"localhost", "http://localhost:" + portText, "", 403},
        {"opaque", "null", "", 403},
        {"the page and another", origin(), "Origin: https://evil.example\r\n", 403},
        {"the page twice", origin(), "Origin: " + origin() + "\r\n", 403},
    };
    // Gives each case a phone number of its own, from +919800000010 upwards, so that no case
    // depends on a text sent to the same number earlier.
    int phone = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Request request;
        request.path = "/identitytoolkit/v1/accounts:sendVerificationCode";
        request.origin = c.origin;
        request.extraHeaders = c.extraHeaders;
        request.body = encodeJson(Value(ValueMap {
            {QStringLiteral("phoneNumber"), QStringLiteral("+9198000000%1").arg(10 + phone++)}}));
        // Texts pile up over the cases, so the growth is what counts: one for an accepted request
        // and none for a refused one, which must be turned away before a text is recorded.
        const std::size_t textsBefore = auth->accounts().texts().size();
        const RawHttpReply reply = send(request);
        EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
        EXPECT_EQ(auth->accounts().texts().size(), textsBefore + (c.status == 200 ? 1 : 0));
        if (c.status == 403) {
            EXPECT_EQ(jsonOf(reply), refusal(403, "FORBIDDEN"));
        }
    }
}

TEST_F(DesktopAuthPageTest, AWrongPasswordAndAnUnknownAddressGetTheSameRefusal)
{
    const RawHttpReply wrong = mint(kEmail, QStringLiteral("masala-dosa-7"));
    const RawHttpReply unknown = mint(QStringLiteral("nobody@example.com"), kPassword);
    // An empty password is taken as a wrong one, not as a malformed request.
    const RawHttpReply empty = mint(kEmail, QString());
    for (const RawHttpReply *reply : {&wrong, &unknown, &empty}) {
        EXPECT_EQ(reply->status, 400);
        EXPECT_EQ(jsonOf(*reply), refusal(400, "INVALID_LOGIN_CREDENTIALS"));
    }
    // Equal byte for byte, so the reply does not tell whether an address has an identity.
    EXPECT_EQ(wrong.body, unknown.body);
}

TEST_F(DesktopAuthPageTest, RepeatedFailuresLockTheAddressOutEvenForTheRightPassword)
{
    const int allowed = identities->settings().maxFailures;
    // Runs one time fewer than the limit. With a limit of 5, four failures get 400 and the fifth,
    // sent in the next loop, gets 429.
    for (int i = 1; i < allowed; ++i)
        EXPECT_EQ(mint(kEmail, QStringLiteral("wrong-password")).status, 400) << i;
    // The failure that locks the address already says so, and so does the right password.
    for (const QString &password : {QStringLiteral("wrong-password"), kPassword}) {
        const RawHttpReply locked = mint(kEmail, password);
        EXPECT_EQ(locked.status, 429);
        EXPECT_EQ(jsonOf(locked), refusal(429, "TOO_MANY_ATTEMPTS_TRY_LATER"));
    }

    // The extra second keeps the result from depending on whether the last instant of the lockout
    // still counts.
    clock.advance(identities->settings().lockout + 1s);
    EXPECT_EQ(mint(kEmail, kPassword).status, 200);
}

TEST_F(DesktopAuthPageTest, AMalformedRequestMintsNothing)
{
    struct Case
    {
        const char *name;
        Request request;
        int status;
        const char *code;
    };
    // All of these come from the host's own origin, so the form of the request decides. The nonce
    // is tried at 0 and 129 characters here and at 128 after the loop. The last body is valid JSON
    // and is refused for its content type alone.
    const Case cases[] = {
        {"not JSON", tokenPost("email=a&password=b"), 400, "INVALID_JSON_PAYLOAD"},
        {"a list", tokenPost("[]"), 400, "INVALID_JSON_PAYLOAD"},
        {"no nonce", tokenPost(R"({"email":"asha.rao@example.com","password":"kesar-chai-42"})"),
         400, "INVALID_JSON_PAYLOAD"},
        {"an empty nonce", tokenPost(tokenBody(kEmail, kPassword, QString())), 400,
         "INVALID_JSON_PAYLOAD"},
        {"a nonce too long", tokenPost(tokenBody(kEmail, kPassword, QString(129, u'n'))), 400,
         "INVALID_JSON_PAYLOAD"},
        {"a number for the password",
         tokenPost(R"({"email":"asha.rao@example.com","password":42,"nonce":"n"})"), 400,
         "INVALID_JSON_PAYLOAD"},
        {"form content", tokenPost(tokenBody(kEmail, kPassword), "text/plain"), 415,
         "UNSUPPORTED_MEDIA_TYPE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RawHttpReply reply = send(c.request);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(jsonOf(reply), refusal(c.status, c.code));
    }
    // The longest nonce is still taken.
    EXPECT_EQ(mint(kEmail, kPassword, QString(128, u'n')).status, 200);
}

TEST_F(DesktopAuthPageTest, TheHostServesOthersWhileATokenIsMinted)
{
    startWithSlowIdentity();
    // The mint and the page use separate connections, so the page's reply does not have to queue
    // behind the token's.
    test::RawHttpConnection minting(port());
    ASSERT_TRUE(minting.connected());
    minting.send(wire(tokenPost(tokenBody(kSlowEmail, kPassword))));
    test::RawHttpConnection browsing(port());
    ASSERT_TRUE(browsing.connected());
    browsing.send(wire(navigation("GET", "/desktop_auth")));

    // A host that hashed on the thread serving its connections would hold this reply back until
    // the token was done.
    const std::optional<RawHttpReply> page = browsing.nextReply();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->status, 200);
    // Looks without waiting. If the token had already arrived, the page would not have been served
    // during the mint and the test would show nothing.
    EXPECT_FALSE(minting.nextReply(0ms).has_value());
    // A generous limit for slow machines, not the time a mint is expected to take.
    const std::optional<RawHttpReply> token = minting.nextReply(60s);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->status, 200);
}

TEST_F(DesktopAuthPageTest, AHostClosedDuringAMintEndsCleanly)
{
    startWithSlowIdentity();
    test::RawHttpConnection minting(port());
    ASSERT_TRUE(minting.connected());
    minting.send(wire(tokenPost(tokenBody(kSlowEmail, kPassword))));
    // The request is read and the proof under way before the host goes.
    settle();
    // Just the host goes here; the identities and the auth server stay until TearDown().
    host.reset();
    EXPECT_TRUE(minting.waitClosed());
    // The suspended request resumes once the proof ends, with the page gone.
    settle();
}

TEST_F(DesktopAuthPageTest, WithoutIdentitiesThePageIsServedButNoTokenIsMinted)
{
    // Replaces the host from SetUp(). kEmail still exists in the database, so the 404 comes from
    // the host's settings and not from the credentials.
    start(1, 8192, false);
    EXPECT_EQ(get("/desktop_auth").status, 200);
    const RawHttpReply reply = mint(kEmail, kPassword);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(jsonOf(reply), refusal(404, "NOT_FOUND"));
}

TEST(DesktopAuthPageHostTest, AHostWithoutTheAuthServerServesNoPage)
{
    // Takes the place of the auth server's codec, so that settings.auth can stay null. Declared
    // before the host, which is given its address and so must be destroyed first.
    IdTokenCodec codec {SigningKey::generate(), QStringLiteral("i"), QStringLiteral("a")};
    BackEndHost::Settings settings;
    settings.idTokens = &codec;
    BackEndHost host(settings, ActionRegistry());
    ASSERT_TRUE(host.listen());
    const std::optional<RawHttpReply> reply = test::exchangeRaw(
        quint16(host.baseUrl().port()), "GET /desktop_auth HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 404);
}

} // namespace
} // namespace parvelo::desktop_auth_page_test
