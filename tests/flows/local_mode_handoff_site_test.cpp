// The browser hand-off of local mode opens the cloud's own sign-in page, and what that page
// posts from its origin is what the hand-off's listener takes.

#include "app/local_mode.h"
#include "backend/actions/back_end_actions.h"
#include "backend/auth/local_google_identities.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/json.h"
#include "services/accounts/desktop_credential_handoff.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fixtures/local_cloud_support.h"
#include "support/qt_printers.h"
#include "support/raw_http_connection.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace parvelo::local_mode_handoff_site_test {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

/// A JSON post as the page's script sends it from `origin`.
std::optional<test::RawHttpReply> postJson(quint16 port, const QByteArray &path,
                                           const QByteArray &origin, const ValueMap &body)
{
    // Encoded before the request is put together, because Content-Length needs the size of the
    // body in bytes.
    const QByteArray json = encodeJson(Value(body));
    return test::exchangeRaw(port,
                             "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:"
                                 + QByteArray::number(port) + "\r\nOrigin: " + origin
                                 + "\r\nContent-Type: application/json\r\nContent-Length: "
                                 + QByteArray::number(json.size()) + "\r\n\r\n" + json);
}

// Runs a local cloud in a temporary folder for each test and points the hand-off at it, with an
// opener that records the addresses instead of starting a browser.
class LocalModeHandoffSite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        runTask(mode.start());
        // As the program's main configures it.
        DesktopCredentialHandoff::configure(
            {&opener, nullptr, nullptr, [this] { return mode.handoffSite(); }});
    }

    void TearDown() override
    {
        // The hand-off's configuration is static and holds a pointer to the opener and a lambda
        // over this fixture, so it is reset before the cloud stops and the members are destroyed.
        DesktopCredentialHandoff::configure({});
        runTask(mode.stop());
    }

    // Declared before mode, which is built from its path. Members are destroyed in reverse order,
    // so the folder outlasts the cloud that keeps its files there.
    QTemporaryDir folder;
    LocalMode mode {test::quickCloudSettings(folder.path()), backEndActions(), backEndTriggers()};
    test::FakeUrlOpener opener;
};

TEST_F(LocalModeHandoffSite, IsTheCloudsOwnOriginWithItsGoogleClient)
{
    // The port is read from the running cloud, so the expected origin follows whichever one it
    // listens on.
    const quint16 port = quint16(mode.hostUrl().port());
    const DesktopCredentialHandoff::Site site = mode.handoffSite();
    EXPECT_EQ(site.origin, QUrl(u"http://127.0.0.1:%1"_s.arg(port)));
    EXPECT_EQ(site.googleClientId, u"parvelo-local-desktop.apps.local"_s);
    EXPECT_EQ(site.googleIssuers,
              QStringList({u"accounts.parvelo.local"_s, u"https://accounts.parvelo.local"_s}));
}

TEST_F(LocalModeHandoffSite, ThePageItOpensIsServedAndItsGoogleResultIsTaken)
{
    mode.cloud().runOnCloudThread([this] {
        mode.cloud().googleIdentities()->create(u"meera@example.com"_s, u"gulmohar-19"_s);
    });
    const quint16 hostPort = quint16(mode.hostUrl().port());
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(hostPort);
    // Started but not waited for: it can only finish once a credential is posted to its listener,
    // which this test does itself further down. The probe lets the test go on meanwhile and ask
    // later whether it is done.
    const TaskProbe<ValueMap> handoff(DesktopCredentialHandoff::receive(u"google"_s));
    ASSERT_TRUE(waitUntil([this] { return !opener.requested().empty(); }));

    const QUrl opened = opener.requested().back();
    // The fragment is left out of the comparison because it carries the state and the listener's
    // port, which belong to this one hand-off.
    EXPECT_EQ(opened.adjusted(QUrl::RemoveFragment),
              QUrl(QString::fromLatin1(origin) + u"/desktop_auth"_s));
    // The fragment is written like a query, as in state=...&port=..., so QUrlQuery can take it
    // apart.
    const QUrlQuery fragment(opened.fragment(QUrl::FullyDecoded));
    const QString state = fragment.queryItemValue(u"state"_s);
    // Two servers take part: hostPort serves the page and mints the token, while listenerPort
    // belongs to the waiting hand-off and takes the result.
    const quint16 listenerPort = quint16(fragment.queryItemValue(u"port"_s).toUInt());
    const std::optional<test::RawHttpReply> page = test::exchangeRaw(
        hostPort, "GET " + opened.path().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Stops here when there was no reply, since the checks below dereference it.
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->header("content-type"), "text/html; charset=utf-8");

    // What the page's script does, from the page's origin: the token, then the result.
    const std::optional<test::RawHttpReply> minted
        = postJson(hostPort, "/desktop_auth/token", origin,
                   {{u"email"_s, u"meera@example.com"_s},
                    {u"password"_s, u"gulmohar-19"_s},
                    {u"nonce"_s, state}});
    ASSERT_TRUE(minted.has_value());
    ASSERT_EQ(minted->status, 200) << minted->body.toStdString();
    // The token was minted with the hand-off's state as its nonce, and the same state goes with it
    // to the listener, which ties both posts to this one hand-off. The origin sent to the listener
    // is still the cloud's, as it would be from a page served there.
    const Value token = decodeJson(minted->body);
    const std::optional<test::RawHttpReply> delivered
        = postJson(listenerPort, "/parvelo/credential", origin,
                   {{u"state"_s, state},
                    {u"kind"_s, u"google"_s},
                    {u"idToken"_s, token[u"idToken"]},
                    {u"email"_s, token[u"email"]}});
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(delivered->status, 200);

    // The listener's 200 reply and the end of the task are separate events, so the result is read
    // only after the probe reports it done.
    ASSERT_TRUE(waitUntil([&] { return handoff.done(); }));
    const ValueMap result = handoff.result();
    // The token must come through exactly as it was minted, and the email must be that of the
    // identity created at the start.
    EXPECT_EQ(result.value(u"idToken"), token[u"idToken"]);
    EXPECT_EQ(result.value(u"email"), Value(u"meera@example.com"_s));
}

} // namespace
} // namespace parvelo::local_mode_handoff_site_test
