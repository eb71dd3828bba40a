/*
 * Checks who the business access store accepts as staff: an assignment on the staff phone must be
 * backed by an enabled grant that names the same business. Some tests read once through runTask();
 * others follow changes through watch(), which turns callbacks into words in a shared list that is
 * compared whole, order included. They seed the documents, start watching, wait for the expected
 * number of words, then change a document and wait again. The last test swaps in a failing server
 * to see when errors arrive.
 */
#include "support/fixtures/business_access_world.h"

#include "support/fakes/failing_document_server.h"

#include <QStringList>

namespace parvelo::business_access_store_test {

namespace {

using namespace test;

class BusinessAccessStoreTest : public BusinessAccessWorld
{
protected:
    /// Follows the membership of the staff phone, writing each item as a word.
    Subscription watch()
    {
        MembershipCallbacks callbacks;
        // The word carries the name and the business id, as in "membership Asha@owner-1", so
        // comparing the list catches a wrong business or a stale name as well as a missing event.
        callbacks.onMembership = [this](const OptionalDocument &membership) {
            events << (membership ? u"membership "_s + (*membership)[u"name"].text() + u"@"_s
                               + (*membership)[u"businessId"].text()
                                  : u"none"_s);
        };
        callbacks.onPending = [this] { events << u"pending"_s; };
        callbacks.onError = [this](std::exception_ptr) { events << u"error"_s; };
        return store->watchMembership(staffPhone, std::move(callbacks));
    }

    // Waits for at least the given number of words, then settles so that a surplus event can land
    // before the caller compares the list. The result is taken before settling and tells whether
    // the count was reached.
    bool waitForEvents(qsizetype count)
    {
        const bool reached = waitUntil([&] { return events.size() >= count; });
        settle();
        return reached;
    }

    QStringList events;
};

TEST_F(BusinessAccessStoreTest, ReadsComeFromTheServer)
{
    seedBusiness();
    EXPECT_EQ(runTask(store->readUser(ownerUid)), activeOwner());
    EXPECT_EQ(runTask(store->readUser(u"nobody"_s)), std::nullopt);

    // Written by a server that this client's listeners have not heard of: only a server
    // read can know it.
    writeUnseen(u"users/"_s + ownerUid,
                fields({{u"role"_s, u"owner"_s}, {u"status"_s, u"blocked"_s}}));
    // A stale answer would still be the active owner read above.
    EXPECT_EQ(runTask(store->readUser(ownerUid))->map().value(u"status"), Value(u"blocked"_s));
}

TEST_F(BusinessAccessStoreTest, ReadMembershipConfirmsTheAssignmentWithItsGrant)
{
    // An absent assignment or grant is removed from the server, not skipped, because documents
    // written by an earlier row are still there for the next one.
    struct Case
    {
        const char *name;
        std::optional<Value> assignment;
        std::optional<Value> grant; // at tenant_staff/owner-1__phone
        bool confirmed;
    };
    // The grant that names another business still sits at the path for owner-1, so its content is
    // what gets it refused. In "owner-1/x" the slash would add a path segment; the read has to
    // answer none and not throw.
    const Case cases[] = {
        {"confirmed", assignment(), grant(true), true},
        {"no assignment", std::nullopt, grant(true), false},
        {"no grant", assignment(), std::nullopt, false},
        {"grant disabled", assignment(), grant(false), false},
        {"grant names another business", assignment(), grant(true, otherOwnerUid), false},
        {"business id with a slash", fields({{u"businessId"_s, u"owner-1/x"_s}}), grant(true),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.assignment)
            write(assignmentPath(), *c.assignment);
        else
            remove(assignmentPath());
        if (c.grant)
            write(grantPath(), *c.grant);
        else
            remove(grantPath());
        const OptionalDocument membership = runTask(store->readMembership(staffPhone));
        ASSERT_EQ(membership.has_value(), c.confirmed);
        if (membership) {
            EXPECT_EQ((*membership)[u"name"], Value(u"Asha"_s));
            EXPECT_TRUE((*membership)[u"ownerConfirmed"].isTrue());
            EXPECT_TRUE((*membership)[u"canControlQueue"].isTrue());
            EXPECT_EQ((*membership)[u"canManagePayments"], Value(false));
        }
    }
}

// The first answer must be the confirmed membership itself: an early "none" is a refusal
// shown for a moment at every staff sign-in.
TEST_F(BusinessAccessStoreTest, TheFirstAnswerWaitsForTheGrant)
{
    seedBusiness();
    const Subscription watching = watch();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events, QStringList {u"membership Asha@owner-1"_s});
}

TEST_F(BusinessAccessStoreTest, AnEditThatKeepsTheBusinessKeepsTheMembership)
{
    seedBusiness();
    const Subscription watching = watch();
    ASSERT_TRUE(waitForEvents(1));

    // Same business id, new name: the second event follows directly, with no "pending" between the
    // two.
    write(assignmentPath(), assignment(ownerUid, u"Asha Devi"_s));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events,
              (QStringList {u"membership Asha@owner-1"_s, u"membership Asha Devi@owner-1"_s}));
}

TEST_F(BusinessAccessStoreTest, ARevocationWithdrawsTheMembershipAtOnce)
{
    struct Case
    {
        const char *name;
        std::function<void(BusinessAccessStoreTest &)> revoke;
    };
    const Case cases[] = {
        {"grant disabled", [](auto &t) { t.write(grantPath(), grant(false)); }},
        {"grant deleted", [](auto &t) { t.remove(grantPath()); }},
        {"assignment deleted", [](auto &t) { t.remove(assignmentPath()); }},
        {"assignment without a business",
         [](auto &t) {
             t.write(assignmentPath(), fields({{u"name"_s, u"Asha"_s}}));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // Puts back what the previous row took away. The list was emptied first, so this row
        // counts its own events from one.
        seedBusiness();
        const Subscription watching = watch();
        ASSERT_TRUE(waitForEvents(1));
        c.revoke(*this);
        ASSERT_TRUE(waitForEvents(2));
        EXPECT_EQ(events, (QStringList {u"membership Asha@owner-1"_s, u"none"_s}));
    }
}

TEST_F(BusinessAccessStoreTest, AMovedAssignmentIsPendingUntilItsGrantAnswers)
{
    seedBusiness();
    // The grant for owner-2 is in place before the move; without it the new assignment could not
    // be confirmed and the list could not end in a membership.
    write(grantPath(otherOwnerUid), grant(true, otherOwnerUid));
    const Subscription watching = watch();
    ASSERT_TRUE(waitForEvents(1));

    write(assignmentPath(), assignment(otherOwnerUid));
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(
        events,
        (QStringList {u"membership Asha@owner-1"_s, u"pending"_s, u"membership Asha@owner-2"_s}));

    // The old grant no longer counts: its changes reach nobody.
    write(grantPath(), grant(false));
    settle();
    EXPECT_EQ(events.size(), 3);
}

TEST_F(BusinessAccessStoreTest, NothingArrivesAfterTheSubscriptionEnds)
{
    seedBusiness();
    Subscription watching = watch();
    ASSERT_TRUE(waitForEvents(1));
    watching.cancel();
    write(grantPath(), grant(false));
    write(assignmentPath(), assignment(otherOwnerUid));
    // Both writes cause events on a live subscription, as the tests above show, so an unchanged
    // count after settling means that cancel() stopped them.
    settle();
    EXPECT_EQ(events.size(), 1);
}

TEST_F(BusinessAccessStoreTest, FailuresArriveAsErrorsLaterOnTheEventLoop)
{
    Firestore failing(std::make_shared<FailingDocumentServer>(storecode::unavailable));
    FirestoreBusinessAccessStore failingStore(failing);
    int userErrors = 0;
    int membershipErrors = 0;
    UserDocumentCallbacks user {[](const OptionalDocument &) {},
                                [&](std::exception_ptr) { ++userErrors; }};
    MembershipCallbacks membership {{}, {}, [&](std::exception_ptr) { ++membershipErrors; }};
    const Subscription watchingUser = failingStore.watchUser(ownerUid, user);
    const Subscription watchingMembership = failingStore.watchMembership(staffPhone, membership);
    // A listener that cannot even start (no such document path) fails the same way.
    const Subscription badPath = store->watchUser(u"a/b"_s, user);
    // Checked before the test waits on the event loop: an error raised inside the watch call would
    // reach a caller that does not hold its subscription yet.
    EXPECT_EQ(userErrors, 0);
    // Two user errors are due, one from the failing server and one from the bad path on the
    // working store: "users/a/b" has three segments, and a Firestore document path needs an even
    // number. The membership error comes from the failing server.
    EXPECT_TRUE(waitUntil([&] { return userErrors == 2 && membershipErrors == 1; }));
}

} // namespace

} // namespace parvelo::business_access_store_test
