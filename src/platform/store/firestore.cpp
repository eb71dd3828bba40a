/*
 * Forwards the client's calls to one StoreCore, which holds the network switch, the caller
 * identity and the limits. References and batches are handed the same shared pointer, so they work
 * on the same state as the client. Making one of them requires a usable core, while the setters
 * change the core without that check.
 */
#include "platform/store/firestore.h"

#include "platform/store/store_core.h"

#include <algorithm>

namespace parvelo {

Firestore::Firestore(std::shared_ptr<DocumentServer> server, CallerIdentity caller)
    : _core(std::make_shared<detail::StoreCore>(std::move(server), std::move(caller)))
{
    _core->startFeed();
}

Firestore::~Firestore()
{
    _core->shutDown(QStringLiteral("The store client was closed before the write was sent."),
                    false);
}

CollectionReference Firestore::collection(const QString &collectionPath) const
{
    _core->checkUsable();
    return CollectionReference(_core, collectionPath);
}

DocumentReference Firestore::doc(const QString &documentPath) const
{
    _core->checkUsable();
    return DocumentReference(_core, documentPath);
}

WriteBatch Firestore::batch() const
{
    _core->checkUsable();
    return WriteBatch(_core);
}

QCoro::Task<void> Firestore::disableNetwork()
{
    // A QCoro task starts running when it is called, so the switch is thrown even if the caller
    // does not await the task.
    _core->setOnline(false);
    co_return;
}

QCoro::Task<void> Firestore::enableNetwork()
{
    _core->setOnline(true);
    co_return;
}

QCoro::Task<void> Firestore::terminate()
{
    return detail::StoreCore::terminate(_core);
}

bool Firestore::isTerminated() const
{
    return _core->terminated;
}

void Firestore::setCaller(CallerIdentity caller)
{
    _core->caller = std::move(caller);
}

void Firestore::setLongestStep(std::chrono::microseconds step)
{
    _core->longestStep = std::max(step, std::chrono::microseconds(0));
}

void Firestore::setRecentDocumentLimit(int documents)
{
    _core->recentDocumentLimit = std::max(0, documents);
    // Applies a lowered limit to the documents already cached. A negative limit has become 0 by
    // now.
    _core->trimCache();
}

} // namespace parvelo
