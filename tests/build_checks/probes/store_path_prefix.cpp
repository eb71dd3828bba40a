// A collection's name spelt by hand beside its schema: the two may part.
#include "platform/store/firestore.h"

namespace parvelo {

DocumentReference queueProbe(Firestore &firestore, const QString &queueId)
{
    return firestore.doc(u"daily_queues/"_s + queueId);
}

} // namespace parvelo
