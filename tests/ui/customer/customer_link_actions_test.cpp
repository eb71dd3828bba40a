/*
 * Tests the two customer link helpers: one that builds a map search URL from an address, one that
 * opens a link and tells the user when nothing could. The URL is checked both as encoded text and
 * as a decoded query. The opening runs as a detached coroutine over a fake opener, and the test
 * waits for its flag before it reads the window's snack bar.
 */
#include "ui/customer/customer_link_actions.h"

#include "models/shell/app_capabilities.h"
#include "platform/async/detach.h"
#include "support/async/wait_until.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/manual_clock.h"
#include "ui/widgets/snack_bar.h"

#include <QPointer>
#include <QUrlQuery>
#include <QWidget>

#include <gtest/gtest.h>

namespace parvelo::customer_link_actions_test {
namespace {

using namespace Qt::StringLiterals;

// Takes the link by value so the coroutine frame owns it after a suspension. The pointers are
// borrowed, so the caller waits for `done` before its locals go.
QCoro::Task<> openAndMark(QWidget *context, UrlOpener *opener, QUrl link, bool *done)
{
    auto opening = openCustomerLink(context, *opener, std::move(link));
    co_await opening;
    *done = true;
}

TEST(CustomerLinkActionsTest, DirectionsSearchTheMapForTheAddressAsOneEncodedValue)
{
    const struct
    {
        QString address;
        // Left empty, the exact text is not compared and the decoded round trip alone checks the
        // case.
        QString encoded;
    } cases[] = {
        {u"12 Market Road"_s,
         u"https://www.google.com/maps/search/?api=1&query=12%20Market%20Road"_s},
        {u"A&B, api=2#x"_s,
         u"https://www.google.com/maps/search/?api=1&query=A%26B%2C%20api%3D2%23x"_s},
        {u"पोर्ट ब्लेयर"_s, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const QUrl url = clinicDirectionsUrl(c.address);
        EXPECT_EQ(url.scheme(), u"https"_s);
        EXPECT_EQ(url.host(), AppCapabilities::mapSearchHost().host());
        EXPECT_EQ(url.path(), u"/maps/search/"_s);
        if (!c.encoded.isEmpty()) {
            EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.encoded);
        }
        const QUrlQuery query(url);
        // Left raw, "A&B, api=2#x" would split at "&" into three items and lose "#x" to the
        // fragment.
        ASSERT_EQ(query.queryItems().size(), 2);
        EXPECT_EQ(query.queryItemValue(u"api"_s), u"1"_s);
        EXPECT_EQ(query.queryItemValue(u"query"_s, QUrl::FullyDecoded), c.address);
    }
}

TEST(CustomerLinkActionsTest, ALinkNothingOpensSaysSoWhileTheScreenIsShown)
{
    ManualClock clock;
    // The snack bar timers are shared state, so they are reset below before this local clock is
    // destroyed.
    setSnackBarTimers(&clock);
    const struct
    {
        const char *name;
        bool opens;
        bool shown;
        QString snack;
    } cases[] = {
        {"opened", true, true, QString()},
        {"nothing opens it", false, true, u"No app could open this link on this device."_s},
        {"screen hidden by then", false, false, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 300);
        window.show();
        test::FakeUrlOpener opener;
        opener.setOpens(c.opens);
        bool done = false;
        const QUrl link(u"tel:+919000000000"_s);
        detach(openAndMark(&window, &opener, link, &done));
        if (!c.shown)
            window.hide();
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        ASSERT_EQ(opener.requested().size(), 1u);
        EXPECT_EQ(opener.requested().front(), link);
        SnackBar *snack = SnackBar::current(&window);
        EXPECT_EQ(snack ? snack->text() : QString(), c.snack);
    }
    setSnackBarTimers(nullptr);
}

} // namespace
} // namespace parvelo::customer_link_actions_test
