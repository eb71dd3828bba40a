/*
 * Checks that recordDue answers true when a list holds at least one due item whose id and revision
 * are not yet held, and that keys() gives the held ones oldest first. Each test sends one tracker
 * through a fixed series of calls, so an expectation depends on the calls before it and the steps
 * cannot be reordered. All due times are offsets from the constant kNow, which keeps the edge
 * between due and not due exact.
 */
#include "models/visitors/visitor_reminder_alert_tracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace parvelo::visitor_reminder_alert_tracker_test {
namespace {

using namespace Qt::StringLiterals;
using Item = VisitorReminderAlertTracker::Item;

const QDateTime kNow(QDate(2026, 1, 5), QTime(10, 0));
const QString kBusiness = u"owner-1"_s;

// The offset counts backwards: 60 is a minute overdue, 0 is due exactly at kNow and -1 is one
// second in the future.
Item due(const QString &id, qint64 revision, qint64 secondsBefore = 60)
{
    return {kNow.addSecs(-secondsBefore), id, revision};
}

TEST(VisitorReminderAlertTrackerTest, EachDueRevisionIsNewOnce)
{
    struct Step
    {
        const char *name;
        QString business;
        std::vector<Item> items;
        bool recorded;
    };
    const std::vector<Step> steps = {
        {"FirstDueCase", kBusiness, {due(u"a"_s, 1)}, true},
        {"SameRevisionAgain", kBusiness, {due(u"a"_s, 1)}, false},
        {"NewRevisionOfTheSameCase", kBusiness, {due(u"a"_s, 1), due(u"a"_s, 2)}, true},
        {"DueExactlyNow", kBusiness, {due(u"b"_s, 1, 0)}, true},
        {"FutureTimeSkipped", kBusiness, {due(u"c"_s, 1, -1)}, false},
        {"EmptyIdSkipped", kBusiness, {due(u""_s, 1)}, false},
        {"RevisionZeroSkipped", kBusiness, {due(u"d"_s, 0)}, false},
        {"InvalidTimeSkipped", kBusiness, {Item {QDateTime(), u"e"_s, 1}}, false},
        {"SkippedOnesDoNotHideANewOne",
         kBusiness,
         {due(u""_s, 1), due(u"a"_s, 2), due(u"f"_s, 1)},
         true},
        {"OtherBusinessStartsAfresh", u"owner-2"_s, {due(u"a"_s, 1)}, true},
        {"BackToTheFirstBusinessForgetsItsKeys", kBusiness, {due(u"a"_s, 1)}, true},
    };
    VisitorReminderAlertTracker tracker;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(tracker.recordDue(step.business, kNow, step.items), step.recorded);
    }
    // The change to owner-2 and the change back each emptied the tracker, so a:2, b:1 and f:1 are
    // gone and the last step's key stands alone.
    EXPECT_EQ(tracker.keys(), std::vector<QString> {u"a:1"_s});
}

TEST(VisitorReminderAlertTrackerTest, TheHundredAndFirstKeyDropsTheOldest)
{
    VisitorReminderAlertTracker tracker;
    std::vector<Item> hundred;
    for (int i = 0; i < VisitorReminderAlertTracker::kLimit; ++i)
        hundred.push_back(due(u"case-%1"_s.arg(i), 1));
    EXPECT_TRUE(tracker.recordDue(kBusiness, kNow, hundred));
    EXPECT_EQ(tracker.keys().size(), 100u);
    EXPECT_FALSE(tracker.recordDue(kBusiness, kNow, hundred));

    // Recording a held key again does not make it younger.
    EXPECT_FALSE(tracker.recordDue(kBusiness, kNow, {due(u"case-0"_s, 1)}));
    // This is key 101, so case-0 goes. Had the repeat above moved case-0 to the back, case-1 would
    // go here and the front would be case-2.
    EXPECT_TRUE(tracker.recordDue(kBusiness, kNow, {due(u"case-100"_s, 1)}));
    const std::vector<QString> keys = tracker.keys();
    ASSERT_EQ(keys.size(), 100u);
    EXPECT_EQ(keys.front(), u"case-1:1"_s);
    EXPECT_EQ(keys.back(), u"case-100:1"_s);
    // The dropped key counts as new again; the one after it is dropped in turn.
    EXPECT_TRUE(tracker.recordDue(kBusiness, kNow, {due(u"case-0"_s, 1)}));
    EXPECT_EQ(tracker.keys().front(), u"case-2:1"_s);
    EXPECT_FALSE(tracker.recordDue(kBusiness, kNow, {due(u"case-50"_s, 1)}));
}

} // namespace
} // namespace parvelo::visitor_reminder_alert_tracker_test
