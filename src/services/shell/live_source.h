#pragma once

#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/subscription.h"

#include <functional>

namespace parvelo {

/// Starts one live listener of the store, or of a test's script: snapshots, an error or the
/// end of the stream arrive through the callbacks later on the event loop. May throw, which
/// counts as a listener that failed to start.
template<typename Snapshot>
using LiveSource = std::function<Subscription(SnapshotCallbacks<Snapshot>)>;

/// The store's listener of one document. Together with the query's below, the only place
/// above the platform that listens to the store itself: everything else follows a LiveStream.
LiveSource<DocumentSnapshot> liveSource(DocumentReference document, MetadataChanges metadata);
/// The store's listener of one query.
LiveSource<QuerySnapshot> liveSource(Query query, MetadataChanges metadata);

} // namespace parvelo
