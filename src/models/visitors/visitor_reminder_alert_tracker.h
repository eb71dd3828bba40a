#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace parvelo {

/// Remembers which due case revisions the owner's home has already announced, so that each
/// due case raises the alert once per revision: a save that leaves it due raises it again, the
/// same revision never twice while the tracker lives (unless newer keys pushed it out).
class VisitorReminderAlertTracker final
{
public:
    /// The most keys held; the oldest goes first.
    static constexpr int kLimit = 100;

    /// One case as the banner's snapshots hold it.
    struct Item
    {
        QDateTime dueAt;
        QString id;
        qint64 revision = 0;
    };

    /// Records the items due at `now` ("{id}:{revision}"): an empty id, a revision below 1 or a
    /// due time after `now` is skipped. A business other than the one held first clears every
    /// key. True when at least one key was new.
    bool recordDue(const QString &businessId, const QDateTime &now, const std::vector<Item> &items);

    /// The keys held, oldest first.
    std::vector<QString> keys() const { return {_order.begin(), _order.end()}; }

private:
    std::optional<QString> _businessId;
    std::deque<QString> _order;
    QHash<QString, bool> _held;
};

} // namespace parvelo
