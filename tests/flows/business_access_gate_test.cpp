/*
 * Checks which page the business access gate shows for a session and a set of stored documents,
 * and what happens to open pages when either changes. A test seeds the store, fills in the actions
 * it needs and then calls openGate(), which hands session, home page builder and actions to a new
 * gate. From there it edits documents or the session and watches the navigator: a lost grant must
 * clear the pages, while a change that leaves the decision alone must keep them. Screens inside
 * the gate are also tested through BusinessAccessScope, the check they make before writing.
 */
#include "support/drivers/golden_texts.h"
#include "support/fixtures/business_access_world.h"

#include "platform/errors.h"
#include "ui/business/access/business_access_gate.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace parvelo::business_access_gate_test {

namespace {

using namespace test;

// Matches the page builder the gate expects; the controller is not needed here, and the object
// name is what waitForPage() looks for.
QWidget *homePage(BusinessAccessController &)
{
    auto *page = new QWidget;
    page->setObjectName(u"businessHome"_s);
    return page;
}

/// A business screen with typed input, pushed over the home page.
QLineEdit *pushForm(BusinessAccessGate &gate, const QString &typed)
{
    auto *form = new QWidget;
    form->setObjectName(u"bookingForm"_s);
    // The input is a child of the form, so it is destroyed with the form. Tests watch it through a
    // QPointer to learn whether the page survived.
    auto *input = new QLineEdit(typed, form);
    gate.navigator()->push(form);
    return input;
}

class BusinessAccessGateTest : public BusinessAccessWorld
{
public:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        // Snack bars run on the fixture's clock. The pointer is shared state outside the fixture,
        // so TearDown() has to clear it before the clock is gone.
        setSnackBarTimers(&clock);
    }
    void TearDown() override
    {
        // The gate is closed while the stores and sessions of the base fixture still exist.
        gate.reset();
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    BusinessAccessGate &openGate(BusinessSession session)
    {
        // Set before makeController(), so that the controller starts from this session.
        sessions.current = session;
        gate = std::make_unique<BusinessAccessGate>(makeController(), homePage, actions);
        gate->resize(480, 640);
        gate->show();
        return *gate;
    }

    QString currentPageName() const
    {
        // Asked first, so that a page still held by the navigator is not reported while the gate
        // is checking access.
        if (gate->isWaiting())
            return u"waiting"_s;
        QWidget *page = gate->navigator()->currentPage();
        return page ? page->objectName() : u"none"_s;
    }

    bool waitForPage(const QString &name)
    {
        const bool shown = waitUntil([&] { return currentPageName() == name; });
        // Pending work is run and the name compared again, so a page that appears briefly and is
        // then replaced does not pass.
        settle();
        return shown && currentPageName() == name;
    }

    QString accessPageText(const char *objectName) const
    {
        auto *label = gate->findChild<QLabel *>(QString::fromUtf8(objectName));
        // A missing label gives a text that matches no expectation, so the test fails with a
        // readable message instead of crashing.
        return label ? label->text() : u"(missing)"_s;
    }
    QPushButton *accessPageButton(const char *objectName) const
    {
        return gate->findChild<QPushButton *>(QString::fromUtf8(objectName));
    }

    BusinessAccessActions actions;
    std::unique_ptr<BusinessAccessGate> gate;
};

TEST_F(BusinessAccessGateTest, AnOwnerWaitsAndThenLandsOnTheBusinessHome)
{
    seedBusiness();
    openGate(ownerSession());
    // Checked straight after opening, before the access decision has had a chance to arrive.
    EXPECT_EQ(currentPageName(), u"waiting"_s);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    EXPECT_EQ(gate->navigator()->depth(), 1);
}

TEST_F(BusinessAccessGateTest, StaffWithoutAnEnabledGrantSeeTheAccessPage)
{
    seedBusiness(false);
    // The action is supplied on purpose: the account button must be hidden because of the role,
    // not because there is nothing to open.
    actions.accountSecurityPage = [] { return new QWidget; };
    openGate(staffSession());
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));
    EXPECT_TRUE(matchesGolden(*gate->navigator()->currentPage(), u"business_unavailable_staff"_s));
    EXPECT_TRUE(accessPageButton("businessAccessRetryButton")->isVisible());
    EXPECT_TRUE(accessPageButton("businessAccessContactButton")->isVisible());
    EXPECT_TRUE(accessPageButton("businessAccessSignOutButton")->isVisible());
    // Only an owner is offered the account screen.
    EXPECT_FALSE(accessPageButton("businessAccessAccountButton")->isVisible());
}

TEST_F(BusinessAccessGateTest, ABlockedOwnerIsOfferedTheAccountScreen)
{
    // Role and status are those of a working owner, so accountDeactivated alone causes the
    // refusal.
    write(u"users/"_s + ownerUid,
          fields({{u"role"_s, u"owner"_s},
                  {u"status"_s, u"active"_s},
                  {u"accountDeactivated"_s, true}}));
    actions.accountSecurityPage = [] {
        auto *page = new QWidget;
        page->setObjectName(u"accountSecurity"_s);
        return page;
    };
    int contactRequests = 0;
    actions.contactSupport = [&](QWidget *) { ++contactRequests; };
    openGate(ownerSession());
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));

    accessPageButton("businessAccessContactButton")->click();
    EXPECT_EQ(contactRequests, 1);
    QPushButton *account = accessPageButton("businessAccessAccountButton");
    ASSERT_TRUE(account->isVisible());
    EXPECT_TRUE(
        matchesGolden(*gate->navigator()->currentPage(), u"business_unavailable_blocked_owner"_s));
    account->click();
    EXPECT_EQ(currentPageName(), u"accountSecurity"_s);
}

TEST_F(BusinessAccessGateTest, DisablingTheGrantClosesEveryPagePushedUnderTheGate)
{
    seedBusiness();
    openGate(staffSession());
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    const QPointer<QLineEdit> input = pushForm(*gate, u"Ramesh Kumar"_s);

    write(grantPath(), grant(false));
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));
    EXPECT_EQ(gate->navigator()->depth(), 1);
    // Closed pages may still be waiting for their deferred deletion, so it is forced before asking
    // whether the input is gone.
    flushDeferredDeletes();
    EXPECT_TRUE(input.isNull());
    EXPECT_EQ(accessPageText("businessAccessMessage"),
              u"Your staff access was removed or changed. Please contact the owner."_s);
}

TEST_F(BusinessAccessGateTest, OwnerEditsOfTheAssignmentKeepThePagesAndTheirInput)
{
    seedBusiness();
    openGate(staffSession());
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    const QPointer<QWidget> home = gate->navigator()->currentPage();
    const QPointer<QLineEdit> input = pushForm(*gate, u"Ramesh Kumar"_s);
    int published = 0;
    // Counting publications proves that the edit reached the gate. Without it, the checks below
    // could pass before anything had happened.
    QObject::connect(&gate->controller(), &BusinessAccessController::accessChanged, gate.get(),
                     [&] { ++published; });

    write(assignmentPath(), assignment(ownerUid, u"Asha Devi"_s));
    // The edit reaches the controller, which publishes the same decision again.
    ASSERT_TRUE(waitUntil([&] { return published >= 1; }));
    settle();
    flushDeferredDeletes();
    ASSERT_FALSE(input.isNull());
    EXPECT_EQ(input->text(), u"Ramesh Kumar"_s);
    EXPECT_EQ(currentPageName(), u"bookingForm"_s);
    EXPECT_EQ(gate->navigator()->depth(), 2);
    EXPECT_FALSE(home.isNull());
}

TEST_F(BusinessAccessGateTest, ARefusalThatChangesOnlyItsMessageKeepsTheAccessPage)
{
    seedBusiness(false);
    actions.signOut = [this]() -> QCoro::Task<> {
        // Ends the session without an auth client. Access stays refused, now for another reason,
        // which is the case under test.
        sessions.change(std::nullopt);
        co_return;
    };
    openGate(staffSession());
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));
    const QPointer<QWidget> page = gate->navigator()->currentPage();

    accessPageButton("businessAccessSignOutButton")->click();
    ASSERT_TRUE(waitUntil([&] {
        return accessPageText("businessAccessMessage") == u"Your session ended. Sign in again."_s;
    }));
    // The same widget must still be there with a new text; a replaced page would have turned the
    // QPointer null.
    EXPECT_EQ(gate->navigator()->currentPage(), page.data());
}

TEST_F(BusinessAccessGateTest, AFailedSignOutKeepsThePageWithItsText)
{
    seedBusiness(false);
    actions.signOut = []() -> QCoro::Task<> {
        throw std::runtime_error("offline");
        // Not reached, but it makes the lambda a coroutine, so the exception travels in the task
        // instead of being thrown at the click.
        co_return;
    };
    openGate(staffSession());
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));

    QPushButton *signOut = accessPageButton("businessAccessSignOutButton");
    signOut->click();
    ASSERT_TRUE(waitUntil([&] {
        return accessPageText("businessAccessSignOutError")
            == u"Could not sign out. Please retry."_s;
    }));
    EXPECT_TRUE(signOut->isEnabled());
}

TEST_F(BusinessAccessGateTest, RetryFromTheErrorWaitsAgain)
{
    seedBusiness();
    openGate(ownerSession());
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    sessions.fail();
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));
    EXPECT_EQ(accessPageText("businessAccessMessage"),
              u"Could not verify business access. Check your connection and retry."_s);

    accessPageButton("businessAccessRetryButton")->click();
    // The return to waiting is immediate, so no event processing is needed before this check.
    EXPECT_EQ(currentPageName(), u"waiting"_s);
    EXPECT_TRUE(waitForPage(u"businessHome"_s));
}

TEST_F(BusinessAccessGateTest, ScreensCheckWritesThroughTheScope)
{
    seedBusiness();
    openGate(staffSession());
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    QLineEdit *input = pushForm(*gate, {});

    EXPECT_EQ(&BusinessAccessScope::of(input), &gate->controller());
    // Two forms of one check: requireMutation() throws on refusal, checkMutation() answers with a
    // bool.
    EXPECT_NO_THROW(runTask(BusinessAccessScope::requireMutation(input, ownerUid)));
    EXPECT_TRUE(runTask(BusinessAccessScope::checkMutation(input, ownerUid)));

    // A refusal: the check says no and the screen shows why.
    EXPECT_FALSE(runTask(BusinessAccessScope::checkMutation(input, ownerUid, true)));
    ASSERT_NE(SnackBar::current(input), nullptr);
    EXPECT_EQ(SnackBar::current(input)->text(),
              u"You do not have permission to change this queue."_s);

    // A screen closed while its check ran may not write.
    QWidget *form = gate->navigator()->currentPage();
    gate->navigator()->pop();
    // Only StateError is caught, so any other exception fails the test as well, and the
    // ADD_FAILURE is reached when nothing is thrown.
    try {
        runTask(BusinessAccessScope::requireMutation(form, ownerUid));
        ADD_FAILURE() << "a closed screen passed the check";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), u"Business access changed. Reopen the screen."_s);
    }
}

TEST_F(BusinessAccessGateTest, ScreensOutsideAnyGateHaveNoScope)
{
    QWidget outside;
    try {
        BusinessAccessScope::of(&outside);
        ADD_FAILURE() << "a scope was found outside the gate";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), u"Reopen the business dashboard before making changes."_s);
    }
    // Without a scope the check answers no instead of throwing as of() does.
    EXPECT_FALSE(runTask(BusinessAccessScope::checkMutation(&outside, ownerUid)));
}

} // namespace

} // namespace parvelo::business_access_gate_test
