/*
 * Joins ids into document paths, without checking them.
 */
#include "models/accounts/user_schema.h"

namespace parvelo::UserSchema {

QString path(const QString &uid)
{
    return collection.toString() + u'/' + uid;
}

QString bookingPath(const QString &uid, const QString &queueId, const QString &tokenId)
{
    // Uid "u1", queue "q7" and token "t3" give "users/u1/bookings/q7__t3".
    return path(uid) + u'/' + bookings.toString() + u'/' + queueId + QStringLiteral("__") + tokenId;
}

} // namespace parvelo::UserSchema
