/*
 * Joins the collection name and the queue id with "/", leaving the id unchecked.
 */
#include "models/queue/public_queue_schema.h"

namespace parvelo {

QString PublicQueueSchema::path(const QString &queueId)
{
    return collection.toString() + u'/' + queueId;
}

} // namespace parvelo
