#pragma once

#include "platform/store/document_server.h"
#include "platform/store/references.h"
#include "platform/store/transaction.h"
#include "platform/store/write_batch.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

namespace parvelo {

namespace detail {
// Out of line so that the template below needs no store internals.
void checkTransactionAllowed(const std::shared_ptr<StoreCore> &core);
QCoro::Task<bool> commitTransaction(std::shared_ptr<TransactionState> state);
std::shared_ptr<TransactionState> newTransaction(const std::shared_ptr<StoreCore> &core);
[[noreturn]] void throwTransactionGaveUp(int attempts);
} // namespace detail

/// The document store client: references, reads with a local cache, writes that stay
/// pending while offline, snapshot listeners, transactions. Use it on one thread.
class Firestore
{
public:
    explicit Firestore(std::shared_ptr<DocumentServer> server, CallerIdentity caller = {});
    ~Firestore();
    Firestore(const Firestore &) = delete;
    Firestore &operator=(const Firestore &) = delete;

    CollectionReference collection(const QString &collectionPath) const;
    DocumentReference doc(const QString &documentPath) const;
    WriteBatch batch() const;

    /// Runs `body` and commits its writes if nothing it read has changed meanwhile; else runs
    /// it again, at most `maxAttempts` times in all, then fails "aborted". An exception from
    /// the body ends the transaction and reaches the caller unchanged.
    template<typename T>
    QCoro::Task<T> runTransaction(std::function<QCoro::Task<T>(Transaction)> body,
                                  int maxAttempts = 5) const;

    /// The offline switch: while disabled, server reads fail "unavailable", listeners answer
    /// from the cache and writes wait.
    QCoro::Task<void> disableNetwork();
    QCoro::Task<void> enableNetwork();

    /// Sends the pending writes, ends every listener and lets go of the server. Every later
    /// call fails "failed-precondition".
    QCoro::Task<void> terminate();
    bool isTerminated() const;

    /// The identity sent with every later server call.
    void setCaller(CallerIdentity caller);

    /// The cache keeps every document a listener, a pending write or a running transaction
    /// needs, and beside them at most this many from earlier reads and writes, dropping the
    /// least recently used first (2,000 unless set). A dropped document is read from the
    /// server again; only reads from the cache, and offline reads, no longer find it.
    void setRecentDocumentLimit(int documents);

    /// The longest the client files a large server answer before it lets the event loop run
    /// (4 ms unless set); the awaiting caller still gets the whole answer at once.
    void setLongestStep(std::chrono::microseconds step);

private:
    std::shared_ptr<detail::StoreCore> _core;
};

template<typename T>
QCoro::Task<T> Firestore::runTransaction(std::function<QCoro::Task<T>(Transaction)> body,
                                         int maxAttempts) const
{
    const std::shared_ptr<detail::StoreCore> core = _core;
    for (int attempt = 1;; ++attempt) {
        detail::checkTransactionAllowed(core);
        auto state = detail::newTransaction(core);
        // No temporaries inside co_await expressions: g++ 12 destroys some of them twice.
        auto running = body(Transaction(state));
        if constexpr (std::is_void_v<T>) {
            co_await running;
            auto committing = detail::commitTransaction(state);
            if (const bool committed = co_await committing)
                co_return;
        } else {
            T result = co_await running;
            auto committing = detail::commitTransaction(state);
            if (const bool committed = co_await committing)
                co_return result;
        }
        if (attempt >= maxAttempts)
            detail::throwTransactionGaveUp(attempt);
    }
}

} // namespace parvelo
