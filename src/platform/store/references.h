#pragma once

#include "platform/store/query_spec.h"
#include "platform/store/snapshots.h"
#include "platform/store/store_exception.h"
#include "platform/subscription.h"
#include "platform/value.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace parvelo {

class CollectionReference;
namespace detail {
class StoreCore;
}

/// Where a read may be answered from.
enum class Source {
    Default, // the server; the cache when offline
    Server, // the server only; "unavailable" when offline
    Cache, // the cache only
};

enum class MetadataChanges {
    Exclude, // fire when the data changes
    Include, // fire also when only isFromCache or hasPendingWrites changes
};

struct SetOptions
{
    bool merge = false;
};

template<typename Snapshot>
struct SnapshotCallbacks
{
    std::function<void(const Snapshot &)> onNext;
    /// The listener stops after an error.
    std::function<void(const StoreException &)> onError = {};
    /// The stream ended (the store was terminated).
    std::function<void()> onDone = {};
};

/// An immutable query; every modifier returns a new one.
class Query
{
public:
    Query() = default;

    Query where(const QString &field, WhereOp op, Value value) const;
    Query orderBy(const QString &field, bool descending = false) const;
    Query limit(int count) const;
    Query startAt(ValueList values) const;
    Query startAfter(ValueList values) const;
    Query endAt(ValueList values) const;
    Query endBefore(ValueList values) const;
    /// Cursors on a document: its values of every order, with the document id last.
    Query startAtDocument(const DocumentSnapshot &document) const;
    Query startAfterDocument(const DocumentSnapshot &document) const;
    Query endAtDocument(const DocumentSnapshot &document) const;
    Query endBeforeDocument(const DocumentSnapshot &document) const;

    QCoro::Task<QuerySnapshot> get(Source source = Source::Default) const;
    Subscription addSnapshotListener(MetadataChanges metadata,
                                     SnapshotCallbacks<QuerySnapshot> callbacks) const;

    const QuerySpec &spec() const { return _spec; }

protected:
    Query(std::shared_ptr<detail::StoreCore> core, QuerySpec spec);

    std::shared_ptr<detail::StoreCore> _core;
    QuerySpec _spec;

private:
    Query withCursor(const DocumentSnapshot &document, bool start, bool inclusive) const;
};

class DocumentReference
{
public:
    DocumentReference() = default;
    DocumentReference(std::shared_ptr<detail::StoreCore> core, QString path);

    QString id() const;
    const QString &path() const { return _path; }
    CollectionReference parent() const;
    CollectionReference collection(const QString &collectionPath) const;

    QCoro::Task<DocumentSnapshot> get(Source source = Source::Default) const;
    /// Completes when the server has acknowledged the write.
    QCoro::Task<void> set(Value data, SetOptions options = {}) const;
    /// Top-level keys are dotted field paths. Fails "not-found" when the document is missing.
    QCoro::Task<void> update(Value data) const;
    QCoro::Task<void> remove() const;

    Subscription addSnapshotListener(MetadataChanges metadata,
                                     SnapshotCallbacks<DocumentSnapshot> callbacks) const;

    bool operator==(const DocumentReference &other) const { return _path == other._path; }

private:
    friend class Transaction;
    friend class WriteBatch;
    std::shared_ptr<detail::StoreCore> _core;
    QString _path;
};

class CollectionReference : public Query
{
public:
    CollectionReference() = default;
    CollectionReference(std::shared_ptr<detail::StoreCore> core, QString path);

    QString id() const;
    const QString &path() const { return _spec.collectionPath; }
    /// A new document with an automatic id; nothing is written.
    DocumentReference doc() const;
    DocumentReference doc(const QString &documentPath) const;
    /// Writes a new document with an automatic id.
    QCoro::Task<DocumentReference> add(Value data) const;
};

} // namespace parvelo
