// Every screen of the business home's menu and every page of the console's actions opens
// through the program's own opener, as the feature modules register them: a menu entry with no
// page fails here.

#include "app/app_shell.h"
#include "models/business/dashboard_screens.h"
#include "models/queue/console/console_pages.h"
#include "services/diagnostics/diagnostic_counter_access_guard.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/wait_until.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/shell/test_session.h"
#include "support/fixtures/spoken_calls.h"
#include "ui/booking/emergency_screen.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/diagnostics/diagnostic_counter_screen.h"
#include "ui/diagnostics/diagnostic_settings_screen.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/shell/screen_opener.h"
#include "ui/staff/clinic_team_management_screen.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace parvelo::screen_wiring_test {
namespace {

using namespace test;

/// The class of each screen that is built; every other screen opens the page that says it is
/// still to come, named as the menu names it.
const std::map<DashboardScreen, QString> kBuiltScreens = {
    {DashboardScreen::WalkIn, u"parvelo::WalkInScreen"_s},
    {DashboardScreen::VipToken, u"parvelo::VipTokenScreen"_s},
    {DashboardScreen::Emergency, u"parvelo::EmergencyScreen"_s},
    {DashboardScreen::Timing, u"parvelo::TimingScreen"_s},
    {DashboardScreen::LiveQueue, u"parvelo::LiveQueueScreen"_s},
    {DashboardScreen::ClinicTeam, u"parvelo::ClinicTeamManagementScreen"_s},
    {DashboardScreen::DiagnosticSettings, u"parvelo::DiagnosticSettingsScreen"_s},
    {DashboardScreen::DiagnosticCounter, u"parvelo::DiagnosticCounterScreen"_s},
    {DashboardScreen::StaffManagement, u"parvelo::StaffManagementScreen"_s},
    {DashboardScreen::AccountSecurity, u"parvelo::AccountSecurityScreen"_s},
    {DashboardScreen::DailyReport, u"parvelo::DailyReportScreen"_s},
    {DashboardScreen::OnlineBookingReport, u"parvelo::OnlineBookingReportScreen"_s},
};

/// The console's pages that are built, by the class of their page.
const std::map<ConsolePage, QString> kBuiltConsolePages = {
    {ConsolePage::CashCount, u"parvelo::PaymentLedgerScreen"_s},
    {ConsolePage::TokenPayments, u"parvelo::PaymentLedgerScreen"_s},
};

/// The screens that the console's actions open besides its own pages.
const DashboardScreen kConsoleScreens[]
    = {DashboardScreen::DiagnosticCounter, DashboardScreen::VisitorCases};

/// The owner of a clinic on a stand-in home under the business access scope, with the
/// program's pages registered over a real local store.
class ScreenWiringTest : public BusinessAccessWorld
{
public:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        seedBusiness();
        ValueMap profile = activeOwner();
        profile.insert(u"category"_s, u"Clinic"_s);
        write(u"users/"_s + ownerUid, Value(profile));
        sessions.current = ownerSession();
        controller = makeController();
        ASSERT_TRUE(waitUntil([&] { return controller->access().allowed(); }));
        registerProgramScreens(screens, session(), recordingSessions(spoken, clock));

        window = std::make_unique<QWidget>();
        window->resize(900, 900);
        auto *scope = new BusinessAccessScope(*controller);
        (new QVBoxLayout(window.get()))->addWidget(scope);
        navigator = new Navigator;
        (new QVBoxLayout(scope))->addWidget(navigator);
        home = new QWidget;
        navigator->push(home);
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        flushDeferredDeletes();
        runTask(drafts.whenIdle());
        controller.reset();
        BusinessAccessWorld::TearDown();
    }

    SessionContext session()
    {
        return testSession({.auth = auth,
                            .firestore = *client,
                            .clock = clock,
                            .urls = urlOpener,
                            .drafts = drafts});
    }

    DashboardScreenRequest request(DashboardScreen screen) const
    {
        return {.screen = screen,
                .businessId = ownerUid,
                .queueId = u"owner-1_2026-03-12"_s,
                .role = u"owner"_s,
                .businessName = u"Asha Clinic"_s,
                .category = u"clinic"_s,
                .filter = {}};
    }

    /// Takes the page opened last off the navigator again.
    void close()
    {
        navigator->pop();
        flushDeferredDeletes();
    }

    FakeAuthClient auth;
    FakeUrlOpener urlOpener;
    MemorySecureStorage draftStorage;
    PrivateDraftStore drafts {draftStorage, clock};
    std::shared_ptr<SpokenCalls> spoken = std::make_shared<SpokenCalls>();
    ScreenOpener screens;
    std::unique_ptr<BusinessAccessController> controller;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    QWidget *home = nullptr;
};

/// What the page opened for `name` should be; empty when it is right.
QString wrongPage(const QWidget *page, const QString &name, const QString &builtClass)
{
    if (!page)
        return u"no page"_s;
    const QString pageClass = QString::fromLatin1(page->metaObject()->className());
    if (!builtClass.isEmpty())
        return pageClass == builtClass ? QString() : u"a %1"_s.arg(pageClass);
    const auto *unbuilt = qobject_cast<const UnbuiltScreenPage *>(page);
    if (!unbuilt)
        return u"a %1"_s.arg(pageClass);
    return unbuilt->screenName() == name ? QString()
                                         : u"a page named %1"_s.arg(unbuilt->screenName());
}

TEST_F(ScreenWiringTest, EveryScreenOfTheMenuAndEveryPageOfTheConsoleOpensItsPage)
{
    for (const DashboardScreenName &entry : kDashboardScreens) {
        const QString name = entry.name.toString();
        SCOPED_TRACE(name.toStdString());
        const auto built = kBuiltScreens.find(entry.screen);
        QWidget *page = screens.open(home, request(entry.screen));
        EXPECT_EQ(wrongPage(page, name, built == kBuiltScreens.end() ? QString() : built->second),
                  QString());
        if (!page)
            continue;
        EXPECT_EQ(navigator->currentPage(), page);
        EXPECT_EQ(navigator->depth(), 2);
        close();
    }

    // The console's actions open their pages over the console, as the console asks for them.
    QWidget *console = screens.open(home, request(DashboardScreen::LiveQueue));
    ASSERT_TRUE(qobject_cast<LiveQueueScreen *>(console));
    for (const ConsolePageName &entry : kConsolePages) {
        const QString name = entry.name.toString();
        SCOPED_TRACE(name.toStdString());
        const auto built = kBuiltConsolePages.find(entry.page);
        // The token a row or the current token card hands the page.
        const Value token(ValueMap {{u"tokenNumber"_s, 7}, {u"status"_s, u"waiting"_s}});
        QWidget *page = screens.open(console,
                                     ConsolePageRequest {.page = entry.page,
                                                         .businessId = ownerUid,
                                                         .queueId = u"owner-1_2026-03-12"_s,
                                                         .role = u"owner"_s,
                                                         .token = token});
        EXPECT_EQ(
            wrongPage(page, name, built == kBuiltConsolePages.end() ? QString() : built->second),
            QString());
        if (!page)
            continue;
        if (auto *ledger = qobject_cast<PaymentLedgerScreen *>(page)) {
            // A token's payments are that token's account; the cash count is the whole day's.
            EXPECT_EQ(ledger->ownerId(), ownerUid);
            EXPECT_FALSE(ledger->pharmacy());
            EXPECT_EQ(ledger->target(),
                      entry.page == ConsolePage::TokenPayments ? std::optional(
                          PaymentTarget::consultation(ownerUid, u"owner-1_2026-03-12"_s, u"7"_s))
                                                               : std::nullopt);
        }
        EXPECT_EQ(navigator->currentPage(), page);
        EXPECT_EQ(navigator->depth(), 3);
        close();
    }
    for (DashboardScreen screen : kConsoleScreens) {
        const QString name = dashboardScreenName(screen);
        SCOPED_TRACE(name.toStdString());
        const auto built = kBuiltScreens.find(screen);
        QWidget *page = screens.open(console, request(screen));
        EXPECT_EQ(wrongPage(page, name, built == kBuiltScreens.end() ? QString() : built->second),
                  QString());
        if (page)
            close();
    }
}

TEST_F(ScreenWiringTest, TheTeamHubsTestCounterCardOpensTheTestsAndPricesPage)
{
    auto *hub = qobject_cast<ClinicTeamManagementScreen *>(
        screens.open(home, request(DashboardScreen::ClinicTeam)));
    ASSERT_TRUE(hub);
    ASSERT_EQ(hub->cards().size(), 4u);
    hub->cards()[2]->click();
    auto *settings = qobject_cast<DiagnosticSettingsScreen *>(navigator->currentPage());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->businessId(), ownerUid);
    EXPECT_EQ(navigator->depth(), 3);
}

TEST_F(ScreenWiringTest, TheConsolesTestCounterButtonOpensTheCounterWhoseWalletIsTheDayView)
{
    // The counter's guard follows the signed-in account itself.
    auth.addAccount(ownerUid, u"owner@example.com"_s, u"owner pass"_s);
    auth.setCurrentUser(ownerUid);
    auto *console
        = qobject_cast<LiveQueueScreen *>(screens.open(home, request(DashboardScreen::LiveQueue)));
    ASSERT_TRUE(console);
    auto *button = console->findChild<QPushButton *>(u"liveQueueTestCounter"_s);
    ASSERT_TRUE(button);
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled() && button->isVisible(); }));
    button->click();
    DiagnosticCounterScreen *counter = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        counter = qobject_cast<DiagnosticCounterScreen *>(navigator->currentPage());
        return counter != nullptr;
    }));
    EXPECT_EQ(counter->businessId(), ownerUid);
    EXPECT_EQ(navigator->depth(), 3);

    // The wallet opens the clinic's ledger on its day view: no account, not the pharmacy's.
    ASSERT_TRUE(waitUntil([&] { return counter->guard().allowed(); }))
        << counter->guard().message().toStdString();
    auto *wallet = counter->findChild<QPushButton *>(u"diagnosticCounterWallet"_s);
    ASSERT_TRUE(wallet);
    ASSERT_TRUE(waitUntil([&] { return wallet->isEnabled(); }));
    wallet->click();
    auto *ledger = qobject_cast<PaymentLedgerScreen *>(navigator->currentPage());
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->ownerId(), ownerUid);
    EXPECT_FALSE(ledger->pharmacy());
    EXPECT_EQ(ledger->target(), std::nullopt);
}

} // namespace
} // namespace parvelo::screen_wiring_test
