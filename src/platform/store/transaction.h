#pragma once

#include "platform/store/document_write.h"
#include "platform/store/references.h"

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace parvelo {

namespace detail {
struct TransactionState
{
    TransactionState() = default;
    // Lets the cache drop what this attempt read.
    ~TransactionState();
    TransactionState(const TransactionState &) = delete;
    TransactionState &operator=(const TransactionState &) = delete;

    std::shared_ptr<StoreCore> core;
    // Version seen by each read: the update time, or none for a missing document.
    QHash<QString, std::optional<Timestamp>> reads;
    std::vector<DocumentWrite> writes;
    bool conflict = false; // the same document was read twice at two versions
    std::optional<Timestamp> commitTime; // set once the writes are committed
};
} // namespace detail

/// The handle a transaction body works with; cheap to copy, pass it by value. Reads go to
/// the server and must all come before the first write.
class Transaction
{
public:
    explicit Transaction(std::shared_ptr<detail::TransactionState> state);

    QCoro::Task<DocumentSnapshot> get(DocumentReference document) const;
    /// Reads every document in one call to the server, at one instant; the snapshots come in
    /// the order asked. Cheaper than one get() after another when the server is far away.
    QCoro::Task<std::vector<DocumentSnapshot>>
    getAll(std::vector<DocumentReference> documents) const;
    Transaction &set(const DocumentReference &document, Value data, SetOptions options = {});
    Transaction &update(const DocumentReference &document, Value data);
    Transaction &remove(const DocumentReference &document);

    /// True once a document this attempt read was read again at another version: the attempt
    /// cannot commit and runs again, so the body may stop early instead of acting on reads that
    /// do not belong to one moment.
    bool readsChanged() const;

    /// The server's commit time once this attempt's writes are committed, so that a result
    /// computed in the body can name the instant its server timestamps took; none before, and
    /// for an attempt that wrote nothing.
    std::optional<Timestamp> commitTime() const;

private:
    std::shared_ptr<detail::TransactionState> _state;
};

} // namespace parvelo
