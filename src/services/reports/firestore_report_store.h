#pragma once

#include "models/queue/queue_document.h"
#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace parvelo {

class Firestore;

/// One token document as a report reads it.
struct ReportDocument
{
    /// The last segment of its path.
    QString id;
    /// Its fields.
    Value data;
};

/// The reads of a period report. Every read asks the server (never the cache): a report must
/// not mix what this computer last saw with what the clinic holds now.
///
/// The store keeps only a reference to `firestore`, which must outlive it; a read, once its
/// task exists, no longer needs the store object.
class FirestoreReportStore final
{
public:
    explicit FirestoreReportStore(Firestore &firestore)
        : _firestore(&firestore)
    { }

    /// `daily_queues/{queueId}`, or none when it does not exist.
    QCoro::Task<std::optional<QueueDocument>> readQueue(const QString &queueId) const;
    /// At most `pageSize` tokens of the queue ordered by document id (text order, so "10"
    /// before "2"), after `startAfter` when given.
    QCoro::Task<std::vector<ReportDocument>> readTokenPage(const QString &queueId,
                                                           const std::optional<QString> &startAfter,
                                                           int pageSize) const;
    /// `users/{ownerId}`, or none when it does not exist.
    QCoro::Task<std::optional<Value>> readUser(const QString &ownerId) const;

private:
    Firestore *_firestore;
};

} // namespace parvelo
