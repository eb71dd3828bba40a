/*
 * Merges the case documents of two queries into one sorted, counted summary and words it for
 * display. summarizeVisitorReminders() does the merging and counting once, for a single `now`; the
 * title, the subtitle and the alert items then read only the stored entries and counts, so they do
 * not move as time passes. visitorRemindersFellDue() applies the same due test to raw documents,
 * without building a summary.
 */
#include "models/visitors/visitor_reminder_summary.h"

#include "models/visitors/visitor_case.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_reminder_summary {
namespace {

std::optional<Timestamp> dueAtOf(const Value &data)
{
    return data[VisitorCaseSchema::Field::dueAt].toTimestamp();
}

} // namespace
} // namespace visitor_reminder_summary

QString VisitorReminderSummary::title() const
{
    if (due == 0)
        return u"आगामी कार्य रिमाइंडर"_s;
    // The plus starts at the limit itself: 19 reads "19", 20 reads "20+".
    return QString::number(due) + (due >= kSaturated ? u"+"_s : QString())
        + u" कार्यों का फॉलो-अप देय है"_s;
}

QString VisitorReminderSummary::subtitle() const
{
    if (important > 0)
        return QString::number(important) + u" महत्वपूर्ण · सूची खोलकर कार्रवाई करें"_s;
    if (due > 0)
        return u"लंबित कार्य देखें और कार्रवाई अपडेट करें"_s;
    if (entries.empty())
        return {};
    // Nothing is due at this point, so the front of the sorted entries is the nearest upcoming
    // case.
    return u"अगला: "_s + visitorCaseTime(entries.front().dueAt.toDateTime());
}

std::vector<VisitorReminderAlertTracker::Item> VisitorReminderSummary::alertItems() const
{
    std::vector<VisitorReminderAlertTracker::Item> items;
    items.reserve(entries.size());
    for (const VisitorReminderEntry &entry : entries) {
        // Upcoming cases go along too; recordDue() drops those not yet due and revisions below 1.
        if (entry.revision)
            items.push_back({entry.dueAt.toDateTime().toLocalTime(), entry.id, *entry.revision});
    }
    return items;
}

VisitorReminderSummary
summarizeVisitorReminders(const std::vector<VisitorReminderDocument> &due,
                          const std::vector<VisitorReminderDocument> &upcoming, Timestamp now)
{
    VisitorReminderSummary summary;
    summary.entries.reserve(due.size() + upcoming.size());
    QSet<QString> seen;
    seen.reserve(qsizetype(due.size()) + qsizetype(upcoming.size()));
    for (const auto *documents : {&due, &upcoming}) {
        for (const VisitorReminderDocument &document : *documents) {
            const std::optional<Timestamp> dueAt = visitor_reminder_summary::dueAtOf(document.data);
            // A document without a due time does not claim its id, so a later one with the same id
            // can still enter.
            if (!dueAt || seen.contains(document.id))
                continue;
            seen.insert(document.id);
            const Value &revision = document.data[VisitorCaseSchema::Field::revision];
            summary.entries.push_back({document.id, *dueAt,
                                       revision.isInt() ? revision.toInt() : std::nullopt,
                                       document.data[VisitorCaseSchema::Field::reminderPriority]
                                           == Value(VisitorCaseSchema::importantPriority)});
        }
    }
    // Stable, so that cases with equal times keep the order of the merge, due query first.
    std::stable_sort(summary.entries.begin(), summary.entries.end(),
                     [](const VisitorReminderEntry &a, const VisitorReminderEntry &b) {
                         return a.dueAt < b.dueAt;
                     });
    // Counts by time, not by source query, and the early break relies on the sort: at 10:00,
    // entries for 9:00, 10:00 and 10:05 give two due.
    for (const VisitorReminderEntry &entry : summary.entries) {
        if (entry.dueAt > now)
            break;
        ++summary.due;
        if (entry.important)
            ++summary.important;
    }
    return summary;
}

bool visitorRemindersFellDue(const std::vector<VisitorReminderDocument> &upcoming, Timestamp now)
{
    return std::any_of(upcoming.begin(), upcoming.end(), [now](const VisitorReminderDocument &d) {
        const std::optional<Timestamp> dueAt = visitor_reminder_summary::dueAtOf(d.data);
        return dueAt && *dueAt <= now;
    });
}

} // namespace parvelo
