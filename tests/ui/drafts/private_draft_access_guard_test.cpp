/*
 * Tests the guard that lets a form go on using a private draft: it holds while the signed-in uid
 * matches, the form sits in a scope for the named business, and access is still granted. The guard
 * tests start with openAs, which signs in, waits for the access decision and then builds the scope
 * around a bare widget. After that the tests swap the auth user or the session and ask a guard
 * again.
 */
#include "support/fakes/fake_auth_client.h"
#include "support/fixtures/business_access_world.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/drafts/private_draft_panel.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace parvelo::private_draft_access_guard_test {
namespace {

using namespace test;

void signIn(FakeAuthClient &auth, const QString &uid)
{
    AuthUser user;
    user.uid = uid;
    auth.setUser(user);
}

class PrivateDraftAccessGuardTest : public BusinessAccessWorld
{
protected:
    /// The signed-in user's access decided, and a form's widget inside its scope.
    void openAs(const BusinessSession &session)
    {
        seedBusiness();
        sessions.current = session;
        signIn(auth, session.uid);
        controller = makeController();
        // A failed ASSERT returns from this helper only, so the test body would go on with scope
        // and form still null.
        ASSERT_TRUE(waitUntil([&] { return controller->access().allowed(); }));
        scope = std::make_unique<BusinessAccessScope>(*controller);
        form = new QWidget(scope.get());
    }

    void TearDown() override
    {
        // The scope refers to the controller and owns the form, so it goes first; form dangles
        // from here on.
        scope.reset();
        controller.reset();
        BusinessAccessWorld::TearDown();
    }

    FakeAuthClient auth;
    std::unique_ptr<BusinessAccessController> controller;
    std::unique_ptr<BusinessAccessScope> scope;
    QWidget *form = nullptr;
};

TEST_F(PrivateDraftAccessGuardTest, UidIsTheSignedInUserOrNone)
{
    EXPECT_EQ(privateDraftUid(auth), std::nullopt);
    signIn(auth, u"u1"_s);
    EXPECT_EQ(privateDraftUid(auth), std::optional(u"u1"_s));
}

TEST_F(PrivateDraftAccessGuardTest, HoldsOnlyForTheSignedInUserWithAccessToThatBusiness)
{
    openAs(ownerSession());
    EXPECT_TRUE(privateDraftAccessGuard(form, auth, ownerUid, ownerUid)());
    EXPECT_TRUE(privateDraftAccessGuard(form, auth, ownerUid, ownerUid, true)());
    EXPECT_FALSE(privateDraftAccessGuard(form, auth, staffUid, ownerUid)()) << "another user";
    EXPECT_FALSE(privateDraftAccessGuard(form, auth, ownerUid, otherOwnerUid)())
        << "another business";
    const QWidget outside;
    EXPECT_FALSE(privateDraftAccessGuard(&outside, auth, ownerUid, ownerUid)()) << "no scope";

    // Taken once, asked on every call: a sign-out or a lost access ends it.
    const auto guard = privateDraftAccessGuard(form, auth, ownerUid, ownerUid);
    // The same guard object is reused below, so a changed answer must come from the auth and
    // access state it reads per call.
    auth.setUser(std::nullopt);
    EXPECT_FALSE(guard());
    signIn(auth, ownerUid);
    EXPECT_TRUE(guard());
    sessions.change(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !controller->access().allowed(); }));
    EXPECT_FALSE(guard());
}

TEST_F(PrivateDraftAccessGuardTest, OwnerOnlyRefusesStaff)
{
    openAs(staffSession());
    // The user and the business differ here: staff holds a draft under the owner's business, which
    // passes until the last argument asks for the owner.
    EXPECT_TRUE(privateDraftAccessGuard(form, auth, staffUid, ownerUid)());
    EXPECT_FALSE(privateDraftAccessGuard(form, auth, staffUid, ownerUid, true)());
}

} // namespace
} // namespace parvelo::private_draft_access_guard_test
