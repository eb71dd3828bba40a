#pragma once

// The program as main() wires it, over a local cloud in a temporary data folder, for the flow
// tests that sign in through the login page and follow the pages the user sees.

#include "app/app_shell.h"
#include "app/local_mode.h"
#include "backend/actions/back_end_actions.h"
#include "backend/admin/admin_tool.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/auth/auth_client.h"
#include "services/api/secure_api.h"
#include "services/drafts/private_draft_store.h"
#include "support/fake_url_opener.h"
#include "support/local_cloud_support.h"
#include "support/manual_clock.h"
#include "support/memory_secure_storage.h"
#include "support/run_task.h"
#include "support/typing.h"
#include "support/wait_until.h"
#include "ui/accounts/login_screen.h"
#include "ui/business/access/business_access_gate.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/home_action_card.h"
#include "ui/business/home/queue_home_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/shell/auth_gate.h"
#include "ui/shell/authenticated_route_scope.h"
#include "ui/shell/role_home_page.h"
#include "ui/shell/user_role_router.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace parvelo::test {

/// A secure action of the program, counted while it waits for its reply and named in `sent`.
inline QCoro::Task<ValueMap> trackedCall(std::shared_ptr<int> inFlight,
                                         std::shared_ptr<QStringList> sent, QString action,
                                         ValueMap payload)
{
    sent->append(action);
    ++*inFlight;
    std::exception_ptr failure;
    ValueMap reply;
    try {
        auto calling = SecureApi::call(std::move(action), std::move(payload));
        reply = co_await calling;
    } catch (...) {
        failure = std::current_exception();
    }
    --*inFlight;
    if (failure)
        std::rethrow_exception(failure);
    co_return reply;
}

/// The program as main() wires it: local mode over a data folder, the pages behind the start
/// page, the secure store of this computer. The back end serves its real "bootstrapProfile",
/// "registerBusiness", "issueCounterToken", "recordPayment" and "finalizeConsultationFee", each
/// counted as the host receives it.
class ProgramFixture : public ::testing::Test
{
protected:
    static inline const QString password = QStringLiteral("clinic pass 1");

    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    void TearDown() override { closeProgram(); }

    LocalCloud::Settings settings() const { return quickCloudSettings(folder.path()); }

    ActionRegistry countedActions() const
    {
        const ActionRegistry all = backEndActions();
        ActionRegistry counted;
        for (const QString &name :
             {QStringLiteral("bootstrapProfile"), QStringLiteral("registerBusiness"),
              QStringLiteral("issueCounterToken"), QStringLiteral("recordPayment"),
              QStringLiteral("finalizeConsultationFee")}) {
            const ActionHandler real = *all.find(ActionEndpoint::SecurityApi, name);
            counted.add(
                ActionEndpoint::SecurityApi, name,
                [real, name, count = received](ActionRequest request) {
                    ++(*count)[name];
                    return real(std::move(request));
                },
                *all.options(ActionEndpoint::SecurityApi, name));
        }
        return counted;
    }

    /// How often the back end's host received `action`.
    int served(const QString &action) const
    {
        const auto found = received->find(action);
        return found == received->end() ? 0 : found->second;
    }

    AdminTool admin() const { return AdminTool(settings()); }

    /// Starts the program on this computer's secure store and shows its pages.
    void openProgram(SecureStorage &secureStorage)
    {
        drafts = std::make_unique<PrivateDraftStore>(secureStorage, clock);
        cloud = std::make_unique<LocalMode>(settings(), countedActions(), backEndTriggers());
        runTask(cloud->start());
        shell = std::make_unique<AppShell>(
            *cloud->auth(), *cloud->firestore(), secureStorage, clock, clock, urlOpener, *drafts,
            [inFlight = inFlight, sent = sent](QString action, ValueMap payload) {
                return trackedCall(inFlight, sent, std::move(action), std::move(payload));
            },
            AppCapabilities(), announcements);
        window = std::make_unique<QWidget>();
        window->resize(640, 900);
        root = qobject_cast<Navigator *>(shell->rootPage());
        ASSERT_TRUE(root);
        (new QVBoxLayout(window.get()))->addWidget(root);
        window->show();
    }

    void closeProgram()
    {
        settleRequests();
        window.reset();
        flushDeferredDeletes();
        shell.reset();
        if (drafts)
            runTask(drafts->whenIdle());
        drafts.reset();
        if (cloud)
            runTask(cloud->stop());
        cloud.reset();
        settle();
    }

    /// The page the user sees: the login page, a gate's own page, or the top page of the
    /// role's home ("waiting" while business access is decided).
    QWidget *shownPage() const
    {
        auto *gate = qobject_cast<AuthGate *>(root->currentPage());
        if (!gate)
            return root->currentPage();
        UserRoleRouter *router = gate->router();
        if (!router)
            return gate->currentPage();
        AuthenticatedRouteScope *scope = router->routeScope();
        if (!scope)
            return router->currentPage();
        QWidget *home = scope->navigator()->currentPage();
        if (auto *businessGate = qobject_cast<BusinessAccessGate *>(home)) {
            if (businessGate->isWaiting())
                return businessGate;
            return businessGate->navigator()->currentPage();
        }
        return home;
    }

    /// "login", "home:<role>" for a plain role home, else the page's object name.
    QString shownName() const
    {
        QWidget *page = shownPage();
        if (!page)
            return QStringLiteral("none");
        if (qobject_cast<LoginScreen *>(page))
            return QStringLiteral("login");
        if (qobject_cast<RoleHomePage *>(page))
            return QStringLiteral("home:")
                + page->findChild<QLabel *>(QStringLiteral("roleHomeTitle"))->text();
        if (auto *businessGate = qobject_cast<BusinessAccessGate *>(page);
            businessGate && businessGate->isWaiting())
            return QStringLiteral("waiting");
        return page->objectName();
    }

    bool waitForPage(const QString &name)
    {
        const bool shown = waitUntil([&] { return shownName() == name; }, std::chrono::seconds(20));
        EXPECT_TRUE(shown) << "shown: " << shownName().toStdString();
        return shown;
    }

    QString routeKey() const
    {
        auto *gate = qobject_cast<AuthGate *>(root->currentPage());
        return gate && gate->router() && gate->router()->routeScope()
            ? gate->router()->routeScope()->routeKey()
            : QString();
    }

    BusinessAccessGate *businessGate() const
    {
        auto *gate = qobject_cast<AuthGate *>(root->currentPage());
        return gate ? gate->findChild<BusinessAccessGate *>() : nullptr;
    }

    /// Types the email and password into the login page and presses "Login" on the chosen side.
    void signIn(const QString &email, bool customerSide = false)
    {
        ASSERT_TRUE(waitForPage(QStringLiteral("login")));
        auto *login = qobject_cast<LoginScreen *>(shownPage());
        if (customerSide)
            login->findChild<QPushButton *>(QStringLiteral("customerSideButton"))->click();
        typeText(login->findChild<QLineEdit *>(QStringLiteral("emailField")), email);
        typeText(login->findChild<QLineEdit *>(QStringLiteral("passwordField")), password);
        login->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
    }

    /// Signs out with the button of the page shown.
    void signOut(const char *buttonName)
    {
        // A home may still be waiting for its documents before it shows its buttons.
        QAbstractButton *button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            button = shownPage()->findChild<QAbstractButton *>(QString::fromLatin1(buttonName));
            return button && button->isVisible();
        }));
        button->click();
        ASSERT_TRUE(waitForPage(QStringLiteral("login")));
        EXPECT_FALSE(cloud->auth()->currentUser());
    }

    /// Presses "Start Today's Queue" on the business home shown, once its card offers it, and
    /// waits for the live queue console that it opens.
    void startTodaysQueue()
    {
        HomeActionCard *card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            auto *home = qobject_cast<BusinessHome *>(shownPage());
            auto *holder = home ? home->findChild<QueueHomeCard *>() : nullptr;
            card = holder ? holder->card() : nullptr;
            return card && card->isVisible()
                && card->title() == QStringLiteral("Start Today's Queue");
        }));
        card->click();
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<LiveQueueScreen *>(shownPage()); }));
    }

    /// Waits until every secure action the program sent has its reply; a sign-in's profile
    /// preparation may still be on its way when the home is already shown.
    void settleRequests()
    {
        EXPECT_TRUE(waitUntil([&] { return *inFlight == 0; }, std::chrono::seconds(20)));
        settle();
    }

    QTemporaryDir folder;
    ManualClock clock;
    FakeUrlOpener urlOpener;
    MemorySecureStorage thisComputer;
    std::shared_ptr<std::map<QString, int>> received = std::make_shared<std::map<QString, int>>();
    std::shared_ptr<int> inFlight = std::make_shared<int>(0);
    /// The secure actions the program sent, in order.
    std::shared_ptr<QStringList> sent = std::make_shared<QStringList>();
    /// The program's chain of private drafts, on the secure store the program was opened on.
    std::unique_ptr<PrivateDraftStore> drafts;
    /// The live queue's announcement sessions; none gives the program's own.
    QueueSessionFactory announcements;
    std::unique_ptr<LocalMode> cloud;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<QWidget> window;
    Navigator *root = nullptr;
};

} // namespace parvelo::test
