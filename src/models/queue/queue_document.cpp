/*
 * Reads a stored day queue into typed counters and a status, and keeps the original map beside
 * them for toMap() and belongsTo(). The fields are filled only in fromMap(), so a default-built
 * object has no counters and an empty status, unlike one read from an empty map.
 */
#include "models/queue/queue_document.h"

#include "models/queue/queue_schema.h"
#include "platform/store/snapshots.h"

namespace parvelo {

namespace QueueField = QueueSchema::Field;

QueueDocument QueueDocument::fromMap(const Value &data)
{
    QueueDocument queue;
    // Otherwise _stored keeps its default empty map, so the reads below need no case of their own
    // for a non-map.
    if (data.isMap())
        queue._stored = data;
    const Value &stored = queue._stored;
    queue._currentToken = QueueSchema::counterOf(stored[QueueField::currentToken]);
    queue._totalIssued = QueueSchema::counterOf(stored[QueueField::totalIssued]);
    queue._completedTokens = QueueSchema::counterOf(stored[QueueField::completedTokens]);
    queue._transitionRevision = QueueSchema::counterOf(stored[QueueField::transitionRevision]);
    const Value &status = stored[QueueField::status];
    queue._status = status.isNull() ? QueueStatus::active.toString() : status.text();
    return queue;
}

QueueDocument QueueDocument::fromSnapshot(const DocumentSnapshot &snapshot)
{
    return fromMap(snapshot.data());
}

bool QueueDocument::isClosed() const
{
    return _status == QueueStatus::closed;
}

bool QueueDocument::belongsTo(const QString &businessId, const QString &dateKey) const
{
    const ValueMap &map = _stored.map();
    const Value *business = map.find(QueueField::businessId);
    const Value *date = map.find(QueueField::date);
    // Only an absent key is excused; one stored as null is compared and does not match.
    return (!business || *business == Value(businessId)) && (!date || *date == Value(dateKey));
}

} // namespace parvelo
