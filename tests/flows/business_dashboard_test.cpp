/*
 * Drives the business dashboard as an owner or staff member would, clicking cards and tiles and
 * checking the screens, snack bars and documents that follow. Tests write the owner's document,
 * call openDashboard() and then wait on the page state or the queue card, because access, profile
 * and queue arrive asynchronously. The home reads and commits through HomeServer, so a test can
 * stall or refuse its traffic while the fixture's own reads and writes go straight to the server.
 * The manual clock decides the business day, which fixes the queue ids and lets midnight be
 * crossed on demand.
 */
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/files/fake_image_picker.h"
#include "support/fakes/files/memory_file_storage.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/shell/test_session.h"

#include "app/app_shell.h"
#include "app/modules/visitors_module.h"
#include "models/visitors/visitor_case.h"
#include "platform/async/completion.h"
#include "services/drafts/private_draft_store.h"
#include "ui/accounts/account_security_screen.h"
#include "ui/booking/emergency_screen.h"
#include "ui/booking/staff_booking_form.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/access/business_access_gate.h"
#include "ui/business/home/business_dashboard.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/business_home_header.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/business/home/queue_home_card.h"
#include "ui/business/home/visitor_reminder_alert.h"
#include "ui/business/profile/timing_screen.h"
#include "ui/diagnostics/diagnostic_counter_screen.h"
#include "ui/diagnostics/diagnostic_settings_screen.h"
#include "ui/pharmacy/connected_care_entry.h"
#include "ui/pharmacy/connected_care_workspace.h"
#include "ui/pharmacy/pharmacy_screen.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/reports/daily_report_screen.h"
#include "ui/reports/online_booking_report_screen.h"
#include "ui/staff/clinic_team_management_screen.h"
#include "ui/staff/staff_management_screen.h"
#include "ui/visitors/cases/visitor_cases_screen.h"
#include "ui/visitors/cases/visitor_reminder_banner.h"
#include "ui/visitors/politician_reception_screen.h"
#include "ui/visitors/visitor_booking_form.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace parvelo::business_dashboard_test {
namespace {

using namespace test;

// Made on use: the parser's own statics are not ready while globals are initialised.
Timestamp at(const char16_t *iso)
{
    // value() throws on a malformed literal, so a typing mistake fails the test that uses it.
    return Timestamp::fromIso8601(iso).value();
}

// 12 March 2026, 15:30 in India.
Timestamp morning()
{
    return at(u"2026-03-12T10:00:00Z");
}

// One minute before midnight in India.
Timestamp beforeMidnight()
{
    return at(u"2026-03-12T18:29:00Z");
}

// A queue id is the business id, an underscore and the date in India, so the document to expect
// follows from the clock alone.
const QString kToday = u"owner-1_2026-03-12"_s;
const QString kTomorrow = u"owner-1_2026-03-13"_s;

// The owner's profile, which doubles as the business record. It holds both a degree and a
// designation so a test can see which one the header picks, and the spaces around the degree show
// whether it is trimmed.
Value clinic(const QString &category = u"Clinic"_s)
{
    return fields({{u"role"_s, u"owner"_s},
                   {u"status"_s, u"active"_s},
                   {u"category"_s, category},
                   {u"businessName"_s, u"Sehat Clinic"_s},
                   {u"name"_s, u"Dr. Asha Verma"_s},
                   {u"doctorDegree"_s, u"  MBBS, MD  "_s},
                   {u"professionalDesignation"_s, u"District President"_s},
                   {u"state"_s, u"Uttar Pradesh"_s},
                   {u"district"_s, u"Sitapur"_s},
                   {u"tehsil"_s, u"Biswan"_s},
                   {u"address"_s, u"Station Road"_s},
                   {u"consultationFee"_s, 250}});
}

/// The home's own view of the store: holds every commit while `holding`, until release()
/// lets them through, and refuses the reads of `refusedPath`.
class HomeServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    bool holding = false;
    // Counts the commits that had to wait. release() does not reset it, so it is a running total:
    // a value that stays at 1 means no second commit was attempted.
    int held = 0;
    QString refusedPath;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // One matching path refuses the whole batch. Commits and the other kinds of read are not
        // affected by refusedPath.
        if (std::find(paths.begin(), paths.end(), refusedPath) != paths.end())
            throw StoreException(storecode::permissionDenied, u"refused"_s);
        auto reading = inner()->batchGet(std::move(caller), std::move(paths));
        co_return co_await reading;
    }

    void release()
    {
        // Cleared before the waiting commits wake up, so that a commit started by one of them goes
        // straight through.
        holding = false;
        _gate.complete();
    }

    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        if (holding) {
            ++held;
            // Taken before the suspension; it waits on the same completion that release() fulfils.
            // Until then nothing of the held commit has reached the real server.
            const Completion<std::monostate> gate = _gate;
            co_await gate;
        }
        auto committing = inner()->commit(std::move(caller), std::move(writes));
        co_return co_await committing;
    }

private:
    Completion<std::monostate> _gate;
};

/// The dashboard over a real local store, signed in through a scripted auth client, on a
/// clock that moves only when the test says so.
class BusinessDashboardTest : public BusinessAccessWorld
{
public:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        // Set before anything is built, because the session, the drafts and the home all take
        // their day from this clock.
        clock.setNow(morning());
        setSnackBarTimers(&clock);
        homeServer = std::make_shared<HomeServer>(server);
        // The store's caller is the owner in the staff tests too; who is signed in is decided by
        // the auth client in openDashboard().
        homeStore = std::make_unique<Firestore>(homeServer, CallerIdentity {ownerUid, {}});
        // Registers the program's real screens, so a tile click opens the actual widget. session()
        // dereferences homeStore, which therefore has to exist by now.
        registerProgramScreens(screens, session());
        // Both accounts need a password, as the profile test has to verify the owner again before
        // editing.
        auth.addAccount({ownerUid, u"owner@example.in"_s, u"secret1"_s, true, std::nullopt, {}});
        auth.addAccount({staffUid, u"staff@example.in"_s, u"secret1"_s, true, staffPhone, {}});
    }

    void TearDown() override
    {
        // The window owns the gate and with it each open screen. They go first, while the stores,
        // clock and fakes they refer to are still alive.
        window.reset();
        flushDeferredDeletes();
        // Closing a form can leave draft work running, which has to end before the draft storage
        // is destroyed.
        runTask(drafts.whenIdle());
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    // Built anew on each call, but over the same fakes, so a second home made by a test shares its
    // state with the first.
    BusinessHomeDeps deps()
    {
        return {.session = session(),
                .screens = screens,
                .photos = {.picker = imagePicker, .files = files, .fileHost = {}},
                .reminderBanner = visitorReminderBannerBuilder(session())};
    }

    SessionContext session()
    {
        // The context refers to fixture members, so nothing made from it may outlive the fixture.
        return testSession(
            {.auth = auth,
             .firestore = *homeStore,
             .clock = clock,
             .urls = urlOpener,
             .drafts = drafts,
             .secureAction
             = [this](QString action, ValueMap) { return recordAction(std::move(action)); },
             .signOut = [this] { return scriptedSignOut(); }});
    }

    QCoro::Task<ValueMap> recordAction(QString action)
    {
        // Answers with an empty map and keeps the name, so a test can assert that an operation
        // made no secure call at all.
        secureActions << action;
        co_return ValueMap {};
    }

    QCoro::Task<> scriptedSignOut()
    {
        // Counted before the scripted failure, so one failed and one successful attempt give 2.
        ++signOutCalls;
        if (failSignOut)
            throw std::runtime_error("offline");
        auto signingOut = auth.signOut();
        co_await signingOut;
    }

    /// Signs `uid` in and opens the dashboard in a window `width` pixels wide.
    void openDashboard(const QString &uid, int width = 800)
    {
        // The user is set before the dashboard is built, so that the first access decision is
        // already about this account.
        auth.setCurrentUser(uid);
        // A second call in one test replaces the earlier window, which closes the gate and screens
        // inside it.
        window = std::make_unique<QWidget>();
        window->resize(width, 900);
        dashboard = std::make_unique<BusinessDashboard>(deps(), store);
        gate = qobject_cast<BusinessAccessGate *>(dashboard->build());
        // A fatal failure leaves only this function. The test goes on and fails at its first wait,
        // because home() copes with a null gate.
        ASSERT_TRUE(gate);
        auto *layout = new QVBoxLayout(window.get());
        // Without margins the gate is exactly as wide as the window, which the column test at 600
        // and 601 pixels depends on.
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the window the gate's parent, so resetting the window is enough to
        // close everything.
        layout->addWidget(gate);
        window->show();
    }

    BusinessHome *home() const
    {
        if (!gate || gate->isWaiting())
            return nullptr;
        // Only the top page is looked at, so this is null as soon as another screen is pushed. The
        // helpers that start from home() need that screen popped first.
        return qobject_cast<BusinessHome *>(gate->navigator()->currentPage());
    }

    /// The id of the day the home's queue card follows; empty while it shows none.
    QString homeQueueId() const
    {
        // Uses home() without a check: call it while the home is on top.
        const std::optional<QueueDay> &day = home()->today();
        return day ? day->id() : QString();
    }

    QString state() const
    {
        BusinessHome *shown = home();
        // Without a home the answer is a fixed word rather than a crash, so this can be polled
        // while the gate is still waiting.
        return shown ? shown->pageState() : u"none"_s;
    }

    bool waitForState(const QString &expected)
    {
        const bool reached = waitUntil([&] { return state() == expected; });
        // Prints the state that was reached instead, which tells a refused access from a slow one.
        EXPECT_TRUE(reached) << "state: " << state().toStdString();
        return reached;
    }

    /// Waits for the queue home with its card showing what the queue document says.
    HomeActionCard *queueCard()
    {
        HomeActionCard *card = nullptr;
        // Looked up again on each round, because the home or its card may be replaced while
        // waiting. After a timeout the last finding is returned, which may be null or a card that
        // is not visible.
        waitUntil([&] {
            QueueHomeCard *holder = home() ? home()->findChild<QueueHomeCard *>() : nullptr;
            card = holder ? holder->card() : nullptr;
            return card && card->isVisible();
        });
        return card;
    }

    bool waitForCardTitle(const QString &title)
    {
        const bool shown = waitUntil([&] {
            HomeActionCard *card = queueCard();
            return card && card->title() == title;
        });
        EXPECT_TRUE(shown) << "title: "
                           << (queueCard() ? queueCard()->title().toStdString() : "(none)");
        return shown;
    }

    DashboardMenuGrid *menu() const
    {
        return home() ? home()->findChild<DashboardMenuGrid *>() : nullptr;
    }

    QStringList menuLabels() const
    {
        // Keeps the order of the grid, so comparing the list checks the arrangement as well as the
        // presence of the tiles.
        QStringList labels;
        if (DashboardMenuGrid *grid = menu()) {
            for (QAbstractButton *tile : grid->tiles())
                labels << tile->text();
        }
        return labels;
    }

    QAbstractButton *tile(const QString &label) const
    {
        if (DashboardMenuGrid *grid = menu()) {
            for (QAbstractButton *candidate : grid->tiles()) {
                if (candidate->text() == label)
                    return candidate;
            }
        }
        // Not fatal, since the function has to return a value. The message names the missing label
        // before a caller runs into the null.
        ADD_FAILURE() << "no tile " << label.toStdString();
        return nullptr;
    }

    /// The name of the screen pushed over the home, or "" while the home is on top.
    QString openedScreen() const
    {
        // Tries the real screen types one by one and returns the name the dashboard uses for each,
        // so tests compare plain strings. The page must be the top one; screens further down are
        // not considered.
        QWidget *current = gate->navigator()->currentPage();
        if (qobject_cast<WalkInScreen *>(current))
            return dashboardScreenName(DashboardScreen::WalkIn);
        if (qobject_cast<VipTokenScreen *>(current))
            return dashboardScreenName(DashboardScreen::VipToken);
        if (qobject_cast<EmergencyScreen *>(current))
            return dashboardScreenName(DashboardScreen::Emergency);
        if (qobject_cast<TimingScreen *>(current))
            return dashboardScreenName(DashboardScreen::Timing);
        // The queue id is appended, as in "Live Queue owner-1_2026-03-12", so opening the console
        // for the wrong day also fails the comparison.
        if (auto *console = qobject_cast<LiveQueueScreen *>(current))
            return dashboardScreenName(DashboardScreen::LiveQueue) + u" "_s + console->queueId();
        if (qobject_cast<ClinicTeamManagementScreen *>(current))
            return dashboardScreenName(DashboardScreen::ClinicTeam);
        if (qobject_cast<StaffManagementScreen *>(current))
            return dashboardScreenName(DashboardScreen::StaffManagement);
        if (qobject_cast<DailyReportScreen *>(current))
            return dashboardScreenName(DashboardScreen::DailyReport);
        if (qobject_cast<AccountSecurityScreen *>(current))
            return dashboardScreenName(DashboardScreen::AccountSecurity);
        if (qobject_cast<OnlineBookingReportScreen *>(current))
            return dashboardScreenName(DashboardScreen::OnlineBookingReport);
        // A screen opened for another business does not count: it falls through to the end and
        // yields an empty name.
        if (auto *settings = qobject_cast<DiagnosticSettingsScreen *>(current);
            settings && settings->businessId() == ownerUid)
            return dashboardScreenName(DashboardScreen::DiagnosticSettings);
        if (auto *counter = qobject_cast<DiagnosticCounterScreen *>(current);
            counter && counter->businessId() == ownerUid)
            return dashboardScreenName(DashboardScreen::DiagnosticCounter);
        // The workspace sits inside the pushed page, so it is searched for among the children
        // instead of casting the page itself.
        if (current && current->findChild<ConnectedCareWorkspace *>())
            return dashboardScreenName(DashboardScreen::ConnectedCare);
        if (auto *cases = qobject_cast<VisitorCasesScreen *>(current);
            cases && cases->businessId() == ownerUid)
            return dashboardScreenName(DashboardScreen::VisitorCases);
        if (auto *reception = qobject_cast<PoliticianReceptionScreen *>(current);
            reception && reception->businessId() == ownerUid)
            return dashboardScreenName(DashboardScreen::PoliticianReception);
        // A placeholder page reports the name of the screen it stands for; a page of an unknown
        // type, such as the home, gives an empty string.
        auto *page = qobject_cast<UnbuiltScreenPage *>(current);
        return page ? page->screenName() : QString();
    }

    QString snackBarText() const
    {
        SnackBar *bar = SnackBar::current(window.get());
        // A bar that still exists but is hidden counts as no message.
        return bar && bar->isVisible() ? bar->text() : QString();
    }

    // Reads through the admin store, so a held commit or a refused path in HomeServer does not
    // distort the answer.
    bool exists(const QString &path) { return runTask(admin->doc(path).get()).exists(); }

    std::shared_ptr<HomeServer> homeServer;
    std::unique_ptr<Firestore> homeStore;
    FakeAuthClient auth;
    FakeUrlOpener urlOpener;
    MemorySecureStorage draftStorage;
    // Keeps references to the storage and the clock, so both have to be declared before it.
    PrivateDraftStore drafts {draftStorage, clock};
    ScreenOpener screens;
    FakeImagePicker imagePicker;
    MemoryFileStorage files;
    QStringList secureActions;
    int signOutCalls = 0;
    bool failSignOut = false;
    std::unique_ptr<BusinessDashboard> dashboard;
    std::unique_ptr<QWidget> window;
    // The window owns the gate. The QPointer turns null when the window goes, which home() relies
    // on between two dashboards.
    QPointer<BusinessAccessGate> gate;
};

TEST_F(BusinessDashboardTest, AClinicOwnerSeesTheHeaderTheQueueCardAndTheWholeMenu)
{
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    ASSERT_TRUE(waitForCardTitle(u"Start Today's Queue"_s));
    EXPECT_EQ(queueCard()->subtitle(), u"Activate token system for your business"_s);
    EXPECT_TRUE(queueCard()->isEnabled());
    EXPECT_TRUE(queueCard()->hasFocus()) << "the day's main action takes the focus";
    EXPECT_EQ(homeQueueId(), kToday);

    auto *header = home()->findChild<BusinessHomeHeader *>();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->businessName(), u"Sehat Clinic"_s);
    // A clinic shows the doctor's degree, trimmed, not the designation.
    EXPECT_EQ(home()->findChild<QLabel *>(u"businessHomeSubtitle"_s)->text(), u"MBBS, MD"_s);
    // The badge marks the photo as editable, so it is expected for an owner; the staff test checks
    // that it is absent.
    EXPECT_TRUE(home()->findChild<QLabel *>(u"businessHomePhotoBadge"_s));

    // The exact list in grid order. Compared with the staff menu further down, the tile for tests
    // and prices is the one extra entry.
    EXPECT_EQ(
        menuLabels(),
        QStringList({u"Walk-in Entry"_s, u"VIP Token"_s, u"Emergency"_s, u"Timing"_s,
                     u"Staff / Medical / Pathology"_s, u"मिले पर्चे / बिल"_s, u"टेस्ट काउंटर"_s,
                     u"टेस्ट / कीमतें"_s, u"Daily Report"_s, u"Clinic QR"_s, u"Login & Security"_s}));
    EXPECT_TRUE(home()->findChild<HomeActionCard *>(u"onlineBookingCard"_s));
    EXPECT_FALSE(home()->findChild<HomeActionCard *>(u"politicianReceptionCard"_s));
}

TEST_F(BusinessDashboardTest, EveryOwnerTileOpensItsScreenOnTheHomesNavigator)
{
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    const struct
    {
        QString tile;
        QString screen;
        /// The button of the dialog that asks first, when the tile asks.
        QString answer = {};
    } cases[] = {
        {u"Walk-in Entry"_s, u"Walk-in Entry"_s},
        {u"VIP Token"_s, u"VIP Token"_s},
        {u"Emergency"_s, u"Emergency"_s},
        {u"Timing"_s, u"Timing"_s},
        // A clinical business manages its team together with its linked medicals and labs.
        {u"Staff / Medical / Pathology"_s, u"Staff / Medical / Pathology"_s},
        // It asks for the medical or the pathology side first.
        {u"मिले पर्चे / बिल"_s, u"Connected care"_s, u"connected-care-medical"_s},
        {u"टेस्ट काउंटर"_s, u"Test counter"_s},
        {u"टेस्ट / कीमतें"_s, u"Tests and prices"_s},
        {u"Daily Report"_s, u"Daily Report"_s},
        {u"Login & Security"_s, u"Login & security"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tile.toStdString());
        QAbstractButton *button = tile(c.tile);
        ASSERT_TRUE(button);
        button->click();
        if (!c.answer.isEmpty()) {
            QDialog *asking = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                asking = window->findChild<ConnectedCareEntry *>();
                return asking && asking->isVisible();
            }));
            // While the dialog asks, nothing may have been pushed yet.
            EXPECT_EQ(openedScreen(), QString());
            asking->findChild<QPushButton *>(c.answer)->click();
            // The answer is handled after the dialog closes, so pending work has to run first. The
            // tiles that do not ask open their screen within the click.
            settle();
        }
        EXPECT_EQ(openedScreen(), c.screen);
        // The home and one screen: a tile that pushed twice would give 3.
        EXPECT_EQ(gate->navigator()->depth(), 2);
        // Back to the home, as tile() finds the menu only while the home is on top.
        gate->navigator()->pop();
    }

    home()->findChild<HomeActionCard *>(u"onlineBookingCard"_s)->click();
    EXPECT_EQ(openedScreen(), u"Online bookings and clinic payments"_s);
}

TEST_F(BusinessDashboardTest, TheKeyboardGoesFromTheQueueCardToTheMenuAndOpensATile)
{
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForCardTitle(u"Start Today's Queue"_s));
    // window->focusWidget() reports the focus inside this window even when the desktop has not
    // made the window active.
    ASSERT_EQ(window->focusWidget(), queueCard());

    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // Sent straight to the widget, so the test does not depend on the platform delivering keys to
    // an active window.
    QCoreApplication::sendEvent(queueCard(), &tab);
    ASSERT_EQ(window->focusWidget(), tile(u"Walk-in Entry"_s));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(window->focusWidget(), &enter);
    EXPECT_TRUE(waitUntil([&] { return openedScreen() == u"Walk-in Entry"_s; }));
}

TEST_F(BusinessDashboardTest, StartingTodaysQueueCreatesItWithTheBusinessDetailsAndOpensIt)
{
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForCardTitle(u"Start Today's Queue"_s));

    // Holding the commit freezes the start halfway, so the card's busy state can be looked at for
    // as long as needed.
    homeServer->holding = true;
    queueCard()->click();
    ASSERT_TRUE(waitUntil([&] { return homeServer->held == 1; }));
    EXPECT_EQ(queueCard()->title(), u"Opening Queue..."_s);
    EXPECT_FALSE(queueCard()->isEnabled());
    // Enter on the card while it opens the queue: no second run.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // A second run would commit as well and raise held to 2; the settle() that follows gives it
    // time to do so.
    QCoreApplication::sendEvent(queueCard(), &enter);
    settle();
    EXPECT_EQ(homeServer->held, 1);

    homeServer->release();
    ASSERT_TRUE(waitUntil([&] { return openedScreen() == u"Live Queue "_s + kToday; }));
    EXPECT_EQ(gate->navigator()->depth(), 2) << "the live queue opens once";

    // Read from the server itself: the business details must have been copied from the profile
    // into the queue document.
    const Value queue = runTask(admin->doc(u"daily_queues/"_s + kToday).get()).data();
    EXPECT_EQ(queue[u"businessId"], Value(ownerUid));
    EXPECT_EQ(queue[u"date"], Value(u"2026-03-12"_s));
    EXPECT_EQ(queue[u"businessName"], Value(u"Sehat Clinic"_s));
    EXPECT_EQ(queue[u"category"], Value(u"Clinic"_s));
    EXPECT_EQ(queue[u"state"], Value(u"Uttar Pradesh"_s));
    EXPECT_EQ(queue[u"district"], Value(u"Sitapur"_s));
    EXPECT_EQ(queue[u"tehsil"], Value(u"Biswan"_s));
    EXPECT_EQ(queue[u"address"], Value(u"Station Road"_s));
    EXPECT_EQ(queue[u"status"], Value(u"active"_s));
    // A new queue starts its count at zero, and the number is stored, not left out.
    EXPECT_EQ(queue[u"totalIssued"], Value(0));
    EXPECT_TRUE(secureActions.isEmpty()) << "opening a queue is the client's own transaction";

    // Back on the home, the card now opens the running queue.
    gate->navigator()->pop();
    ASSERT_TRUE(waitForCardTitle(u"Go to Live Queue"_s));
    EXPECT_EQ(queueCard()->subtitle(), u"Tokens are active, open dashboard"_s);
    queueCard()->click();
    EXPECT_EQ(openedScreen(), u"Live Queue "_s + kToday);
}

TEST_F(BusinessDashboardTest, APausedQueueSaysSoAndOpens)
{
    write(u"users/"_s + ownerUid, clinic());
    // The queue exists before the home opens, so the card must skip the offer to start and take
    // its subtitle from the status.
    write(u"daily_queues/"_s + kToday,
          fields({{u"businessId"_s, ownerUid},
                  {u"date"_s, u"2026-03-12"_s},
                  {u"status"_s, u"paused"_s}}));
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForCardTitle(u"Go to Live Queue"_s));
    EXPECT_EQ(queueCard()->subtitle(), u"Queue is paused, open dashboard"_s);
    queueCard()->click();
    EXPECT_EQ(openedScreen(), u"Live Queue "_s + kToday);
}

TEST_F(BusinessDashboardTest, AtBusinessMidnightTheCardMovesToTheNextDayByItself)
{
    clock.setNow(beforeMidnight());
    write(u"users/"_s + ownerUid, clinic());
    // Only the queue of the 12th exists. The title therefore shows which day the card follows:
    // open for the 12th, start for the 13th.
    write(u"daily_queues/"_s + kToday,
          fields({{u"businessId"_s, ownerUid}, {u"date"_s, u"2026-03-12"_s}}));
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForCardTitle(u"Go to Live Queue"_s));
    EXPECT_EQ(homeQueueId(), kToday);

    clock.advance(std::chrono::minutes(1)); // 18:30 UTC: midnight in India
    ASSERT_TRUE(waitForCardTitle(u"Start Today's Queue"_s));
    EXPECT_EQ(homeQueueId(), kTomorrow);

    // And again a day later: the timer was armed anew.
    clock.advance(std::chrono::hours(24));
    EXPECT_TRUE(waitUntil([&] { return homeQueueId() == u"owner-1_2026-03-14"_s; }));
}

TEST_F(BusinessDashboardTest, ResumingAfterASleepThroughMidnightShowsTheNewDay)
{
    clock.setNow(beforeMidnight());
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForCardTitle(u"Start Today's Queue"_s));

    // The machine slept: the wall clock is past midnight and the timer has not fired.
    clock.setNow(beforeMidnight() + std::chrono::hours(3));
    // Raised by hand, as the desktop would do on waking. 18:29 UTC plus three hours is 21:29 UTC,
    // which is 02:59 on the 13th in India.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    // No wait here: the home has to change its day while the signal is being handled.
    EXPECT_EQ(homeQueueId(), kTomorrow);

    // The timer was armed again for the next midnight, not the one that passed.
    clock.advance(std::chrono::hours(21)); // 18:29 UTC on the 13th
    EXPECT_EQ(homeQueueId(), kTomorrow);
    clock.advance(std::chrono::minutes(1));
    // Exactly 18:30 UTC on the 13th, when the 14th begins in India. Together with the check a
    // minute earlier this pins the timer to the minute.
    EXPECT_EQ(homeQueueId(), u"owner-1_2026-03-14"_s);
}

TEST_F(BusinessDashboardTest, StartingYesterdaysCardAfterMidnightCreatesNothing)
{
    clock.setNow(beforeMidnight());
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForCardTitle(u"Start Today's Queue"_s));

    // The wall clock passes midnight without the timer having fired yet (a sleeping machine).
    clock.setNow(beforeMidnight() + std::chrono::minutes(2));
    // The card still belongs to the 12th, while the clock says 18:31 UTC, which is 00:01 on the
    // 13th in India.
    queueCard()->click();
    ASSERT_TRUE(waitUntil([&] {
        return snackBarText() == u"The date changed. Reopen today's queue from the dashboard."_s;
    }));
    EXPECT_TRUE(waitForCardTitle(u"Start Today's Queue"_s)) << "the card can be pressed again";
    EXPECT_TRUE(queueCard()->isEnabled());
    // Both days are checked: the press must not create the queue of the day that ended, nor
    // quietly start the new one instead.
    EXPECT_FALSE(exists(u"daily_queues/"_s + kToday));
    EXPECT_FALSE(exists(u"daily_queues/"_s + kTomorrow));
    EXPECT_EQ(openedScreen(), QString());
}

TEST_F(BusinessDashboardTest, AQueueThatMayNotStartSaysWhyAndWritesNothing)
{
    // Each change lands on the server after the home was built, so the home still offers to
    // start the queue; only the checks just before the write see it.
    const Value foreignQueue = fields(
        {{u"businessId"_s, otherOwnerUid}, {u"date"_s, u"2026-03-12"_s}, {u"totalIssued"_s, 4}});
    // The expected text for the blocked owner is computed with evaluateBusinessAccess() from the
    // same data, so it follows that function's wording. The foreign queue's message is written
    // out.
    const struct
    {
        const char *name;
        QString path;
        Value data;
        QString message;
    } cases[] = {
        {"blocked by the administrator", u"users/"_s + ownerUid,
         with(clinic(), {{u"adminAccessBlocked"_s, true}}),
         evaluateBusinessAccess(std::nullopt, std::nullopt,
                                with(clinic(), {{u"adminAccessBlocked"_s, true}}), ownerSession())
             .message()},
        {"a queue of another business under today's id", u"daily_queues/"_s + kToday, foreignQueue,
         u"The queue date or business is inconsistent. Please contact the clinic."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass starts from a working profile and no queue, because the passes share one store
        // and the previous one changed it.
        write(u"users/"_s + ownerUid, clinic());
        remove(u"daily_queues/"_s + kToday);
        openDashboard(ownerUid);
        ASSERT_TRUE(waitForCardTitle(u"Start Today's Queue"_s));
        writeUnseen(c.path, c.data);

        queueCard()->click();
        // Waits for some message before comparing, so a wrong text is reported as a difference and
        // not as a timeout.
        ASSERT_TRUE(waitUntil([&] { return !snackBarText().isEmpty(); }));
        EXPECT_EQ(snackBarText(), c.message);
        EXPECT_EQ(openedScreen(), QString());
        EXPECT_TRUE(queueCard()->isEnabled()) << "the card can be pressed again";
        // The foreign queue must be left exactly as it was, including its count of 4; in the other
        // case no queue may exist at all.
        if (c.path.startsWith(u"daily_queues/"))
            EXPECT_EQ(runTask(admin->doc(c.path).get()).data(), foreignQueue);
        else
            EXPECT_FALSE(exists(u"daily_queues/"_s + kToday));
        window.reset();
        flushDeferredDeletes();
        remove(c.path);
    }
}

TEST_F(BusinessDashboardTest, StaffSeeTheOwnersTilesRefused)
{
    seedBusiness();
    write(u"users/"_s + ownerUid, with(clinic(), {{u"role"_s, u"owner"_s}}));
    openDashboard(staffUid);
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    // Tiles that staff may not use are still shown and refuse when clicked. The one for tests and
    // prices is left out altogether.
    EXPECT_EQ(menuLabels(),
              QStringList({u"Walk-in Entry"_s, u"VIP Token"_s, u"Emergency"_s, u"Timing"_s,
                           u"Staff / Medical / Pathology"_s, u"मिले पर्चे / बिल"_s, u"टेस्ट काउंटर"_s,
                           u"Daily Report"_s, u"Clinic QR"_s, u"Login & Security"_s}));
    EXPECT_FALSE(home()->findChild<HomeActionCard *>(u"onlineBookingCard"_s));
    EXPECT_FALSE(home()->findChild<QLabel *>(u"businessHomePhotoBadge"_s));

    const struct
    {
        QString tile;
        QString refusal;
    } cases[] = {
        {u"Timing"_s, u"Only the Owner can change Timings!"_s},
        {u"Staff / Medical / Pathology"_s,
         u"Only the Owner can manage Staff and Medical access!"_s},
        {u"Daily Report"_s, u"Only the Owner can view Reports!"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tile.toStdString());
        tile(c.tile)->click();
        // The refusal is shown within the click, so the text is compared without waiting. Each
        // refusal also replaces the one before it.
        EXPECT_EQ(snackBarText(), c.refusal);
        EXPECT_EQ(SnackBar::current(window.get())->kind(), SnackBarKind::Error);
        EXPECT_EQ(openedScreen(), QString());
    }

    // The header's owner actions are refused too.
    home()->findChild<QPushButton *>(u"businessHomeProfileButton"_s)->click();
    EXPECT_EQ(snackBarText(), u"Only the Owner can edit the profile!"_s);
    home()->findChild<QPushButton *>(u"businessHomePhoto"_s)->click();
    EXPECT_EQ(snackBarText(), u"Only the Owner can update the photo!"_s);

    // With queue rights, staff book tokens.
    tile(u"Walk-in Entry"_s)->click();
    EXPECT_EQ(openedScreen(), u"Walk-in Entry"_s);
}

TEST_F(BusinessDashboardTest, TheOwnerEditsTheOwnProfileAfterVerifyingAgain)
{
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    home()->findChild<QPushButton *>(u"businessHomeProfileButton"_s)->click();
    // Looks the dialog up from the current home on each call and returns it only while visible, so
    // a closed dialog that is not yet deleted is not mistaken for an open one.
    const auto shownDialog = [this](const QString &name) {
        QDialog *dialog = home() ? home()->findChild<QDialog *>(name) : nullptr;
        return dialog && dialog->isVisible() ? dialog : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shownDialog(u"reauthenticationDialog"_s); }));
    auto *password = shownDialog(u"reauthenticationDialog"_s)
                         ->findChild<QLineEdit *>(u"currentPasswordField"_s);
    password->setText(u"secret1"_s);
    // Return in the password field has to submit the dialog, so no button is looked up here.
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shownDialog(u"profileSettingsDialog"_s); }));

    // The dialog starts from the owner's stored profile.
    QDialog *dialog = shownDialog(u"profileSettingsDialog"_s);
    auto *fee = dialog->findChild<QLineEdit *>(u"profileSettings_consultationFee"_s);
    EXPECT_EQ(fee->text(), u"250"_s);
    fee->setText(u"300"_s);
    dialog->findChild<QPushButton *>(u"profileSettingsSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == u"Profile updated successfully!"_s; }));
    const Value stored = runTask(admin->doc(u"users/"_s + ownerUid).get()).data();
    // The fee was typed as text but must be stored as a number.
    EXPECT_EQ(stored[u"consultationFee"], Value(300));
    // The test did not touch this field. Saving writes it trimmed, while the document started with
    // spaces around it.
    EXPECT_EQ(stored[u"doctorDegree"], Value(u"MBBS, MD"_s));
    // The directory names are lower-case copies of the business and doctor names, so they have to
    // be written together with the profile.
    EXPECT_EQ(stored[u"directoryClinicName"], Value(u"sehat clinic"_s));
    EXPECT_EQ(stored[u"directoryDoctorName"], Value(u"dr. asha verma"_s));
}

TEST_F(BusinessDashboardTest, StaffWithoutQueueRightsMayOnlyOpenAQueueTheOwnerStarted)
{
    seedBusiness();
    // The grant stays enabled, so access is given, but the last argument takes the queue rights
    // away.
    write(grantPath(), grant(true, ownerUid, false));
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(staffUid);
    ASSERT_TRUE(waitForCardTitle(u"Start Today's Queue"_s));
    // The card is shown but disabled: with no queue yet, a press would have to create one.
    EXPECT_FALSE(queueCard()->isEnabled());

    for (const QString &label : {u"Walk-in Entry"_s, u"VIP Token"_s, u"Emergency"_s}) {
        SCOPED_TRACE(label.toStdString());
        tile(label)->click();
        EXPECT_EQ(snackBarText(), u"The owner has not enabled queue changes for your account."_s);
        EXPECT_EQ(openedScreen(), QString());
    }

    // The queue appears while the home is open, as if the owner had just started it, so the card
    // has to change by itself.
    write(u"daily_queues/"_s + kToday,
          fields({{u"businessId"_s, ownerUid}, {u"date"_s, u"2026-03-12"_s}}));
    ASSERT_TRUE(waitForCardTitle(u"Go to Live Queue"_s));
    EXPECT_TRUE(queueCard()->isEnabled());
    queueCard()->click();
    EXPECT_EQ(openedScreen(), u"Live Queue "_s + kToday);
}

TEST_F(BusinessDashboardTest, APoliticiansOfficeGetsTheReceptionCardInsteadOfTheQueueCard)
{
    seedBusiness();
    // Queue rights are withheld to show that the reception and the visitor registration do not
    // depend on them.
    write(grantPath(), grant(true, ownerUid, false));
    write(u"users/"_s + ownerUid, clinic(u"Politician"_s));
    openDashboard(staffUid);
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    // Checked once the home has reached its state, so the missing card is a decision and not a
    // matter of timing.
    EXPECT_FALSE(home()->findChild<QueueHomeCard *>());
    auto *reception = home()->findChild<HomeActionCard *>(u"politicianReceptionCard"_s);
    ASSERT_TRUE(reception);
    EXPECT_EQ(reception->title(), u"लाइव विजिटर सूची"_s);
    EXPECT_EQ(home()->findChild<QLabel *>(u"businessHomeSubtitle"_s)->text(),
              u"District President"_s);
    EXPECT_EQ(menuLabels(),
              QStringList({u"विजिटर रजिस्ट्रेशन"_s, u"Timing"_s, u"Staff"_s, u"Login & Security"_s}));

    reception->click();
    EXPECT_EQ(openedScreen(), u"Live visitor list"_s);
    // The registration tile is on the home's menu, so the reception has to be closed first.
    gate->navigator()->pop();

    // Visitors are registered by every member, queue rights or not.
    tile(u"विजिटर रजिस्ट्रेशन"_s)->click();
    EXPECT_EQ(openedScreen(), u"Walk-in Entry"_s);
}

TEST_F(BusinessDashboardTest, AnOfficeOwnerOpensTheVisitorCasesFromTheMenu)
{
    write(u"users/"_s + ownerUid, clinic(u"Office"_s));
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForCardTitle(u"Start Today's Queue"_s));
    EXPECT_FALSE(menuLabels().contains(u"Daily Report"_s));
    // Both tiles open the same type of screen, so its name alone would not tell them apart; the
    // filter does.
    for (const auto &[label, filter] : {std::pair(u"विजिटर / काम"_s, VisitorCaseFilter::pending),
                                        std::pair(u"रिमाइंडर"_s, VisitorCaseFilter::overdue)}) {
        SCOPED_TRACE(label.toStdString());
        tile(label)->click();
        EXPECT_EQ(openedScreen(), u"Visitor cases"_s);
        auto *cases = qobject_cast<VisitorCasesScreen *>(gate->navigator()->currentPage());
        ASSERT_TRUE(cases);
        EXPECT_EQ(cases->filter(), filter);
        EXPECT_EQ(cases->category(), u"Office"_s);
        gate->navigator()->pop();
    }
    tile(u"Staff"_s)->click();
    EXPECT_EQ(openedScreen(), u"Staff management"_s);
}

TEST_F(BusinessDashboardTest, OnlyTheOwnerOfAVisitorOfficeGetsTheReminderBanner)
{
    struct Home
    {
        const char *name;
        QString category;
        QString uid;
        bool banner;
    };
    const Home homes[] = {
        {"an office's owner", u"Office"_s, ownerUid, true},
        {"a politician", u"Politician"_s, ownerUid, true},
        {"an office's staff", u"Office"_s, staffUid, false},
        {"a clinic's owner", u"Clinic"_s, ownerUid, false},
    };
    // Due an hour ago, so that every banner that is built has something to show.
    write(VisitorCaseSchema::casePath(ownerUid, u"case-1"_s),
          fields({{u"status"_s, u"open"_s},
                  {u"dueAt"_s, morning() - std::chrono::hours(1)},
                  {u"revision"_s, 1},
                  {u"reminderPriority"_s, u"normal"_s}}));
    // Needed for the staff pass, whose access depends on a grant. The loop then overwrites the
    // owner's profile with the category of each pass.
    seedBusiness();
    for (const Home &h : homes) {
        SCOPED_TRACE(h.name);
        write(u"users/"_s + ownerUid, clinic(h.category));
        openDashboard(h.uid);
        ASSERT_TRUE(waitForState(u"queueHome"_s));
        if (!h.banner) {
            // Pending work runs first, so a banner that is built late would still be caught.
            settle();
            EXPECT_FALSE(home()->findChild<VisitorReminderBanner *>());
            continue;
        }
        auto *banner = home()->findChild<VisitorReminderBanner *>();
        ASSERT_TRUE(banner);
        ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
        // The leading 1 is the number of due cases, which matches the single case written above.
        EXPECT_EQ(banner->card()->title(), u"1 कार्यों का फॉलो-अप देय है"_s);
        // The newly due case raises the home's own alert.
        EXPECT_TRUE(waitUntil([&] { return snackBarText() == VisitorReminderAlert::text; }));
        banner->card()->click();
        EXPECT_EQ(openedScreen(), u"Visitor cases"_s);
    }
}

TEST_F(BusinessDashboardTest, ScreenshotsOfTheReminderBanner)
{
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    // Due times are given in minutes from morning(): -60 is 09:00 UTC and already due, 200 is
    // 13:20 UTC and still to come. Writing the same id again replaces the case.
    const auto reminder = [&](const QString &id, std::chrono::minutes dueIn, const char *status,
                              const char *priority) {
        write(VisitorCaseSchema::casePath(ownerUid, id),
              fields({{u"status"_s, QString::fromUtf8(status)},
                      {u"dueAt"_s, morning() + dueIn},
                      {u"revision"_s, 1},
                      {u"reminderPriority"_s, QString::fromUtf8(priority)}}));
    };
    reminder(u"due"_s, std::chrono::minutes(-60), "open", "important");
    reminder(u"next"_s, std::chrono::minutes(200), "open", "normal");
    write(u"users/"_s + ownerUid, clinic(u"Office"_s));
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    auto *banner = home()->findChild<VisitorReminderBanner *>();
    ASSERT_TRUE(banner);
    // Waits for the alert, so that banner and snack bar are both in the first picture.
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == VisitorReminderAlert::text; }));
    keepScreenshot(window.get(), u"business_home_reminder_banner_due"_s);

    // Resolving the due case leaves the one that is 200 minutes ahead, so the banner changes from
    // due to upcoming without a restart.
    reminder(u"due"_s, std::chrono::minutes(-60), "resolved", "important");
    ASSERT_TRUE(waitUntil([&] { return banner->card()->title() == u"आगामी कार्य रिमाइंडर"_s; }));
    keepScreenshot(window.get(), u"business_home_reminder_banner_upcoming"_s);
}

/// A token tile of the home's menu, pressed: the screen once its form has found a business of
/// the visitor workflow.
std::function<QWidget *(BusinessDashboardTest &)> visitorTokenScreen(const QString &tileLabel)
{
    // Returns a function because the case table is filled before a dashboard exists. The label is
    // copied into it, and null stands for each way of failing, which the caller asserts on.
    return [tileLabel](BusinessDashboardTest &t) -> QWidget * {
        QAbstractButton *button = t.waitForState(u"queueHome"_s) ? t.tile(tileLabel) : nullptr;
        if (!button)
            return nullptr;
        button->click();
        QWidget *screen = t.gate->navigator()->currentPage();
        auto *form = screen ? screen->findChild<StaffBookingForm *>() : nullptr;
        // The form has to load the business before it knows that the visitor workflow applies,
        // hence the wait on its state.
        if (!form || !waitUntil([&] { return form->pageState() == u"visitor"_s; }))
            return nullptr;
        return screen;
    };
}

TEST_F(BusinessDashboardTest, TheVisitorPagesStandInTheirScreensPlace)
{
    // The counter's token screens of a visitor office hold the visitor form alone, with its
    // own bar in place of theirs; a politician's console holds the reception, with no way back.
    const struct
    {
        const char *place;
        QString category;
        /// The screen that holds the page, once it shows it.
        std::function<QWidget *(BusinessDashboardTest &)> open;
        // Set for the token screens, which hold a visitor form, and empty for the console, which
        // holds the reception; the loop chooses its checks by it.
        std::optional<StaffBookingKind> kind;
        QString title;
    } cases[] = {
        {"an office's walk-in", u"Office"_s, visitorTokenScreen(u"Walk-in Entry"_s),
         StaffBookingKind::walkIn, u"नया विजिटर टोकन"_s},
        {"an office's VIP token", u"Office"_s, visitorTokenScreen(u"VIP Token"_s),
         StaffBookingKind::vip, u"प्राथमिकता वाला विजिटर"_s},
        {"an office's urgent visit", u"Office"_s, visitorTokenScreen(u"Urgent visit"_s),
         StaffBookingKind::emergency, u"अत्यावश्यक मुलाकात"_s},
        {"a politician's visitor registration", u"Politician"_s,
         visitorTokenScreen(u"विजिटर रजिस्ट्रेशन"_s), StaffBookingKind::walkIn,
         u"नया विजिटर रजिस्ट्रेशन"_s},
        {"a politician's console", u"Politician"_s,
         [](BusinessDashboardTest &t) -> QWidget * {
             if (!t.waitForState(u"queueHome"_s))
                 return nullptr;
             // A politician's home has no queue card to press, so the console is requested
             // directly, with the business, role and day spelled out.
             const PageRequest request {.page = DashboardScreen::LiveQueue,
                                        .scope = {.businessId = ownerUid, .role = u"owner"_s},
                                        .arguments = QueueDay::fromId(kToday).value()};
             auto *console = qobject_cast<LiveQueueScreen *>(t.screens.open(t.home(), request));
             if (!console || !waitUntil([&] { return console->pageState() == u"reception"_s; }))
                 return nullptr;
             return console;
         },
         std::nullopt, u"लाइव विजिटर सूची"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.place);
        write(u"users/"_s + ownerUid, clinic(c.category));
        openDashboard(ownerUid);
        QWidget *screen = c.open(*this);
        ASSERT_TRUE(screen);
        // No placeholder may be left anywhere inside the screen.
        EXPECT_TRUE(screen->findChildren<UnbuiltScreenPage *>().isEmpty());
        if (c.kind) {
            auto *form = screen->findChild<VisitorBookingForm *>();
            ASSERT_TRUE(form);
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(form->kind(), *c.kind);
            EXPECT_EQ(form->businessId(), ownerUid);
            EXPECT_EQ(form->findChild<QLabel *>(u"visitorBookingTitle"_s)->text(), c.title);
            // The bar still exists and must be hidden, since the visitor form brings its own.
            EXPECT_FALSE(screen->findChild<QWidget *>(u"staffBookingBar"_s)->isVisible());
        } else {
            auto *reception = screen->findChild<PoliticianReceptionScreen *>();
            ASSERT_TRUE(reception);
            EXPECT_TRUE(reception->isVisible());
            // The reception's content arrives after the page itself, so the title is read only
            // once it is there.
            ASSERT_TRUE(waitUntil([&] { return reception->reception() != nullptr; }));
            EXPECT_EQ(reception->findChild<QLabel *>(u"politicianReceptionTitle"_s)->text(),
                      c.title);
            EXPECT_TRUE(
                reception->findChildren<QPushButton *>(QRegularExpression(u"Back$"_s)).isEmpty());
        }
        // The form is closed before waiting for the drafts, so that work started by closing it
        // ends before the next pass opens another form.
        window.reset();
        flushDeferredDeletes();
        runTask(drafts.whenIdle());
    }
}

// A provider's own dashboard holds the connected-care workspace in its place (the side by
// category: screen_wiring_test); the home inside offers no way back of its own.
TEST_F(BusinessDashboardTest, AMedicalStoresOwnDashboardHoldsItsWorkspaceWithoutAWayBack)
{
    write(u"users/"_s + ownerUid, clinic(u"Medical"_s));
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"provider"_s));
    auto *workspace = home()->findChild<ConnectedCareWorkspace *>();
    ASSERT_TRUE(workspace);
    EXPECT_FALSE(workspace->pathology());
    auto *storeHome = workspace->findChild<PharmacyScreen *>();
    ASSERT_TRUE(storeHome);
    EXPECT_TRUE(storeHome->isVisible());
    // The button is part of the screen but has to stay hidden, because there is nothing to go back
    // to from the dashboard itself.
    EXPECT_FALSE(storeHome->findChild<QPushButton *>(u"pharmacyBack"_s)->isVisible());
    EXPECT_TRUE(home()->findChildren<UnbuiltScreenPage *>().isEmpty());
}

TEST_F(BusinessDashboardTest, TheOnlineBookingCardIsForClinicAndHospitalOwnersAsStored)
{
    // The category is compared as stored, with its capital letter: "Clinic" gets the card and
    // "clinic" does not.
    const struct
    {
        QString category;
        bool shown;
    } cases[] = {
        {u"Clinic"_s, true},
        {u"Hospital"_s, true},
        {u"clinic"_s, false},
        {u"Salon"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category.toStdString());
        write(u"users/"_s + ownerUid, clinic(c.category));
        openDashboard(ownerUid);
        ASSERT_TRUE(waitForState(u"queueHome"_s));
        // The queue card shows that the home has been built, so a missing online booking card is
        // then a real absence.
        ASSERT_TRUE(waitUntil([&] { return home()->findChild<QueueHomeCard *>(); }));
        EXPECT_EQ(bool(home()->findChild<HomeActionCard *>(u"onlineBookingCard"_s)), c.shown);
        window.reset();
        flushDeferredDeletes();
    }
}

TEST_F(BusinessDashboardTest, TheMenuHasThreeColumnsUpTo600PixelsAndSixBeyond)
{
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid, 600);
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->columnCount(), 3);
    // The same tile is measured again after resizing, so the grid has to rearrange its tiles and
    // not create new ones.
    QAbstractButton *first = menu()->tiles().first();
    EXPECT_NEAR(first->width(), first->height(), 1) << "narrow tiles are square";
    // The fourth tile has index 3. With three columns it sits one tile height plus the 12 pixel
    // gap below the first.
    EXPECT_EQ(menu()->tiles().at(3)->y(), first->y() + first->height() + 12)
        << "the fourth tile starts the second row";

    // One pixel more than 600, so this is the first width that gets six columns.
    window->resize(601, 900);
    settle();
    EXPECT_EQ(menu()->columnCount(), 6);
    EXPECT_NEAR(double(first->width()) / first->height(), 1.5, 0.05);
    // The sixth tile has index 5 and must share the first row.
    EXPECT_EQ(menu()->tiles().at(5)->y(), first->y());

    // Going back checks that the layout also narrows again, not only widens.
    window->resize(600, 900);
    settle();
    EXPECT_EQ(menu()->columnCount(), 3);
}

TEST_F(BusinessDashboardTest, APathologyOwnerLandsOnTheProviderDashboardAndItsCounterIsTheQueueHome)
{
    write(u"users/"_s + ownerUid, clinic(u"Pathology"_s));
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"provider"_s));

    // The provider's own centre counter: a second home on the same navigator.
    auto *counter = new BusinessHome(deps(), gate->controller(), true);
    gate->navigator()->push(counter);
    ASSERT_TRUE(waitUntil([&] { return counter->pageState() == u"queueHome"_s; }));
    DashboardMenuGrid *grid = counter->findChild<DashboardMenuGrid *>();
    ASSERT_TRUE(grid);
    QStringList labels;
    for (QAbstractButton *button : grid->tiles())
        labels << button->text();
    EXPECT_TRUE(labels.contains(u"टेस्ट काउंटर"_s)) << "the clinical menu";
    // Asserted first, because today() is optional and the next line reads it.
    ASSERT_TRUE(counter->today());
    EXPECT_EQ(counter->today()->id(), kToday);
}

TEST_F(BusinessDashboardTest, StaffOfAMedicalStoreGetTheQueueHomeNotTheProviderDashboard)
{
    seedBusiness();
    write(u"users/"_s + ownerUid, clinic(u"Medical"_s));
    openDashboard(staffUid);
    // With the same category an owner gets the provider state, so it is the role that makes the
    // difference here.
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    EXPECT_TRUE(menuLabels().contains(u"Urgent visit"_s));
}

TEST_F(BusinessDashboardTest, APendingRegistrationTurnsIntoTheQueueHomeWhenTheServerFinishesIt)
{
    write(u"users/"_s + ownerUid,
          fields({{u"role"_s, u"owner"_s}, {u"status"_s, u"pending_registration"_s}}));
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"registration"_s));
    // Kept to show that the registration home is replaced. If it has been deleted the pointer is
    // null, which also differs from the new home.
    const QPointer<BusinessHome> pending = home();

    // What the back end writes once it has registered the business.
    write(u"users/"_s + ownerUid, clinic());
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    EXPECT_NE(home(), pending.data()) << "a new home for the new decision";
    EXPECT_TRUE(waitForCardTitle(u"Start Today's Queue"_s));
}

TEST_F(BusinessDashboardTest, AProfileThatCannotBeReadLeavesOnlyTheWayOut)
{
    write(u"users/"_s + ownerUid, clinic());
    // Only the home's own store is refused. Access is decided through the fixture's other store,
    // so the gate opens and the failure shows inside the home.
    homeServer->refusedPath = u"users/"_s + ownerUid;
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"error"_s));
    EXPECT_EQ(home()->findChild<QLabel *>(u"businessProfileErrorText"_s)->text(),
              u"Profile data not found or setup is incomplete!"_s);
    auto *logout = home()->findChild<QPushButton *>(u"businessProfileErrorLogout"_s);
    EXPECT_EQ(logout->text(), u"Logout and try again"_s);
    // With a single action left, it takes the focus so that the keyboard reaches it at once.
    EXPECT_TRUE(logout->hasFocus());

    failSignOut = true;
    logout->click();
    ASSERT_TRUE(
        waitUntil([&] { return snackBarText() == u"Could not sign out. Please retry."_s; }));
    // The button must work again after the failure; the second press goes through to the auth
    // client.
    failSignOut = false;
    logout->click();
    ASSERT_TRUE(waitUntil([&] { return !auth.currentUser(); }));
    EXPECT_EQ(signOutCalls, 2);
}

TEST_F(BusinessDashboardTest, TheFooterOpensTheWebPagesThroughTheUrlOpener)
{
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    home()->findChild<QPushButton *>(u"businessGuideButton"_s)->click();
    home()->findChild<QPushButton *>(u"privacyPolicyButton"_s)->click();
    // Waits for both requests, because opening a page is asynchronous, and then checks that they
    // arrived in the order of the clicks.
    ASSERT_TRUE(waitUntil([&] { return urlOpener.requested().size() == 2; }));
    EXPECT_EQ(urlOpener.requested().at(0), QUrl(u"https://parvelo.app/guide.html"_s));
    EXPECT_EQ(urlOpener.requested().at(1), QUrl(u"https://parvelo.app/privacy.html"_s));
    settle();
    EXPECT_EQ(snackBarText(), QString());

    // A computer where no browser starts says so rather than doing nothing.
    urlOpener.setOpens(false);
    for (const QString &button : {u"businessGuideButton"_s, u"privacyPolicyButton"_s}) {
        SCOPED_TRACE(button.toStdString());
        // Moves the clock on so that the message of the previous pass expires. Otherwise its
        // identical text would satisfy the next check.
        clock.advance(std::chrono::seconds(5));
        ASSERT_TRUE(waitUntil([&] { return snackBarText().isEmpty(); }));
        const std::size_t before = urlOpener.requested().size();
        home()->findChild<QPushButton *>(button)->click();
        ASSERT_TRUE(waitUntil([&] { return !snackBarText().isEmpty(); }));
        EXPECT_EQ(snackBarText(), u"Unable to open browser!"_s);
        // The failed attempt still counts as a request: the program did try to open the page.
        EXPECT_EQ(urlOpener.requested().size(), before + 1);
    }
}

TEST_F(BusinessDashboardTest, TheHomeShowsTheAdministratorsNoticesOnceEach)
{
    // The two notices take different ways: the global message opens a dialog, the advertisement
    // becomes a card on the home.
    write(u"settings/global_message"_s,
          fields({{u"isActive"_s, true}, {u"message"_s, u"Maintenance at 22:00"_s}}));
    write(u"settings/main_ad"_s, fields({{u"isActive"_s, true}, {u"title"_s, u"Free eye camp"_s}}));
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"queueHome"_s));

    QDialog *notice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notice = window->findChild<QDialog *>(u"importantNoticeDialog"_s);
        return notice && notice->isVisible();
    }));
    EXPECT_TRUE(notice->findChild<QLabel *>(u"importantNoticeMessage"_s)
                    ->text()
                    .contains(u"Maintenance at 22:00"_s));
    notice->findChild<QPushButton *>(u"importantNoticeUnderstood"_s)->click();
    ASSERT_TRUE(waitUntil([&] {
        const QLabel *title = home()->findChild<QLabel *>(u"noticeCardTitle"_s);
        return title && title->text() == u"Free eye camp"_s;
    }));

    // A rebuild of the same home does not show the notice again.
    write(u"users/"_s + ownerUid, with(clinic(), {{u"businessName"_s, u"Sehat Care"_s}}));
    // The new business name in the header proves that the rebuild has happened before the dialogs
    // are counted.
    ASSERT_TRUE(waitUntil([&] {
        const auto *header = home()->findChild<BusinessHomeHeader *>();
        return header && header->businessName() == u"Sehat Care"_s;
    }));
    settle();
    const auto dialogs = window->findChildren<QDialog *>(u"importantNoticeDialog"_s);
    // A dialog that was closed may still exist as a hidden child, so visibility is tested and not
    // existence.
    EXPECT_TRUE(std::none_of(dialogs.begin(), dialogs.end(),
                             [](const QDialog *dialog) { return dialog->isVisible(); }));
}

TEST_F(BusinessDashboardTest, AFailedLogoutKeepsTheHomeAndCanBeTriedAgain)
{
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    auto *logout = home()->findChild<QPushButton *>(u"businessHomeLogout"_s);
    EXPECT_EQ(logout->toolTip(), u"Logout"_s);

    failSignOut = true;
    logout->click();
    ASSERT_TRUE(
        waitUntil([&] { return snackBarText() == u"Could not sign out. Please retry."_s; }));
    // After a failed sign-out both the page and the session must be unchanged, so the user is not
    // left halfway out.
    EXPECT_EQ(state(), u"queueHome"_s);
    EXPECT_TRUE(auth.currentUser());

    failSignOut = false;
    logout->click();
    ASSERT_TRUE(waitUntil([&] { return !auth.currentUser(); }));
    EXPECT_EQ(signOutCalls, 2);
}

TEST_F(BusinessDashboardTest, TheClinicQrShowsTheBookingCodeOverTheHome)
{
    write(u"users/"_s + ownerUid, clinic());
    openDashboard(ownerUid);
    ASSERT_TRUE(waitForState(u"queueHome"_s));
    tile(u"Clinic QR"_s)->click();
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Searched below the home, as the code is shown in a dialog over it and not as a page on
        // the navigator.
        dialog = home()->findChild<QDialog *>(u"clinicQrDialog"_s);
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->findChild<QLabel *>(u"clinicQrBusinessName"_s)->text(), u"Sehat Clinic"_s);
    EXPECT_FALSE(dialog->findChild<QLabel *>(u"clinicQrImage"_s)->pixmap().isNull());
    dialog->findChild<QPushButton *>(u"clinicQrClose"_s)->click();
    // Waits until the dialog has been destroyed, not merely hidden, so repeated use does not pile
    // up dialogs under the home.
    EXPECT_TRUE(waitUntil([&] { return !home()->findChild<QDialog *>(u"clinicQrDialog"_s); }));
}

} // namespace
} // namespace parvelo::business_dashboard_test
