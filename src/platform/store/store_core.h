#pragma once

#include "platform/async/completion.h"
#include "platform/store/document_server.h"
#include "platform/store/references.h"

#include <QHash>
#include <QObject>

#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo::detail {

struct ListenerState
{
    qint64 id = 0;
    bool isQuery = false;
    QString path; // document listeners
    QuerySpec query; // query listeners
    bool includeMetadata = false;
    SnapshotCallbacks<DocumentSnapshot> documentCallbacks;
    SnapshotCallbacks<QuerySnapshot> queryCallbacks;

    bool active = true;
    bool synced = false; // holds an answer of the server
    int generation = 0; // drops answers of older fetches
    int answeredGeneration = 0; // the fetch whose answer or failure arrived last
    std::vector<QString> serverResult; // query listeners: paths the server answered

    bool delivered = false;
    std::optional<Value> lastDocument;
    std::vector<std::pair<QString, Value>> lastDocuments;
    SnapshotMetadata lastMetadata;
};

/// The state behind a Firestore instance and every reference made from it.
class StoreCore : public std::enable_shared_from_this<StoreCore>
{
public:
    StoreCore(std::shared_ptr<DocumentServer> server, CallerIdentity caller);
    ~StoreCore();

    void startFeed();
    void checkUsable() const;
    void checkOnline(const QString &what) const;

    /// A large query answer being filed in slices (see fileAnswer).
    struct AnswerFiling
    {
        QString collectionPath;
        /// Another answer, a commit or a local write touched the collection meanwhile.
        bool disturbed = false;
    };

    // Cache and local view.
    /// False when the cache kept a newer version than `document`. `filer` is the answer being
    /// filed that the document comes from, if any.
    bool storeServerDocument(const QString &path, const std::optional<StoredDocument> &document,
                             std::optional<Timestamp> version, const AnswerFiling *filer = nullptr);
    void applyCommit(const CommitResult &result);
    bool isKnownLocally(const QString &path) const;
    bool hasPendingWrites(const QString &path) const;
    std::optional<Value> localView(const QString &path) const;
    std::optional<Timestamp> cachedUpdateTime(const QString &path) const;
    std::vector<StoredDocument> localQuery(const QuerySpec &query,
                                           const std::vector<QString> *serverResult,
                                           bool includeAllCached) const;
    DocumentSnapshot documentSnapshot(const QString &path, bool fromCache);
    QuerySnapshot querySnapshot(const std::vector<StoredDocument> &documents, bool fromCache);

    // Operations; static so that the coroutines hold the core alive by value.
    static QCoro::Task<DocumentSnapshot> getDocument(std::shared_ptr<StoreCore> self, QString path,
                                                     Source source);
    static QCoro::Task<QuerySnapshot> getQuery(std::shared_ptr<StoreCore> self, QuerySpec query,
                                               Source source);
    static QCoro::Task<void> write(std::shared_ptr<StoreCore> self,
                                   std::vector<DocumentWrite> writes);
    static QCoro::Task<void> terminate(std::shared_ptr<StoreCore> self);
    void setOnline(bool online);
    /// Ends listeners (telling them when `notify`) and fails waiting writes without sending
    /// them.
    void shutDown(const QString &reason, bool notify);

    Subscription listen(std::shared_ptr<ListenerState> listener);

    // What the cache must keep whatever its budget: a listened document, one with a pending
    // write, a running transaction's reads. Counted, as several may need one path.
    void need(const QString &path);
    void release(const QString &path);
    /// Drops the least recently used documents past `recentDocumentLimit`.
    void trimCache();

    /// Open across every wait for the server. Nothing is evicted while an answer is
    /// outstanding: an answer that left the server before a newer commit reached us must
    /// still find that commit here, or it would put the older version back.
    class ServerCall
    {
    public:
        explicit ServerCall(std::shared_ptr<StoreCore> core);
        ~ServerCall();
        ServerCall(const ServerCall &) = delete;
        ServerCall &operator=(const ServerCall &) = delete;

    private:
        std::shared_ptr<StoreCore> _core;
    };

    std::shared_ptr<DocumentServer> server;
    CallerIdentity caller;
    bool online = true;
    bool terminated = false;
    /// Documents kept from past reads and writes beside those needed (see `need`).
    int recentDocumentLimit = 2000;
    /// How long a large answer is filed before the event loop runs again.
    std::chrono::microseconds longestStep {4000};

private:
    struct CacheEntry
    {
        std::optional<StoredDocument> document; // none: known to be missing
        std::optional<Timestamp> version;
        // Its place in _recent; none while something needs it.
        std::optional<std::list<QString>::iterator> recent;
    };
    struct PendingBatch
    {
        std::vector<DocumentWrite> writes;
        Completion<> done;
    };

    /// Files a query's server answer in the cache and makes the snapshot of it, yielding to
    /// the event loop between slices of a large answer.
    static QCoro::Task<QuerySnapshot> fileAnswer(std::shared_ptr<StoreCore> self, QuerySpec query,
                                                 std::vector<StoredDocument> documents);
    void noteChange(const QString &path, const AnswerFiling *except);
    bool hasPendingWritesIn(const QString &collectionPath) const;

    void scheduleFlush();
    static QCoro::Task<void> flush(std::shared_ptr<StoreCore> self);
    void scheduleRefresh();
    void refreshListeners();
    void refreshListener(ListenerState &listener);
    static QCoro::Task<void> fetchListener(std::shared_ptr<StoreCore> self,
                                           std::shared_ptr<ListenerState> listener);
    void startListener(const std::shared_ptr<ListenerState> &listener);
    void failListener(ListenerState &listener, const StoreException &error);
    void onServerChanges(const std::vector<DocumentChange> &changes);
    void markRecent(const QString &path);
    void endListener(ListenerState &listener);
    void setServerResult(ListenerState &listener, std::vector<QString> paths);
    /// Keeps `path` among the listener's server answer until the next answer replaces it.
    void addServerCandidate(ListenerState &listener, const QString &path);
    /// Follows the server's changes in a query's answer without asking the server again, when
    /// the answer cannot depend on documents outside it; false when it must be fetched.
    bool followChangesLocally(ListenerState &listener, const std::vector<DocumentChange> &changes);

    QObject _context; // queued calls die with the core
    QHash<QString, CacheEntry> _cache;
    std::list<QString> _recent; // cached and needed by no one, most recently used first
    QHash<QString, int> _needed;
    int _serverCalls = 0;
    std::vector<AnswerFiling *> _filings;
    std::deque<PendingBatch> _pending;
    bool _flushing = false;
    std::vector<Completion<>> _flushWaiters;
    std::map<qint64, std::shared_ptr<ListenerState>> _listeners;
    qint64 _nextListenerId = 1;
    bool _refreshScheduled = false;
    bool _trimScheduled = false;
    Subscription _feed;
};

} // namespace parvelo::detail
