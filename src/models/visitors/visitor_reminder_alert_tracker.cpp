/*
 * Keeps a bounded, first-in first-out set of announced keys: the hash answers whether a key is
 * held, the deque knows which is oldest, and the two must change together.
 */
#include "models/visitors/visitor_reminder_alert_tracker.h"

namespace parvelo {

bool VisitorReminderAlertTracker::recordDue(const QString &businessId, const QDateTime &now,
                                            const std::vector<Item> &items)
{
    if (_businessId != businessId) {
        _order.clear();
        _held.clear();
        _businessId = businessId;
    }
    bool recorded = false;
    for (const Item &item : items) {
        if (item.id.isEmpty() || item.revision < 1 || !item.dueAt.isValid() || item.dueAt > now)
            continue;
        const QString key = item.id + u':' + QString::number(item.revision);
        if (!_held.contains(key)) {
            _held.insert(key, true);
            _order.push_back(key);
            recorded = true;
        }
        // An evicted key counts as new when it comes again: with 100 held, a 101st drops the
        // first.
        while (qsizetype(_order.size()) > kLimit) {
            _held.remove(_order.front());
            _order.pop_front();
        }
    }
    return recorded;
}

} // namespace parvelo
