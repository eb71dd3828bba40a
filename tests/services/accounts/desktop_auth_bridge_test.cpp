/*
 * Plays the browser page's part against the desktop auth bridge: it starts a credential request,
 * waits until the page is opened, and posts a result to the local port the way the page would. The
 * state and port come from the opened address, so nothing can be posted before that. The tests
 * then read the credential, or the error code, from the probe that holds the running task.
 */
#include "services/accounts/desktop_auth_bridge.h"

#include "platform/async/attempt.h"
#include "platform/auth/auth_exception.h"
#include "services/accounts/desktop_credential_handoff.h"
#include "support/async/wait_until.h"
#include "support/fixtures/accounts/desktop_handoff_page.h"
#include "support/raw_http_connection.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::desktop_auth_bridge_test {
namespace {

using Page = test::DesktopHandoffPage;

/// Posts `posted` as the page would and returns the status.
int post(const Page::Opened &opened, const ValueMap &posted)
{
    Page::Request request;
    request.body = Page::json(posted);
    const auto reply = test::exchangeRaw(opened.port, Page::wire(request, opened.port));
    // A missing reply becomes 0, which is no HTTP status, so the callers' comparison with 200
    // fails without touching an empty reply.
    return reply ? reply->status : 0;
}

TEST(DesktopAuthBridge, APhoneCredentialIsTheVerificationAndCodeThePagePosted)
{
    Page page;
    TaskProbe<AuthCredential> probe(DesktopAuthBridge::phoneCredential(u"+919812345678"_s));
    // The bridge runs on its own from here; the state and port to post to are known once it has
    // asked for the page.
    ASSERT_TRUE(test::waitUntil([&] { return !page.opener.requested().empty(); }));
    const Page::Opened opened = page.lastOpened();
    ValueMap posted = Page::phoneResult(opened.state, u"+919812345678"_s);
    // These values are set by the test itself, so finding them in the credential shows that they
    // came from the post.
    posted.insert(u"verificationId"_s, u"session-9"_s);
    posted.insert(u"smsCode"_s, u"654321"_s);
    EXPECT_EQ(post(opened, posted), 200);
    ASSERT_TRUE(test::waitUntil([&] { return probe.done(); }));
    const AuthCredential credential = probe.result();
    EXPECT_EQ(credential.kind, AuthCredential::Kind::Phone);
    EXPECT_EQ(credential.verificationId, u"session-9"_s);
    EXPECT_EQ(credential.smsCode, u"654321"_s);
    EXPECT_TRUE(credential.idToken.isEmpty());
}

TEST(DesktopAuthBridge, AHandoffFailureReachesTheCallerAsItsCode)
{
    Page page;
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<AuthCredential>()> run;
        QString code;
        // Whether the test must wait for the page and post a cancellation. When false, the task
        // has to fail without any post.
        bool pageCancels;
    };
    const Case cases[] = {
        {"a phone without the country",
         [] { return DesktopAuthBridge::phoneCredential(u"9812345678"_s); },
         u"invalid-phone-number"_s, false},
        {"a cancelled Google sign-in",
         [] { return DesktopAuthBridge::googleCredential(std::nullopt); },
         u"desktop-auth-cancelled"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // `page` is shared by the rows and its list of requests keeps growing, so only a size
        // above this one shows that this row's page was opened.
        const std::size_t before = page.opener.requested().size();
        TaskProbe<AuthCredential> probe(c.run());
        if (c.pageCancels) {
            ASSERT_TRUE(test::waitUntil([&] { return page.opener.requested().size() > before; }));
            const Page::Opened opened = page.lastOpened();
            // The cancellation carries the state of the opened page. The post itself is answered
            // with 200, although the caller's task ends in an error.
            EXPECT_EQ(post(opened, {{u"state"_s, opened.state}, {u"cancelled"_s, true}}), 200);
        }
        ASSERT_TRUE(test::waitUntil([&] { return probe.done(); }));
        EXPECT_EQ(readFailure<AuthException>(probe.error(),
                                             [](const AuthException &e) { return e.code(); }),
                  c.code);
        // This is asked of the class and not of an object, so a handoff left open after a failure
        // would still be there for the next row.
        EXPECT_FALSE(DesktopCredentialHandoff::isInProgress());
    }
}

} // namespace
} // namespace parvelo::desktop_auth_bridge_test
