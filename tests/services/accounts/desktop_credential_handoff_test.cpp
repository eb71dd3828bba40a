/*
 * Tests the sign-in hand-off in which the app opens a browser page and a local HTTP listener takes
 * the result that the page posts back. Most fixture tests call receive(), read the port and state
 * from the link given to the opener, send raw HTTP to that port and look at both the reply and the
 * task's outcome. Time comes from the page fixture's clock, so expiries are reached by moving it
 * and not by waiting. A hand-off is process-wide and excludes a second one, so a test that loops
 * over cases must end one before it starts the next. The last three tests call the listener's
 * static checks directly, with no socket or browser.
 */
#include "services/accounts/desktop_credential_handoff.h"

#include "platform/async/attempt.h"
#include "platform/async/completion.h"
#include "platform/auth/auth_exception.h"
#include "platform/url/url_opener.h"
#include "services/accounts/desktop_handoff_listener.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fixtures/accounts/desktop_handoff_page.h"
#include "support/raw_http_connection.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::desktop_credential_handoff_test {
namespace {

using test::DesktopHandoffPage;
using test::RawHttpConnection;
using test::RawHttpReply;
using test::waitUntil;
using Page = DesktopHandoffPage;
using Request = DesktopHandoffPage::Request;

/// The code and message of an AuthException, or "not an AuthException".
std::pair<QString, QString> authFailure(const std::exception_ptr &error)
{
    // The fallback pair keeps this usable inside EXPECT_EQ: an error of another type shows up as a
    // mismatch against the expected code instead of stopping the test here.
    return readFailure<AuthException>(error,
                                      [](const AuthException &e) {
                                          return std::pair {e.code(), e.message()};
                                      })
        .value_or(std::pair {u"not an AuthException"_s, QString()});
}

// Goes with the code desktop-auth-timeout when the listener's own expiry ends the hand-off. The
// same code comes with an empty message when the wait for the opener runs out.
const QString kExpiredText = u"Browser verification expired. Return to the app and try again."_s;

// googletest builds a new fixture for each test, so a changed clock, opener or site does not reach
// the next test. Within one test they carry over from case to case.
class DesktopCredentialHandoffTest : public ::testing::Test
{
protected:
    /// Starts a hand-off and waits until the page has been opened.
    TaskProbe<ValueMap> start(const QString &kind, std::optional<QString> email = std::nullopt,
                              std::optional<QString> phone = std::nullopt)
    {
        // The opener keeps the links of earlier hand-offs in the same test, so the wait is for
        // growth past this count. Waiting for a non-empty list would pass at once from the second
        // case on.
        const std::size_t before = page.opener.requested().size();
        TaskProbe<ValueMap> probe(DesktopCredentialHandoff::receive(kind, email, phone));
        // EXPECT and not ASSERT, because googletest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_TRUE(waitUntil([&] { return page.opener.requested().size() > before; }));
        // The opener answers on the event loop; after that the hand-off only waits.
        settle();
        return probe;
    }

    /// After any end: nothing listens on the port and another hand-off may start.
    static void expectCleanedUp(quint16 port)
    {
        // Two separate traces are checked: the process-wide flag that blocks another hand-off, and
        // the socket. The port has to come from the caller, who read it from the link while the
        // hand-off was alive.
        EXPECT_FALSE(DesktopCredentialHandoff::isInProgress());
        EXPECT_TRUE(test::connectionRefused(port)) << "port " << port;
    }

    // Holds the clock, opener and site that the tests change to steer a hand-off, and builds the
    // posts that a correct page would send.
    Page page;
};

/// Replies every listener response carries, whatever it says.
void expectSecurityHeaders(const RawHttpReply &reply)
{
    EXPECT_EQ(reply.header("cache-control"), "no-store");
    EXPECT_EQ(reply.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
}

// What the exchange does to the hand-off, apart from its HTTP status. A cancellation and an
// accepted result both answer 200, yet one fails the task and the other completes it; waits means
// the requests left the hand-off pending.
enum class End { waits, accepted, cancelled };

struct Exchange
{
    // Called after the hand-off has started, because the port and the state that go into the bytes
    // are not known before then.
    std::function<QByteArray(const Page &, const Page::Opened &)> wire;
    /// One per request sent on the connection, in order.
    QList<int> statuses;
    // Whether the replies carry the CORS headers. It separates refusals with the same status: a
    // wrong path and a wrong state both give 403, but only the wrong state is answered with the
    // headers, which shows how far the request got.
    bool cors = true;
};

// One case of the table test: which hand-off to start, what to send on one connection, and how the
// hand-off must stand afterwards.
struct Row
{
    const char *name;
    const char *kind;
    Exchange exchange;
    End end;
    /// The wall clock moves this far from the hand-off's start before the exchange.
    std::chrono::milliseconds wallClock {0};
};

/// A single request built from the page's correct post by `change`.
Exchange one(std::function<void(Request &, const Page &, const Page::Opened &)> change, int status,
             bool cors = true)
{
    // The lambda captures the change by value, since it runs long after one() has returned. A
    // fresh Request is built on each call.
    return {[change](const Page &page, const Page::Opened &opened) {
                Request request;
                // The kind is read from the link, so a row that leaves the body alone posts a
                // result fitting its own hand-off.
                const bool google = opened.url.fragment().contains(u"kind=google"_s);
                request.body
                    = Page::json(google ? page.googleResult(opened.state, u"asha@example.com"_s)
                                        : Page::phoneResult(opened.state, u"+919812345678"_s));
                // Runs last, over a request that would be accepted as it is. Whatever the row
                // alters is therefore the sole cause of a refusal.
                change(request, page, opened);
                return Page::wire(request, opened.port);
            },
            {status},
            cors};
}

// Takes the map by value, so the caller's map stays as it was and a temporary can be passed
// straight in.
ValueMap withEntry(ValueMap map, const QString &key, Value value)
{
    map.insert(key, std::move(value));
    return map;
}

QByteArray bigJson()
{
    // Valid JSON one byte over the limit, so only its size can refuse it.
    QByteArray body = R"({"pad":")";
    // The opening is 8 bytes and the closing quote and brace are 2, so 24577 - 8 - 2 = 24567
    // letters are added: 8 + 24567 + 2 = 24577 bytes, against a limit of 24576.
    body += QByteArray(24577 - body.size() - 2, 'a');
    return body + "\"}";
}

// Starts a hand-off per row, sends the row's bytes on one connection, checks the replies in order
// and then checks the end. Rows with two faults at once pin down which check comes first.
TEST_F(DesktopCredentialHandoffTest, EveryRequestIsAnsweredByTheFirstCheckThatApplies)
{
    // Edits the claims inside the token while the fields around it stay correct, so a refusal can
    // only come from the token.
    const auto googleWith
        = [](const Page &p, const Page::Opened &opened, std::function<void(ValueMap &)> edit) {
              ValueMap claims = p.claims(opened.state, u"asha@example.com"_s);
              edit(claims);
              ValueMap posted = p.googleResult(opened.state, u"asha@example.com"_s);
              posted.insert(u"idToken"_s, Page::idToken(claims));
              return Page::json(posted);
          };
    const std::vector<Row> rows = {
        {"Host names localhost", "google",
         one([](Request &r, auto &,
                auto &o) { r.host = "localhost:" + QByteArray::number(o.port); },
             403, false),
         End::waits},
        {"Host names another port", "google",
         one([](Request &r, auto &, auto &) { r.host = "127.0.0.1:1"; }, 403, false), End::waits},
        {"Host given twice", "google",
         one(
             [](Request &r, auto &, auto &o) {
                 // The second Host names the hand-off's own port, so it is the repetition that is
                 // refused, and with 400 where a wrong Host gets 403.
                 r.extraHeaders = "Host: 127.0.0.1:" + QByteArray::number(o.port) + "\r\n";
             },
             400, false),
         End::waits},
        {"another origin", "google",
         one([](Request &r, auto &, auto &) { r.origin = "https://evil.example"; }, 403, false),
         End::waits},
        {"no origin", "google",
         one([](Request &r, auto &, auto &) { r.origin.clear(); }, 403, false), End::waits},
        {"another path", "google",
         one([](Request &r, auto &, auto &) { r.target = "/parvelo/credential/"; }, 403, false),
         End::waits},
        {"an empty query", "google",
         one([](Request &r, auto &, auto &) { r.target += '?'; }, 403, false), End::waits},
        {"a query", "google",
         one([](Request &r, auto &, auto &) { r.target += "?state=x"; }, 403, false), End::waits},
        {"a preflight for POST", "google",
         one(
             [](Request &r, auto &, auto &) {
                 // A browser sends such a preflight by itself before a cross-origin JSON post,
                 // without a body. The page could not post its result if this were refused.
                 r.method = "OPTIONS";
                 r.body.clear();
                 r.contentType.clear();
                 r.extraHeaders = "Access-Control-Request-Method: POST\r\n"
                                  "Access-Control-Request-Private-Network: true\r\n";
             },
             204),
         End::waits},
        {"a preflight for PUT", "google",
         one(
             [](Request &r, auto &, auto &) {
                 // The method asked for decides here. The refusal still carries the CORS headers,
                 // since host, origin and path were right.
                 r.method = "OPTIONS";
                 r.body.clear();
                 r.extraHeaders = "Access-Control-Request-Method: PUT\r\n";
             },
             403),
         End::waits},
        {"OPTIONS without a preflight", "google",
         one(
             [](Request &r, auto &, auto &) {
                 // Without Access-Control-Request-Method this is a plain OPTIONS request and not a
                 // CORS preflight, so it does not get the 204.
                 r.method = "OPTIONS";
                 r.body.clear();
             },
             403),
         End::waits},
        {"GET", "google",
         one(
             [](Request &r, auto &, auto &) {
                 r.method = "GET";
                 r.body.clear();
             },
             400),
         End::waits},
        {"a text body", "google",
         one([](Request &r, auto &, auto &) { r.contentType = "text/plain"; }, 400), End::waits},
        {"a Content-Length over the limit", "google",
         one([](Request &r, auto &, auto &) { r.body = bigJson(); }, 400), End::waits},
        {"chunks over the limit", "google",
         one(
             [](Request &r, auto &, auto &) {
                 // A chunked body announces no total length, so the limit has to be applied while
                 // the chunks come in and not from a header.
                 r.body = bigJson();
                 r.chunked = true;
             },
             400),
         End::waits},
        {"another origin with a body over the limit", "google",
         one(
             [](Request &r, auto &, auto &) {
                 // Two faults with different statuses: the size alone would give 400, so the 403
                 // without CORS headers shows that the origin is judged first.
                 r.origin = "https://evil.example";
                 r.body = bigJson();
             },
             403, false),
         End::waits},
        {"another origin with chunks over the limit", "google",
         one(
             [](Request &r, auto &, auto &) {
                 // The same order must hold when the size is not announced: the answer is still
                 // the origin's 403 and not the 400 for the size.
                 r.origin = "https://evil.example";
                 r.body = bigJson();
                 r.chunked = true;
             },
             403, false),
         End::waits},
        {"not JSON", "google", one([](Request &r, auto &, auto &) { r.body = "{state:"; }, 400),
         End::waits},
        {"not UTF-8", "google",
         one([](Request &r, auto &, auto &) { r.body = "{\"state\":\"\xff\xfe\"}"; }, 400),
         End::waits},
        {"a JSON list", "google", one([](Request &r, auto &, auto &) { r.body = "[]"; }, 403),
         End::waits},
        {"a state that is no text", "google",
         one([](Request &r, auto &, auto &) { r.body = R"({"state":7,"cancelled":true})"; }, 403),
         End::waits},
        {"a wrong state of the right length", "google",
         one(
             [](Request &r, auto &, auto &o) {
                 // Index 42 is the last of the 43 characters. Swapping A for B, and anything else
                 // for A, guarantees a difference whatever the random state ends in. The post also
                 // asks to cancel, which would end the hand-off if the state were not checked
                 // first.
                 QString wrong = o.state;
                 wrong[42] = wrong[42] == u'A' ? u'B' : u'A';
                 r.body = Page::json({{u"state"_s, wrong}, {u"cancelled"_s, true}});
             },
             403),
         End::waits},
        {"a state one character short", "google",
         one(
             [](Request &r, auto &, auto &o) {
                 r.body = Page::json({{u"state"_s, o.state.chopped(1)}, {u"cancelled"_s, true}});
             },
             403),
         End::waits},
        {"the other kind", "google",
         one([](Request &r, auto &,
                auto &o) { r.body = Page::json(Page::phoneResult(o.state, u"+919812345678"_s)); },
             400),
         End::waits},
        {"a token whose aud is a list", "google",
         one(
             [&](Request &r, auto &p, auto &o) {
                 // The list holds the right client id, so only its shape can be the reason for the
                 // refusal.
                 r.body = googleWith(p, o, [](ValueMap &c) {
                     c.insert(u"aud"_s, ValueList {QString::fromLatin1(Page::clientId)});
                 });
             },
             400),
         End::waits},
        {"a token that has expired", "google",
         one(
             [&](Request &r, auto &p, auto &o) {
                 // The exp claim counts seconds while the clock gives milliseconds, hence the
                 // division. One second less puts it in the past.
                 r.body = googleWith(p, o, [&p](ValueMap &c) {
                     c.insert(u"exp"_s, p.clock.now().msecs() / 1000 - 1);
                 });
             },
             400),
         End::waits},
        {"a Google account with another address, then the expected one",
         "google",
         {[](const Page &p, const Page::Opened &o) -> QByteArray {
              // Both requests go out together on one connection. The wrong account gets 409
              // without using up the hand-off, so a person who picked the wrong account can choose
              // again; the second post then succeeds despite an unknown extra key.
              Request other;
              other.body = Page::json(p.googleResult(o.state, u"ravi@example.com"_s));
              Request expected;
              // The expected address differs only in case and padding: still the same.
              expected.body = Page::json(
                  withEntry(p.googleResult(o.state, u"asha@example.com"_s), u"extra"_s, 1));
              return Page::wire(other, o.port) + Page::wire(expected, o.port);
          },
          {409, 200}},
         End::accepted},
        {"a correct post in chunks, then a second one",
         "google",
         {[](const Page &p, const Page::Opened &o) -> QByteArray {
              // Checks that a chunked body and a charset parameter after the JSON type are both
              // accepted.
              Request first;
              first.body = Page::json(p.googleResult(o.state, u"asha@example.com"_s));
              first.chunked = true;
              first.contentType = "application/json; charset=utf-8";
              // Carries the same valid body, sent with a plain length. It gets 400 because the
              // first post has already settled the hand-off, and a result counts once.
              Request second = first;
              second.chunked = false;
              return Page::wire(first, o.port) + Page::wire(second, o.port);
          },
          {200, 400}},
         End::accepted},
        {"a cancellation", "phone",
         one(
             [](Request &r, auto &, auto &o) {
                 // Cancelling takes the state alone, with no kind or result beside it. The reply
                 // is 200 with an empty body, and the task fails with desktop-auth-cancelled.
                 r.body = Page::json({{u"state"_s, o.state}, {u"cancelled"_s, true}});
             },
             200),
         End::cancelled},
        {"a phone result", "phone", one([](Request &, auto &, auto &) {}, 200), End::accepted},
        {"a phone result for another number", "phone",
         one([](Request &r, auto &,
                auto &o) { r.body = Page::json(Page::phoneResult(o.state, u"+919812345679"_s)); },
             400),
         End::waits},
        {"a code with a line break after it", "phone",
         one(
             [](Request &r, auto &, auto &o) {
                 // In a regular expression a dollar sign also matches just before a final line
                 // break, so a code check anchored that way would let this through.
                 r.body = Page::json(withEntry(Page::phoneResult(o.state, u"+919812345678"_s),
                                               u"smsCode"_s, u"123456\n"_s));
             },
             400),
         End::waits},
        {"a post at the expiry", "phone", one([](Request &, auto &, auto &) {}, 200), End::accepted,
         240'000ms},
        {"a post after the expiry", "phone", one([](Request &, auto &, auto &) {}, 410), End::waits,
         240'001ms},
    };

    // The rows share one page and one clock that keeps moving forward, so times are taken relative
    // to each row's start.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Timestamp startedAt = page.clock.now();
        const bool google = QByteArrayView(row.kind) == "google";
        auto probe = google ? start(u"google"_s, u"  Asha@Example.com "_s)
                            : start(u"phone"_s, std::nullopt, u"+919812345678"_s);
        const Page::Opened opened = page.lastOpened();
        ASSERT_NE(opened.port, 0);
        // Sets the time by which posts are judged without ending the hand-off. At start + 240000
        // ms a post is still accepted; at 240001 it gets 410, and the hand-off must still be
        // pending after that.
        page.clock.setNow(startedAt + row.wallClock);

        RawHttpConnection connection(opened.port);
        ASSERT_TRUE(connection.connected());
        const QByteArray wire = row.exchange.wire(page, opened);
        connection.send(wire);
        // Replies are read in the order of the requests, so a row with two statuses also proves
        // that the connection survives the first answer.
        for (const int status : row.exchange.statuses) {
            const auto reply = connection.nextReply();
            ASSERT_TRUE(reply) << "no reply for the one to answer " << status;
            EXPECT_EQ(reply->status, status);
            expectSecurityHeaders(*reply);
            EXPECT_EQ(reply->hasHeader("access-control-allow-origin"), row.exchange.cors);
            if (row.exchange.cors) {
                EXPECT_EQ(reply->header("access-control-allow-origin"), Page::origin);
                // The allowed origin depends on the request, so a cache has to be told to keep
                // replies to different origins apart.
                EXPECT_EQ(reply->header("vary"), "Origin");
            }
            // Only the POST preflight row expects 204, so these headers are checked there.
            if (status == 204) {
                EXPECT_EQ(reply->header("access-control-allow-methods"), "POST");
                EXPECT_EQ(reply->header("access-control-allow-headers"), "Content-Type");
                EXPECT_EQ(reply->header("access-control-allow-private-network"), "true");
            }
            // The status alone does not settle the body: a cancellation is a 200 too, but has
            // none. In the rows with two requests, the refused one must be empty as well.
            const bool accepted = status == 200 && row.end == End::accepted;
            EXPECT_EQ(reply->body, accepted ? QByteArray(R"({"received":true})") : QByteArray());
            if (accepted) {
                EXPECT_EQ(reply->header("content-type"), "application/json; charset=utf-8");
            }
        }

        switch (row.end) {
        case End::accepted: {
            ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
            // Checked before the result is read, so that an unexpected failure prints its code.
            ASSERT_FALSE(probe.error()) << authFailure(probe.error()).first.toStdString();
            const ValueMap result = probe.result();
            // The state belongs to the exchange with the page and must not reach the caller.
            EXPECT_FALSE(result.contains(u"state"));
            EXPECT_EQ(result.value(u"kind").toText(), QString::fromLatin1(row.kind));
            break;
        }
        case End::cancelled:
            ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
            EXPECT_EQ(authFailure(probe.error()),
                      std::pair(u"desktop-auth-cancelled"_s, QString()));
            break;
        case End::waits:
            // Gives a wrongly ended hand-off the time to finish, as the check that follows would
            // otherwise pass too early. Moving the clock by the lifetime then ends the hand-off
            // with the listener's own message, which shows that the refused request had not
            // disturbed it.
            settle();
            EXPECT_FALSE(probe.done());
            page.clock.advance(DesktopCredentialHandoff::lifetime);
            ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
            EXPECT_EQ(authFailure(probe.error()),
                      std::pair(u"desktop-auth-timeout"_s, kExpiredText));
            break;
        }
        // Also guards the next row, which could not start while this hand-off was still in
        // progress.
        expectCleanedUp(opened.port);
    }
}

// An added displayName must come through as posted: apart from the state, the object is handed on
// unchanged and not rebuilt from known keys.
TEST_F(DesktopCredentialHandoffTest, TheResultIsThePostedObjectWithoutItsState)
{
    auto probe = start(u"google"_s, u"asha@example.com"_s);
    const Page::Opened opened = page.lastOpened();
    ValueMap posted = withEntry(page.googleResult(opened.state, u"asha@example.com"_s),
                                u"displayName"_s, u"Asha"_s);
    Request request;
    request.body = Page::json(posted);
    ASSERT_TRUE(test::exchangeRaw(opened.port, Page::wire(request, opened.port)));
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    // Removed only now, after the request was built, because the listener needs the state to
    // accept the post.
    posted.remove(u"state");
    EXPECT_EQ(probe.result(), posted);
}

// Browsers do not send a URL's fragment to the server, so the port, state and address stay out of
// the site's requests. A query would be sent, hence the check that there is none.
TEST_F(DesktopCredentialHandoffTest, ThePageAddressCarriesEverythingInItsFragment)
{
    struct Case
    {
        const char *name;
        QString kind;
        std::optional<QString> email;
        std::optional<QString> phone;
        // The link after the state, with {expires} standing for a time known only once the
        // hand-off runs. The address loses its outer blanks but keeps its case, and + and @ become
        // %2B and %40, since a bare + is often read as a blank.
        QString tail;
    };
    const Case cases[] = {
        {"google with an address", u"google"_s, u" Asha.Rao+clinic@Example.com "_s, std::nullopt,
         u"&kind=google&expires={expires}&email=Asha.Rao%2Bclinic%40Example.com"_s},
        {"google without", u"google"_s, std::nullopt, std::nullopt,
         u"&kind=google&expires={expires}"_s},
        {"phone", u"phone"_s, std::nullopt, u"+919812345678"_s,
         u"&kind=phone&expires={expires}&phone=%2B919812345678"_s},
    };
    QStringList states;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = start(c.kind, c.email, c.phone);
        const Page::Opened opened = page.lastOpened();
        // Milliseconds on the page's clock, which has not moved since the start: a start at
        // 1,000,000 gives expires=1240000.
        const qint64 expires = page.clock.now().msecs() + 240'000;
        // Fully encoded, so that %2B and %40 are compared as they stand in the link and not in a
        // decoded form.
        EXPECT_EQ(opened.url.toString(QUrl::FullyEncoded),
                  u"https://signin.parvelo.test/desktop_auth#port="_s + QString::number(opened.port)
                      + u"&state="_s + opened.state
                      + QString(c.tail).replace(u"{expires}"_s, QString::number(expires)));
        EXPECT_FALSE(opened.url.hasQuery());
        // \A and \z tie the pattern to the whole text, so a trailing line break would fail too.
        EXPECT_TRUE(QRegularExpression(u"\\A[A-Za-z0-9_-]{43}\\z"_s).match(opened.state).hasMatch())
            << opened.state.toStdString();
        states << opened.state;
        // Nothing is posted in this test, so the expiry is what ends the hand-off and frees the
        // way for the next case.
        page.clock.advance(DesktopCredentialHandoff::lifetime);
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    }
    // Three hand-offs must leave three states; a repeated one would shrink the list.
    states.removeDuplicates();
    EXPECT_EQ(states.size(), 3);
}

// The arguments are checked before anything is claimed or opened. An unknown kind reports the same
// code as a bad number.
TEST_F(DesktopCredentialHandoffTest, ABadKindOrPhoneFailsBeforeAnyListenerOrBrowser)
{
    struct Case
    {
        const char *name;
        QString kind;
        std::optional<QString> phone;
    };
    const Case cases[] = {
        {"another kind", u"email"_s, std::nullopt},
        {"phone without a number", u"phone"_s, std::nullopt},
        {"seven digits", u"phone"_s, u"+9198123"_s},
        {"no plus", u"phone"_s, u"919812345678"_s},
        {"a leading zero", u"phone"_s, u"+019812345678"_s},
        {"sixteen digits", u"phone"_s, u"+9198123456789012"_s},
        {"a trailing line break", u"phone"_s, u"+919812345678\n"_s},
        {"Devanagari digits", u"phone"_s, u"+९१९८१२३४५६७८"_s},
        {"spaces", u"phone"_s, u"+91 98123 45678"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Calls receive() directly, because start() waits for a page to be opened and here none
        // may be.
        TaskProbe<ValueMap> probe(DesktopCredentialHandoff::receive(c.kind, std::nullopt, c.phone));
        // Asked before the event loop gets a turn, so a hand-off that was claimed and then dropped
        // would still be noticed.
        EXPECT_FALSE(DesktopCredentialHandoff::isInProgress());
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
        EXPECT_EQ(authFailure(probe.error()), std::pair(u"invalid-phone-number"_s, QString()));
    }
    EXPECT_TRUE(page.opener.requested().empty());

    // The shortest and the longest numbers are numbers.
    for (const QString &phone : {u"+12345678"_s, u"+123456789012345"_s}) {
        SCOPED_TRACE(phone.toStdString());
        auto probe = start(u"phone"_s, std::nullopt, phone);
        EXPECT_TRUE(DesktopCredentialHandoff::isInProgress());
        page.clock.advance(DesktopCredentialHandoff::lifetime);
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
        EXPECT_EQ(authFailure(probe.error()).first, u"desktop-auth-timeout"_s);
    }
}

TEST_F(DesktopCredentialHandoffTest, ASecondHandoffWhileOneWaitsIsRefusedAndTheFirstGoesOn)
{
    auto first = start(u"google"_s);
    const Page::Opened opened = page.lastOpened();
    for (const QString &kind : {u"google"_s, u"phone"_s}) {
        SCOPED_TRACE(kind.toStdString());
        // A valid number is passed for both kinds, so the phone attempt gets past the number check
        // and is refused because a hand-off is in progress. The code names Google even for a phone
        // attempt.
        TaskProbe<ValueMap> second(
            DesktopCredentialHandoff::receive(kind, std::nullopt, u"+919812345678"_s));
        ASSERT_TRUE(waitUntil([&] { return second.done(); }));
        EXPECT_EQ(authFailure(second.error()),
                  std::pair(u"google-sign-in-in-progress"_s, QString()));
    }
    // The refused attempts opened no page. Checking the count before the post shows that the one
    // link is still the first hand-off's.
    EXPECT_EQ(page.opener.requested().size(), 1u);
    EXPECT_TRUE(DesktopCredentialHandoff::isInProgress());

    // The first hand-off's port and state must still work, so a refusal may not reset what the two
    // attempts share.
    Request request;
    request.body = Page::json(page.googleResult(opened.state, u"asha@example.com"_s));
    const auto reply = test::exchangeRaw(opened.port, Page::wire(request, opened.port));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    EXPECT_FALSE(first.error());
    expectCleanedUp(opened.port);
}

/// Takes the link and never answers until the test lets it go.
class StuckOpener final : public UrlOpener
{
public:
    QCoro::Task<bool> open(QUrl url) override
    {
        // Recorded before the coroutine suspends, so the test can read the link while the answer
        // is still outstanding.
        requested.push_back(url);
        // The coroutine awaits its own copy, which lives in its frame, and not the member.
        const Completion<bool> answer = _answer;
        const std::optional<bool> answered = co_await answer;
        // An empty result from the wait counts as a page that did not open.
        co_return answered.value_or(false);
    }
    void release() { _answer.complete(false); }

    std::vector<QUrl> requested;

private:
    Completion<bool> _answer;
};

// Covers an opener that refuses, is missing, is given an unusable site, or never answers. All must
// fail the task and leave no flag, timer or listener behind.
TEST_F(DesktopCredentialHandoffTest, ABrowserThatDoesNotOpenEndsTheHandoff)
{
    StuckOpener stuck;
    struct Case
    {
        const char *name;
        // Runs before receive() and sets up the fault; act runs after it, for the case that needs
        // time to pass.
        std::function<void()> arrange;
        std::function<void()> act;
        QString code;
    };
    const Case cases[] = {
        {"the opener says no", [&] { page.opener.setOpens(false); }, [] {},
         u"desktop-browser-unavailable"_s},
        {"no opener",
         [&] {
             // Configuring replaces the whole set, so the clock and site have to be given again
             // beside the missing opener.
             DesktopCredentialHandoff::configure(
                 {nullptr, &page.clock, &page.clock, [&] { return page.site; }});
         },
         [] {}, u"desktop-browser-unavailable"_s},
        {"a site that is no web address", [&] { page.site.origin = QUrl(u"file:///etc"_s); }, [] {},
         u"desktop-browser-unavailable"_s},
        // The listener's own expiry falls due at the same moment; the opener's wait ends the
        // hand-off, without the expiry's message.
        {"the opener never answers",
         [&] {
             DesktopCredentialHandoff::configure(
                 {&stuck, &page.clock, &page.clock, [&] { return page.site; }});
         },
         [&] {
             // Lets the hand-off reach its wait for the opener first. If the clock moved earlier,
             // the deadline could be counted from the new time and not fall due.
             settle();
             page.clock.advance(DesktopCredentialHandoff::lifetime);
         },
         u"desktop-auth-timeout"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because one case overwrites the origin in page.site.
        const DesktopCredentialHandoff::Site site = page.site;
        c.arrange();
        // Not start(), which would wait in vain for a link at the page's own opener in the cases
        // that never reach it.
        TaskProbe<ValueMap> probe(DesktopCredentialHandoff::receive(u"google"_s));
        c.act();
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
        EXPECT_EQ(authFailure(probe.error()), std::pair(c.code, QString()));
        EXPECT_FALSE(DesktopCredentialHandoff::isInProgress());
        // Catches a deadline left running after the failure, from the listener or from the wait
        // for the opener.
        EXPECT_EQ(page.clock.activeTimerCount(), 0);
        // Undoes whatever the case arranged, whichever it was, so that the next one starts from a
        // working setup with a single fault.
        page.opener.setOpens(true);
        page.site = site;
        DesktopCredentialHandoff::configure(
            {&page.opener, &page.clock, &page.clock, [&] { return page.site; }});
    }
    // Just one case uses this opener, so one link is expected; its port is needed because
    // page.opener never saw it.
    ASSERT_EQ(stuck.requested.size(), 1u);
    const QString fragment = stuck.requested.front().fragment();
    // The first part of the fragment is the port: port=43123&state=... is cut to port=43123 and
    // then to 43123.
    const quint16 port = quint16(fragment.section(u'&', 0, 0).section(u'=', 1).toUInt());
    expectCleanedUp(port);
    // Lets the suspended open() run to its end while the local opener still exists.
    stuck.release();
    settle();
}

TEST_F(DesktopCredentialHandoffTest, TheSiteIsReadAtEachHandoff)
{
    for (const QString &origin : {u"https://signin.parvelo.test"_s, u"http://127.0.0.1:43123"_s}) {
        // Changes the site without configuring again, so the new origin takes effect only if the
        // hand-off asks for the site when it starts.
        page.site.origin = QUrl(origin);
        auto probe = start(u"google"_s);
        const Page::Opened opened = page.lastOpened();
        EXPECT_TRUE(opened.url.toString().startsWith(origin + u"/desktop_auth#"_s));
        // The new origin is the one the listener lets in.
        Request request;
        request.origin = origin.toUtf8();
        // A cancellation is the shortest post that ends the hand-off, and the 200 proves that the
        // origin was let in.
        request.body = Page::json({{u"state"_s, opened.state}, {u"cancelled"_s, true}});
        const auto reply = test::exchangeRaw(opened.port, Page::wire(request, opened.port));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    }
}

TEST(DesktopHandoffListenerStates, MatchOnlyWhenEveryCharacterAndTheLengthAgree)
{
    // 43 distinct characters, the length of a real state, so a difference at one place cannot be
    // hidden by a repeated letter.
    const QString state = u"0123456789abcdefghijABCDEFGHIJ-_klmnopqrstu"_s;
    struct Case
    {
        const char *name;
        QString posted;
        bool matches;
    };
    // The shorter texts agree with the state as far as they go. A comparison that stopped at the
    // end of the shorter one would call them equal.
    const Case cases[] = {
        {"equal", state, true},
        {"the first character differs", u"X"_s + state.mid(1), false},
        {"the last character differs", state.chopped(1) + u'X', false},
        {"one longer", state + u'a', false},
        {"one shorter", state.chopped(1), false},
        {"a prefix of it", state.left(10), false},
        {"empty", QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopHandoffListener::statesMatch(c.posted, state), c.matches);
    }
    // The function tests equality and nothing more: it does not judge whether a state is present.
    EXPECT_TRUE(DesktopHandoffListener::statesMatch(QString(), QString()));
}

// Calls the check directly, with one fault per case. The terms set no expected address here, so
// the address cases compare the posted address with the one inside the token.
TEST(DesktopHandoffListenerResults, GoogleResultsHoldOnlyForThisHandoffAppAndAddress)
{
    test::DesktopHandoffPage page;
    DesktopHandoffListener::Terms terms;
    terms.kind = u"google"_s;
    // The token's nonce has to equal this state, which ties a token to one hand-off; the case with
    // another nonce uses 43 other letters.
    terms.state = u"s"_s.repeated(43);
    terms.googleClientId = QString::fromLatin1(Page::clientId);
    terms.googleIssuers = page.site.googleIssuers;
    // Milliseconds, while the exp claim is in seconds; the cases below divide by 1000.
    const qint64 now = page.clock.now().msecs();
    const QString email = u"asha@example.com"_s;
    const auto tokenWith = [&](std::function<void(ValueMap &)> edit) {
        ValueMap claims = page.claims(terms.state, email);
        edit(claims);
        return Page::idToken(claims);
    };
    // Encodes a token part as base64url without padding, so the made-up claims decode properly and
    // fail for what they contain.
    const auto segment = [](const QByteArray &raw) {
        return QString::fromLatin1(
            raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    struct Case
    {
        const char *name;
        std::function<void(ValueMap &)> edit;
        bool holds;
    };
    // Replaces the whole token. The inner lambda captures it by value because it outlives this
    // call.
    const auto setToken
        = [](QString token) { return [token](ValueMap &p) { p.insert(u"idToken"_s, token); }; };
    // Changes one claim of a correct token. The token is built while the table is filled, not when
    // the case runs.
    const auto setClaim = [&](const char *key, Value value) {
        return setToken(
            tokenWith([key, value](ValueMap &c) { c.insert(QString::fromLatin1(key), value); }));
    };
    // With now at 10500 ms, now / 1000 is 10, already past, and one more is 11, or 11000 ms, still
    // ahead. A token expiring exactly now is refused, whereas a hand-off still takes a post at its
    // own expiry. The malformed tokens, apart from the one of 31 characters, are longer than that,
    // so their form is what fails.
    const Case cases[] = {
        {"as the page posts it", [](ValueMap &) {}, true},
        {"the other issuer form", setClaim("iss", u"https://accounts.parvelo.test"_s), true},
        {"exp as a double", setClaim("exp", double(now) / 1000.0 + 60.5), true},
        {"exp one second ahead", setClaim("exp", now / 1000 + 1), true},
        {"exp exactly now", setClaim("exp", now / 1000), false},
        {"exp as text", setClaim("exp", QString::number(now / 1000 + 60)), false},
        {"no exp",
         [&](ValueMap &p) {
             p.insert(u"idToken"_s, tokenWith([](ValueMap &c) { c.remove(u"exp"); }));
         },
         false},
        {"another nonce", setClaim("nonce", u"t"_s.repeated(43)), false},
        {"another audience", setClaim("aud", u"someone-else"_s), false},
        {"the audience in a list", setClaim("aud", ValueList {terms.googleClientId}), false},
        {"a foreign issuer", setClaim("iss", u"accounts.evil.example"_s), false},
        {"another address in the token", setClaim("email", u"ravi@example.com"_s), false},
        {"the address in another case", setClaim("email", u"Asha@example.com"_s), false},
        {"no idToken", [](ValueMap &p) { p.remove(u"idToken"); }, false},
        {"a token of 31 characters", setToken(u"aaaaaaaaaaaaaa.aaaaaaaaaaaaaa.a"_s), false},
        {"a token of 20001 characters",
         [&](ValueMap &p) {
             // The filler lengthens the last part and adds no dot, so the token keeps its three
             // parts and its correct claims and only the length is wrong.
             const QString token = tokenWith([](ValueMap &) {});
             p.insert(u"idToken"_s, QString(token + u"x"_s.repeated(20001 - token.size())));
         },
         false},
        {"a token of two parts", setToken(u"a"_s.repeated(20) + u"."_s + u"b"_s.repeated(20)),
         false},
        {"a token of four parts",
         [&](ValueMap &p) {
             p.insert(u"idToken"_s, QString(tokenWith([](ValueMap &) {}) + u".x"_s));
         },
         false},
        {"claims that are not base64url", setToken(u"aaaa.%%%%%%%%%%%%%%%%%%%%%%%%%%.aaaa"_s),
         false},
        {"claims that are a list",
         setToken(u"aaaa."_s + segment("[1,2,3,4,5,6,7,8,9]") + u".signature"_s), false},
        {"claims that are not JSON",
         setToken(u"aaaa."_s + segment("{not json at all, no}") + u".sig"_s), false},
        {"an address of 321 characters",
         [&](ValueMap &p) {
             // 309 letters and the 12 characters of @example.com make 321. The same address goes
             // into the post and the token, so they agree and the length alone is at fault.
             const QString longEmail = u"a"_s.repeated(309) + u"@example.com"_s;
             p.insert(u"email"_s, longEmail);
             p.insert(u"idToken"_s,
                      tokenWith([&](ValueMap &c) { c.insert(u"email"_s, longEmail); }));
         },
         false},
        {"no address", [](ValueMap &p) { p.remove(u"email"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, as the edit changes it in place.
        ValueMap posted = page.googleResult(terms.state, email);
        c.edit(posted);
        EXPECT_EQ(DesktopHandoffListener::googleResultHolds(posted, terms, now), c.holds);
    }
}

TEST(DesktopHandoffListenerResults, PhoneResultsHoldOnlyForTheNumberWithASixDigitCode)
{
    // The state is left unset, yet the valid case holds with the state s in its post: matching the
    // state is not part of this check.
    DesktopHandoffListener::Terms terms;
    terms.kind = u"phone"_s;
    terms.phone = u"+919812345678"_s;
    struct Case
    {
        const char *name;
        // The one field of a valid result that the case overwrites with its value.
        const char *key;
        Value value;
        bool holds;
    };
    // The limit of 8192 for the verification id is inclusive. Numbers are refused where text is
    // due, even when their digits would fit. The Devanagari case needs a check for 0 to 9, because
    // QChar::isDigit() is true for those digits as well.
    const Case cases[] = {
        {"as the page posts it", "kind", u"phone"_s, true},
        {"another number", "phone", u"+919812345679"_s, false},
        {"the number without its plus", "phone", u"919812345678"_s, false},
        {"no number", "phone", Value(), false},
        {"an empty verification id", "verificationId", u""_s, false},
        {"a verification id of 8192", "verificationId", u"v"_s.repeated(8192), true},
        {"a verification id of 8193", "verificationId", u"v"_s.repeated(8193), false},
        {"a verification id that is a number", "verificationId", 12345, false},
        {"a five-digit code", "smsCode", u"12345"_s, false},
        {"a seven-digit code", "smsCode", u"1234567"_s, false},
        {"a code with a letter", "smsCode", u"12345a"_s, false},
        {"a code in Devanagari digits", "smsCode", u"१२३४५६"_s, false},
        {"a code as a number", "smsCode", 123456, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap posted = Page::phoneResult(u"s"_s, *terms.phone);
        posted.insert(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(DesktopHandoffListener::phoneResultHolds(posted, terms), c.holds);
    }
}

} // namespace
} // namespace parvelo::desktop_credential_handoff_test
