// The opener's one registry: the dashboard's screens and the console's pages under one key
// each, the console's token actions beside them, and a second registration refused.

#include "platform/errors.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::screen_opener_test {
namespace {

/// A page that names what it was built for.
ScreenOpener::PageBuilder named(const QString &name)
{
    // The page has no parent, so the caller owns it. The name "walkIn" and the business "owner-1"
    // give "walkIn/owner-1", which shows both which builder ran and which request it was given.
    return [name](const PageRequest &request) {
        auto *page = new QWidget;
        page->setObjectName(name + u'/' + request.scope.businessId);
        return page;
    };
}

// Fills a handler's `run` for the tests of registration; no test here runs it.
QCoro::Task<TokenActionOutcome> nothing(TokenActionRequest)
{
    co_return TokenActionOutcome {};
}

TEST(ScreenOpenerTest, AScreenAndAConsolePageOfTheSameNumberAreTwoPagesRegisteredOnce)
{
    // The first screen and the first console page share the number 0 in their own enums.
    ASSERT_EQ(static_cast<int>(DashboardScreen::WalkIn), static_cast<int>(ConsolePage::CashCount));
    // A registry keyed by the bare number would refuse the second add below or hand back the wrong
    // page.
    ScreenOpener screens;
    screens.add(DashboardScreen::WalkIn, named(u"walkIn"_s));
    screens.add(ConsolePage::CashCount, named(u"cashCount"_s));
    EXPECT_TRUE(screens.has(DashboardScreen::WalkIn));
    EXPECT_TRUE(screens.has(ConsolePage::CashCount));
    EXPECT_FALSE(screens.has(DashboardScreen::VipToken));

    // An empty `built` stands for a page that was not registered, for which page() must return
    // null.
    const struct
    {
        PageKey page;
        QString built;
    } cases[] = {
        {DashboardScreen::WalkIn, u"walkIn/owner-1"_s},
        {ConsolePage::CashCount, u"cashCount/owner-1"_s},
        {DashboardScreen::VipToken, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(pageName(c.page).toStdString());
        const std::unique_ptr<QWidget> page(
            screens.page({.page = c.page, .scope = {.businessId = u"owner-1"_s}}));
        EXPECT_EQ(page ? page->objectName() : QString(), c.built);
    }

    // The key alone decides: a different builder under a taken key is refused too.
    EXPECT_THROW(screens.add(DashboardScreen::WalkIn, named(u"again"_s)), StateError);
    EXPECT_THROW(screens.add(ConsolePage::CashCount, named(u"again"_s)), StateError);
    // An empty builder is refused when it is added, not later when the page is asked for, and the
    // failed add leaves nothing registered.
    EXPECT_THROW(screens.add(DashboardScreen::VipToken, ScreenOpener::PageBuilder()), StateError);
    EXPECT_FALSE(screens.has(DashboardScreen::VipToken));
}

// A screen that asks first: open() runs its entry and pushes nothing itself, while page()
// still builds the page for a request that embeds it; a screen without an entry is pushed.
TEST(ScreenOpenerTest, AScreenWithAnEntryOpensThroughItWhilePageStillBuildsIt)
{
    ScreenOpener screens;
    std::vector<QString> entered;
    // The entry notes the widget it was opened from and the business. The size of `entered` then
    // tells which of the later calls went through it.
    screens.add(DashboardScreen::ConnectedCare, named(u"workspace"_s),
                [&entered](QWidget *from, const PageRequest &request) {
                    entered.push_back(from->objectName() + u'/' + request.scope.businessId);
                });
    screens.add(DashboardScreen::WalkIn, named(u"walkIn"_s));
    EXPECT_TRUE(screens.has(DashboardScreen::ConnectedCare));

    Navigator navigator;
    auto *home = new QWidget;
    home->setObjectName(u"home"_s);
    // open() is given only a widget and must reach the navigator through it, so the home has to be
    // pushed first.
    navigator.push(home);
    const PageScope scope {.businessId = u"owner-1"_s};
    // Null means that no page was pushed: the entry has taken over, and the navigator still holds
    // the home alone.
    EXPECT_EQ(screens.open(home, {.page = DashboardScreen::ConnectedCare, .scope = scope}),
              nullptr);
    EXPECT_EQ(entered, std::vector<QString> {u"home/owner-1"_s});
    EXPECT_EQ(navigator.depth(), 1);

    QWidget *walkIn = screens.open(home, {.page = DashboardScreen::WalkIn, .scope = scope});
    ASSERT_TRUE(walkIn);
    EXPECT_EQ(navigator.currentPage(), walkIn);
    // Still one, since a screen without an entry goes straight to the navigator.
    EXPECT_EQ(entered.size(), 1u);

    // page() bypasses the entry and hands over a page without a parent, which the test has to own.
    const std::unique_ptr<QWidget> embedded(
        screens.page({.page = DashboardScreen::ConnectedCare,
                      .scope = {.businessId = u"owner-1"_s, .embedded = true}}));
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->objectName(), u"workspace/owner-1"_s);
    EXPECT_EQ(entered.size(), 1u);

    // The form of add() that takes an entry keeps the same rules: a taken key is refused, and so
    // is an empty entry, even beside a valid builder.
    EXPECT_THROW(screens.add(DashboardScreen::ConnectedCare, named(u"again"_s),
                             [](QWidget *, const PageRequest &) {}),
                 StateError);
    EXPECT_THROW(screens.add(DashboardScreen::VipToken, named(u"vip"_s), ScreenOpener::Entry()),
                 StateError);
    EXPECT_FALSE(screens.has(DashboardScreen::VipToken));
}

TEST(ScreenOpenerTest, TokenActionsAreRegisteredOnceBesideThePages)
{
    ScreenOpener screens;
    screens.add(ConsolePage::TokenPayments, named(u"payments"_s));
    // Pages and token actions are looked up apart, so a page for payments does not make a payments
    // action.
    EXPECT_EQ(screens.tokenAction(TokenAction::payments), nullptr);
    EXPECT_FALSE(screens.has(TokenAction::testOrder));

    screens.add(TokenAction::testOrder, {.run = nothing, .ownerOnly = true, .movesQueue = true});
    ASSERT_TRUE(screens.has(TokenAction::testOrder));
    const TokenActionHandler *handler = screens.tokenAction(TokenAction::testOrder);
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(handler->ownerOnly);
    EXPECT_TRUE(handler->movesQueue);
    EXPECT_EQ(screens.tokenAction(TokenAction::prescription), nullptr);

    // A taken action is refused even with a valid `run`, and a handler without one is refused for
    // a free action, which then stays unregistered.
    EXPECT_THROW(screens.add(TokenAction::testOrder, {.run = nothing}), StateError);
    EXPECT_THROW(screens.add(TokenAction::prescription, TokenActionHandler {}), StateError);
    EXPECT_FALSE(screens.has(TokenAction::prescription));
}

// One builder serves any key: it takes the name from the request, not from its own registration.
TEST(ScreenOpenerTest, AnUnbuiltPageIsNamedByItsListAndEmbeddedWithoutItsBack)
{
    const ScreenOpener::PageBuilder unbuilt = ScreenOpener::unbuiltScreen();
    for (const bool embedded : {false, true}) {
        // One page from each enum, since the name must follow the kind of key as well as its
        // number.
        for (const PageKey &key :
             {PageKey(DashboardScreen::VisitorCases), PageKey(ConsolePage::VisitorSlip)}) {
            SCOPED_TRACE(pageName(key).toStdString() + (embedded ? " embedded" : ""));
            const std::unique_ptr<QWidget> page(
                unbuilt({.page = key, .scope = {.embedded = embedded}}));
            const auto *shown = qobject_cast<UnbuiltScreenPage *>(page.get());
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->screenName(), pageName(key));
            const auto *back = shown->findChild<QWidget *>(u"unbuiltScreenBack"_s);
            ASSERT_TRUE(back);
            // The page itself is not shown here, so isVisible() would be false in both rounds.
            // isVisibleTo() tells whether the button would appear if the page were shown.
            EXPECT_EQ(back->isVisibleTo(shown), !embedded);
        }
    }
}

} // namespace
} // namespace parvelo::screen_opener_test
