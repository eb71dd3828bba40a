// A service that listens to the store itself instead of through the live kit.
#include "platform/store/firestore.h"

namespace parvelo {

Subscription listenerProbe(const DocumentReference &document)
{
    return document.addSnapshotListener(MetadataChanges::Exclude, {});
}

} // namespace parvelo
