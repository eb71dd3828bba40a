#pragma once

#include "models/visitors/visitor_reminder_alert_tracker.h"
#include "platform/value.h"

#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

/// One case document of the reminder banner's live queries, as the store gave it.
struct VisitorReminderDocument
{
    QString id;
    Value data;
};

/// One case the banner counts: a document whose "dueAt" is a store timestamp.
struct VisitorReminderEntry
{
    QString id;
    Timestamp dueAt;
    /// None unless the stored "revision" is an integer: such a case is counted, never announced.
    std::optional<qint64> revision;
    bool important = false;
};

/// What the reminder banner shows for the due and the upcoming cases at one moment.
struct VisitorReminderSummary
{
    /// The banner's window holds at most this many due cases; at this count the title says "+".
    static constexpr int kSaturated = 20;

    /// Both queries' cases, each once, earliest due first.
    std::vector<VisitorReminderEntry> entries;
    /// Cases whose due time is not after now, and the important ones among them.
    int due = 0;
    int important = 0;

    bool empty() const { return entries.empty(); }
    QString title() const;
    /// The earliest due time of an upcoming-only summary shows in the device's own time.
    QString subtitle() const;
    /// The cases that can be announced: those with a revision.
    std::vector<VisitorReminderAlertTracker::Item> alertItems() const;
};

/// Merges the due query's documents and then the upcoming query's by id (the first kept),
/// leaves out documents without a timestamp "dueAt", sorts them earliest first and counts
/// what is due at `now`.
VisitorReminderSummary
summarizeVisitorReminders(const std::vector<VisitorReminderDocument> &due,
                          const std::vector<VisitorReminderDocument> &upcoming, Timestamp now);

/// Whether a case of the upcoming query has fallen due by `now`, so that its window must move.
bool visitorRemindersFellDue(const std::vector<VisitorReminderDocument> &upcoming, Timestamp now);

} // namespace parvelo
