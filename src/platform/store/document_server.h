#pragma once

#include "platform/store/document_write.h"
#include "platform/store/query_spec.h"
#include "platform/subscription.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace parvelo {

/// Who makes a server call. Carried on every call so that access rules can be enforced by
/// the server; an empty uid is an unauthenticated caller.
struct CallerIdentity
{
    QString uid;
    QString phoneE164; // verified phone number, empty when none
    /// The back end's own calls, which no access rule limits.
    bool administrator = false;
};

/// One committed change of one document.
struct DocumentChange
{
    qint64 sequence = 0; // commit order across every process sharing the server
    QString path;
    std::optional<StoredDocument> before;
    std::optional<StoredDocument> after; // none when deleted
    Timestamp commitTime;
};

struct CommitResult
{
    Timestamp commitTime;
    std::vector<DocumentChange> changes; // one per written document, in write order
};

/// The server side of the document store: what a cloud database would answer over the
/// network. Failures are StoreException with the cloud client's codes. Calls made one after
/// another from one thread are served in the order made, even when none awaits the one before.
class DocumentServer
{
public:
    virtual ~DocumentServer() = default;

    /// One entry per path, in the order asked; none for a missing document. The documents
    /// are read at one instant.
    virtual QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) = 0;

    virtual QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                              QuerySpec query)
        = 0;

    /// Applies every write or none. Preconditions are checked against the committed state;
    /// server timestamps resolve to the commit time.
    virtual QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                             std::vector<DocumentWrite> writes)
        = 0;

    /// Every committed change, from this process or another, in sequence order. Delivered
    /// later on the event loop, never inside commit() or this call.
    virtual Subscription
    listenChanges(std::function<void(const std::vector<DocumentChange> &)> onChanges)
        = 0;
};

} // namespace parvelo
