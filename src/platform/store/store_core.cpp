/*
 * Keeps a local picture of server documents, made of a cache of server versions and a queue of
 * unacknowledged writes, and answers reads and listeners from it. A write is queued, shown at once
 * through localView() and sent by flush(), one batch at a time; commits, fetched answers and the
 * change feed enter the cache through storeServerDocument(). Listener refreshes and flushes are
 * posted to the event loop, so several changes in one turn share a pass. Cached documents that no
 * listener or pending write needs are linked in _recent and evicted from its back.
 */
#include "platform/store/store_core.h"

#include "platform/async/detach.h"
#include "platform/store/store_path.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <coroutine>

namespace parvelo::detail {

namespace {

StoreException offlineError(const QString &what)
{
    return StoreException(storecode::unavailable,
                          QStringLiteral("Failed to %1 because the client is offline.").arg(what));
}

// Documents filed between two looks at the clock, and the most evicted at once: each takes
// a few microseconds.
constexpr std::size_t kAnswerSlice = 32;
constexpr std::size_t kEvictionSlice = 500;

/// Resumes the awaiting coroutine at a later turn of the event loop of `context`'s thread.
class NextTurn
{
public:
    explicit NextTurn(QObject *context)
        : _context(context)
    { }
    // Reporting "not ready" makes the coroutine suspend, so control does go back to the event
    // loop.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // Queued even when already on the context's thread: a direct call would resume the
        // coroutine at once and give other events no turn.
        QMetaObject::invokeMethod(
            _context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }

private:
    QObject *_context;
};

// True for direct children only. With "rooms" (n = 5), "rooms/1" matches; "rooms/1/notes/2" fails
// on the slash at index 7, "rooms2/1" because index 5 is not a slash, and "rooms/" because its id
// is empty.
bool inCollection(const QString &path, const QString &collectionPath)
{
    const auto n = collectionPath.size();
    return path.size() > n + 1 && path[n] == u'/' && path.startsWith(collectionPath)
        && path.indexOf(u'/', n + 1) < 0;
}

} // namespace

StoreCore::StoreCore(std::shared_ptr<DocumentServer> server_, CallerIdentity caller_)
    : server(std::move(server_))
    , caller(std::move(caller_))
{ }

StoreCore::~StoreCore()
{
    // Pending writes are failed rather than dropped, so that whoever holds their completion gets
    // an answer. Listeners are ended without onDone.
    shutDown(QStringLiteral("The store client was destroyed before the write was sent."), false);
}

// Must be called once a shared_ptr owns the object: in the constructor weak_from_this() would be
// empty, and the feed's changes would be ignored.
void StoreCore::startFeed()
{
    std::weak_ptr<StoreCore> weak = weak_from_this();
    // The core holds this subscription itself, so a strong capture would keep the core alive
    // through its own feed.
    _feed = server->listenChanges([weak](const std::vector<DocumentChange> &changes) {
        if (auto self = weak.lock())
            self->onServerChanges(changes);
    });
}

void StoreCore::checkUsable() const
{
    if (terminated)
        throw StoreException(storecode::failedPrecondition,
                             QStringLiteral("The client has already been terminated."));
}

void StoreCore::checkOnline(const QString &what) const
{
    // Checked first, so that a terminated client reports failed-precondition even when it is also
    // offline.
    checkUsable();
    if (!online)
        throw offlineError(what);
}

// Puts one server version into the cache and returns false when a newer one was already there.
// With version 10 cached, an answer of version 8 leaves the entry alone and returns false, while
// another version 10 overwrites it and returns true. If either version is unknown, the arriving
// one wins. The cache is not trimmed here; callers see to that.
bool StoreCore::storeServerDocument(const QString &path,
                                    const std::optional<StoredDocument> &document,
                                    std::optional<Timestamp> version, const AnswerFiling *filer)
{
    noteChange(path, filer);
    if (document && !version)
        version = document->updateTime;
    auto it = _cache.find(path);
    // A late answer must not replace what a newer commit already put in the cache.
    const bool older = it != _cache.end() && it->version && version && *it->version > *version;
    if (it == _cache.end()) {
        // An entry without a document records that the server has none at this path.
        // isKnownLocally() counts that as knowledge too.
        it = _cache.insert(path, CacheEntry {document, version, std::nullopt});
    } else if (!older) {
        it->document = document;
        it->version = version;
    }
    // Needed paths stay off the _recent list, and that is what keeps trimCache() from evicting
    // them.
    if (_needed.contains(path))
        return !older;
    // Splicing relinks the existing node, so the iterator kept in the entry stays valid.
    if (it->recent)
        _recent.splice(_recent.begin(), _recent, *it->recent);
    else
        it->recent = _recent.insert(_recent.begin(), path);
    return !older;
}

// Tells answers still being filed that their collection changed under them. fileAnswer() then
// discards its ready-made snapshot and runs the query over the local view. `except` is the filing
// that stores its own document, which must not disturb itself.
void StoreCore::noteChange(const QString &path, const AnswerFiling *except)
{
    for (AnswerFiling *filing : _filings) {
        if (filing != except && inCollection(path, filing->collectionPath))
            filing->disturbed = true;
    }
}

// Verify entries count here, unlike in hasPendingWrites(), so a batch holding one also sends
// fileAnswer() through localQuery().
bool StoreCore::hasPendingWritesIn(const QString &collectionPath) const
{
    for (const auto &batch : _pending) {
        for (const auto &write : batch.writes) {
            if (inCollection(write.path, collectionPath))
                return true;
        }
    }
    return false;
}

// Makes a cached path the last in line for eviction. A path that is needed or not cached is left
// alone, so _recent lists cached paths that nothing needs.
void StoreCore::markRecent(const QString &path)
{
    auto it = _cache.find(path);
    if (it == _cache.end() || _needed.contains(path))
        return;
    if (it->recent)
        _recent.splice(_recent.begin(), _recent, *it->recent);
    else
        it->recent = _recent.insert(_recent.begin(), path);
}

// Counts the users of a path; two listeners on one document give 2, and each need() calls for one
// release(). The first takes the path off the eviction list. The document need not be cached yet:
// storeServerDocument() looks at the count when it arrives.
void StoreCore::need(const QString &path)
{
    if (_needed[path]++ > 0)
        return;
    if (auto it = _cache.find(path); it != _cache.end() && it->recent) {
        _recent.erase(*it->recent);
        it->recent.reset();
    }
}

void StoreCore::release(const QString &path)
{
    auto it = _needed.find(path);
    if (it == _needed.end() || --*it > 0)
        return;
    // The count must be gone before markRecent(), which ignores paths that are still needed.
    _needed.remove(path);
    markRecent(path);
    trimCache();
}

// Drops the least recently used documents until _recent is within its budget. Paths counted in
// _needed are not in that list, so they come on top of the budget.
void StoreCore::trimCache()
{
    // While answers are outstanding the cache may run over, but never past twice its budget,
    // so that a server that is always busy cannot make it grow without end.
    const auto limit = std::size_t(std::max(0, recentDocumentLimit));
    // With a budget of 100 and a call outstanding, 150 entries are left alone; 250 are cut back to
    // 100, not merely to 200.
    if (_serverCalls > 0 && _recent.size() <= 2 * limit)
        return;
    // An answer being filed may still meet a document that a commit made newer meanwhile:
    // that version must be here to keep the answer's older one out. The filing trims after.
    if (!_filings.empty())
        return;
    // A large answer leaves thousands past the budget (and often their last reference): they
    // go a slice at a time, so that dropping them never holds up the event loop for long.
    for (std::size_t dropped = 0; _recent.size() > limit && dropped < kEvictionSlice; ++dropped) {
        // The key is read from the list node, so the node must go after the cache entry.
        _cache.remove(_recent.back());
        _recent.pop_back();
    }
    // The flag allows one queued continuation at a time, however often trimCache() is called
    // meanwhile.
    if (_recent.size() > limit && !_trimScheduled) {
        _trimScheduled = true;
        QMetaObject::invokeMethod(
            &_context,
            [this] {
                _trimScheduled = false;
                trimCache();
            },
            Qt::QueuedConnection);
    }
}

// Counts a server call as outstanding for as long as the object lives. Coroutines hold it across
// their co_await, which lets the cache run over its budget while the answer is being used.
StoreCore::ServerCall::ServerCall(std::shared_ptr<StoreCore> core)
    : _core(std::move(core))
{
    ++_core->_serverCalls;
}

StoreCore::ServerCall::~ServerCall()
{
    // Counted down before trimming, or trimCache() would still take this call for an outstanding
    // one.
    --_core->_serverCalls;
    _core->trimCache();
}

// Caches what the server made of a batch. flush() has already taken the batch off the queue by
// then, so localView() does not apply the writes on top of their own result.
void StoreCore::applyCommit(const CommitResult &result)
{
    for (const auto &change : result.changes) {
        storeServerDocument(change.path, change.after, change.commitTime);
        // The server's next answer to a query over the collection may come after the
        // acknowledgement; until then the written document stays a candidate of the query
        // rather than vanishing with its pending write.
        const QString parent = storepath::parentOf(change.path);
        for (const auto &[id, listener] : _listeners) {
            // The path is added without testing it against the query: localQuery() runs the query
            // over the candidates and drops those that do not match or no longer exist. Listeners
            // without an answer yet have no result to extend.
            if (listener->isQuery && listener->synced && listener->query.collectionPath == parent)
                addServerCandidate(*listener, change.path);
        }
    }
    scheduleRefresh();
}

bool StoreCore::hasPendingWrites(const QString &path) const
{
    for (const auto &batch : _pending) {
        for (const auto &write : batch.writes) {
            // A Verify entry does not mark its document as pending.
            if (write.path == path && write.kind != DocumentWrite::Kind::Verify)
                return true;
        }
    }
    return false;
}

// Also true for a document known to be missing, and for one that exists so far only as a pending
// write.
bool StoreCore::isKnownLocally(const QString &path) const
{
    return _cache.contains(path) || hasPendingWrites(path);
}

// Starts from the cached server version and applies the pending writes from oldest to newest, each
// to the result of the one before, so batch order decides the outcome. An empty result means that
// the document does not exist locally.
std::optional<Value> StoreCore::localView(const QString &path) const
{
    std::optional<Value> view;
    if (auto it = _cache.find(path); it != _cache.end() && it->document)
        view = it->document->data;
    for (const auto &batch : _pending) {
        for (const auto &write : batch.writes) {
            if (write.path == path)
                view = documentwrite::apply(view, write, std::nullopt);
        }
    }
    return view;
}

// The server's time for the cached version; pending writes do not change it.
std::optional<Timestamp> StoreCore::cachedUpdateTime(const QString &path) const
{
    if (auto it = _cache.find(path); it != _cache.end() && it->document)
        return it->document->updateTime;
    return std::nullopt;
}

// Gathers candidate paths, takes the local view of each and lets the query engine filter and order
// them. A path keeps its first place: a server result of b, a with pending writes to a and c gives
// b, a, c.
std::vector<StoredDocument> StoreCore::localQuery(const QuerySpec &query,
                                                  const std::vector<QString> *serverResult,
                                                  bool includeAllCached) const
{
    // In the server's order, so that the query engine finds them mostly in order.
    std::vector<QString> paths;
    QSet<QString> seen;
    const auto add = [&](const QString &path) {
        if (!seen.contains(path)) {
            seen.insert(path);
            paths.push_back(path);
        }
    };
    if (serverResult) {
        for (const QString &path : *serverResult)
            add(path);
    }
    // A local write can make a document match before the server has seen it, so written paths are
    // candidates even when the server's answer lacks them.
    for (const auto &batch : _pending) {
        for (const auto &write : batch.writes) {
            if (inCollection(write.path, query.collectionPath))
                add(write.path);
        }
    }
    if (includeAllCached) {
        // Walks the whole cache, whatever the size of the collection; only callers without a
        // usable server answer ask for this.
        for (auto it = _cache.cbegin(); it != _cache.cend(); ++it) {
            if (it->document && inCollection(it.key(), query.collectionPath))
                add(it.key());
        }
    }
    std::vector<StoredDocument> documents;
    for (const QString &path : paths) {
        auto view = localView(path);
        // The document is missing, or a pending write removed it.
        if (!view)
            continue;
        StoredDocument document {path, std::move(*view), {}, {}};
        // A document that the server has not stored yet keeps default times.
        if (auto it = _cache.find(path); it != _cache.end() && it->document) {
            document.createTime = it->document->createTime;
            document.updateTime = it->document->updateTime;
        }
        documents.push_back(std::move(document));
    }
    return queryengine::run(query, std::move(documents));
}

// The snapshot holds a shared pointer to the core, so it keeps the core alive, and the core must
// itself be owned by a shared_ptr.
DocumentSnapshot StoreCore::documentSnapshot(const QString &path, bool fromCache)
{
    return DocumentSnapshot(shared_from_this(), path, localView(path),
                            SnapshotMetadata {hasPendingWrites(path), fromCache},
                            cachedUpdateTime(path));
}

// Takes the data as given but looks up pending state and update time now. One document with a
// pending write marks the whole snapshot as pending.
QuerySnapshot StoreCore::querySnapshot(const std::vector<StoredDocument> &documents, bool fromCache)
{
    std::vector<DocumentSnapshot> snapshots;
    bool pending = false;
    for (const auto &document : documents) {
        const bool documentPending = hasPendingWrites(document.path);
        pending = pending || documentPending;
        snapshots.emplace_back(shared_from_this(), document.path, document.data,
                               SnapshotMetadata {documentPending, fromCache},
                               cachedUpdateTime(document.path));
    }
    return QuerySnapshot(std::move(snapshots), SnapshotMetadata {pending, fromCache});
}

// Takes `self` by value so that the coroutine's own copy keeps the core alive while it is
// suspended.
QCoro::Task<DocumentSnapshot> StoreCore::getDocument(std::shared_ptr<StoreCore> self, QString path,
                                                     Source source)
{
    self->checkUsable();
    if (source == Source::Cache || (source == Source::Default && !self->online)) {
        if (!self->isKnownLocally(path))
            throw StoreException(storecode::unavailable,
                                 QStringLiteral("Failed to get document %1 from cache.").arg(path));
        // A read answered from the cache counts as use and postpones eviction.
        self->markRecent(path);
        co_return self->documentSnapshot(path, true);
    }
    // Of the offline reads, only those with Source::Server get this far, and they fail here.
    self->checkOnline(QStringLiteral("get document"));
    const ServerCall call(self);
    // shutDown() resets the member while a call may be in flight; this copy keeps the server
    // object until the call is done.
    auto server = self->server;
    // Still empty after the try block means that the cache must answer.
    std::optional<std::vector<std::optional<StoredDocument>>> documents;
    try {
        auto reading = server->batchGet(self->caller, std::vector<QString>(1, path));
        documents = co_await reading;
    } catch (const StoreException &e) {
        // A default read answers from the cache when the server cannot be reached.
        if (source != Source::Default || e.code() != storecode::unavailable
            || !self->isKnownLocally(path))
            throw;
    }
    if (!documents)
        co_return self->documentSnapshot(path, true);
    // The snapshot is made from the local view, not from the answer itself, so it includes pending
    // writes and any newer version that reached the cache first.
    self->storeServerDocument(path, documents->front(), std::nullopt);
    co_return self->documentSnapshot(path, false);
}

QCoro::Task<QuerySnapshot> StoreCore::getQuery(std::shared_ptr<StoreCore> self, QuerySpec query,
                                               Source source)
{
    self->checkUsable();
    query.validate();
    // Built from whatever the cache holds for the collection. Unlike getDocument(), nothing cached
    // is not an error but gives an empty result.
    if (source == Source::Cache || (source == Source::Default && !self->online))
        co_return self->querySnapshot(self->localQuery(query, nullptr, true), true);
    self->checkOnline(QStringLiteral("get documents"));
    // Also keeps the answer's documents until the snapshot is made of them.
    const ServerCall call(self);
    auto server = self->server;
    std::optional<std::vector<StoredDocument>> documents;
    try {
        auto querying = server->runQuery(self->caller, query);
        documents = co_await querying;
    } catch (const StoreException &e) {
        if (source != Source::Default || e.code() != storecode::unavailable)
            throw;
    }
    if (!documents)
        co_return self->querySnapshot(self->localQuery(query, nullptr, true), true);
    auto filing = fileAnswer(self, std::move(query), std::move(*documents));
    co_return co_await filing;
}

// Stores a query's answer in the cache in timed steps and returns its snapshot. In the simple case
// the snapshot built along the way is returned; if it no longer equals the local view, the query
// is run again over local data.
QCoro::Task<QuerySnapshot> StoreCore::fileAnswer(std::shared_ptr<StoreCore> self, QuerySpec query,
                                                 std::vector<StoredDocument> documents)
{
    AnswerFiling filing {query.collectionPath};
    // The list holds a pointer into this coroutine's frame, so it must be removed before the
    // coroutine ends. While it is there, trimCache() evicts nothing and noteChange() can reach the
    // filing.
    self->_filings.push_back(&filing);
    // Grown once here rather than rehashed whole in the middle of a step.
    self->_cache.reserve(self->_cache.size() + qsizetype(documents.size()));
    // Steps are timed, not counted: the first documents of a large answer cost the most, as
    // they touch fresh memory for the cache.
    QElapsedTimer step;
    step.start();
    // The snapshot is made as the documents are filed; it stands as long as nothing else
    // touched the collection meanwhile and the server's answer is the local view of it.
    queryengine::AnswerCheck check(query);
    bool asAnswered = true;
    std::vector<DocumentSnapshot> snapshots;
    snapshots.reserve(documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        // For 100 documents the clock is read at i = 32, 64 and 96, and the coroutine yields only
        // if the step has lasted at least longestStep.
        if (i > 0 && i % kAnswerSlice == 0
            && std::chrono::nanoseconds(step.nsecsElapsed()) >= self->longestStep) {
            NextTurn turn(&self->_context);
            co_await turn;
            // Restarted after the wait, so that time spent on other events is not charged to the
            // next step.
            step.start();
        }
        const StoredDocument &document = documents[i];
        // A terminated client keeps no cache; its caller still gets the answer.
        if (!self->terminated)
            asAnswered = self->storeServerDocument(document.path, document, std::nullopt, &filing)
                && asAnswered;
        // The call stands before `&&`, here as above: a check that has already failed must not
        // keep later documents from being filed or examined.
        asAnswered = check.accept(document) && asAnswered;
        snapshots.emplace_back(self, document.path, document.data, SnapshotMetadata {},
                               document.updateTime);
    }
    std::erase(self->_filings, &filing);
    // The prepared snapshot claims no pending writes and a current answer, so any pending write or
    // foreign change in the collection rules it out. After termination the cache no longer matters
    // and the engine's check alone is added.
    if (asAnswered
        && (self->terminated
            || (!filing.disturbed && !self->hasPendingWritesIn(query.collectionPath))))
        co_return QuerySnapshot(std::move(snapshots), SnapshotMetadata {});
    snapshots.clear();
    // The cache is gone, so the query runs over the server's documents themselves.
    if (self->terminated)
        co_return self->querySnapshot(queryengine::run(query, std::move(documents)), false);
    std::vector<QString> paths;
    paths.reserve(documents.size());
    for (const auto &document : documents)
        paths.push_back(document.path);
    // Only the answer's paths and pending writes are candidates. Other cached documents stay out,
    // since the server did not include them.
    co_return self->querySnapshot(self->localQuery(query, &paths, false), false);
}

// Queues the writes as one batch and completes when flush() has settled it; offline, that means
// waiting for the connection. All checks run before anything is queued, so a bad entry leaves no
// part of the batch behind.
QCoro::Task<void> StoreCore::write(std::shared_ptr<StoreCore> self,
                                   std::vector<DocumentWrite> writes)
{
    self->checkUsable();
    for (const auto &write : writes) {
        storepath::split(write.path, true);
        documentwrite::validate(write);
    }
    if (writes.empty())
        co_return;
    for (const auto &write : writes) {
        self->noteChange(write.path, nullptr);
        // Keeps the cached base of the write from eviction until flush() releases it. A path
        // written twice in a batch is counted twice and released twice.
        self->need(write.path);
    }
    PendingBatch batch {std::move(writes), {}};
    // Copied out because the batch moves into the queue, and flush() removes it from there before
    // completing it.
    auto done = batch.done;
    self->_pending.push_back(std::move(batch));
    self->scheduleRefresh();
    self->scheduleFlush();
    co_await done;
}

void StoreCore::scheduleFlush()
{
    if (_flushing || !online || _pending.empty())
        return;
    // Set when the flush is queued, not when it starts, so a second write in the same turn cannot
    // start a second loop and break the order of batches.
    _flushing = true;
    QMetaObject::invokeMethod(
        &_context, [this] { detach(flush(shared_from_this())); }, Qt::QueuedConnection);
}

// Sends batches strictly from the front, each after the previous one is settled. It stops when the
// queue is empty, or when the client is offline, terminated or cannot reach the server.
QCoro::Task<void> StoreCore::flush(std::shared_ptr<StoreCore> self)
{
    self->_flushing = true;
    while (self->online && !self->_pending.empty() && self->server) {
        // Copies, because shutDown() may empty the queue during the commit.
        auto writes = self->_pending.front().writes;
        auto done = self->_pending.front().done;
        std::optional<CommitResult> result;
        std::exception_ptr error;
        bool unreachable = false;
        try {
            const ServerCall call(self);
            auto server = self->server;
            auto committing = server->commit(self->caller, writes);
            result = co_await committing;
        } catch (const StoreException &e) {
            // An unreachable server is no verdict on the write: the batch stays at the front for
            // the next scheduleFlush(). Other errors fail this batch alone and the loop goes on.
            if (e.code() == storecode::unavailable)
                unreachable = true;
            else
                error = std::current_exception();
        } catch (...) {
            error = std::current_exception();
        }
        // Terminated meanwhile: the batch was already failed and dropped.
        if (unreachable || self->terminated)
            break;
        self->_pending.pop_front();
        if (result)
            self->applyCommit(*result);
        // Released after the commit is cached, so the documents are protected until their new
        // versions are in.
        for (const auto &write : writes)
            self->release(write.path);
        // The caller is told last, so if it resumes at once it finds the batch gone and the cache
        // up to date.
        if (result)
            done.complete();
        else
            done.fail(error);
        self->scheduleRefresh();
    }
    self->_flushing = false;
    // Waiters are completed even if batches remain; terminate() then fails those through
    // shutDown(). The list is emptied first, so a resumed waiter cannot alter it during the loop.
    for (auto &waiter : std::exchange(self->_flushWaiters, {}))
        waiter.complete();
}

void StoreCore::setOnline(bool value)
{
    checkUsable();
    if (online == value)
        return;
    online = value;
    if (online) {
        scheduleFlush();
        // While offline, onServerChanges() refetches no queries, so earlier answers may be out of
        // date.
        for (const auto &[id, listener] : _listeners)
            detach(fetchListener(shared_from_this(), listener));
    }
    // Also needed when going offline: listeners that include metadata learn that their data now
    // comes from the cache.
    scheduleRefresh();
}

QCoro::Task<void> StoreCore::terminate(std::shared_ptr<StoreCore> self)
{
    if (self->terminated)
        co_return;
    // A flush may still be on its way even with an empty queue. New writes are accepted during the
    // wait, since `terminated` is not set until shutDown().
    if (self->online && (!self->_pending.empty() || self->_flushing)) {
        Completion<> flushed;
        self->_flushWaiters.push_back(flushed);
        self->scheduleFlush();
        co_await flushed;
    }
    self->shutDown(QStringLiteral("The client was terminated while offline; the write was "
                                  "not sent."),
                   true);
}

void StoreCore::shutDown(const QString &reason, bool notify)
{
    // Set before any completion or callback runs, so that code calling back into the client is
    // refused.
    terminated = true;
    for (auto &batch : std::exchange(_pending, {}))
        batch.done.fail(std::make_exception_ptr(StoreException(storecode::cancelled, reason)));
    for (auto &waiter : std::exchange(_flushWaiters, {}))
        waiter.complete();
    // Moved out so that an onDone which cancels another subscription does not change the map being
    // walked; the check of `active` then skips the cancelled one.
    const auto listeners = std::exchange(_listeners, {});
    for (const auto &[id, listener] : listeners) {
        if (!listener->active)
            continue;
        listener->active = false;
        auto onDone = listener->isQuery ? listener->queryCallbacks.onDone
                                        : listener->documentCallbacks.onDone;
        if (onDone && notify)
            onDone();
    }
    _feed.cancel();
    server.reset();
    // Nothing reads the cache of a terminated client.
    _cache.clear();
    _recent.clear();
    _needed.clear();
}

// Registers the listener but calls nothing back yet: the start is queued, so the caller has its
// Subscription before the first snapshot arrives.
Subscription StoreCore::listen(std::shared_ptr<ListenerState> listener)
{
    checkUsable();
    if (listener->isQuery)
        listener->query.validate();
    listener->id = _nextListenerId++;
    _listeners[listener->id] = listener;
    // A document listener needs its one path for life; a query listener needs the paths of its
    // current answer instead.
    if (!listener->isQuery)
        need(listener->path);
    QMetaObject::invokeMethod(
        &_context, [this, listener] { startListener(listener); }, Qt::QueuedConnection);
    std::weak_ptr<StoreCore> weak = weak_from_this();
    // Holds the core weakly, so an open subscription does not keep it alive. Once the core is
    // gone, cancelling only clears the flag.
    return Subscription([weak, listener] {
        if (auto self = weak.lock())
            self->endListener(*listener);
        listener->active = false;
    });
}

void StoreCore::endListener(ListenerState &listener)
{
    // Makes a second call harmless, for instance cancelling after an error; otherwise the path
    // would be released twice.
    if (!listener.active)
        return;
    listener.active = false;
    _listeners.erase(listener.id);
    if (!listener.isQuery)
        release(listener.path);
    setServerResult(listener, {});
}

// Going from a, b to b, c raises b to 2 and c to 1, then lowers a to 0 and b to 1: a becomes
// evictable and b was covered throughout.
void StoreCore::setServerResult(ListenerState &listener, std::vector<QString> paths)
{
    // The new answer is needed before the old one is let go, so the paths in both stay.
    for (const QString &path : paths)
        need(path);
    for (const QString &path : std::exchange(listener.serverResult, std::move(paths)))
        release(path);
}

void StoreCore::addServerCandidate(ListenerState &listener, const QString &path)
{
    auto &candidates = listener.serverResult;
    // One entry stands for one need(), so a path already listed must not be counted again.
    if (std::find(candidates.begin(), candidates.end(), path) != candidates.end())
        return;
    // Needed like the rest of the answer: its release comes with the next answer.
    need(path);
    candidates.push_back(path);
}

// Updates a query's answer from the feed and returns true, or returns false when the server must
// be asked. The changes must already be in the cache, since this adjusts only the list of paths
// and localQuery() reads the documents from there.
bool StoreCore::followChangesLocally(ListenerState &listener,
                                     const std::vector<DocumentChange> &changes)
{
    // Without a limit the answer is every document that passes the filters, so each change
    // decides alone whether its document belongs; with one, a document leaving the answer
    // lets in another that only the server knows. A fetch still on its way would replace
    // the answer with one that may predate these changes, so it must be asked again.
    if (listener.query.limit || !listener.synced
        || listener.answeredGeneration != listener.generation)
        return false;
    for (const auto &change : changes) {
        if (storepath::parentOf(change.path) != listener.query.collectionPath)
            continue;
        if (change.after && queryengine::matches(listener.query, *change.after)) {
            addServerCandidate(listener, change.path);
            continue;
        }
        // Reached when the document was deleted or no longer matches; it leaves the answer and
        // gives back its need().
        auto &candidates = listener.serverResult;
        if (auto it = std::find(candidates.begin(), candidates.end(), change.path);
            it != candidates.end()) {
            candidates.erase(it);
            release(change.path);
        }
    }
    return true;
}

void StoreCore::startListener(const std::shared_ptr<ListenerState> &listener)
{
    // The subscription may have been cancelled between listen() and this turn.
    if (!listener->active)
        return;
    // Shows a locally known document at once and lets the fetch correct it later. Offline,
    // whatever is there must do.
    if (!online || (!listener->isQuery && isKnownLocally(listener->path)))
        refreshListener(*listener);
    if (online)
        detach(fetchListener(shared_from_this(), listener));
}

QCoro::Task<void> StoreCore::fetchListener(std::shared_ptr<StoreCore> self,
                                           std::shared_ptr<ListenerState> listener)
{
    // Numbers the fetches of a listener so that the latest wins: if fetch 2 starts while 1 is
    // under way, answer 1 finds 1 != 2 and is dropped. Until answeredGeneration catches up,
    // followChangesLocally() knows that a fetch is outstanding.
    const int generation = ++listener->generation;
    std::optional<StoreException> error;
    try {
        auto server = self->server;
        if (!server)
            co_return;
        const ServerCall call(self);
        if (listener->isQuery) {
            auto querying = server->runQuery(self->caller, listener->query);
            const auto documents = co_await querying;
            if (!listener->active || generation != listener->generation)
                co_return;
            std::vector<QString> paths;
            for (const auto &document : documents) {
                self->storeServerDocument(document.path, document, std::nullopt);
                paths.push_back(document.path);
            }
            // Stored above without being needed, the documents are claimed here, before the call
            // object goes and trimming resumes.
            self->setServerResult(*listener, std::move(paths));
        } else {
            auto reading = server->batchGet(self->caller, std::vector<QString>(1, listener->path));
            const auto documents = co_await reading;
            if (!listener->active || generation != listener->generation)
                co_return;
            self->storeServerDocument(listener->path, documents.front(), std::nullopt);
        }
        listener->synced = true;
    } catch (const StoreException &e) {
        error = e;
    }
    // Repeated for the error path: a failed fetch that was overtaken must not end the listener.
    if (!listener->active || generation != listener->generation)
        co_return;
    listener->answeredGeneration = generation;
    if (error)
        self->failListener(*listener, *error);
    else
        self->refreshListener(*listener);
}

void StoreCore::failListener(ListenerState &listener, const StoreException &error)
{
    // Ended first, so that onNext cannot follow onError.
    endListener(listener);
    auto onError
        = listener.isQuery ? listener.queryCallbacks.onError : listener.documentCallbacks.onError;
    if (onError)
        onError(error);
}

// Merges requests: three writes in one turn lead to one pass over the listeners.
void StoreCore::scheduleRefresh()
{
    if (_refreshScheduled)
        return;
    _refreshScheduled = true;
    QMetaObject::invokeMethod(
        &_context,
        [this] {
            // Cleared before the pass, so a change made inside a callback schedules another one.
            _refreshScheduled = false;
            refreshListeners();
        },
        Qt::QueuedConnection);
}

void StoreCore::refreshListeners()
{
    // Works on a copy because callbacks may add or cancel listeners; `active` is checked again for
    // those cancelled during the pass.
    std::vector<std::shared_ptr<ListenerState>> listeners;
    for (const auto &[id, listener] : _listeners)
        listeners.push_back(listener);
    for (const auto &listener : listeners) {
        if (listener->active)
            refreshListener(*listener);
    }
}

// Computes the listener's current view and delivers it only if it differs from the last one
// delivered.
void StoreCore::refreshListener(ListenerState &listener)
{
    const bool fromCache = !listener.synced || !online;
    if (!listener.isQuery) {
        if (online && !listener.synced && !isKnownLocally(listener.path))
            return; // nothing to show until the server answers
        auto snapshot = documentSnapshot(listener.path, fromCache);
        const std::optional<Value> data
            = snapshot.exists() ? std::optional<Value>(snapshot.data()) : std::nullopt;
        // `delivered` lets the first snapshot through even when the document is missing and so
        // equals the initial empty state.
        const bool dataChanged = !listener.delivered || data != listener.lastDocument;
        const bool metadataChanged = snapshot.metadata() != listener.lastMetadata;
        // When a write is acknowledged without altering the data, only hasPendingWrites changes,
        // and listeners that exclude metadata stay silent.
        if (!dataChanged && !(metadataChanged && listener.includeMetadata))
            return;
        listener.delivered = true;
        listener.lastDocument = data;
        listener.lastMetadata = snapshot.metadata();
        auto onNext = listener.documentCallbacks.onNext;
        if (onNext)
            onNext(snapshot);
        return;
    }
    // The cache may hold just part of the matches, so an online query waits for its first answer.
    if (online && !listener.synced)
        return;
    const auto documents
        = localQuery(listener.query, listener.synced ? &listener.serverResult : nullptr, !online);
    auto snapshot = querySnapshot(documents, fromCache);
    // Kept as an ordered list, so a mere change of order counts as changed data.
    std::vector<std::pair<QString, Value>> data;
    for (const auto &document : documents)
        data.emplace_back(document.path, document.data);
    const bool dataChanged = !listener.delivered || data != listener.lastDocuments;
    const bool metadataChanged = snapshot.metadata() != listener.lastMetadata;
    if (!dataChanged && !(metadataChanged && listener.includeMetadata))
        return;
    listener.delivered = true;
    listener.lastDocuments = std::move(data);
    listener.lastMetadata = snapshot.metadata();
    auto onNext = listener.queryCallbacks.onNext;
    if (onNext)
        onNext(snapshot);
}

void StoreCore::onServerChanges(const std::vector<DocumentChange> &changes)
{
    if (terminated)
        return;
    QSet<QString> changedCollections;
    for (const auto &change : changes) {
        const QString parent = storepath::parentOf(change.path);
        // Changes to documents that nobody follows are not cached; otherwise the feed would fill
        // the cache with them.
        bool watched = _cache.contains(change.path);
        // An answer being filed may not have reached this document yet: the change must be
        // here first, or the answer would file the older version after it.
        for (const AnswerFiling *filing : _filings)
            watched = watched || inCollection(change.path, filing->collectionPath);
        for (const auto &[id, listener] : _listeners) {
            if ((listener->isQuery && listener->query.collectionPath == parent)
                || (!listener->isQuery && listener->path == change.path))
                watched = true;
        }
        if (watched)
            storeServerDocument(change.path, change.after, change.commitTime);
        changedCollections.insert(parent);
    }
    // Offline, the changes are stored but queries are not asked again; setOnline() does that on
    // return.
    if (online) {
        // Collected first and fetched after the loop, so that starting a fetch cannot disturb the
        // walk over the map.
        std::vector<std::shared_ptr<ListenerState>> refetch;
        for (const auto &[id, listener] : _listeners) {
            if (listener->isQuery && changedCollections.contains(listener->query.collectionPath)
                && !followChangesLocally(*listener, changes))
                refetch.push_back(listener);
        }
        for (const auto &listener : refetch)
            detach(fetchListener(shared_from_this(), listener));
    }
    // Storing the changes may have lengthened _recent, and storeServerDocument() does not trim.
    trimCache();
    scheduleRefresh();
}

} // namespace parvelo::detail
