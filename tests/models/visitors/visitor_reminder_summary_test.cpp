/*
 * Checks how two query results, due and upcoming, become one summary: merged by id, sorted by due
 * time, counted against a given now, and worded as a title and subtitle. The helpers build
 * documents at offsets from kNow and hand them to summarizeVisitorReminders, whose entries,
 * counts, texts and alert items are then compared. The last test covers the separate question of
 * whether an upcoming case has reached its time.
 */
#include "models/visitors/visitor_reminder_summary.h"

#include "models/visitors/visitor_case.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace parvelo::visitor_reminder_summary_test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Documents = std::vector<VisitorReminderDocument>;

// 5 January 2026, 10:00 UTC.
constexpr Timestamp kNow = Timestamp::fromMSecs(1'767'607'200'000);

// Due time and revision are taken as raw Values so that a test can store a wrong type or a null in
// them.
VisitorReminderDocument doc(const QString &id, Value dueAt, Value revision = Value(1),
                            const QString &priority = u"normal"_s)
{
    return {id,
            Value(ValueMap {{u"dueAt"_s, std::move(dueAt)},
                            {u"revision"_s, std::move(revision)},
                            {u"reminderPriority"_s, priority}})};
}

VisitorReminderDocument at(const QString &id, std::chrono::microseconds fromNow,
                           const QString &priority = u"normal"_s)
{
    return doc(id, Value(kNow + fromNow), Value(1), priority);
}

// Case i is due i + 1 minutes before kNow, so even d0 is already overdue and no two cases share a
// due time.
Documents dueCases(int count)
{
    Documents documents;
    for (int i = 0; i < count; ++i)
        documents.push_back(at(u"d"_s + QString::number(i), -std::chrono::minutes(i + 1)));
    return documents;
}

std::vector<QString> ids(const VisitorReminderSummary &summary)
{
    std::vector<QString> found;
    for (const VisitorReminderEntry &entry : summary.entries)
        found.push_back(entry.id);
    return found;
}

TEST(VisitorReminderSummaryTest, TitleAndSubtitle)
{
    struct Case
    {
        const char *name;
        Documents due;
        Documents upcoming;
        QString title;
        QString subtitle;
    };
    // Counts follow the due time and not the list a case came in. In ImportantOnesOnlyWhenDue the
    // important b is an hour ahead, so a and c make 2 due and a alone makes 1 important. Twenty
    // cases give "20+" where nineteen give a plain number.
    const std::vector<Case> cases = {
        {"NineteenDue",
         dueCases(19),
         {},
         u"19 कार्यों का फॉलो-अप देय है"_s,
         u"लंबित कार्य देखें और कार्रवाई अपडेट करें"_s},
        {"TwentyDueMayBeMore",
         dueCases(20),
         {},
         u"20+ कार्यों का फॉलो-अप देय है"_s,
         u"लंबित कार्य देखें और कार्रवाई अपडेट करें"_s},
        {"DueExactlyNowIsDue",
         {at(u"a"_s, 0s)},
         {},
         u"1 कार्यों का फॉलो-अप देय है"_s,
         u"लंबित कार्य देखें और कार्रवाई अपडेट करें"_s},
        {"ImportantOnesOnlyWhenDue",
         {at(u"a"_s, -1h, u"important"_s), at(u"b"_s, 1h, u"important"_s), at(u"c"_s, -2h)},
         {},
         u"2 कार्यों का फॉलो-अप देय है"_s,
         u"1 महत्वपूर्ण · सूची खोलकर कार्रवाई करें"_s},
        {"OnlyUpcomingNamesTheEarliest",
         {at(u"late"_s, 9h)},
         {at(u"early"_s, 2h), at(u"late"_s, 9h)},
         u"आगामी कार्य रिमाइंडर"_s,
         u"अगला: "_s + visitorCaseTime((kNow + 2h).toDateTime())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VisitorReminderSummary summary = summarizeVisitorReminders(c.due, c.upcoming, kNow);
        EXPECT_EQ(summary.title(), c.title);
        EXPECT_EQ(summary.subtitle(), c.subtitle);
    }
}

TEST(VisitorReminderSummaryTest, MergesByIdKeepingTheDueQuerysCopyAndSortsByDueTime)
{
    // The two copies of b differ in priority, which shows whose copy survives: the important count
    // of 1 below comes from the due list's b. Sorted, z at -2h leads, b and a tie at -1h, and c at
    // +3h comes last and is left out of the due count.
    const VisitorReminderSummary summary = summarizeVisitorReminders(
        {at(u"b"_s, -1h, u"important"_s), at(u"a"_s, -1h), at(u"c"_s, 3h)},
        {at(u"b"_s, -1h), at(u"z"_s, -2h), at(u"c"_s, 3h)}, kNow);
    // Equal due times keep the order they came in.
    EXPECT_EQ(ids(summary), std::vector<QString>({u"z"_s, u"b"_s, u"a"_s, u"c"_s}));
    EXPECT_EQ(summary.due, 3);
    EXPECT_EQ(summary.important, 1);
}

TEST(VisitorReminderSummaryTest, DocumentsWithoutATimestampOrAnIntegerRevision)
{
    const VisitorReminderSummary summary = summarizeVisitorReminders(
        {doc(u"text"_s, Value(u"2026-01-05T09:00:00Z"_s)), doc(u"none"_s, Value()),
         doc(u"double"_s, Value(kNow - 1h), Value(2.0)),
         doc(u"textRevision"_s, Value(kNow - 1h), Value(u"2"_s)),
         doc(u"good"_s, Value(kNow - 2h), Value(4))},
        {}, kNow);
    // Without a due time a case is not counted; without an integer revision it is counted
    // but never announced.
    EXPECT_EQ(ids(summary), std::vector<QString>({u"good"_s, u"double"_s, u"textRevision"_s}));
    // The text and null due times drop two of the five documents; the double 2.0 and the text "2"
    // cost a case its alert but not its place in the count.
    EXPECT_EQ(summary.due, 3);
    const auto items = summary.alertItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().id, u"good"_s);
    EXPECT_EQ(items.front().revision, 4);
    EXPECT_EQ(items.front().dueAt, (kNow - 2h).toDateTime());
}

TEST(VisitorReminderSummaryTest, AnUpcomingCaseFallsDueAtItsTime)
{
    // One second ahead is not yet due, and a due time stored as text is passed over instead of
    // counting as due.
    EXPECT_FALSE(visitorRemindersFellDue({at(u"a"_s, 1s), doc(u"b"_s, Value(u"x"_s))}, kNow));
    // One case at its time is enough, even behind one that is still an hour away.
    EXPECT_TRUE(visitorRemindersFellDue({at(u"a"_s, 1h), at(u"b"_s, 0s)}, kNow));
    EXPECT_FALSE(visitorRemindersFellDue({}, kNow));
}

} // namespace
} // namespace parvelo::visitor_reminder_summary_test
