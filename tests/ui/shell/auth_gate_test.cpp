/*
 * Drives the auth gate with fakes and checks which page is on top as sign-in and profile states
 * change. Users come from the fake auth client; once one is signed in, the router watches a
 * profile stream that the test answers by hand. The watchdogs run on a manual clock, so timeouts
 * need no real waiting. A typical test sets the user, opens the gate, waits until a profile
 * listener exists and only then sends profiles or errors. The last test checks keyboard focus in a
 * route scope on its own, without the gate.
 */
#include "ui/shell/auth_gate.h"

#include "platform/auth/auth_exception.h"
#include "platform/store/store_exception.h"
#include "services/api/secure_api_exception.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/drivers/golden_texts.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/manual_clock.h"
#include "ui/shell/authenticated_route_scope.h"
#include "ui/shell/routing_recovery.h"
#include "ui/shell/user_role_router.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::auth_gate_test {
namespace {

using namespace test;

const QString uid = u"user-1"_s;
const QString phone = u"+919800000001"_s;

AuthUser user(const QString &id = uid, std::optional<QString> phoneNumber = phone)
{
    AuthUser signedIn;
    signedIn.uid = id;
    signedIn.phoneNumber = std::move(phoneNumber);
    return signedIn;
}

RoutingProfile profile(std::optional<QString> role, bool exists = true, bool fromCache = false)
{
    return {std::move(role), exists, fromCache};
}

/// The profile streams the router takes, answered by hand.
class FakeProfiles
{
public:
    int watches = 0;

    // Keeps the callbacks of the newest watch alone. Cancelling clears them only if that watch is
    // still the current one: once watch 2 has replaced watch 1, a late cancel of 1 finds
    // `_current` at 2 and leaves the new listener in place.
    Subscription watch(const QString &, RoutingProfileCallbacks callbacks)
    {
        ++watches;
        const int id = ++_lastId;
        _callbacks = std::move(callbacks);
        _current = id;
        return Subscription([this, id] {
            if (_current == id)
                _callbacks = {};
        });
    }

    // Calls the listener before returning, so a test can check the page on the next line. With no
    // listener the value is lost, not kept for later.
    void send(const RoutingProfile &value)
    {
        if (_callbacks.onNext)
            _callbacks.onNext(value);
    }
    // A template, so that the exception pointer holds the error's own type and its receiver can
    // tell a StoreException from an AuthException.
    template<typename Error>
    void fail(const Error &error)
    {
        if (_callbacks.onError)
            _callbacks.onError(std::make_exception_ptr(error));
    }
    bool listening() const { return bool(_callbacks.onNext); }

private:
    RoutingProfileCallbacks _callbacks;
    int _lastId = 0;
    int _current = 0;
};

// The page has no parent, so whoever takes it must own it. Its object name is what shown()
// reports.
QWidget *namedPage(const QString &name)
{
    auto *page = new QLabel(name);
    page->setObjectName(name);
    return page;
}

class AuthGateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These callbacks are set before open() hands them to the gate, so a test can still
        // replace one in between, as the test of an auth stream that throws does.
        routing.userChanges = [this](AuthClient::UserCallback callback) {
            return auth.userChanges(std::move(callback));
        };
        routing.userSnapshots = [this](QString id, RoutingProfileCallbacks callbacks) {
            return profiles.watch(id, std::move(callbacks));
        };
        routing.login = [] { return namedPage(u"loginPage"_s); };
        routing.business = [] { return namedPage(u"businessHome"_s); };
        routing.customer = [] { return namedPage(u"customerHome"_s); };
        routing.pharmacy = [] { return namedPage(u"pharmacyHome"_s); };
        routing.pathology = [] { return namedPage(u"pathologyHome"_s); };
        routing.signOut = [this]() -> QCoro::Task<> {
            // Counted before the call, so a sign-out that fails counts too.
            ++signOuts;
            return auth.signOut();
        };
        routing.timers = &clock;
    }

    void TearDown() override
    {
        // The gate goes first and its deferred deletions run while the fakes its callbacks reach
        // still exist.
        gate.reset();
        flushDeferredDeletes();
    }

    AuthGate &open()
    {
        gate = std::make_unique<AuthGate>(routing);
        gate->resize(480, 640);
        gate->show();
        return *gate;
    }

    /// The page on top: the gate's own, or the one on the router's route scope.
    QString shown() const
    {
        // Works from the outside in. Inside a route scope the navigator's top page counts, so a
        // form pushed over the home is reported instead of the home. Recovery pages are reported
        // by their title, not by an object name.
        QWidget *page = gate->currentPage();
        if (UserRoleRouter *router = gate->router()) {
            if (AuthenticatedRouteScope *scope = router->routeScope())
                return scope->navigator()->currentPage()->objectName();
            page = router->currentPage();
        }
        if (auto *recovery = qobject_cast<RoutingRecovery *>(page))
            return recovery->title();
        return page ? page->objectName() : u"none"_s;
    }

    // For changes that arrive through the event loop. Where a test compares shown() directly after
    // an action, it also checks that the change was immediate.
    bool waitForPage(const QString &name)
    {
        return waitUntil([&] { return shown() == name; });
    }

    /// The recovery page shown (not one that waits for its deferred deletion).
    RoutingRecovery *recovery() const
    {
        QWidget *page = gate->router() ? gate->router()->currentPage() : gate->currentPage();
        return qobject_cast<RoutingRecovery *>(page);
    }

    ManualClock clock;
    FakeAuthClient auth;
    FakeProfiles profiles;
    AppRouting routing;
    int signOuts = 0;
    std::unique_ptr<AuthGate> gate;
};

TEST_F(AuthGateTest, NobodySignedInShowsTheLoginPage)
{
    open();
    EXPECT_EQ(shown(), u"routingLoadingPage"_s);
    ASSERT_TRUE(waitForPage(u"loginPage"_s));
}

struct RoleCase
{
    const char *name;
    QString role;
    QString home;
    // Uid and role, with the phone added for staff, pharmacy and pathology: "user-1:owner", but
    // "user-1:staff:+919800000001".
    QString key;
    bool pharmacyScope;
};

class AuthGateRoleTest : public AuthGateTest, public ::testing::WithParamInterface<RoleCase>
{ };

TEST_P(AuthGateRoleTest, EachRoleOpensItsHomeUnderItsKey)
{
    auth.setUser(user());
    open();
    // A profile sent before the router listens would be dropped, and the wait for the home page
    // would then fail.
    ASSERT_TRUE(waitUntil([&] { return profiles.listening(); }));
    EXPECT_EQ(shown(), u"routingLoadingPage"_s);
    profiles.send(profile(GetParam().role));
    ASSERT_TRUE(waitForPage(GetParam().home));
    AuthenticatedRouteScope *scope = gate->router()->routeScope();
    EXPECT_EQ(scope->routeKey(), GetParam().key);
    EXPECT_EQ(qobject_cast<PharmacyRouteScope *>(scope) != nullptr, GetParam().pharmacyScope);
}

INSTANTIATE_TEST_SUITE_P(
    Roles, AuthGateRoleTest,
    ::testing::Values(
        RoleCase {"owner", u"owner"_s, u"businessHome"_s, u"user-1:owner"_s, false},
        RoleCase {"staff", u"staff"_s, u"businessHome"_s, u"user-1:staff:+919800000001"_s, false},
        RoleCase {"customer", u"customer"_s, u"customerHome"_s, u"user-1:customer"_s, false},
        RoleCase {"pharmacy", u"pharmacy"_s, u"pharmacyHome"_s, u"user-1:pharmacy:+919800000001"_s,
                  true},
        RoleCase {"pathology", u"pathology"_s, u"pathologyHome"_s,
                  u"user-1:pathology:+919800000001"_s, false}),
    CaseName());

TEST_F(AuthGateTest, ProfilesThatCannotBeRoutedShowTheirRecoveryPage)
{
    auth.setUser(user());
    open();
    ASSERT_TRUE(waitUntil([&] { return profiles.listening(); }));
    struct Case
    {
        RoutingProfile profile;
        QString title;
        QString golden;
    };
    // The role matters only if the profile exists. A missing profile is split by its origin: read
    // from the cache it leads to the offline page, since a cache cannot prove absence, and read
    // from the server it counts as not found.
    const Case cases[] = {
        {profile(u"admin"_s), u"Profile needs attention"_s, u"routing_recovery_unsupported_role"_s},
        {profile(std::nullopt), u"Profile needs attention"_s, u"routing_recovery_no_role"_s},
        {profile(std::nullopt, false, true), u"Profile is not available offline"_s,
         u"routing_recovery_offline"_s},
        {profile(std::nullopt, false, false), u"Profile not found"_s,
         u"routing_recovery_not_found"_s},
    };
    // One stream serves all the cases, so a profile that cannot be routed must not end it. The
    // first two cases share a title; the golden text is what tells their pages apart.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        profiles.send(c.profile);
        ASSERT_EQ(shown(), c.title);
        EXPECT_TRUE(matchesGolden(*recovery(), c.golden));
    }
    // A later snapshot with a role replaces the recovery page at once.
    profiles.send(profile(u"customer"_s, true, true));
    EXPECT_EQ(shown(), u"customerHome"_s);
}

TEST_F(AuthGateTest, StreamErrorsShowThePageOfTheirCode)
{
    auth.setUser(user());
    open();
    ASSERT_TRUE(waitUntil([&] { return profiles.listening(); }));
    const QString denied = u"Profile access denied"_s;
    const QString offline = u"You appear to be offline"_s;
    const QString failed = u"Unable to load profile"_s;
    struct Case
    {
        std::function<void()> fail;
        QString title;
    };
    // Three groups come out of the codes: refused (permission-denied, unauthenticated),
    // unreachable (unavailable, deadline-exceeded, network-request-failed) and the rest, which get
    // the plain failure page.
    const Case cases[] = {
        {[&] { profiles.fail(StoreException(u"permission-denied"_s, u"no"_s)); }, denied},
        {[&] { profiles.fail(AuthException(u"unauthenticated"_s, u"no"_s)); }, denied},
        {[&] { profiles.fail(StoreException(u"unavailable"_s, u"no"_s)); }, offline},
        {[&] { profiles.fail(StoreException(u"deadline-exceeded"_s, u"no"_s)); }, offline},
        {[&] { profiles.fail(AuthException(u"network-request-failed"_s, u"no"_s)); }, offline},
        {[&] { profiles.fail(StoreException(u"internal"_s, u"no"_s)); }, failed},
        // Only the cloud client's codes count: a refused bootstrap is a plain failure.
        {[&] { profiles.fail(SecureApiException(u"no"_s, u"permission-denied"_s)); }, failed},
        {[&] { profiles.fail(StateError(u"The account changed. Sign in again."_s)); }, failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // The first case starts from the loading page and has nothing to click. Later cases return
        // to that page with a new stream, so a title equal to that of the case before must have
        // been shown anew.
        if (RoutingRecovery *page = recovery())
            page->findChild<QPushButton *>(u"routingRecoveryTryAgain"_s)->click();
        c.fail();
        EXPECT_EQ(shown(), c.title);
    }
    EXPECT_EQ(recovery()->message(),
              u"Try again, or sign out and log in again. Contact support if this continues."_s);
}

TEST_F(AuthGateTest, TryAgainTakesANewProfileStreamAndIgnoresTheOldOne)
{
    auth.setUser(user());
    open();
    ASSERT_TRUE(waitUntil([&] { return profiles.listening(); }));
    profiles.fail(StoreException(u"unavailable"_s, u"offline"_s));
    ASSERT_EQ(shown(), u"You appear to be offline"_s);
    const int before = profiles.watches;
    recovery()->findChild<QPushButton *>(u"routingRecoveryTryAgain"_s)->click();
    // The new stream is taken within the click itself, so no wait is needed before counting.
    EXPECT_EQ(profiles.watches, before + 1);
    EXPECT_EQ(shown(), u"routingLoadingPage"_s);
    profiles.send(profile(u"owner"_s));
    EXPECT_EQ(shown(), u"businessHome"_s);
}

TEST_F(AuthGateTest, SignInStateWatchdogShowsRecoveryAfterTwentySeconds)
{
    // Set before open(), so that the gate's listener gets no answer and only the watchdog can
    // change the page.
    auth.silenceNewListeners(true);
    open();
    settle();
    // One millisecond short of the limit. The next step brings the total to 20000 ms and must fire
    // the watchdog at once.
    clock.advance(std::chrono::milliseconds(19999));
    EXPECT_EQ(shown(), u"routingLoadingPage"_s);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(shown(), u"Unable to check sign-in"_s);
    EXPECT_EQ(recovery()->message(),
              u"Check your connection and try again, or sign out to log in again."_s);

    // "Try again" listens anew; the answer replaces the page and stops the watchdog.
    auth.silenceNewListeners(false);
    recovery()->findChild<QPushButton *>(u"routingRecoveryTryAgain"_s)->click();
    EXPECT_EQ(shown(), u"routingLoadingPage"_s);
    ASSERT_TRUE(waitForPage(u"loginPage"_s));
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(AuthGateTest, AnAuthStreamThatCannotStartShowsRecovery)
{
    // Throws while the gate subscribes, so no later callback could report the failure; the
    // recovery page must already be up when open() returns.
    routing.userChanges = [](AuthClient::UserCallback) -> Subscription {
        throw AuthException(u"internal-error"_s, u"broken"_s);
    };
    open();
    EXPECT_EQ(shown(), u"Unable to check sign-in"_s);
}

TEST_F(AuthGateTest, ProfileWatchdogShowsRecoveryAndALateAnswerStillReplacesIt)
{
    auth.setUser(user());
    open();
    ASSERT_TRUE(waitUntil([&] { return profiles.listening(); }));
    clock.advance(std::chrono::seconds(19));
    EXPECT_EQ(shown(), u"routingLoadingPage"_s);
    clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(shown(), u"Profile is taking too long to load"_s);
    EXPECT_EQ(recovery()->message(), u"Check your internet connection and try again."_s);
    // The watchdog changes the page but keeps the stream. Had it cancelled, the fake would have
    // cleared its callbacks and this profile would reach nobody.
    profiles.send(profile(u"customer"_s));
    EXPECT_EQ(shown(), u"customerHome"_s);
}

TEST_F(AuthGateTest, AStaffPhoneChangeRebuildsTheHomeAndDropsItsPages)
{
    auth.setUser(user());
    open();
    ASSERT_TRUE(waitUntil([&] { return profiles.listening(); }));
    profiles.send(profile(u"staff"_s));
    ASSERT_EQ(shown(), u"businessHome"_s);
    const QPointer<QWidget> form = namedPage(u"bookingForm"_s);
    gate->router()->routeScope()->navigator()->push(form);
    const QPointer<UserRoleRouter> router = gate->router();

    // The phone is part of the staff key, which goes from "user-1:staff:+919800000001" to
    // "user-1:staff:+919800000009". The home is therefore rebuilt, but only after the new stream
    // has sent a profile.
    auth.setUser(user(uid, u"+919800000009"_s));
    ASSERT_TRUE(waitForPage(u"routingLoadingPage"_s));
    EXPECT_EQ(gate->router(), router) << "the same uid keeps its router";
    profiles.send(profile(u"staff"_s));
    ASSERT_EQ(shown(), u"businessHome"_s);
    EXPECT_EQ(gate->router()->routeScope()->routeKey(), u"user-1:staff:+919800000009"_s);
    EXPECT_TRUE(waitUntil([&] { return form.isNull(); }));
}

TEST_F(AuthGateTest, AnOwnerPhoneChangeKeepsTheOpenHome)
{
    auth.setUser(user());
    open();
    ASSERT_TRUE(waitUntil([&] { return profiles.listening(); }));
    profiles.send(profile(u"owner"_s));
    ASSERT_EQ(shown(), u"businessHome"_s);
    const QPointer<QWidget> form = namedPage(u"bookingForm"_s);
    gate->router()->routeScope()->navigator()->push(form);
    const int watches = profiles.watches;

    auth.setUser(user(uid, u"+919800000009"_s));
    // The phone change takes a new profile stream, as it does for staff, but the owner's key
    // "user-1:owner" holds no phone. The home and the form on it stay, even while the new stream
    // has yet to answer.
    ASSERT_TRUE(waitUntil([&] { return profiles.watches == watches + 1; }));
    EXPECT_EQ(shown(), u"bookingForm"_s);
    profiles.send(profile(u"owner"_s));
    // Carries out deletions that are already scheduled; without it a form about to be deleted
    // could still pass the checks below.
    flushDeferredDeletes();
    EXPECT_EQ(shown(), u"bookingForm"_s);
    EXPECT_FALSE(form.isNull());
}

TEST_F(AuthGateTest, ARoleChangeAndAnotherUserEachBuildAFreshHome)
{
    auth.setUser(user());
    open();
    ASSERT_TRUE(waitUntil([&] { return profiles.listening(); }));
    profiles.send(profile(u"customer"_s));
    const QPointer<QWidget> customerPage = namedPage(u"bookingDetails"_s);
    gate->router()->routeScope()->navigator()->push(customerPage);

    // The stream and the user are the same, but the key goes from "user-1:customer" to
    // "user-1:owner", so the old home goes together with the page pushed over it.
    profiles.send(profile(u"owner"_s));
    ASSERT_EQ(shown(), u"businessHome"_s);
    EXPECT_TRUE(waitUntil([&] { return customerPage.isNull(); }));

    const QPointer<UserRoleRouter> firstRouter = gate->router();
    // Another uid replaces the router itself, whereas a phone change under the same uid keeps it.
    auth.setUser(user(u"user-2"_s));
    ASSERT_TRUE(waitUntil([&] { return firstRouter.isNull(); }));
    ASSERT_EQ(shown(), u"routingLoadingPage"_s);
    profiles.send(profile(u"owner"_s));
    EXPECT_EQ(gate->router()->routeScope()->routeKey(), u"user-2:owner"_s);
}

TEST_F(AuthGateTest, SignOutFromTheRecoveryPageLeadsToTheLoginPage)
{
    auth.setUser(user());
    open();
    ASSERT_TRUE(waitUntil([&] { return profiles.listening(); }));
    profiles.send(profile(std::nullopt, false));
    ASSERT_EQ(shown(), u"Profile not found"_s);

    // Only the next call fails: the first click leaves the page up with an error, and the second,
    // on the same button, succeeds. Both count in `signOuts`.
    auth.failNext(FakeAuthClient::Call::signOut, u"network-request-failed"_s,
                  u"Sign-out failed."_s);
    auto *signOut = recovery()->findChild<QPushButton *>(u"routingRecoverySignOut"_s);
    auto *error = recovery()->findChild<QLabel *>(u"routingRecoveryError"_s);
    EXPECT_EQ(signOut->text(), u"Sign out"_s);
    signOut->click();
    ASSERT_TRUE(waitUntil([&] { return !error->isHidden(); }));
    EXPECT_EQ(error->text(), u"Sign-out failed. Please try again."_s);
    EXPECT_TRUE(signOut->isEnabled());
    EXPECT_EQ(shown(), u"Profile not found"_s);

    signOut->click();
    ASSERT_TRUE(waitForPage(u"loginPage"_s));
    EXPECT_EQ(signOuts, 2);
    EXPECT_EQ(gate->router(), nullptr);
}

// The button outside shares the window with the scope, so the ordinary focus order could lead out
// of the home. At either edge the focus must stay where it is.
TEST(AuthenticatedRouteScope, TabAndBacktabStopAtTheEdgesOfTheHome)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *outside = new QPushButton(u"outside"_s);
    layout->addWidget(outside);
    QPushButton *first = nullptr;
    QPushButton *last = nullptr;
    // The builder fills in `first` and `last`, which are null until the scope has built its page.
    auto *scope = new AuthenticatedRouteScope(u"key"_s, [&] {
        auto *page = new QWidget;
        page->setObjectName(u"home"_s);
        auto *pageLayout = new QVBoxLayout(page);
        first = new QPushButton(u"first"_s);
        last = new QPushButton(u"last"_s);
        pageLayout->addWidget(first);
        pageLayout->addWidget(last);
        return page;
    });
    layout->addWidget(scope);
    window.show();
    // A widget's hasFocus() is true only while its window is active.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));

    // The event goes straight to the widget and is handled before the call returns, so focus can
    // be checked at once. Qt reports Shift+Tab as Key_Backtab.
    const auto press = [](QWidget *target, int key, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
    };
    last->setFocus();
    press(last, Qt::Key_Tab);
    EXPECT_TRUE(last->hasFocus());
    press(last, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(first->hasFocus());
    press(first, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_FALSE(outside->hasFocus());
}

} // namespace
} // namespace parvelo::auth_gate_test
