/*
 * Packs a document or query with its metadata choice into a function that attaches the store's
 * listener only when called; the function keeps its own reference, so a LiveStream can call it
 * again on each start.
 */
#include "services/shell/live_source.h"

#include <utility>

namespace parvelo {

LiveSource<DocumentSnapshot> liveSource(DocumentReference document, MetadataChanges metadata)
{
    return
        [document = std::move(document), metadata](SnapshotCallbacks<DocumentSnapshot> callbacks) {
            return document.addSnapshotListener(metadata, std::move(callbacks));
        };
}

LiveSource<QuerySnapshot> liveSource(Query query, MetadataChanges metadata)
{
    return [query = std::move(query), metadata](SnapshotCallbacks<QuerySnapshot> callbacks) {
        return query.addSnapshotListener(metadata, std::move(callbacks));
    };
}

} // namespace parvelo
