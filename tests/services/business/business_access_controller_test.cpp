/*
 * Tests the controller that turns a session and live business documents into one published access
 * decision, and that checks again before a change is made. A test seeds the documents, sets the
 * current session, builds a controller and waits with settled before it looks at access(). History
 * is attached where the decisions along the way matter as well as the last one. Two paths are
 * covered: the live one, which follows documents and session changes, and requireMutation, which
 * reads afresh and holds the answer against the live decision. The clock is moved by hand, so time
 * limits need no real waiting.
 */
#include "support/fixtures/business_access_world.h"

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "support/fakes/silent_document_server.h"
#include "support/thrown_message.h"

#include <QObject>

#include <algorithm>

#include <vector>

namespace parvelo::business_access_controller_test {

namespace {

using namespace test;

// One text serves several causes: a disabled grant, a missing grant and an account without a phone
// number all end in it. A match therefore proves the refusal, not which of them caused it.
const QString staffRemoved
    = u"Your staff access was removed or changed. Please contact the owner."_s;
const QString noPermission = u"You do not have permission to change this queue."_s;

/// Every decision a controller publishes, in order.
struct History
{
    // Recording starts with the construction, so whatever the controller published earlier is not
    // in the list. Tests choose the moment for that reason: before settling to see the way in,
    // after it to see only later changes.
    explicit History(const BusinessAccessController &controller)
    {
        // The signal carries no decision, so the current one is read on the spot and a copy is
        // stored. Using context as the receiver ends the connection when the History goes away, so
        // the captured this cannot be called after that.
        QObject::connect(&controller, &BusinessAccessController::accessChanged, &context,
                         [this, &controller] { decisions.push_back(controller.access()); });
    }

    bool anyRefusal() const
    {
        // A decision that is still checking is waiting, not refusing, so it does not count here.
        return std::any_of(decisions.begin(), decisions.end(), [](const BusinessAccess &access) {
            return !access.checking() && !access.allowed();
        });
    }

    QObject context;
    std::vector<BusinessAccess> decisions;
};

// Waits for a finished decision, lets the remaining events run and then looks again, because a
// late event could put the controller back to checking. False means that it did not finish in time
// or did not stay finished.
bool settled(const BusinessAccessController &controller)
{
    const bool done = waitUntil([&] { return !controller.access().checking(); });
    settle();
    return done && !controller.access().checking();
}

// Adds nothing to the base; it gives the suite its name and the tables below a fixture type to
// pass to their lambdas.
class BusinessAccessControllerTest : public BusinessAccessWorld
{ };

TEST_F(BusinessAccessControllerTest, TheLiveDecisionFollowsTheDocuments)
{
    // A refused row leaves role empty, and the loop relies on that for the payments check.
    struct Case
    {
        const char *name;
        BusinessSession session;
        // Takes the fixture as an argument so that the lambdas in the table need no capture.
        std::function<void(BusinessAccessControllerTest &)> seed;
        bool allowed;
        QString role;
        bool canControlQueue;
        QString message;
    };
    const Case cases[] = {
        {"owner", ownerSession(), [](auto &t) { t.seedBusiness(); }, true, u"owner"_s, true,
         BusinessAccess::defaultMessage.toString()},
        {"staff with an enabled grant", staffSession(), [](auto &t) { t.seedBusiness(); }, true,
         u"staff"_s, true, BusinessAccess::defaultMessage.toString()},
        {"staff without queue control", staffSession(),
         [](auto &t) {
             t.seedBusiness();
             t.write(grantPath(), grant(true, ownerUid, false));
         },
         true, u"staff"_s, false, BusinessAccess::defaultMessage.toString()},
        {"staff with a disabled grant",
         staffSession(),
         [](auto &t) { t.seedBusiness(false); },
         false,
         {},
         false,
         staffRemoved},
        {"staff without a grant",
         staffSession(),
         [](auto &t) {
             t.seedBusiness();
             t.remove(grantPath());
         },
         false,
         {},
         false,
         staffRemoved},
        {"staff without a phone number",
         staffSession(std::nullopt),
         [](auto &t) { t.seedBusiness(); },
         false,
         {},
         false,
         staffRemoved},
        {"staff of a blocked business",
         staffSession(),
         [](auto &t) {
             t.seedBusiness();
             t.write(u"users/"_s + ownerUid,
                     fields({{u"role"_s, u"owner"_s}, {u"status"_s, u"blocked"_s}}));
         },
         false,
         {},
         false,
         u"This business is inactive or blocked. Please contact the owner or administrator."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one server, so each seed begins with seedBusiness and only then makes its own
        // change. Otherwise a grant removed by one row could decide the next.
        c.seed(*this);
        // Set before the controller is built, so that it starts from this row's session and not
        // from the one before.
        sessions.current = c.session;
        const auto controller = makeController();
        // Attached before the wait, so that a refusal published on the way to the final decision
        // would be caught.
        const History history(*controller);
        ASSERT_TRUE(settled(*controller));
        const BusinessAccess &access = controller->access();
        EXPECT_EQ(access.allowed(), c.allowed);
        EXPECT_EQ(access.message(), c.message);
        EXPECT_EQ(access.canControlQueue(), c.canControlQueue);
        // Payments follow the role and not queue control: staff who may control the queue still
        // expect false, and so do refused rows with their empty role.
        EXPECT_EQ(access.canManagePayments(), c.role == u"owner"_s);
        if (c.allowed) {
            EXPECT_EQ(access.role(), c.role);
            EXPECT_EQ(access.businessId(), ownerUid);
            // Staff never see a refusal on the way in while their documents load.
            EXPECT_FALSE(history.anyRefusal());
        }
    }
}

TEST_F(BusinessAccessControllerTest, AGrantDisabledWhileSignedInRefusesAtOnce)
{
    seedBusiness();
    sessions.current = staffSession();
    const auto controller = makeController();
    ASSERT_TRUE(settled(*controller));
    ASSERT_TRUE(controller->access().allowed());

    // Only the grant changes, while the session and the assignment stay as they are. The refusal
    // has to come from the live documents, as nothing here asks the controller to look again.
    write(grantPath(), grant(false));
    ASSERT_TRUE(waitUntil([&] { return !controller->access().allowed(); }));
    EXPECT_FALSE(controller->access().checking());
    EXPECT_EQ(controller->access().message(), staffRemoved);
}

TEST_F(BusinessAccessControllerTest, OwnerEditsThatKeepTheBusinessKeepTheNavigationKey)
{
    seedBusiness();
    sessions.current = staffSession();
    const auto controller = makeController();
    ASSERT_TRUE(settled(*controller));
    const QString key = controller->access().navigationKey();
    // Attached after the first decision has settled, so the list holds only what the edits below
    // cause.
    const History history(*controller);

    write(assignmentPath(), assignment(ownerUid, u"Asha Devi"_s));
    write(assignmentPath(), assignment(ownerUid, u"Asha D."_s));
    write(u"users/"_s + ownerUid,
          fields({{u"role"_s, u"owner"_s},
                  {u"status"_s, u"active"_s},
                  {u"businessName"_s, u"Sharma Clinic"_s}}));
    // The profile shows the last of the three writes, so waiting for it keeps the loop below from
    // running before the edits have arrived. The loop would pass on an empty list, which is why
    // the wait has to come first.
    ASSERT_TRUE(waitUntil([&] {
        return controller->businessProfile()[u"businessName"] == Value(u"Sharma Clinic"_s);
    }));
    settle();
    for (const BusinessAccess &access : history.decisions)
        EXPECT_EQ(access.navigationKey(), key);
}

TEST_F(BusinessAccessControllerTest, AMovedAssignmentWaitsForItsGrantInsteadOfRefusing)
{
    seedBusiness();
    sessions.current = staffSession();
    const auto controller = makeController();
    ASSERT_TRUE(settled(*controller));
    const History history(*controller);

    // The owner of business 2 takes the staff member over: assignment, grant and account.
    write(u"users/"_s + otherOwnerUid, activeOwner());
    // The new grant exists before the assignment that points to it, and the staff account follows
    // last. For a while the documents therefore name different businesses, and the controller has
    // to come through that to an allowed decision.
    write(grantPath(otherOwnerUid), grant(true, otherOwnerUid));
    write(assignmentPath(), assignment(otherOwnerUid));
    write(u"users/"_s + staffUid, activeStaff(otherOwnerUid));
    // settled would not do here: until the move is noticed, the controller is still finished with
    // the old business and would pass at once. The new business id is the sign that the move has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return controller->access().businessId() == otherOwnerUid; }));
    EXPECT_TRUE(controller->access().allowed());
}

TEST_F(BusinessAccessControllerTest, SignOutAndSignInReplaceTheSession)
{
    seedBusiness();
    sessions.current = ownerSession();
    const auto controller = makeController();
    ASSERT_TRUE(settled(*controller));
    ASSERT_TRUE(controller->access().allowed());

    // The sign-out takes effect within the call, so the checks follow without a wait. The profile
    // has to be emptied along with the access, or the last business would remain readable.
    sessions.change(std::nullopt);
    EXPECT_EQ(controller->access(), BusinessAccessController::signedOutState());
    EXPECT_EQ(controller->businessProfile(), Value(ValueMap()));

    sessions.change(staffSession());
    EXPECT_TRUE(controller->access().checking());
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(controller->access().role(), u"staff"_s);
    // Staff get the owner's document as the profile, not their own account.
    EXPECT_EQ(controller->businessProfile(), activeOwner());

    sessions.fail();
    EXPECT_EQ(controller->access(), BusinessAccessController::errorState());
    // After a failed stream even the same session starts everything again.
    sessions.change(staffSession());
    EXPECT_TRUE(controller->access().checking());
    EXPECT_TRUE(settled(*controller));
}

TEST_F(BusinessAccessControllerTest, ANewLoginPhoneRestartsOnlyAStaffMembersAccess)
{
    seedBusiness();
    const QString newPhone = u"+919800000009"_s;

    // A staff member's grant is found by the number: the decision starts again and the new
    // number, which holds no grant, is refused.
    sessions.current = staffSession();
    const auto staff = makeController();
    ASSERT_TRUE(settled(*staff));
    ASSERT_TRUE(staff->access().allowed());
    sessions.change(staffSession(newPhone));
    EXPECT_TRUE(staff->access().checking());
    ASSERT_TRUE(settled(*staff));
    EXPECT_EQ(staff->access().message(), staffRemoved);

    // The owner's business is the owner's own document: the decision moves to the new session
    // without waiting, and the pages under the gate keep their key.
    sessions.current = BusinessSession {ownerUid, u"+919800000008"_s};
    const auto owner = makeController();
    ASSERT_TRUE(settled(*owner));
    const QString ownerKey = owner->access().navigationKey();
    const History ownerHistory(*owner);
    sessions.change(BusinessSession {ownerUid, newPhone});
    // There is no wait before this check, so the decision must arrive within the call. Exactly one
    // is expected, because a pass through checking would have added another.
    ASSERT_EQ(ownerHistory.decisions.size(), 1u);
    EXPECT_TRUE(ownerHistory.decisions.front().allowed());
    // The session key contains the number and moves with it, while the navigation key has to stay
    // the same. For the owner, the two keys therefore part ways here.
    EXPECT_EQ(ownerHistory.decisions.front().sessionKey(), ownerUid + u"/"_s + newPhone);
    EXPECT_EQ(ownerHistory.decisions.front().navigationKey(), ownerKey);
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(owner->requireMutation(ownerUid, true)); }),
              kNothingThrown);
    // A later change of the owner's document is still followed.
    write(u"users/"_s + ownerUid,
          fields({{u"role"_s, u"owner"_s},
                  {u"status"_s, u"active"_s},
                  {u"adminAccessBlocked"_s, true}}));
    EXPECT_TRUE(waitUntil([&] { return !owner->access().allowed(); }));
}

TEST_F(BusinessAccessControllerTest, BusinessProfileIsTheOwnersDocumentWhileAllowed)
{
    // The grant is seeded as disabled. That makes no difference to the owner, who is allowed
    // without one, but it refuses the staff member in the second half.
    seedBusiness(false);
    sessions.current = ownerSession();
    const auto owner = makeController();
    ASSERT_TRUE(settled(*owner));
    EXPECT_EQ(owner->businessProfile(), activeOwner());

    sessions.current = staffSession();
    const auto refusedStaff = makeController();
    ASSERT_TRUE(settled(*refusedStaff));
    // A refused member gets an empty map, not the owner's document.
    EXPECT_EQ(refusedStaff->businessProfile(), Value(ValueMap()));
}

TEST_F(BusinessAccessControllerTest, RequireMutationChecksFreshReadsAgainstTheLiveDecision)
{
    struct Case
    {
        const char *name;
        BusinessSession session;
        std::function<void(BusinessAccessControllerTest &)> before; // after the live decision
        QString businessId;
        bool ownerOnly;
        QString outcome;
    };
    // writeUnseen changes a document without the live decision hearing of it, so the controller
    // still allows what a fresh read refuses. Each such row passes only if requireMutation reads
    // again. A wrong business or a missing right gives the permission text, while a disabled grant
    // gives the same text as the live refusal.
    const Case cases[] = {
        {"owner", ownerSession(), {}, ownerUid, true, kNothingThrown},
        {"staff with queue control", staffSession(), {}, ownerUid, false, kNothingThrown},
        {"another business", ownerSession(), {}, otherOwnerUid, false, noPermission},
        {"owner only, asked by staff", staffSession(), {}, ownerUid, true, noPermission},
        {"staff without queue control", staffSession(),
         [](auto &t) { t.writeUnseen(grantPath(), grant(true, ownerUid, false)); }, ownerUid, false,
         noPermission},
        {"grant disabled, live decision not yet told", staffSession(),
         [](auto &t) { t.writeUnseen(grantPath(), grant(false)); }, ownerUid, false, staffRemoved},
        {"account blocked meanwhile", ownerSession(),
         [](auto &t) {
             t.writeUnseen(u"users/"_s + ownerUid,
                           fields({{u"role"_s, u"owner"_s},
                                   {u"status"_s, u"active"_s},
                                   {u"adminAccessBlocked"_s, true}}));
         },
         ownerUid, false, u"इस क्लिनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है। एडमिन से संपर्क करें।"_s},
        {"another user signed in", ownerSession(),
         [](auto &t) { t.sessions.current = staffSession(); }, ownerUid, false,
         u"Your session changed. Sign in again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Restores what the row before has changed. After the row that blocks the owner's account,
        // the next one needs that owner to be allowed again.
        seedBusiness();
        sessions.current = c.session;
        const auto controller = makeController();
        ASSERT_TRUE(settled(*controller));
        ASSERT_TRUE(controller->access().allowed());
        // Runs only after the live decision has allowed access. Run any earlier, the change would
        // already show in the check above, and requireMutation would not be what refuses.
        if (c.before)
            c.before(*this);
        EXPECT_EQ(thrownMessage<StateError>(
                      [&] { runTask(controller->requireMutation(c.businessId, c.ownerOnly)); }),
                  c.outcome);
    }
}

TEST_F(BusinessAccessControllerTest, RequireMutationRefusesWhenOnlyTheServerHasRestoredAccess)
{
    seedBusiness(false);
    sessions.current = staffSession();
    const auto controller = makeController();
    ASSERT_TRUE(settled(*controller));
    ASSERT_FALSE(controller->access().allowed());

    // The server now allows what the live decision still refuses. A fresh yes is not enough by
    // itself: both have to agree, so the caller is told to reopen the screen.
    writeUnseen(grantPath(), grant(true));
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(controller->requireMutation(ownerUid)); }),
              u"Business access changed. Reopen the screen and try again."_s);
}

TEST_F(BusinessAccessControllerTest, RequireMutationRefusesWhenTheSessionChangesDuringTheReads)
{
    struct Case
    {
        const char *name;
        // Receives the owning pointer by reference, so that the last row can destroy the
        // controller while its check is still waiting.
        std::function<void(BusinessAccessControllerTest &,
                           std::unique_ptr<BusinessAccessController> &)>
            meanwhile;
    };
    const Case cases[] = {
        {"another user signed in", [](auto &t, auto &) { t.sessions.current = staffSession(); }},
        {"signed out", [](auto &t, auto &) { t.sessions.current.reset(); }},
        {"controller disposed", [](auto &, auto &controller) { controller.reset(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seedBusiness();
        const auto silent = std::make_shared<SilentServer>(server);
        // The silent server holds its answers back from the start, so it has to be released before
        // the live decision can settle.
        silent->release();
        Firestore silentClient(silent, CallerIdentity {ownerUid, {}});
        sessions.current = ownerSession();
        auto controller = std::make_unique<BusinessAccessController>(
            sessions.reader(), sessions.stream(),
            std::make_shared<FirestoreBusinessAccessStore>(silentClient), clock);
        ASSERT_TRUE(settled(*controller));

        // Held only once the live decision is in, so what waits from here on is requireMutation's
        // own reading.
        silent->hold();
        const auto checking = startTask(controller->requireMutation(ownerUid));
        settle();
        // Shows that the check really is in the middle of its reads; a check that had already
        // finished would not notice the change made next.
        ASSERT_FALSE(checking->done());
        c.meanwhile(*this, controller);
        silent->release();
        // In the last row the controller is already gone when the answers arrive, and the task
        // still has to finish with the same error.
        ASSERT_TRUE(waitUntil([&] { return checking->done(); }));
        try {
            checking->result();
            // ADD_FAILURE reports the row without ending the test, so the remaining rows still
            // run.
            ADD_FAILURE() << "the change was let through";
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), u"Your session changed. Reopen the business screen."_s);
        }
    }
}

TEST_F(BusinessAccessControllerTest, WaitingEndsInAnErrorAfterFifteenSeconds)
{
    seedBusiness();
    const auto silent = std::make_shared<SilentServer>(server);
    // The server is never released before the retry, so only the time limit can end the first
    // wait.
    Firestore silentClient(silent, CallerIdentity {ownerUid, {}});
    sessions.current = ownerSession();
    const auto controller = std::make_unique<BusinessAccessController>(
        sessions.reader(), sessions.stream(),
        std::make_shared<FirestoreBusinessAccessStore>(silentClient), clock);
    settle();
    ASSERT_TRUE(controller->access().checking());

    // This leaves one millisecond of the fifteen seconds: at 14,999 the controller must still be
    // checking, and at 15,000 it must show the error.
    clock.advance(std::chrono::milliseconds(14999));
    settle();
    EXPECT_TRUE(controller->access().checking());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(controller->access(), BusinessAccessController::errorState());

    // Retry waits again, with a watchdog of its own, and the late answer is used.
    controller->retry();
    EXPECT_TRUE(controller->access().checking());
    // By now 29,999 ms have passed in all, but only 14,999 since the retry, so the limit has to be
    // counted from the retry.
    clock.advance(std::chrono::milliseconds(14999));
    EXPECT_TRUE(controller->access().checking());
    silent->release();
    ASSERT_TRUE(settled(*controller));
    EXPECT_TRUE(controller->access().allowed());
    // A finished decision must leave no timer behind, or a watchdog could later replace the
    // allowed access with an error.
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

} // namespace

} // namespace parvelo::business_access_controller_test
