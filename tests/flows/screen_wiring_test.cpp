// Every screen of the business home's menu, every page of the console's actions and every
// action on a console's token opens or runs through the program's own opener, as the feature
// modules register them: a menu entry with no page, or a token action with no flow, fails here.

#include "app/app_shell.h"
#include "app/modules/connected_care_module.h"
#include "models/business/dashboard_screens.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/diagnostics/pathology_membership.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "models/queue/console/console_pages.h"
#include "models/queue/console/token_action.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/async/detach.h"
#include "services/diagnostics/diagnostic_counter_access_guard.h"
#include "services/drafts/private_draft_store.h"
#include "services/payments/payment_ledger_service.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/diagnostics/lab_reader_script.h"
#include "support/fixtures/shell/scoped_navigator_window.h"
#include "support/fixtures/shell/test_session.h"
#include "support/fixtures/spoken_calls.h"
#include "ui/booking/emergency_screen.h"
#include "ui/booking/staff_booking_receipt_dialog.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/business/provider/provider_business_dashboard.h"
#include "ui/customer/claim/booking_claim_button.h"
#include "ui/diagnostics/diagnostic_counter_screen.h"
#include "ui/diagnostics/diagnostic_settings_screen.h"
#include "ui/diagnostics/pathology/pathology_management_screen.h"
#include "ui/diagnostics/pathology/pathology_screen.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/pharmacy/connected_care_entry.h"
#include "ui/pharmacy/connected_care_workspace.h"
#include "ui/pharmacy/pharmacy_management_screen.h"
#include "ui/pharmacy/pharmacy_screen.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/queue_token_list.h"
#include "ui/shell/legacy_provider_upgrade.h"
#include "ui/shell/screen_opener.h"
#include "ui/staff/clinic_team_management_screen.h"
#include "ui/visitors/cases/visitor_case_editor_screen.h"
#include "ui/visitors/cases/visitor_cases_screen.h"
#include "ui/visitors/visitor_booking_form.h"
#include "ui/visitors/visitor_token_receipt_dialog.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>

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
    {DashboardScreen::VisitorCases, u"parvelo::VisitorCasesScreen"_s},
    {DashboardScreen::PoliticianReception, u"parvelo::PoliticianReceptionScreen"_s},
};

/// The console's pages that are built, by the class of their page.
const std::map<ConsolePage, QString> kBuiltConsolePages = {
    {ConsolePage::CashCount, u"parvelo::PaymentLedgerScreen"_s},
    {ConsolePage::TokenPayments, u"parvelo::PaymentLedgerScreen"_s},
    {ConsolePage::VisitorSlip, u"parvelo::VisitorTokenReceiptDialog"_s},
    {ConsolePage::VisitorCase, u"parvelo::VisitorCaseEditorScreen"_s},
    {ConsolePage::VisitorBooking, u"parvelo::VisitorBookingForm"_s},
};

/// The screens that the console's actions open besides its own pages.
const DashboardScreen kConsoleScreens[]
    = {DashboardScreen::DiagnosticCounter, DashboardScreen::VisitorCases};

/// Where a press on a token ends.
enum class Ends {
    /// A page of the class `what`, or the page still to come named `what`, over the console.
    page,
    /// The dialog named `what` over the console: the first step of the action's flow.
    dialog,
    /// A link to the token's phone number whose scheme is `what`.
    link,
    /// The stored token `number`'s field `what` holding `value`.
    stored,
};

// One press on a token and where it must lead. The meaning of what depends on ends, so the two are
// always set together.
struct TokenActionCase
{
    TokenAction action;
    /// The business's category: a visitor office opens cases where a clinic writes visits.
    QString category;
    /// The row the press comes from; the current token's card when none.
    std::optional<qint64> row;
    Ends ends;
    QString what;
    // Read only for Ends::stored, together with value; the other kinds of case leave both at their
    // defaults.
    qint64 number = 0;
    Value value = {};
};

/// Every token action, pressed on a queue that serves token 1, waits for token 2 and skipped
/// token 3.
const TokenActionCase kTokenActionCases[] = {
    {TokenAction::payments, u"Clinic"_s, {}, Ends::page, u"parvelo::PaymentLedgerScreen"_s},
    {TokenAction::visitorSlip,
     u"Office"_s,
     {},
     Ends::page,
     u"parvelo::VisitorTokenReceiptDialog"_s},
    {TokenAction::testCounter, u"Clinic"_s, {}, Ends::page, u"parvelo::DiagnosticCounterScreen"_s},
    {TokenAction::phone, u"Clinic"_s, {}, Ends::link, u"tel"_s},
    {TokenAction::whatsApp, u"Clinic"_s, 2, Ends::link, u"https"_s},
    {TokenAction::editDetails, u"Clinic"_s, {}, Ends::dialog, u"patientDetailsDialog"_s},
    // The token names no patient yet: the visit starts by choosing one.
    {TokenAction::prescription, u"Clinic"_s, 2, Ends::dialog, u"patientIdentityPicker"_s},
    {TokenAction::testOrder, u"Clinic"_s, {}, Ends::dialog, u"diagnosticOrderDialog"_s},
    {TokenAction::skip, u"Clinic"_s, {}, Ends::stored, u"status"_s, 1, Value(u"skipped"_s)},
    {TokenAction::next, u"Clinic"_s, {}, Ends::stored, u"status"_s, 1, Value(u"completed"_s)},
    {TokenAction::recall, u"Clinic"_s, 3, Ends::stored, u"recalledBy"_s, 3, Value(u"Owner"_s)},
    {TokenAction::complete, u"Clinic"_s, 3, Ends::stored, u"status"_s, 3, Value(u"completed"_s)},
    {TokenAction::cancel, u"Clinic"_s, 3, Ends::stored, u"status"_s, 3, Value(u"cancelled"_s)},
    {TokenAction::visitorCase, u"Office"_s, {}, Ends::page, u"parvelo::VisitorCaseEditorScreen"_s},
};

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
        // Tests that need another kind of business write the profile again and wait until the
        // controller shows the new category.
        profile.insert(u"category"_s, u"Clinic"_s);
        write(u"users/"_s + ownerUid, Value(profile));
        sessions.current = ownerSession();
        controller = makeController();
        ASSERT_TRUE(waitUntil([&] { return controller->access().allowed(); }));
        registerProgramScreens(screens, session(), recordingSessions(spoken, clock));

        // The struct's window moves into the fixture, which owns it from then on. navigator and
        // home are plain pointers into that window and must not be used after it is reset.
        test::ScopedNavigatorWindow built
            = test::scopedNavigatorWindow(*controller, QSize(900, 900));
        window = std::move(built.window);
        navigator = built.navigator;
        home = built.home;
        window->show();
    }

    // Destroys the users before what they use. Pages go first, then whatever they queued for
    // deletion, then any draft work still running, then the controller, and last the base fixture
    // with the store's client.
    void TearDown() override
    {
        window.reset();
        flushDeferredDeletes();
        // Closing pages can leave draft work under way, so it is allowed to finish before the rest
        // is taken down.
        runTask(drafts.whenIdle());
        controller.reset();
        BusinessAccessWorld::TearDown();
    }

    // Makes a new context on each call, but over the same fakes and the same client. A dashboard
    // built directly in a test therefore shares its sign-in and data with the registered pages.
    SessionContext session()
    {
        return testSession({.auth = auth,
                            .firestore = *client,
                            .clock = clock,
                            .urls = urlOpener,
                            .drafts = drafts});
    }

    /// The request of `screen` as the business home makes it.
    PageRequest request(DashboardScreen screen) const
    {
        PageRequest request {.page = screen,
                             .scope = {.businessId = ownerUid,
                                       .role = u"owner"_s,
                                       .category = u"clinic"_s,
                                       .businessName = u"Asha Clinic"_s}};
        // The queue and the reception are opened for a day, taken from the queue's id; value()
        // fails loudly if queueId stops being a valid id. Visitor cases get an opening with no
        // filter asked for, and the other screens get no arguments.
        if (screen == DashboardScreen::LiveQueue || screen == DashboardScreen::PoliticianReception)
            request.arguments = QueueDay::fromId(queueId).value();
        else if (screen == DashboardScreen::VisitorCases)
            request.arguments = VisitorCasesOpening {};
        return request;
    }

    /// Takes the page opened last off the navigator again.
    void close()
    {
        // The popped page is destroyed before the next one opens, so later lookups by type or name
        // can't find a widget of the old page. Calling this with nothing pushed would act on the
        // home itself.
        navigator->pop();
        flushDeferredDeletes();
    }

    // Tests whose pages follow the signed-in account add a user themselves before opening those
    // pages.
    FakeAuthClient auth;
    FakeUrlOpener urlOpener;
    MemorySecureStorage draftStorage;
    // Built from draftStorage, so it is declared after it.
    PrivateDraftStore drafts {draftStorage, clock};
    // Business and day joined by an underscore. Changing the day here also means changing the
    // 2026-03-12 written out in the expectations and stored queues below.
    static inline const QString queueId = u"owner-1_2026-03-12"_s;
    std::shared_ptr<SpokenCalls> spoken = std::make_shared<SpokenCalls>();
    ScreenOpener screens;
    // Declared before window, so the members' own destruction also removes the pages before the
    // controller.
    std::unique_ptr<BusinessAccessController> controller;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    QWidget *home = nullptr;
};

/// What the page opened for `name` should be; empty when it is right.
QString wrongPage(const QWidget *page, const QString &name, const QString &builtClass)
{
    // Returns a description instead of a bool, so comparing it with an empty string prints what
    // was opened. If TimingScreen opened where WalkInScreen was expected, the failure would read
    // "a parvelo::TimingScreen".
    if (!page)
        return u"no page"_s;
    // The name includes the namespace and is the page's own class, so a subclass of the expected
    // screen wouldn't match.
    const QString pageClass = QString::fromLatin1(page->metaObject()->className());
    if (!builtClass.isEmpty())
        return pageClass == builtClass ? QString() : u"a %1"_s.arg(pageClass);
    // With no class expected, the page has to be the one for screens still to come, and it has to
    // carry the entry's name. An entry wired to the wrong placeholder is caught by that name.
    const auto *unbuilt = qobject_cast<const UnbuiltScreenPage *>(page);
    if (!unbuilt)
        return u"a %1"_s.arg(pageClass);
    return unbuilt->screenName() == name ? QString()
                                         : u"a page named %1"_s.arg(unbuilt->screenName());
}

// Runs through three tables in turn: the menu from the home, then the console's pages, then the
// menu screens that the console also opens. Checks inside the loops are mostly EXPECT, so one
// wrong page doesn't hide the result for the entries after it.
TEST_F(ScreenWiringTest, EveryScreenOfTheMenuAndEveryPageOfTheConsoleOpensItsPage)
{
    for (const DashboardScreenName &entry : kDashboardScreens) {
        const QString name = entry.name.toString();
        SCOPED_TRACE(name.toStdString());
        // It asks first: its own case below.
        if (entry.screen == DashboardScreen::ConnectedCare)
            continue;
        // A screen missing from the map is expected to be unbuilt. Once its real page is
        // registered, this test fails until the class is added to kBuiltScreens.
        const auto built = kBuiltScreens.find(entry.screen);
        QWidget *page = screens.open(home, request(entry.screen));
        EXPECT_EQ(wrongPage(page, name, built == kBuiltScreens.end() ? QString() : built->second),
                  QString());
        // Nothing was pushed, so close() would pop the wrong page.
        if (!page)
            continue;
        EXPECT_EQ(navigator->currentPage(), page);
        // The home and the page above it.
        EXPECT_EQ(navigator->depth(), 2);
        close();
    }

    // The console's actions open their pages over the console, as the console asks for them.
    QWidget *console = screens.open(home, request(DashboardScreen::LiveQueue));
    // The console stays open for the rest of the test, so pages opened from it sit at depth 3.
    ASSERT_TRUE(qobject_cast<LiveQueueScreen *>(console));
    for (const ConsolePageName &entry : kConsolePages) {
        const QString name = entry.name.toString();
        SCOPED_TRACE(name.toStdString());
        const auto built = kBuiltConsolePages.find(entry.page);
        // The token a row or the current token card hands the page.
        const ConsoleToken token {TokenAddress::of(ownerUid, queueId, 7).value(),
                                  TokenDocument::fromMap(Value(ValueMap {
                                      {u"tokenNumber"_s, 7}, {u"status"_s, u"waiting"_s}}))};
        // This entry has two answers. A plain request must return null and leave the console on
        // top, while the same request with embedded set must return the button.
        if (entry.page == ConsolePage::CustomerAppClaim) {
            // Only a part of the page that asks for it: nothing is pushed on its own.
            EXPECT_EQ(screens.open(console,
                                   {.page = entry.page,
                                    .scope = {.businessId = ownerUid, .role = u"owner"_s},
                                    .arguments = token}),
                      nullptr);
            EXPECT_EQ(navigator->currentPage(), console);
            // The widget comes back without having been pushed, so the test owns it and frees it
            // at the end of this round.
            const std::unique_ptr<QWidget> part(screens.page(
                {.page = entry.page,
                 .scope = {.businessId = ownerUid, .role = u"owner"_s, .embedded = true},
                 .arguments = token}));
            auto *button = qobject_cast<BookingClaimButton *>(part.get());
            ASSERT_TRUE(button);
            EXPECT_EQ(button->queueId(), queueId);
            // The number 7 in the token's address becomes the text id "7".
            EXPECT_EQ(button->tokenId(), u"7"_s);
            continue;
        }
        QWidget *page = screens.open(console,
                                     {.page = entry.page,
                                      .scope = {.businessId = ownerUid, .role = u"owner"_s},
                                      .arguments = token});
        // As with the menu, a page missing from kBuiltConsolePages must be the placeholder with
        // the entry's name.
        EXPECT_EQ(
            wrongPage(page, name, built == kBuiltConsolePages.end() ? QString() : built->second),
            QString());
        if (!page)
            continue;
        // The extra checks go by the class of the page that opened, so entries sharing a class
        // share its checks. PaymentLedgerScreen, for one, serves both the token's payments and the
        // cash count.
        if (auto *editor = qobject_cast<VisitorCaseEditorScreen *>(page)) {
            // The case of the token the console hands over.
            EXPECT_EQ(editor->businessId(), ownerUid);
            EXPECT_EQ(editor->values().queueId, queueId);
            EXPECT_EQ(editor->values().tokenId, u"7"_s);
            EXPECT_EQ(editor->values().tokenNumber, 7);
        }
        if (auto *form = qobject_cast<VisitorBookingForm *>(page)) {
            // The console's add button: a walk-in of the console's business.
            EXPECT_EQ(form->businessId(), ownerUid);
            EXPECT_EQ(form->kind(), StaffBookingKind::walkIn);
        }
        if (auto *ledger = qobject_cast<PaymentLedgerScreen *>(page)) {
            // A token's payments are that token's account; the cash count is the whole day's.
            EXPECT_EQ(ledger->ownerId(), ownerUid);
            EXPECT_FALSE(ledger->pharmacy());
            // For token 7 the target is the consultation account of owner, queue and token. The
            // cash count has no target at all, although it was handed the same token.
            EXPECT_EQ(ledger->target(),
                      entry.page == ConsolePage::TokenPayments ? std::optional(
                          PaymentTarget::consultation(ownerUid, u"owner-1_2026-03-12"_s, u"7"_s))
                                                               : std::nullopt);
        }
        EXPECT_EQ(navigator->currentPage(), page);
        // Home, console and page: the new page must lie over the console and not replace it.
        EXPECT_EQ(navigator->depth(), 3);
        close();
    }
    // The same screens were opened from the home above; here the console is the opener, which is
    // the route its own actions take.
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

// Uses one console for the whole table. Each round stores the same starting state again, waits for
// the console to show it, sends one action and checks its end, so a case doesn't depend on what
// the previous one did to the queue.
TEST_F(ScreenWiringTest, EveryTokenActionOfTheConsoleOpensItsPageOrRunsItsFlow)
{
    // The test counter's guard and the test order follow the signed-in account itself.
    auth.addAccount(ownerUid, u"owner@example.com"_s, u"owner pass"_s);
    auth.setCurrentUser(ownerUid);
    auto *console
        = qobject_cast<LiveQueueScreen *>(screens.open(home, request(DashboardScreen::LiveQueue)));
    ASSERT_TRUE(console);
    // Looks for gaps before anything is pressed: an action in kTokenActions without a case is
    // reported by name, and the cases that exist still run.
    for (const TokenActionName &entry : kTokenActions) {
        const auto found
            = std::find_if(std::begin(kTokenActionCases), std::end(kTokenActionCases),
                           [&](const TokenActionCase &c) { return c.action == entry.action; });
        EXPECT_NE(found, std::end(kTokenActionCases))
            << "no case for " << entry.name.toString().toStdString();
    }

    for (const TokenActionCase &c : kTokenActionCases) {
        SCOPED_TRACE(tokenActionName(c.action).toStdString());
        // The category is stored and not passed in, so the console has to take it from the live
        // profile. The business name written here is the one the visitor slip is expected to
        // print.
        ValueMap profile = activeOwner();
        profile.insert(u"category"_s, c.category);
        profile.insert(u"businessName"_s, u"Jan Seva Office"_s);
        write(u"users/"_s + ownerUid, Value(profile));
        // Puts the queue back to serving token 1 at revision 1 with no token completed, whatever
        // the last action changed.
        write(QueueSchema::path(queueId),
              Value(ValueMap {{u"businessId"_s, ownerUid},
                              {u"date"_s, u"2026-03-12"_s},
                              {u"status"_s, u"active"_s},
                              {u"currentToken"_s, 1},
                              {u"transitionRevision"_s, 1},
                              {u"totalIssued"_s, 3},
                              {u"completedTokens"_s, 0}}));
        // Gives the three tokens their starting status again. After the skip case, for example,
        // token 1 is stored as skipped and has to be waiting before next can complete it.
        for (const auto &[number, status] :
             {std::pair(1, u"waiting"_s), std::pair(2, u"waiting"_s), std::pair(3, u"skipped"_s)}) {
            write(TokenSchema::path(queueId, number),
                  Value(ValueMap {{u"tokenNumber"_s, number},
                                  {u"status"_s, status},
                                  {u"customerName"_s, u"Patient %1"_s.arg(number)},
                                  {u"customerPhone"_s, u"9812345678"_s}}));
        }
        // The profile, the queue and the tokens can reach the console at different moments, so
        // each is checked before the press. A press made too early could act on the state left by
        // the previous round.
        ASSERT_TRUE(waitUntil([&] {
            const LiveQueueSession &queue = console->liveQueue();
            return controller->businessProfileView().category == c.category
                && console->pageState() == u"console"_s && queue.transitionRevision() == 1
                && queue.current() && queue.current()->tokenNumber() == 1
                && queue.skipped().size() == 1 && !console->queueBusy();
        }));
        // The fake keeps the links of earlier rounds, so the link case has to count from here.
        const std::size_t links = urlOpener.requested().size();

        // Emits the widgets' signals directly, so the test covers what the console does with an
        // action and not whether its button is on show. A row number goes through the token list;
        // without one, the action belongs to the current token's card, which is token 1.
        if (c.row)
            Q_EMIT console->tokenList()->actionTriggered(*c.row, c.action);
        else
            Q_EMIT console->currentTokenCard()->actionPressed(c.action);

        switch (c.ends) {
        case Ends::page: {
            // Some actions do work before their page opens, so the page is waited for and not
            // expected straight after the signal.
            ASSERT_TRUE(waitUntil([&] { return navigator->currentPage() != console; }));
            QWidget *page = navigator->currentPage();
            // A text that starts with parvelo:: is a class to match exactly; any other text is the
            // name of a page still to come. An action without a built page can therefore stay in
            // the same table.
            const bool named = c.what.startsWith(u"parvelo::"_s);
            EXPECT_EQ(wrongPage(page, c.what, named ? c.what : QString()), QString());
            if (const auto *editor = qobject_cast<VisitorCaseEditorScreen *>(page)) {
                // The current token's visitor, in the office's category.
                EXPECT_EQ(editor->category(), u"Office"_s);
                EXPECT_EQ(editor->values().tokenNumber, 1);
                EXPECT_EQ(editor->values().visitorName, u"Patient 1"_s);
                EXPECT_EQ(editor->values().visitorPhone, u"9812345678"_s);
                // The stored token has no address, so the field must be empty.
                EXPECT_EQ(editor->values().visitorAddress, QString());
            }
            if (const auto *slip = qobject_cast<VisitorTokenReceiptDialog *>(page)) {
                // The console's copy: the profile's business lines, the day from the queue's id.
                const Value &token = slip->token().token();
                // The slip must be for the current token, because this case sends its action from
                // the card and not from a row.
                EXPECT_EQ(slip->token().tokenNumber(), 1);
                EXPECT_EQ(token[u"customerName"], Value(u"Patient 1"_s));
                EXPECT_EQ(token[u"businessName"], Value(u"Jan Seva Office"_s));
                EXPECT_EQ(token[u"ownerName"], Value(QString()));
                EXPECT_EQ(token[u"queueDate"], Value(u"2026-03-12"_s));
            }
            // The page must lie over the console, which the next round needs again.
            EXPECT_EQ(navigator->depth(), 3);
            close();
            break;
        }
        case Ends::dialog: {
            QDialog *dialog = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                // Looks for a visible dialog of that name, since a flow may create its dialog some
                // time after the press.
                dialog = console->findChild<QDialog *>(c.what);
                return dialog && dialog->isVisible();
            }));
            // Rejecting ends the flow at its first step. The next round may start only when the
            // console is no longer busy and the closed dialog is deleted, so that a later lookup
            // can't find it.
            dialog->reject();
            ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
            flushDeferredDeletes();
            break;
        }
        case Ends::link:
            // Exactly one new link is accepted; a press that opened two would fail.
            ASSERT_TRUE(waitUntil([&] { return urlOpener.requested().size() == links + 1; }));
            EXPECT_EQ(urlOpener.requested().back().scheme(), c.what);
            // The number is looked for anywhere in the address, so a country prefix before it is
            // allowed.
            EXPECT_TRUE(urlOpener.requested().back().toString().contains(u"9812345678"_s));
            break;
        case Ends::stored:
            // Reads the document from the server through the admin client, so it checks what was
            // stored and not what the console shows. It is polled because the action's write takes
            // time.
            EXPECT_TRUE(waitUntil([&] {
                const Value token
                    = runTask(admin->doc(TokenSchema::path(queueId, c.number)).get(Source::Server))
                          .data();
                return token[c.what] == c.value;
            }));
            // The stored value can be seen before the console has finished the action, and the
            // next round's writes must not mix with it.
            ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
            break;
        }
        // Whatever the end was, the console has to be on top again before the next case.
        EXPECT_EQ(navigator->currentPage(), console);
    }
}

// Shows the claim button in its two places side by side, for the same token 1: inside the live
// console's card, and inside a receipt that is built directly.
TEST_F(ScreenWiringTest, TheConsolesCardAndTheTokenReceiptEachShowTheClaimButton)
{
    auth.addAccount(ownerUid, u"owner@example.com"_s, u"owner pass"_s);
    auth.setCurrentUser(ownerUid);
    write(QueueSchema::path(queueId),
          Value(ValueMap {{u"businessId"_s, ownerUid},
                          {u"date"_s, u"2026-03-12"_s},
                          {u"status"_s, u"active"_s},
                          {u"currentToken"_s, 1},
                          {u"transitionRevision"_s, 1},
                          {u"totalIssued"_s, 1},
                          {u"completedTokens"_s, 0}}));
    // One value serves as the stored token and as the receipt's issued token, so both buttons are
    // expected to point at the same queue and token.
    const Value token(ValueMap {{u"tokenNumber"_s, 1},
                                {u"businessId"_s, ownerUid},
                                {u"queueDate"_s, u"2026-03-12"_s},
                                {u"status"_s, u"waiting"_s},
                                {u"customerName"_s, u"Patient 1"_s},
                                {u"customerPhone"_s, u"9812345678"_s}});
    write(TokenSchema::path(queueId, 1), token);
    auto *console
        = qobject_cast<LiveQueueScreen *>(screens.open(home, request(DashboardScreen::LiveQueue)));
    ASSERT_TRUE(console);
    // The card has a token to claim only after the queue and its current token have loaded.
    ASSERT_TRUE(waitUntil(
        [&] { return console->pageState() == u"console"_s && console->liveQueue().current(); }));
    // It gets the opener because the claim button is a page that the receipt embeds. The pointer
    // owns it even though the window is its Qt parent; deleting it first takes it off the parent's
    // list, so it isn't deleted twice.
    auto receipt = std::make_unique<StaffBookingReceiptDialog>(
        IssuedToken(1, token.map()), StaffBookingKind::walkIn,
        std::make_shared<PaymentLedgerService>(*client, auth, clock, clock, SecureActionCall {}),
        clock, &screens, window.get());

    struct Case
    {
        const char *name;
        QWidget *part;
        // Visibility is asked relative to this widget, so the check doesn't depend on whether the
        // holder itself is on screen.
        QWidget *holder;
    };
    const Case cases[] = {
        {"the current token's card", console->currentTokenCard()->claimWidget(), console},
        {"the token receipt", receipt->claimPart(), receipt.get()},
    };
    receipt->show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The parts are plain widgets. The cast gives null for a missing part as well as for a
        // placeholder, and the assertion stops on either.
        auto *button = qobject_cast<BookingClaimButton *>(c.part);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->queueId(), queueId);
        EXPECT_EQ(button->tokenId(), u"1"_s);
        EXPECT_EQ(button->text(), u"मरीज की ऐप में टोकन जोड़ें"_s);
        EXPECT_TRUE(button->isVisibleTo(c.holder));
    }
    keepScreenshot(console->currentTokenCard(), u"console_card_claim_button"_s);
    keepScreenshot(receipt.get(), u"token_receipt_claim_button"_s);
    // Freed here, before TearDown destroys the window that is its parent.
    receipt.reset();
}

TEST_F(ScreenWiringTest, TheVisitorCasesOpenForTheirOfficeOnTheFilterTheirDoorAsksFor)
{
    struct Case
    {
        QString asked;
        VisitorCaseFilter filter;
    };
    // The filter's name has to match exactly. "overdue" selects the overdue cases, while "Overdue"
    // with a capital and an empty text both fall back to pending.
    for (const Case &c : {Case {u"overdue"_s, VisitorCaseFilter::overdue},
                          Case {u"pending"_s, VisitorCaseFilter::pending},
                          Case {u"Overdue"_s, VisitorCaseFilter::pending},
                          Case {u""_s, VisitorCaseFilter::pending}}) {
        SCOPED_TRACE(c.asked.toStdString());
        // The category goes in as " office " and must come out as "Office", so the spaces and the
        // letter case of the request don't reach the page.
        auto *page = qobject_cast<VisitorCasesScreen *>(
            screens.open(home,
                         {.page = DashboardScreen::VisitorCases,
                          .scope = {.businessId = ownerUid,
                                    .role = u"owner"_s,
                                    .category = u" office "_s,
                                    .businessName = u"Jan Seva"_s},
                          .arguments = VisitorCasesOpening {c.asked}}));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->filter(), c.filter);
        EXPECT_EQ(page->businessId(), ownerUid);
        EXPECT_EQ(page->category(), u"Office"_s);
        EXPECT_EQ(page->findChild<QLabel *>(u"visitorCasesBusinessName"_s)->text(), u"Jan Seva"_s);
        // Each round opens its own page, so a filter left by the previous one can't be mistaken
        // for the result.
        close();
    }
}

// Follows the path through the hub itself: home, hub, then the page its third card opens.
TEST_F(ScreenWiringTest, TheTeamHubsTestCounterCardOpensTheTestsAndPricesPage)
{
    auto *hub = qobject_cast<ClinicTeamManagementScreen *>(
        screens.open(home, request(DashboardScreen::ClinicTeam)));
    ASSERT_TRUE(hub);
    // Checked first because the next line uses a fixed position. The card is taken by its place in
    // the hub, so a reordering there has to be followed here.
    ASSERT_EQ(hub->cards().size(), 4u);
    hub->cards()[2]->click();
    auto *settings = qobject_cast<DiagnosticSettingsScreen *>(navigator->currentPage());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->businessId(), ownerUid);
    EXPECT_EQ(navigator->depth(), 3);
}

// A provider's dashboard embeds the connected-care workspace by the business's category: a
// laboratory's (Pathology, Sonography) on the lab side, a medical store's on the store's.
TEST_F(ScreenWiringTest, AProvidersDashboardEmbedsTheWorkspaceOfItsSide)
{
    struct Case
    {
        QString category;
        // True when the lab's home is expected, false for the store's.
        bool labHome;
    };
    for (const Case &row :
         {Case {u"Pathology"_s, true}, Case {u"Sonography"_s, true}, Case {u"Medical"_s, false}}) {
        SCOPED_TRACE(row.category.toStdString());
        // The category reaches the dashboard by way of the controller's live profile, so it is
        // stored and waited for before the dashboard is built.
        ValueMap profile = activeOwner();
        profile.insert(u"category"_s, row.category);
        write(u"users/"_s + ownerUid, Value(profile));
        ASSERT_TRUE(waitUntil(
            [&] { return controller->businessProfile()[u"category"] == Value(row.category); }));
        auto *dashboard = new ProviderBusinessDashboard(*controller, session(), screens, {});
        navigator->push(dashboard);
        auto *workspace = dashboard->findChild<ConnectedCareWorkspace *>();
        ASSERT_TRUE(workspace);
        EXPECT_EQ(workspace->pathology(), row.labHome);
        // Together with the next check this requires exactly one of the two homes: the right one
        // present and the other one absent.
        EXPECT_EQ(dashboard->findChild<PathologyScreen *>() != nullptr, row.labHome);
        EXPECT_EQ(dashboard->findChild<PharmacyScreen *>() != nullptr, !row.labHome);
        EXPECT_FALSE(dashboard->findChild<UnbuiltScreenPage *>());
        // Removes the dashboard before the profile changes for the next row, so each row starts
        // with a new one.
        close();
    }
}

// The workspace's probes as the program wires them: a lab owner whose number a clinic also
// linked as a medical store gets the bar once the server confirms that link; switching builds
// the store's home over the same session.
TEST_F(ScreenWiringTest, ALabsWorkspaceOffersTheStoreOnceTheServerConfirmsItsLink)
{
    ValueMap profile = activeOwner();
    profile.insert(u"category"_s, u"Pathology"_s);
    write(u"users/"_s + ownerUid, Value(profile));
    ASSERT_TRUE(waitUntil(
        [&] { return controller->businessProfile()[u"category"] == Value(u"Pathology"_s); }));
    // Signs in with the phone number that the link below also carries. The shared number is what
    // connects this user to the clinic's link.
    auth.setUser(labUser(ownerUid, kLabPhone));
    auto *dashboard = new ProviderBusinessDashboard(*controller, session(), screens, {});
    navigator->push(dashboard);
    auto *workspace = dashboard->findChild<ConnectedCareWorkspace *>();
    ASSERT_TRUE(workspace);
    // Gives the probes time to answer. Without it the check for no bar could pass merely because
    // nothing had been asked yet.
    settle();
    EXPECT_FALSE(workspace->showsBothSides());

    // The helper returns the document's id and its data. Storing them in the pharmacy collection
    // is what makes this a medical store's link, although the helper is named for labs.
    const auto [linkId, link] = labLink(u"b1"_s, kLabPhone);
    write(PharmacyMembershipSchema::collection.toString() + u'/' + linkId, link);
    ASSERT_TRUE(waitUntil([&] { return workspace->showsBothSides(); }));
    // Side 0 is the store's. The workspace has to build that home now, as it held only the lab's
    // before.
    workspace->choose(0);
    ASSERT_TRUE(waitUntil([&] { return workspace->findChild<PharmacyScreen *>() != nullptr; }));
    // Switching replaces the lab's home; the two are not kept side by side.
    EXPECT_FALSE(workspace->findChild<PathologyScreen *>());
    close();
}

// The older operator accounts' homes: the workspace of their side inside the upgrade page.
TEST_F(ScreenWiringTest, TheOlderOperatorHomesHoldTheWorkspaceOfTheirSide)
{
    const ConnectedCareModule module({.session = session(), .screens = screens});
    struct Case
    {
        const char *name;
        // A function and not a finished widget, so each home is built in its own round, just
        // before it is pushed.
        std::function<QWidget *()> build;
        bool labHome;
    };
    // The lambdas refer to the module above, so they may run only while it is in scope.
    const Case rows[] = {{"pharmacy", [&] { return module.pharmacyHome(); }, false},
                         {"pathology", [&] { return module.pathologyHome(); }, true}};
    for (const Case &row : rows) {
        SCOPED_TRACE(row.name);
        auto *upgrade = qobject_cast<LegacyProviderUpgrade *>(row.build());
        ASSERT_TRUE(upgrade);
        navigator->push(upgrade);
        // The side is checked on the upgrade page and again on the workspace inside it, since each
        // holds its own value.
        EXPECT_EQ(upgrade->pathology(), row.labHome);
        auto *workspace = upgrade->findChild<ConnectedCareWorkspace *>();
        ASSERT_TRUE(workspace);
        EXPECT_EQ(workspace->pathology(), row.labHome);
        EXPECT_EQ(upgrade->findChild<PathologyScreen *>() != nullptr, row.labHome);
        EXPECT_EQ(upgrade->findChild<PharmacyScreen *>() != nullptr, !row.labHome);
        close();
    }
}

// The clinic's "मिले पर्चे / बिल" asks which side first: "मेडिकल" pushes the store's
// workspace, "पैथोलॉजी" the lab's, "बंद करें" nothing.
TEST_F(ScreenWiringTest, TheClinicsConnectedCareEntryAsksFirst)
{
    struct Case
    {
        QString press;
        // The side the pressed button must open; no value means that the button just closes the
        // question.
        std::optional<bool> pathology;
    };
    for (const Case &row :
         {Case {u"connected-care-medical"_s, false}, Case {u"connected-care-pathology"_s, true},
          Case {u"connectedCareEntryClose"_s, std::nullopt}}) {
        SCOPED_TRACE(row.press.toStdString());
        // The opener returns null here although the request works: the page is pushed only after
        // the answer, and until then there is only a dialog.
        EXPECT_FALSE(screens.open(home, request(DashboardScreen::ConnectedCare)));
        ConnectedCareEntry *dialog = nullptr;
        // The dialog is looked for under the window, not the navigator, because it isn't a page.
        // The depth of 1 checked below confirms that nothing has been pushed.
        ASSERT_TRUE(waitUntil([&] {
            dialog = window->findChild<ConnectedCareEntry *>();
            return dialog && dialog->isVisible();
        }));
        EXPECT_EQ(navigator->depth(), 1);
        dialog->findChild<QPushButton *>(row.press)->click();
        settle();
        // Deletes the answered dialog, so the next round's search finds the new one.
        flushDeferredDeletes();
        // Closing the question must leave the home as it was, so there is no page to check or to
        // close.
        if (!row.pathology) {
            EXPECT_EQ(navigator->currentPage(), home);
            continue;
        }
        ASSERT_EQ(navigator->depth(), 2);
        auto *workspace = navigator->currentPage()->findChild<ConnectedCareWorkspace *>();
        ASSERT_TRUE(workspace);
        EXPECT_EQ(workspace->pathology(), *row.pathology);
        EXPECT_EQ(workspace->findChild<PharmacyScreen *>() != nullptr, !*row.pathology);
        close();
    }
    // An embedded request still builds the workspace itself.
    PageRequest embedded = request(DashboardScreen::ConnectedCare);
    // An embedding page needs the widget at once, so this request skips the question and page()
    // returns the workspace itself, owned by the caller.
    embedded.scope.embedded = true;
    std::unique_ptr<QWidget> page(screens.page(embedded));
    EXPECT_TRUE(qobject_cast<ConnectedCareWorkspace *>(page.get()));
}

// Pictures of a laboratory's dashboard, at a common width and a narrow one, with two clinics
// linked: the lab home as the dashboard embeds it, over the local store.
TEST_F(ScreenWiringTest, Screenshots)
{
    // An ordinary run skips the test, as it makes pictures for a person to look at and checks
    // little beyond the data having loaded.
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    // Set before anything is stored, so that orders dated kLabToday belong to the current day for
    // the lab's home.
    clock.setNow(kLabMorning);
    ValueMap profile = activeOwner();
    profile.insert(u"category"_s, u"Pathology"_s);
    profile.insert(u"businessName"_s, u"Zeta Path Labs"_s);
    write(u"users/"_s + ownerUid, Value(profile));
    ASSERT_TRUE(waitUntil(
        [&] { return controller->businessProfile()[u"category"] == Value(u"Pathology"_s); }));
    auth.setUser(labUser(ownerUid, kLabPhone));
    // Both links carry the number the lab owner signs in with, so both clinics appear. The second
    // name is long on purpose, to show how the layout copes with it.
    const std::pair<QString, Value> links[]
        = {labLink(u"b1"_s, kLabPhone, u"आशा क्लिनिक"_s),
           labLink(u"b2"_s, kLabPhone,
                   u"Sunrise Multispeciality Hospital and Research Centre, Civil Lines"_s)};
    for (const auto &[id, link] : links)
        write(PathologyMembershipSchema::collection.toString() + u'/' + id, link);
    write(PharmacyBusinessSchema::path(u"b1"_s), clinicRecord(u"आशा क्लिनिक"_s));
    write(PharmacyBusinessSchema::path(u"b2"_s),
          clinicRecord(u"Sunrise Multispeciality Hospital and Research Centre, Civil Lines"_s));
    const QString names[] = {u"रमेश कुमार"_s, u"Sita Devi Sharma Agarwal Chaturvedi Srivastava"_s,
                             u"Meena"_s, u"अब्दुल रहमान खान"_s};
    // Twelve orders for clinic b1, one minute apart. Token 2 is the one in the returned state, and
    // the names repeat by token % 4: token 1 gets the long name at index 1, and token 4 the one at
    // index 0.
    for (int token = 1; token <= 12; ++token) {
        const Value order = withDiagnosticTests(
            labOrder(u"b1"_s, kLabToday, token, kLabMorning + std::chrono::minutes(token),
                     token == 2 ? u"returned"_s : u"awaiting_tests"_s, names[token % 4]),
            {diagnosticTest(u"CBC"_s, true, 20000), diagnosticTest(u"TSH"_s, true, 30000)});
        write(DiagnosticPaths::order(u"b1"_s, order[u"orderId"].text()), order);
    }

    auto *dashboard = new ProviderBusinessDashboard(*controller, session(), screens, {});
    navigator->push(dashboard);
    auto *lab = dashboard->findChild<PathologyScreen *>();
    ASSERT_TRUE(lab);
    // Both links and the full twelve orders must be in before a picture is taken. The orders all
    // belong to b1, so this also means that b1 is the clinic on show.
    ASSERT_TRUE(waitUntil([&] {
        return lab->reader().memberships().size() == 2 && lab->reader().orders().size() == 12;
    }));
    // The narrow width comes last and stays in force, which is why the later pictures carry 420 in
    // their names.
    for (const int width : {600, 420}) {
        window->resize(width, 820);
        keepScreenshot(window.get(), u"pathology_dashboard_%1"_s.arg(width));
    }
    // The other clinic, whose long name must end short of the narrow page's edge.
    lab->reader().selectClinic(u"b2"_s);
    // Selecting a clinic loads it anew. The id alone isn't enough, so the record must be there and
    // the loading finished before the picture.
    ASSERT_TRUE(waitUntil([&] {
        return lab->reader().clinic() && !lab->reader().loading()
            && lab->reader().businessId() == u"b2"_s;
    }));
    keepScreenshot(window.get(), u"pathology_dashboard_420_other_clinic"_s);

    // A medical store's link of the same number confirmed: the bar to switch sides shows.
    const auto [storeLinkId, storeLinkData] = labLink(u"b1"_s, kLabPhone, u"आशा क्लिनिक"_s);
    write(PharmacyMembershipSchema::collection.toString() + u'/' + storeLinkId, storeLinkData);
    auto *workspace = dashboard->findChild<ConnectedCareWorkspace *>();
    ASSERT_TRUE(workspace);
    // The bar appears only after the link has been confirmed, so the picture waits for that.
    ASSERT_TRUE(waitUntil([&] { return workspace->showsBothSides(); }));
    keepScreenshot(window.get(), u"provider_workspace_bar_420"_s);
    // Changes to the store's side; its home is built as a result and is waited for before the last
    // picture.
    workspace->choose(0);
    ASSERT_TRUE(waitUntil([&] { return dashboard->findChild<PharmacyScreen *>() != nullptr; }));
    keepScreenshot(window.get(), u"provider_workspace_medical_420"_s);
}

TEST_F(ScreenWiringTest, TheTeamHubsPathologyCardOpensTheClinicsLabLinks)
{
    auto *hub = qobject_cast<ClinicTeamManagementScreen *>(
        screens.open(home, request(DashboardScreen::ClinicTeam)));
    ASSERT_TRUE(hub);
    ASSERT_EQ(hub->cards().size(), 4u);
    // The fourth card by position, guarded by the count above it.
    hub->cards()[3]->click();
    auto *links = qobject_cast<PathologyManagementScreen *>(navigator->currentPage());
    ASSERT_TRUE(links);
    EXPECT_EQ(links->businessId(), ownerUid);
    EXPECT_EQ(navigator->depth(), 3);
    auto *title = links->findChild<QLabel *>(u"pathologyManagementTitle"_s);
    ASSERT_TRUE(title);
    // Tells this page apart from the medical one, which has the same layout of names but its own
    // title.
    EXPECT_EQ(title->text(), u"Pathology access"_s);
}

TEST_F(ScreenWiringTest, TheTeamHubsMedicalCardOpensTheClinicsMedicalStoreLinks)
{
    auto *hub = qobject_cast<ClinicTeamManagementScreen *>(
        screens.open(home, request(DashboardScreen::ClinicTeam)));
    ASSERT_TRUE(hub);
    ASSERT_EQ(hub->cards().size(), 4u);
    // The title is checked as well as the position, because the pharmacy flow finds this same card
    // by its title.
    EXPECT_EQ(hub->cards()[1]->title(), u"Medical"_s);
    hub->cards()[1]->click();
    auto *links = qobject_cast<PharmacyManagementScreen *>(navigator->currentPage());
    ASSERT_TRUE(links);
    EXPECT_EQ(links->businessId(), ownerUid);
    EXPECT_EQ(navigator->depth(), 3);
    auto *title = links->findChild<QLabel *>(u"pharmacyManagementTitle"_s);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), u"Medical access"_s);
}

// Follows two doors in a row: from the console to the counter, then from the counter's wallet to
// the ledger.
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
    // A click on a button that is still disabled would be dropped, so the console has to be ready
    // first.
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled() && button->isVisible(); }));
    button->click();
    DiagnosticCounterScreen *counter = nullptr;
    // The counter may open a little after the click, so the current page is tested again on each
    // poll until it has the right class.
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
    // The guard's permission and the button's own state are separate, so both are waited for.
    ASSERT_TRUE(waitUntil([&] { return wallet->isEnabled(); }));
    wallet->click();
    auto *ledger = qobject_cast<PaymentLedgerScreen *>(navigator->currentPage());
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->ownerId(), ownerUid);
    EXPECT_FALSE(ledger->pharmacy());
    // No target means the day view; an account here would show one visit's payments instead.
    EXPECT_EQ(ledger->target(), std::nullopt);
}

// A medical store's two ledger doors open the operator's own ledger: the visit's account against
// its latest bill, and the day view without an account.
TEST_F(ScreenWiringTest, TheMedicalStoresLedgerDoorsOpenItsOwnLedger)
{
    // The doors are called directly, without building the store's screen, so the test covers just
    // what they open.
    const PharmacyScreenDeps deps = pharmacyScreenDeps(session(), screens);
    const QString storeUid = u"store-1"_s;
    const QString encounter = u"clinic-1_2026-03-12_7"_s;
    // Starts the task without waiting for its result. The ledger is expected on the navigator in
    // the next line, so the door has to push it before the task first pauses.
    detach(deps.openPaymentAccount(home, u"clinic-1"_s, encounter, storeUid));
    auto *account = qobject_cast<PaymentLedgerScreen *>(navigator->currentPage());
    ASSERT_TRUE(account);
    // The ledger belongs to the store and not to clinic-1, though the visit is the clinic's.
    EXPECT_EQ(account->ownerId(), storeUid);
    EXPECT_TRUE(account->pharmacy());
    // The account is made of clinic, visit and store together, so two stores serving one visit
    // have separate accounts.
    EXPECT_EQ(account->target(), PaymentTarget::pharmacy(u"clinic-1"_s, encounter, storeUid));
    close();

    // The same ledger for the same store, but without a visit, so the target below must be empty.
    detach(deps.openLedger(home, storeUid));
    auto *day = qobject_cast<PaymentLedgerScreen *>(navigator->currentPage());
    ASSERT_TRUE(day);
    EXPECT_EQ(day->ownerId(), storeUid);
    EXPECT_TRUE(day->pharmacy());
    EXPECT_EQ(day->target(), std::nullopt);
    close();
    // After two doors and two closes the home must be on top again, which shows that each door
    // pushed exactly one page.
    EXPECT_EQ(navigator->currentPage(), home);
}

} // namespace
} // namespace parvelo::screen_wiring_test
