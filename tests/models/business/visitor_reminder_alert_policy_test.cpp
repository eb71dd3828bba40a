/*
 * Checks when a visitor reminder may raise an alert and when its action may open the cases. A
 * policy object holds the time of its last alert, and admit() weighs that against the clock as
 * well as the Situation passed in. ManualClock lets the tests step time exactly instead of
 * waiting. Most situations start from ownerOf(), a valid owner, and spoil one part of it, while
 * mayOpenCases() is static and works without clock or history.
 */
#include "models/business/visitor_reminder_alert_policy.h"

#include "support/fakes/manual_clock.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::visitor_reminder_alert_policy_test {
namespace {

const QString kOwner = u"owner-1"_s;

// Role and business vary, but the session key stays owner-1/null, even for staff or another
// business.
BusinessAccess allowed(const QString &role, const QString &businessId)
{
    BusinessAccess::Fields fields;
    fields.allowed = true;
    fields.role = role;
    fields.businessId = businessId;
    fields.sessionKey = kOwner + u"/null"_s;
    return BusinessAccess(fields);
}

// The baseline that should be admitted for a visitor category. The captured user, the signed-in
// user and the business id are all owner-1, so a case can break one of these matches at a time.
VisitorReminderAlertPolicy::Situation ownerOf(const QString &category)
{
    VisitorReminderAlertPolicy::Situation situation;
    situation.capturedUid = kOwner;
    situation.signedInUid = kOwner;
    situation.access = allowed(u"owner"_s, kOwner);
    situation.category = category;
    return situation;
}

TEST(VisitorReminderAlertPolicyTest, OneAlertPerThirtySecondsForBothSources)
{
    ManualClock clock(Timestamp::fromMSecs(1'767'000'000'000));
    VisitorReminderAlertPolicy policy(clock);
    const auto owner = ownerOf(u"Office"_s);

    EXPECT_TRUE(policy.admit(owner));
    EXPECT_EQ(policy.lastAlertAt(), clock.now());
    // The second source asks in the same moment.
    EXPECT_FALSE(policy.admit(owner));
    clock.setNow(clock.now() + 29s);
    EXPECT_FALSE(policy.admit(owner));
    // This makes 29.999999 seconds since the alert, still refused. One more microsecond reaches
    // exactly 30 seconds and is admitted, so the limit is inclusive. It also shows that refused
    // calls do not restart the wait, or the last call would come too early.
    clock.setNow(clock.now() + 999'999us);
    EXPECT_FALSE(policy.admit(owner));
    clock.setNow(clock.now() + 1us);
    EXPECT_TRUE(policy.admit(owner));
}

TEST(VisitorReminderAlertPolicyTest, AClockSetBackDoesNotSilenceTheAlert)
{
    ManualClock clock(Timestamp::fromMSecs(1'767'000'000'000));
    VisitorReminderAlertPolicy policy(clock);
    EXPECT_TRUE(policy.admit(ownerOf(u"Politician"_s)));
    clock.setNow(clock.now() - 10s);
    EXPECT_FALSE(policy.admit(ownerOf(u"Politician"_s)));
    // The clock now stands 3610 seconds before the last alert. Testing merely for 30 seconds
    // elapsed would keep refusing until the clock had caught up, over an hour later. The step of
    // 10 seconds back is still refused.
    clock.setNow(clock.now() - 1h);
    EXPECT_TRUE(policy.admit(ownerOf(u"Politician"_s)));
}

TEST(VisitorReminderAlertPolicyTest, OnlyTheSignedInOwnerOfAVisitorBusinessIsAlerted)
{
    struct Case
    {
        const char *name;
        VisitorReminderAlertPolicy::Situation situation;
        bool alerts;
    };
    // Works on a fresh Office owner each time, so a change in one case cannot leak into the next.
    auto changed = [](auto change) {
        auto situation = ownerOf(u"Office"_s);
        change(situation);
        return situation;
    };
    using Situation = VisitorReminderAlertPolicy::Situation;
    const Case cases[] = {
        {"office owner", ownerOf(u"Office"_s), true},
        {"politician owner, stored in lower case", ownerOf(u" politician "_s), true},
        {"clinic owner", ownerOf(u"Clinic"_s), false},
        {"no category", changed([](Situation &s) { s.category = Value(); }), false},
        {"staff of a politician's office", changed([](Situation &s) {
             s.category = u"Politician"_s;
             s.access = allowed(u"staff"_s, kOwner);
         }),
         false},
        {"another user signed in since", changed([](Situation &s) { s.signedInUid = u"x"_s; }),
         false},
        {"signed out", changed([](Situation &s) { s.signedInUid.reset(); }), false},
        {"no user captured", changed([](Situation &s) {
             // With both ids empty they are still equal, so comparing them is not enough; a
             // missing user has to be refused in its own right.
             s.capturedUid.reset();
             s.signedInUid.reset();
         }),
         false},
        {"access for another business",
         changed([](Situation &s) { s.access = allowed(u"owner"_s, u"owner-2"_s); }), false},
        {"access refused",
         changed([](Situation &s) { s.access = BusinessAccess::refused(u"No"_s); }), false},
        {"access still checking",
         changed([](Situation &s) { s.access = BusinessAccess::waiting(); }), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new policy per case is needed because the clock stands still: after the first admitted
        // case, a shared policy would refuse the politician owner as too soon.
        ManualClock clock;
        VisitorReminderAlertPolicy policy(clock);
        EXPECT_EQ(policy.admit(c.situation), c.alerts);
        // A refusal does not count as an alert.
        EXPECT_EQ(policy.lastAlertAt().has_value(), c.alerts);
    }
}

// Permission is judged again from the current user and access when the action is used, since
// either may have changed after the alert. A different user, no user, the staff role and refused
// access each block it.
TEST(VisitorReminderAlertPolicyTest, TheActionOpensCasesOnlyForTheStillAllowedOwner)
{
    EXPECT_TRUE(
        VisitorReminderAlertPolicy::mayOpenCases(kOwner, kOwner, allowed(u"owner"_s, kOwner)));
    EXPECT_FALSE(VisitorReminderAlertPolicy::mayOpenCases(kOwner, u"owner-2"_s,
                                                          allowed(u"owner"_s, kOwner)));
    EXPECT_FALSE(VisitorReminderAlertPolicy::mayOpenCases(kOwner, std::nullopt,
                                                          allowed(u"owner"_s, kOwner)));
    EXPECT_FALSE(
        VisitorReminderAlertPolicy::mayOpenCases(kOwner, kOwner, allowed(u"staff"_s, kOwner)));
    EXPECT_FALSE(VisitorReminderAlertPolicy::mayOpenCases(kOwner, kOwner,
                                                          BusinessAccess::refused(u"Blocked"_s)));
}

} // namespace
} // namespace parvelo::visitor_reminder_alert_policy_test
