/*
 * Checks that signOutWithNotifications signs the user out through the auth client, sends no
 * visitor reminder, and lets a failure reach the caller with the user still signed in. Calls that
 * overlap are not merged: each one reaches the auth client.
 */
#include "services/accounts/sign_out.h"

#include "platform/auth/auth_exception.h"
#include "services/shell/app_notifications.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_auth_client.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::sign_out_test {
namespace {

using namespace test;

AuthUser signedIn()
{
    AuthUser user;
    user.uid = u"user-1"_s;
    return user;
}

TEST(SignOutWithNotifications, SignsOutAndNoReminderIsEverSent)
{
    int reminders = 0;
    // The notifications object is shared and outlives this test. Tying the connection to a local
    // context ends it before the captured counter goes away.
    QObject context;
    QObject::connect(&AppNotifications::instance(), &AppNotifications::visitorReminders, &context,
                     [&reminders] { ++reminders; });
    FakeAuthClient auth;
    auth.setUser(signedIn());
    runTask(signOutWithNotifications(auth));
    EXPECT_EQ(auth.calls(FakeAuthClient::Call::signOut), 1);
    EXPECT_FALSE(auth.currentUser());
    EXPECT_EQ(reminders, 0);
    EXPECT_EQ(&AppNotifications::instance(), &AppNotifications::instance());
}

TEST(SignOutWithNotifications, AFailedSignOutReachesTheCallerAndKeepsTheUser)
{
    FakeAuthClient auth;
    auth.setUser(signedIn());
    auth.failNext(FakeAuthClient::Call::signOut, u"network-request-failed"_s,
                  u"Sign-out failed."_s);
    try {
        runTask(signOutWithNotifications(auth));
        FAIL() << "the sign-out should have failed";
    } catch (const AuthException &e) {
        EXPECT_EQ(e.code(), u"network-request-failed"_s);
    }
    // A refused sign-out must not look like a finished one: the user stays signed in and can try
    // again.
    EXPECT_TRUE(auth.currentUser());

    // Two sign-outs started together both reach the auth service.
    auto first = startTask(signOutWithNotifications(auth));
    auto second = startTask(signOutWithNotifications(auth));
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done(); }));
    // One refused attempt plus the two started together; failNext affected only the first.
    EXPECT_EQ(auth.calls(FakeAuthClient::Call::signOut), 3);
    EXPECT_FALSE(auth.currentUser());
}

} // namespace
} // namespace parvelo::sign_out_test
