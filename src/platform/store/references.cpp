/*
 * Implements the handles through which callers build queries and address documents. A Query
 * carries the shared core and a plain QuerySpec; each building step returns a changed copy, and
 * get() or a listener hands the spec to the core. A CollectionReference is a Query whose spec
 * holds just the collection path. Document writes are turned into DocumentWrite values and passed
 * to the core as lists of one.
 */
#include "platform/store/references.h"

#include "platform/store/store_core.h"
#include "platform/store/store_path.h"

namespace parvelo {

namespace {

DocumentWrite makeWrite(DocumentWrite::Kind kind, const QString &path, Value data,
                        Precondition precondition = {})
{
    DocumentWrite write;
    write.kind = kind;
    write.path = path;
    write.data = std::move(data);
    write.precondition = precondition;
    return write;
}

// Both parameters are taken by value because the coroutine keeps them across the await, when the
// caller's own objects may be gone. The reference is returned only after the write has finished;
// if the write throws, the caller gets the exception instead.
QCoro::Task<DocumentReference> addTo(DocumentReference document, Value data)
{
    auto writing = document.set(std::move(data));
    co_await writing;
    co_return document;
}

} // namespace

// ---- Query

Query::Query(std::shared_ptr<detail::StoreCore> core, QuerySpec spec)
    : _core(std::move(core))
    , _spec(std::move(spec))
{ }

Query Query::where(const QString &field, WhereOp op, Value value) const
{
    Query next = *this;
    next._spec.filters.push_back({field, op, std::move(value)});
    // Validating after every step makes the call that breaks a rule the one that throws, and the
    // query it was called on stays as it was.
    next._spec.validate();
    return next;
}

Query Query::orderBy(const QString &field, bool descending) const
{
    Query next = *this;
    next._spec.orders.push_back({field, descending});
    next._spec.validate();
    return next;
}

Query Query::limit(int count) const
{
    Query next = *this;
    next._spec.limit = count;
    next._spec.validate();
    return next;
}

// The number of values is checked against the orders given so far, so orderBy must come first:
// {30, "r1"} is refused on a query without orders or range filters, where only the id order
// applies, and accepted after an orderBy on age.
Query Query::startAt(ValueList values) const
{
    Query next = *this;
    next._spec.start = QuerySpec::Cursor {std::move(values), true};
    next._spec.validate();
    return next;
}

Query Query::startAfter(ValueList values) const
{
    Query next = *this;
    next._spec.start = QuerySpec::Cursor {std::move(values), false};
    next._spec.validate();
    return next;
}

Query Query::endAt(ValueList values) const
{
    Query next = *this;
    next._spec.end = QuerySpec::Cursor {std::move(values), true};
    next._spec.validate();
    return next;
}

Query Query::endBefore(ValueList values) const
{
    Query next = *this;
    next._spec.end = QuerySpec::Cursor {std::move(values), false};
    next._spec.validate();
    return next;
}

Query Query::withCursor(const DocumentSnapshot &document, bool start, bool inclusive) const
{
    if (!document.exists())
        throw StoreException(
            storecode::invalidArgument,
            QStringLiteral("A cursor document must exist: %1").arg(document.path()));
    // The cursor takes one value per order in force at this moment, so orders must be set before
    // it. The count therefore always fits and needs no validate(). Only the path and data are read
    // from the document, which is why the other members stay empty.
    const auto values = queryengine::cursorValues(
        _spec, StoredDocument {document.path(), document.data(), {}, {}});
    Query next = *this;
    (start ? next._spec.start : next._spec.end) = QuerySpec::Cursor {values, inclusive};
    return next;
}

Query Query::startAtDocument(const DocumentSnapshot &document) const
{
    return withCursor(document, true, true);
}

Query Query::startAfterDocument(const DocumentSnapshot &document) const
{
    return withCursor(document, true, false);
}

Query Query::endAtDocument(const DocumentSnapshot &document) const
{
    return withCursor(document, false, true);
}

Query Query::endBeforeDocument(const DocumentSnapshot &document) const
{
    return withCursor(document, false, false);
}

QCoro::Task<QuerySnapshot> Query::get(Source source) const
{
    return detail::StoreCore::getQuery(_core, _spec, source);
}

Subscription Query::addSnapshotListener(MetadataChanges metadata,
                                        SnapshotCallbacks<QuerySnapshot> callbacks) const
{
    auto listener = std::make_shared<detail::ListenerState>();
    // Query and document listeners share one state type. This one fills the spec and the query
    // callbacks, the document one its path and document callbacks.
    listener->isQuery = true;
    listener->query = _spec;
    listener->includeMetadata = metadata == MetadataChanges::Include;
    listener->queryCallbacks = std::move(callbacks);
    return _core->listen(std::move(listener));
}

// ---- DocumentReference

DocumentReference::DocumentReference(std::shared_ptr<detail::StoreCore> core, QString path)
    : _core(std::move(core))
    , _path(std::move(path))
{
    // The result is dropped, as the call is made for its check of the path: true asks for a
    // document path, and the collection constructor passes false.
    storepath::split(_path, true);
}

QString DocumentReference::id() const
{
    return storepath::idOf(_path);
}

CollectionReference DocumentReference::parent() const
{
    return CollectionReference(_core, storepath::parentOf(_path));
}

CollectionReference DocumentReference::collection(const QString &collectionPath) const
{
    // The joined path is checked as a whole by the constructor, so the argument needs no check of
    // its own here.
    return CollectionReference(_core, _path + u'/' + collectionPath);
}

QCoro::Task<DocumentSnapshot> DocumentReference::get(Source source) const
{
    return detail::StoreCore::getDocument(_core, _path, source);
}

QCoro::Task<void> DocumentReference::set(Value data, SetOptions options) const
{
    return detail::StoreCore::write(
        _core,
        {makeWrite(options.merge ? DocumentWrite::Kind::Merge : DocumentWrite::Kind::Set, _path,
                   std::move(data))});
}

// The precondition that the document exists sets this apart from set() and remove(), which send an
// empty one.
QCoro::Task<void> DocumentReference::update(Value data) const
{
    return detail::StoreCore::write(
        _core,
        {makeWrite(DocumentWrite::Kind::Update, _path, std::move(data), Precondition::exists())});
}

QCoro::Task<void> DocumentReference::remove() const
{
    return detail::StoreCore::write(_core, {makeWrite(DocumentWrite::Kind::Delete, _path, {})});
}

Subscription
DocumentReference::addSnapshotListener(MetadataChanges metadata,
                                       SnapshotCallbacks<DocumentSnapshot> callbacks) const
{
    auto listener = std::make_shared<detail::ListenerState>();
    listener->path = _path;
    listener->includeMetadata = metadata == MetadataChanges::Include;
    listener->documentCallbacks = std::move(callbacks);
    return _core->listen(std::move(listener));
}

// ---- CollectionReference

CollectionReference::CollectionReference(std::shared_ptr<detail::StoreCore> core, QString path)
    : Query(std::move(core), QuerySpec {})
{
    // The path must be checked before the next line moves it away.
    storepath::split(path, false);
    _spec.collectionPath = std::move(path);
}

QString CollectionReference::id() const
{
    return storepath::idOf(_spec.collectionPath);
}

DocumentReference CollectionReference::doc() const
{
    // The id is made here on the client, so the reference has its full path before anything is
    // written.
    return DocumentReference(_core, _spec.collectionPath + u'/' + storepath::autoId());
}

DocumentReference CollectionReference::doc(const QString &documentPath) const
{
    return DocumentReference(_core, _spec.collectionPath + u'/' + documentPath);
}

QCoro::Task<DocumentReference> CollectionReference::add(Value data) const
{
    return addTo(doc(), std::move(data));
}

} // namespace parvelo
