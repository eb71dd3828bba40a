/*
 * Checks the dashboard's screen table from two sides: first that the names behind the enum are
 * present and distinct, then that one entry, opened from a widget, lands on the navigator holding
 * that widget. The second test assembles a session from fakes around a document server set up to
 * answer "unavailable", so the page has to come up and take the focus without stored data.
 */
#include "models/business/dashboard_screens.h"

#include "app/app_shell.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/wait_until.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/shell/screen_opener.h"
#include "ui/visitors/cases/visitor_cases_screen.h"
#include "ui/widgets/navigator.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::dashboard_screens_test {
namespace {

TEST(DashboardScreensTest, EveryScreenHasItsOwnName)
{
    QSet<QString> names;
    // The index is cast straight to the enum, which holds only while the enumerators count up from
    // 0 in step with kDashboardScreens.
    for (int screen = 0; screen < int(kDashboardScreens.size()); ++screen) {
        const QString name = dashboardScreenName(DashboardScreen(screen));
        SCOPED_TRACE(screen);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(names.contains(name));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), qsizetype(kDashboardScreens.size()));
}

TEST(DashboardScreensTest, AScreenOpensOnTheNavigatorOfTheCallerWithTheFocus)
{
    // Locals are destroyed in reverse order, so the navigator goes before the fakes declared here.
    test::FakeAuthClient auth;
    Firestore offline(std::make_shared<test::FailingDocumentServer>(u"unavailable"_s));
    ManualClock clock;
    test::FakeUrlOpener urlOpener;
    MemorySecureStorage draftStorage;
    PrivateDraftStore drafts(draftStorage, clock);
    const SessionContext session = test::testSession(
        {.auth = auth, .firestore = offline, .clock = clock, .urls = urlOpener, .drafts = drafts});
    ScreenOpener screens;
    registerProgramScreens(screens, session);
    Navigator navigator;
    auto *home = new QWidget;
    navigator.push(home);
    navigator.show();

    screens.open(home,
                 {.page = DashboardScreen::VisitorCases,
                  .scope = {.businessId = u"owner-1"_s, .role = u"owner"_s},
                  .arguments = VisitorCasesOpening {}});
    auto *page = qobject_cast<VisitorCasesScreen *>(navigator.currentPage());
    ASSERT_TRUE(page);
    // Home plus the new page; a page opened anywhere else would leave the depth at 1.
    EXPECT_EQ(navigator.depth(), 2);
    // The page's first field: the register's search.
    EXPECT_EQ(navigator.focusWidget(), page->findChild<QWidget *>(u"visitorCasesSearch"_s));
}

} // namespace
} // namespace parvelo::dashboard_screens_test
