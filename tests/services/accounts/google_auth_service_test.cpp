/*
 * Checks how a failed Google sign-in becomes a text for the user, and how a browser hand-off
 * becomes an auth credential. The first test wraps exceptions, passes them to errorMessage and
 * compares the results with a table. The second starts the credential task, waits until the
 * browser opener has been asked for a page, then plays that page by posting a result to the local
 * port. State and port both come from the opened request, so the reply cannot be built before the
 * page was asked for.
 */
#include "services/accounts/google_auth_service.h"

#include "platform/auth/auth_exception.h"
#include "platform/errors.h"
#include "support/async/wait_until.h"
#include "support/fixtures/accounts/desktop_handoff_page.h"
#include "support/raw_http_connection.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace parvelo::google_auth_service_test {
namespace {

TEST(GoogleAuthServiceErrorMessage, EachFailureGetsItsText)
{
    const QString merged = u"This Google account belongs to another login. Use its existing "
                           "sign-in method; accounts have not been merged."_s;
    const QString notConfigured
        = u"Google sign-in is not configured for this app version. Contact support."_s;
    const QString notVerified
        = u"Google could not verify this sign-in. Try again or contact support if it continues."_s;
    struct Case
    {
        QString code;
        QString message;
        QString shown;
    };
    // Some codes have a fixed text that wins over the exception's own message, which is why
    // several rows pass "raw" and expect it to vanish. Others prefer the message: user-mismatch
    // falls back to its fixed text when the message is empty, and too-many-requests passes its
    // message through.
    const Case cases[] = {
        {u"account-exists-with-different-credential"_s, u"raw"_s, merged},
        {u"credential-already-in-use"_s, QString(), merged},
        {u"email-already-in-use"_s, QString(), merged},
        {u"operation-not-allowed"_s, u"raw"_s, notConfigured},
        {u"invalid-oauth-client-id"_s, QString(), notConfigured},
        {u"invalid-credential"_s, u"raw"_s, notVerified},
        {u"google-id-token-missing"_s, QString(), notVerified},
        {u"user-mismatch"_s, QString(),
         u"Choose the Google account already linked to this login."_s},
        {u"user-mismatch"_s, u"Use the account you signed in with."_s,
         u"Use the account you signed in with."_s},
        {u"google-sign-in-in-progress"_s, QString(),
         u"Finish the Google sign-in already open before trying again."_s},
        {u"google-sign-in-unsupported"_s, QString(),
         u"Google sign-in is not available on this device."_s},
        {u"desktop-auth-cancelled"_s, QString(),
         u"Browser verification was cancelled. You can try again."_s},
        // The expiry's own message and the opener's bare timeout read alike.
        {u"desktop-auth-timeout"_s, QString(),
         u"Browser verification expired. Return to the app and try again."_s},
        {u"desktop-auth-timeout"_s,
         u"Browser verification expired. Return to the app and try again."_s,
         u"Browser verification expired. Return to the app and try again."_s},
        {u"desktop-browser-unavailable"_s, QString(),
         u"Could not open your browser. Set a default browser and retry."_s},
        {u"network-request-failed"_s, u"raw"_s,
         u"Check your connection and try Google sign-in again."_s},
        {u"too-many-requests"_s, u"Too many attempts. Try again later."_s,
         u"Too many attempts. Try again later."_s},
        {u"internal-error"_s, QString(), u"Google sign-in failed. Please try again."_s},
    };
    for (const Case &c : cases) {
        // Two codes appear twice in the table, so the code alone would not tell which row failed.
        SCOPED_TRACE(c.code.toStdString() + " / " + c.message.toStdString());
        EXPECT_EQ(GoogleAuthService::errorMessage(
                      std::make_exception_ptr(AuthException(c.code, c.message))),
                  c.shown);
    }
    const QString otherwise = u"Google sign-in failed. Check your connection and try again."_s;
    // Errors of other types share one general text; the StateError's own "shown?" must not reach
    // the user.
    EXPECT_EQ(GoogleAuthService::errorMessage(std::make_exception_ptr(std::runtime_error("x"))),
              otherwise);
    EXPECT_EQ(GoogleAuthService::errorMessage(std::make_exception_ptr(StateError(u"shown?"_s))),
              otherwise);
}

TEST(GoogleAuthServiceCredential, CarriesOnlyTheTokenOfTheExpectedAccount)
{
    test::DesktopHandoffPage page;
    TaskProbe<AuthCredential> probe(GoogleAuthService::credential(u"Asha@Example.com"_s));
    // The task must have asked for its page before lastOpened can tell the state and port.
    ASSERT_TRUE(test::waitUntil([&] { return !page.opener.requested().empty(); }));
    const auto opened = page.lastOpened();
    // The address keeps its capitals, and its @ is written as %40 because it is a value inside the
    // fragment.
    EXPECT_TRUE(opened.url.fragment(QUrl::FullyEncoded).endsWith(u"&email=Asha%40Example.com"_s));
    test::DesktopHandoffPage::Request request;
    const ValueMap posted = page.googleResult(opened.state, u"asha@example.com"_s);
    request.body = test::DesktopHandoffPage::json(posted);
    const auto reply
        = test::exchangeRaw(opened.port, test::DesktopHandoffPage::wire(request, opened.port));
    ASSERT_TRUE(reply);
    ASSERT_TRUE(test::waitUntil([&] { return probe.done(); }));
    const AuthCredential credential = probe.result();
    EXPECT_EQ(credential.kind, AuthCredential::Kind::Google);
    EXPECT_EQ(credential.idToken, posted.value(u"idToken").toText());
    EXPECT_EQ(credential.providerId(), u"google.com"_s);
    // The email field stays empty even though the page reported an address.
    EXPECT_TRUE(credential.email.isEmpty());
}

} // namespace
} // namespace parvelo::google_auth_service_test
