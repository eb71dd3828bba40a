/*
 * Opens the program against the local cloud and checks where a signed-in account lands, which
 * route key it gets and how often bootstrapProfile is served. Tests seed accounts through admin(),
 * open the program on a secure storage, sign in and wait for a page by its object name before
 * reading counters or documents. Two kinds of change are made behind the program's back: staff
 * grants, which reach it without any call from the test, and account data on the auth server,
 * which it learns when reload() runs.
 */
#include "backend/admin/admin_tool.h"
#include "backend/auth/account_store.h"
#include "backend/auth/auth_server.h"
#include "platform/store/firestore.h"
#include "services/business/business_access_controller.h"
#include "services/shell/routing_profile_stream.h"
#include "support/fixtures/program_fixture.h"
#include "ui/business/access/business_access_gate.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/widgets/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::signed_in_routing_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString customerEmail = u"customer@example.in"_s;
const QString staffEmail = u"staff@example.in"_s;
const QString staffPhone = u"+919800000002"_s;

class SignedInRoutingTest : public ProgramFixture
{
protected:
    // A running total for the whole test: closing and reopening the program does not reset it, so
    // later expectations build on earlier ones.
    int bootstraps() const { return served(u"bootstrapProfile"_s); }
};

TEST_F(SignedInRoutingTest, AnOwnerSignsInAndLandsOnTheBusinessPage)
{
    const QString ownerUid = createOwnerWithBusiness(ownerEmail);
    openProgram(thisComputer);
    signIn(ownerEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    // An owner's key holds the uid and the role but no phone number, unlike a staff key.
    EXPECT_EQ(routeKey(), ownerUid + u":owner"_s);
    // An extra request still under way would be missed if the counter were read at once.
    settleRequests();
    // The login page prepares every sign-in; the router leaves owners alone.
    EXPECT_EQ(bootstraps(), 1);
    // An owner's sign-in leaves no routing mark, or anything else, in the secure storage.
    EXPECT_TRUE(thisComputer.entries().empty());
}

TEST_F(SignedInRoutingTest, AnOwnerStartsTodaysQueueFromTheDashboard)
{
    const QString ownerUid = createOwnerWithBusiness(ownerEmail);
    // 10:00 UTC is 15:30 in India, so the day is 2026-03-12 by either reckoning; the document id
    // below ends in that date.
    clock.setNow(Timestamp::fromIso8601(u"2026-03-12T10:00:00Z").value());
    openProgram(thisComputer);
    signIn(ownerEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    // A fatal assertion inside a helper ends only the helper; this wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(startTodaysQueue());
    const DocumentSnapshot queue
        = runTask(cloud->firestore()->doc(u"daily_queues/"_s + ownerUid + u"_2026-03-12"_s).get());
    ASSERT_TRUE(queue.exists());
    EXPECT_EQ(queue[u"businessName"], Value(u"Asha Clinic"_s));
    EXPECT_EQ(queue[u"status"], Value(u"active"_s));
    settleRequests();
}

TEST_F(SignedInRoutingTest, ACustomerLandsOnTheCustomerPageAndIsBootstrappedOncePerComputer)
{
    const QString customerUid = admin().createAccount(customerEmail, password, std::nullopt).uid;
    openProgram(thisComputer);
    signIn(customerEmail, true);
    ASSERT_TRUE(waitForPage(u"customerDashboard"_s));
    EXPECT_EQ(routeKey(), customerUid + u":customer"_s);
    settleRequests();
    // The login page's preparation, and the router's once for this computer.
    EXPECT_EQ(bootstraps(), 2);
    // The mark is stored under a key made from the uid. Later sign-ins on this storage find it,
    // and the router then makes no call of its own.
    EXPECT_EQ(thisComputer.entries().at(RoutingProfileStream::markKey(customerUid)), u"complete"_s);

    // The customer's sign-out is in "Account & help".
    auto *account = shownPage()->findChild<QAbstractButton *>(u"customerBottomBarAccount"_s);
    ASSERT_TRUE(account);
    account->click();
    signOut("accountSignOut");
    signIn(customerEmail, true);
    ASSERT_TRUE(waitForPage(u"customerDashboard"_s));
    settleRequests();
    // 2 so far plus 1 for this login gives 3; a router that ignored the mark would make it 4.
    EXPECT_EQ(bootstraps(), 3) << "only the login page's preparation";

    // The mark outlives the program on this computer, and only on this computer.
    closeProgram();
    openProgram(thisComputer);
    signIn(customerEmail, true);
    ASSERT_TRUE(waitForPage(u"customerDashboard"_s));
    settleRequests();
    EXPECT_EQ(bootstraps(), 4);

    closeProgram();
    // An empty storage stands for a computer on which this customer has never signed in.
    MemorySecureStorage anotherComputer;
    openProgram(anotherComputer);
    signIn(customerEmail, true);
    ASSERT_TRUE(waitForPage(u"customerDashboard"_s));
    settleRequests();
    // 4 so far, plus the login page's call and the router's, because this storage had no mark.
    EXPECT_EQ(bootstraps(), 6);
    // The storage is a local of this body and is gone before TearDown runs, so the program opened
    // on it is closed first.
    closeProgram();
}

TEST_F(SignedInRoutingTest, AStaffGrantDisabledWhileSignedInClosesTheBusinessPages)
{
    const QString ownerUid = createOwnerWithBusiness(ownerEmail);
    const QString staffUid = admin().createAccount(staffEmail, password, staffPhone).uid;
    admin().grantStaff(ownerEmail, staffPhone, true, false);

    openProgram(thisComputer);
    signIn(staffEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    EXPECT_EQ(routeKey(), staffUid + u":staff:"_s + staffPhone);
    settleRequests();
    // Staff count like customers: one call from the login page and one from the router.
    EXPECT_EQ(bootstraps(), 2);

    // A business screen with typed input, open over the business page.
    auto *form = new QWidget;
    form->setObjectName(u"bookingForm"_s);
    new QLineEdit(u"Asha Devi"_s, form);
    // Becomes null when the widget is destroyed, which is how the test sees that the typed input
    // is gone and not just hidden.
    const QPointer<QWidget> openForm = form;
    businessGate()->navigator()->push(form);
    ASSERT_TRUE(waitForPage(u"bookingForm"_s));

    // Neither a reload nor a click follows: the open program has to notice the revoked grant by
    // itself.
    admin().revokeStaff(ownerEmail, staffPhone);
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));
    // The pushed form must be taken off the stack, not covered by the unavailable page.
    EXPECT_EQ(businessGate()->navigator()->depth(), 1);
    // Destruction may come later than the change of page, hence a wait and not a plain check.
    EXPECT_TRUE(waitUntil([&] { return openForm.isNull(); }));
    EXPECT_EQ(shownPage()->findChild<QLabel *>(u"businessAccessMessage"_s)->text(),
              u"Your staff access was removed or changed. Please contact the owner."_s);
    // The key is unchanged, so the pages were replaced inside the business area and not by a new
    // route.
    EXPECT_EQ(routeKey(), staffUid + u":staff:"_s + staffPhone);
}

TEST_F(SignedInRoutingTest, AStaffAccountWithoutAnEnabledGrantSignsInToTheAccessPage)
{
    createOwnerWithBusiness(ownerEmail);
    admin().createAccount(staffEmail, password, staffPhone);
    admin().grantStaff(ownerEmail, staffPhone, true, false);

    // The account became staff at its first sign-in; the owner has disabled the grant since.
    openProgram(thisComputer);
    signIn(staffEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    signOut("businessHomeLogout");
    // Revoked while nobody is signed in, so the next sign-in meets a disabled grant from the
    // start.
    admin().revokeStaff(ownerEmail, staffPhone);

    signIn(staffEmail);
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));
    EXPECT_EQ(shownPage()->findChild<QLabel *>(u"businessAccessTitle"_s)->text(),
              u"Business access"_s);
    settleRequests();
    EXPECT_EQ(bootstraps(), 3) << "two login preparations and the router's one";

    signOut("businessAccessSignOutButton");
}

TEST_F(SignedInRoutingTest, AStaffPhoneChangedOnTheServerMovesTheBusinessSessionOnReload)
{
    const QString ownerUid = createOwnerWithBusiness(ownerEmail);
    const QString staffUid = admin().createAccount(staffEmail, password, staffPhone).uid;
    const QString newPhone = u"+919800000003"_s;
    // The last flag is the payments right: false for the old number here, true for the new one
    // below.
    admin().grantStaff(ownerEmail, staffPhone, true, false);
    // The grant of the new number differs, so that the membership in use shows which it is.
    admin().grantStaff(ownerEmail, newPhone, true, true);

    openProgram(thisComputer);
    signIn(staffEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    settleRequests();
    EXPECT_FALSE(businessGate()->controller().access().canManagePayments());

    // A change of other user data keeps the open business screen and its session.
    auto *form = new QWidget;
    form->setObjectName(u"bookingForm"_s);
    businessGate()->navigator()->push(form);
    ASSERT_TRUE(waitForPage(u"bookingForm"_s));
    // The account store is changed on the cloud's own thread, not on the test's.
    cloud->cloud().runOnCloudThread(
        [&] { cloud->cloud().auth()->accounts().setEmailVerified(staffUid, true); });
    runTask(cloud->auth()->reload());
    ASSERT_TRUE(cloud->auth()->currentUser()->emailVerified);
    // The next checks expect that nothing happens, so there is no condition to wait for; settling
    // gives an unwanted page change time to show.
    settle();
    EXPECT_EQ(shownName(), u"bookingForm"_s);
    EXPECT_EQ(routeKey(), staffUid + u":staff:"_s + staffPhone);
    runTask(BusinessAccessScope::requireMutation(form, ownerUid));

    // The verified phone changes on the auth server; the client learns it on reload.
    bool changed = false;
    cloud->cloud().runOnCloudThread(
        [&] { changed = cloud->cloud().auth()->accounts().setPhoneNumber(staffUid, newPhone); });
    ASSERT_TRUE(changed);
    runTask(cloud->auth()->reload());
    // Key and page are awaited together, because the new key alone does not mean that the home is
    // already shown.
    ASSERT_TRUE(waitUntil(
        [&] {
            return routeKey() == staffUid + u":staff:"_s + newPhone
                && shownName() == u"businessHome"_s;
        },
        std::chrono::seconds(20)))
        << "shown: " << shownName().toStdString() << ", key: " << routeKey().toStdString();
    // The gate is asked for again after the change instead of keeping a pointer from before it.
    const BusinessAccess access = businessGate()->controller().access();
    EXPECT_EQ(access.sessionKey(), staffUid + u"/"_s + newPhone);
    EXPECT_TRUE(access.canManagePayments()) << "the membership of the new number";
    // The first write after the change passes the check instead of "Your session changed".
    runTask(BusinessAccessScope::requireMutation(shownPage(), ownerUid));
}

TEST_F(SignedInRoutingTest, AnOwnerPhoneLinkedOnTheServerKeepsTheBusinessPageAndMovesItsSession)
{
    const QString ownerUid = createOwnerWithBusiness(ownerEmail);
    const QString ownerPhone = u"+919800000001"_s;
    openProgram(thisComputer);
    signIn(ownerEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    settleRequests();
    // Guarded pointers, so that a gate or page destroyed by the change shows up as null and not as
    // a dangling address.
    const QPointer<BusinessAccessGate> gate = businessGate();
    const QPointer<QWidget> home = shownPage();

    bool changed = false;
    cloud->cloud().runOnCloudThread(
        [&] { changed = cloud->cloud().auth()->accounts().setPhoneNumber(ownerUid, ownerPhone); });
    ASSERT_TRUE(changed);
    runTask(cloud->auth()->reload());
    // The owner's home is keyed without the phone number: the same one stays open.
    ASSERT_TRUE(waitUntil([&] {
        // The session key includes the phone number although the route key does not: it moves to
        // "uid/+919800000001" while the route stays "uid:owner".
        return gate && gate->controller().access().sessionKey() == ownerUid + u"/"_s + ownerPhone
            && shownName() == u"businessHome"_s;
    })) << "shown: "
        << shownName().toStdString();
    EXPECT_EQ(businessGate(), gate.data());
    EXPECT_EQ(shownPage(), home.data()) << "the pages under the gate stay as they were";
    EXPECT_EQ(routeKey(), ownerUid + u":owner"_s);
    runTask(BusinessAccessScope::requireMutation(shownPage(), ownerUid, true));
}

} // namespace
} // namespace parvelo::signed_in_routing_test
