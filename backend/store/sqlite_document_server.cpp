#include "backend/store/sqlite_document_server.h"

#include "backend/sqlite/sqlite_statement.h"
#include "backend/store/document_indexes.h"
#include "backend/store/document_reader.h"
#include "backend/store/reader_pool.h"
#include "backend/store/value_codec.h"
#include "platform/store/store_exception.h"
#include "platform/store/store_path.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <sqlite3.h>

#include <condition_variable>
#include <coroutine>
#include <map>
#include <mutex>

namespace parvelo {

namespace {

DocumentReader::Projection projectionOf(const QuerySpec &spec, const std::vector<QString> &fields)
{
    std::vector<QByteArray> names;
    for (const auto &filter : spec.filters)
        names.push_back(filter.field.section(u'.', 0, 0).toUtf8());
    for (const auto &order : spec.orders)
        names.push_back(order.field.section(u'.', 0, 0).toUtf8());
    for (const QString &field : fields)
        names.push_back(field.toUtf8());
    return names;
}

// Claimed changes are kept this long for processes that follow the log, and cut back every
// kPruneEvery changes while the store is open.
constexpr qint64 kKeptChanges = 10000;
constexpr qint64 kPruneEvery = 1000;

/// One commit (or one wait for durability) of a group that shares a durable COMMIT.
struct GroupMember
{
    CommitResult result;
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
};

struct MemberAwait
{
    std::shared_ptr<GroupMember> member;

    bool await_ready() const noexcept { return member->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { member->waiter = waiter; }
    void await_resume() const
    {
        if (member->error)
            std::rethrow_exception(member->error);
    }
};

/// One read on a connection of the pool, handed back to the server's thread.
struct PooledRead
{
    std::function<void(DocumentReader &)> work;
    /// The last change in the read's snapshot.
    qint64 snapshot = 0;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
};

// Read again from the pool at most this often before reading on the writer's connection.
constexpr int kPooledAttempts = 3;

} // namespace

struct SqliteDocumentServer::Impl
{
    // synchronous=NORMAL while it lives, then the server's own setting again. SQLite applies
    // this pragma when it is prepared, so it is never kept prepared.
    class LightCommits
    {
    public:
        explicit LightCommits(Impl &impl)
            : _impl(impl)
        {
            if (_impl.options.durable)
                _impl.exec("PRAGMA synchronous = NORMAL");
        }
        ~LightCommits()
        {
            if (_impl.options.durable)
                sqlite3_exec(_impl.db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        }
        LightCommits(const LightCommits &) = delete;
        LightCommits &operator=(const LightCommits &) = delete;

    private:
        Impl &_impl;
    };

    Options options;
    SystemClock systemClock;
    sqlite3 *db = nullptr;
    std::optional<DocumentReader> reader;
    QObject context;
    QTimer timer;
    qint64 lastSequence = 0;
    qint64 dataVersion = -1;
    bool pollScheduled = false;
    bool followFailing = false;
    qint64 nextId = 1;
    std::map<qint64, std::function<void(const std::vector<DocumentChange> &)>> feeds;
    std::map<qint64, std::function<void(const DocumentChange &)>> triggers;
    // Subscriptions may outlive the server; they check this before touching it.
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
    // Commits that arrive while one event-loop turn's commits are open share its transaction
    // and its disk sync; each is answered only after that COMMIT has returned.
    bool groupOpen = false;
    // Whether the open group's end is posted to the event loop. A group that holds only
    // commits made with commitWithNextGroup() ends on `deferredEnd` instead, unless another
    // commit (or a wait for durability) comes first and takes it along in its own sync.
    bool endPosted = false;
    QTimer deferredEnd;
    std::vector<std::shared_ptr<GroupMember>> group;
    std::vector<std::shared_ptr<GroupMember>> decided;
    bool resumeScheduled = false;
    // Reads posted to the pool and not yet resumed here. The pool answers on its threads;
    // `arrived` carries the answers to this one.
    std::unique_ptr<ReaderPool> pool;
    int readsAway = 0;
    bool draining = false;
    std::mutex arrivedMutex;
    std::condition_variable arrivedSignal;
    std::vector<std::shared_ptr<PooledRead>> arrived;

    struct PoolAwait
    {
        Impl *impl;
        std::shared_ptr<PooledRead> read;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            read->waiter = waiter;
            impl->postRead(read);
        }
        void await_resume() const
        {
            if (read->error)
                std::rethrow_exception(read->error);
        }
    };

    void postRead(const std::shared_ptr<PooledRead> &read)
    {
        ++readsAway;
        pool->post([this, read](DocumentReader &on) {
            try {
                on.run("BEGIN");
                try {
                    read->snapshot = on.lastSequence();
                    read->work(on);
                } catch (...) {
                    sqlite3_exec(on.db(), "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
                on.run("COMMIT");
            } catch (...) {
                read->error = std::current_exception();
            }
            bool first = false;
            {
                const std::lock_guard lock(arrivedMutex);
                first = arrived.empty();
                arrived.push_back(read);
            }
            arrivedSignal.notify_all();
            if (first)
                QMetaObject::invokeMethod(
                    &context, [this] { resumeArrived(); }, Qt::QueuedConnection);
        });
    }

    void resumeArrived()
    {
        std::vector<std::shared_ptr<PooledRead>> ready;
        {
            const std::lock_guard lock(arrivedMutex);
            ready.swap(arrived);
        }
        const std::weak_ptr<int> alive = lifetime;
        for (const auto &read : ready) {
            --readsAway;
            if (alive.lock())
                std::exchange(read->waiter, {}).resume();
        }
    }

    /// Answers every read still away, waiting for the pool; reads asked for meanwhile are made
    /// here, on the writer's connection.
    void drainReads()
    {
        const bool wasDraining = std::exchange(draining, true);
        while (readsAway > 0) {
            {
                std::unique_lock lock(arrivedMutex);
                arrivedSignal.wait(lock, [this] { return !arrived.empty(); });
            }
            resumeArrived();
        }
        draining = wasDraining;
    }

    /// `read` in one read transaction that sees only what is durable, on a connection of the
    /// pool (on the writer's, once its group is durable, when there is none). A program's read
    /// goes to the pool only while a group is open, so that it waits for neither the group nor
    /// its sync, and its answer is never older than a change the listeners have been given; a
    /// long read always goes there, so that this thread goes on serving.
    template<typename T>
    QCoro::Task<T> readCommitted(std::function<T(DocumentReader &, bool)> read, bool program)
    {
        for (int attempt = 1;; ++attempt) {
            // With no group open the writer's connection is idle on this thread: reading there
            // waits for nothing and spares two crossings to a reader's thread.
            if (!pool || (program && !groupOpen) || draining || attempt > kPooledAttempts) {
                // Nothing else runs on this thread meanwhile: each read opens a transaction only
                // where it needs one, as the writer's reads always did.
                endGroup();
                co_return read(*reader, false);
            }
            auto value = std::make_shared<std::optional<T>>();
            auto pooled = std::make_shared<PooledRead>();
            pooled->work = [value, read](DocumentReader &on) { *value = read(on, true); };
            PoolAwait reading {this, pooled};
            co_await reading;
            if (!program || pooled->snapshot >= lastSequence)
                co_return std::move(**value);
        }
    }

    sqlite::Statement prepare(const char *sql) { return reader->prepare(sql); }

    // Single statements that run often (BEGIN, COMMIT) stay prepared.
    void run(const char *sql) { reader->run(sql); }

    void exec(const char *sql)
    {
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        sqlite3_free(error);
        if (rc != SQLITE_OK)
            failStoreCall(db, rc, sql);
    }

    void schedulePoll()
    {
        if (pollScheduled)
            return;
        pollScheduled = true;
        QMetaObject::invokeMethod(
            &context,
            [this] {
                pollScheduled = false;
                follow(false);
            },
            Qt::QueuedConnection);
    }

    void checkOtherProcesses()
    {
        qint64 version = 0;
        {
            // Reset before the poll: a statement left stepping holds a read open, and a write
            // begun on top of it fails at once with "database is locked" instead of waiting.
            auto stmt = prepare("PRAGMA data_version");
            version = stmt.step() ? stmt.integer(0) : 0;
        }
        if (version != dataVersion) {
            dataVersion = version;
            poll();
        }
    }

    // The poll of the timer and of the event loop after a commit: it never gives up. What a
    // failed poll did not deliver or claim is looked for again at the next tick.
    void follow(bool otherProcessesOnly)
    {
        // Changes of an open group are not durable yet; its end polls again.
        if (groupOpen)
            return;
        try {
            if (otherProcessesOnly)
                checkOtherProcesses();
            else
                poll();
            followFailing = false;
        } catch (const StoreException &e) {
            dataVersion = -1;
            // Another process holding the lock is its turn, not a fault.
            if (e.code() != storecode::deadlineExceeded && !followFailing)
                qWarning("Following the document store failed: %s", e.what());
            followFailing = true;
        }
    }

    std::vector<DocumentChange> readChanges(const char *sql, qint64 after)
    {
        return reader->readChanges(sql, after);
    }

    void poll()
    {
        if (!db)
            return;
        auto changes = readChanges("SELECT seq, commit_time, path, before, after, create_time "
                                   "FROM changes WHERE seq > ?1 ORDER BY seq",
                                   lastSequence);
        if (!changes.empty()) {
            lastSequence = changes.back().sequence;
            std::vector<std::function<void(const std::vector<DocumentChange> &)>> targets;
            for (const auto &[id, feed] : feeds)
                targets.push_back(feed);
            for (const auto &feed : targets)
                feed(changes);
        }
        runTriggers();
    }

    CommitResult applyWrites(const std::vector<DocumentWrite> &writes);

    /// Applies `writes` inside the open group (opening one when none is), or throws and leaves
    /// the group as it was.
    std::shared_ptr<GroupMember> joinGroup(const std::vector<DocumentWrite> &writes, bool hurried)
    {
        if (!groupOpen) {
            run("BEGIN IMMEDIATE");
            groupOpen = true;
        }
        if (hurried)
            postEnd();
        else if (!endPosted && !deferredEnd.isActive())
            deferredEnd.start();
        auto member = std::make_shared<GroupMember>();
        run("SAVEPOINT member");
        try {
            member->result = applyWrites(writes);
            run("RELEASE member");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK TO member; RELEASE member", nullptr, nullptr, nullptr);
            reader->indexes().abandonWrites();
            throw;
        }
        group.push_back(member);
        return member;
    }

    /// A member without writes: answered when what was committed before it is durable.
    std::shared_ptr<GroupMember> waitForGroup()
    {
        auto member = std::make_shared<GroupMember>();
        if (groupOpen) {
            group.push_back(member);
            postEnd();
        } else
            member->done = true;
        return member;
    }

    /// Ends the open group once whatever the loop has ready has run and joined it.
    void postEnd()
    {
        if (endPosted)
            return;
        endPosted = true;
        deferredEnd.stop();
        QMetaObject::invokeMethod(
            &context,
            [this] {
                endPosted = false;
                endGroup();
            },
            Qt::QueuedConnection);
    }

    /// Commits the open group with one durable COMMIT; its members are answered later on the
    /// event loop (or by settle()), all with the COMMIT's failure when it failed.
    void endGroup()
    {
        if (!groupOpen)
            return;
        groupOpen = false;
        deferredEnd.stop();
        std::exception_ptr failure;
        try {
            run("COMMIT");
        } catch (...) {
            failure = std::current_exception();
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            reader->indexes().abandonWrites();
        }
        bool changed = false;
        for (auto &member : std::exchange(group, {})) {
            if (failure) {
                member->error = failure;
                member->result = {};
            }
            changed = changed || !member->result.changes.empty();
            member->done = true;
            decided.push_back(std::move(member));
        }
        if (changed)
            schedulePoll();
        if (!resumeScheduled && !decided.empty()) {
            resumeScheduled = true;
            QMetaObject::invokeMethod(
                &context,
                [this] {
                    resumeScheduled = false;
                    resumeDecided();
                },
                Qt::QueuedConnection);
        }
    }

    void resumeDecided()
    {
        // One at a time and taken off the list first: a resumed member may commit again, or
        // drop the last owner of this server (whose destructor answers the rest).
        const std::weak_ptr<int> alive = lifetime;
        while (alive.lock() && !decided.empty()) {
            const auto next = decided.front();
            decided.erase(decided.begin());
            if (const auto waiter = std::exchange(next->waiter, {}))
                waiter.resume();
        }
    }

    void settle()
    {
        while (groupOpen || !decided.empty() || readsAway > 0) {
            drainReads();
            endGroup();
            resumeDecided();
        }
    }

    void runTriggers()
    {
        if (triggers.empty() || !db)
            return;
        {
            // Most polls find nothing to claim: they need not queue for the write lock.
            auto stmt = prepare("SELECT EXISTS (SELECT 1 FROM changes WHERE claimed = 0)");
            if (!stmt.step() || stmt.integer(0) == 0)
                return;
        }
        std::vector<DocumentChange> claimed;
        // A claim lost to a power cut only runs an idempotent trigger again, so it is committed
        // without a sync of its own: the next durable commit's sync takes it to the disk.
        // The write lock still makes each change one process's.
        const LightCommits light(*this);
        exec("BEGIN IMMEDIATE");
        try {
            claimed = readChanges("SELECT seq, commit_time, path, before, after, create_time "
                                  "FROM changes WHERE claimed = 0 AND seq > ?1 ORDER BY seq "
                                  "LIMIT 500",
                                  0);
            if (!claimed.empty()) {
                const qint64 last = claimed.back().sequence;
                auto stmt
                    = prepare("UPDATE changes SET claimed = 1 WHERE claimed = 0 AND seq <= ?1");
                stmt.bind(1, last);
                stmt.step();
                // A program that runs for months must not keep every change it ever made:
                // the log is cut back as it goes, not only when the store opens.
                if (last / kPruneEvery != (last - qint64(claimed.size())) / kPruneEvery) {
                    auto prune = prepare("DELETE FROM changes WHERE claimed = 1 AND seq < ?1");
                    prune.bind(1, last - kKeptChanges);
                    prune.step();
                }
            }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        // A trigger's own commits come back through the log and are claimed in a later poll.
        for (const auto &change : claimed) {
            std::vector<std::function<void(const DocumentChange &)>> targets;
            for (const auto &[id, trigger] : triggers)
                targets.push_back(trigger);
            for (const auto &trigger : targets)
                trigger(change);
        }
        if (claimed.size() == 500)
            schedulePoll();
    }
};

SqliteDocumentServer::SqliteDocumentServer(const QString &filePath)
    : SqliteDocumentServer(filePath, Options {})
{ }

SqliteDocumentServer::SqliteDocumentServer(const QString &filePath, Options options)
    : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    if (!d->options.clock)
        d->options.clock = &d->systemClock;
    sqlite::preparePrivateDatabaseFile(filePath);
    const int rc = sqlite3_open_v2(filePath.toUtf8().constData(), &d->db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = QString::fromUtf8(sqlite3_errmsg(d->db));
        sqlite3_close(d->db);
        d->db = nullptr;
        throw StoreException(
            storecode::unavailable,
            QStringLiteral("Cannot open the document store %1: %2").arg(filePath, detail));
    }
    const IndexDefinitions definitions {
        d->options.indexes ? *d->options.indexes : declaredIndexes(),
        d->options.exemptions ? *d->options.exemptions : declaredDefinitions().exemptions};
    d->reader.emplace(d->db, definitions);
    try {
        sqlite3_busy_timeout(d->db, int(d->options.busyTimeout.count()));
        d->exec("PRAGMA journal_mode = WAL");
        // FULL syncs the log on every commit: what was acknowledged survives a power cut.
        d->exec(d->options.durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
        // No memory map: mapped pages of the file stay in the process's resident memory for as
        // long as the kernel leaves them, so a year of tokens would show as the program's size.
        // Reads go through the page cache instead, whose budget bounds them; the larger cache
        // keeps the index pages that every query walks (store_bench showed no loss either way).
        d->exec("PRAGMA mmap_size = 0");
        d->exec("PRAGMA cache_size = -16384");
        // Each commit of a group is a savepoint whose undo pages would otherwise spill to a
        // temporary file: one file made, written page by page and deleted for every commit.
        d->exec("PRAGMA temp_store = MEMORY");
        d->run("BEGIN IMMEDIATE");
        d->exec("CREATE TABLE IF NOT EXISTS documents ("
                " parent TEXT NOT NULL, id TEXT NOT NULL, data BLOB NOT NULL,"
                " create_time INTEGER NOT NULL, update_time INTEGER NOT NULL,"
                " PRIMARY KEY (parent, id)) WITHOUT ROWID;"
                // No AUTOINCREMENT (an extra write per commit): the newest row is never
                // pruned, so a sequence number is never handed out twice.
                "CREATE TABLE IF NOT EXISTS changes ("
                " seq INTEGER PRIMARY KEY, commit_time INTEGER NOT NULL,"
                " path TEXT NOT NULL, before BLOB, after BLOB, create_time INTEGER,"
                " claimed INTEGER NOT NULL DEFAULT 0);"
                "CREATE INDEX IF NOT EXISTS changes_unclaimed ON changes (seq) WHERE claimed = 0;"
                // Claimed changes are kept a while for processes that follow the log.
                "DELETE FROM changes WHERE claimed = 1 AND"
                " seq < (SELECT max(seq) FROM changes) - 10000;");
        static_assert(kKeptChanges == 10000, "the open's cut keeps as many");
        d->reader->indexes().createTables();
        d->run("COMMIT");
        d->reader->indexes().ensureBuilt();
        d->lastSequence = d->reader->lastSequence();
        if (d->options.readers > 0)
            d->pool = std::make_unique<ReaderPool>(filePath, definitions, d->options.readers,
                                                   d->options.busyTimeout);
    } catch (...) {
        d->reader.reset();
        sqlite3_close(d->db);
        throw;
    }
    {
        auto stmt = d->prepare("PRAGMA data_version");
        d->dataVersion = stmt.step() ? stmt.integer(0) : 0;
    }
    d->deferredEnd.setSingleShot(true);
    d->deferredEnd.setInterval(d->options.deferredWait);
    QObject::connect(&d->deferredEnd, &QTimer::timeout, &d->context,
                     [impl = d.get()] { impl->endGroup(); });
    d->timer.setInterval(d->options.pollInterval);
    QObject::connect(&d->timer, &QTimer::timeout, &d->context,
                     [impl = d.get()] { impl->follow(true); });
    d->timer.start();
}

SqliteDocumentServer::~SqliteDocumentServer()
{
    // Whoever still awaits a commit is answered while everything it may call is here.
    try {
        d->settle();
    } catch (...) { }
    d->timer.stop();
    d->deferredEnd.stop();
    d->pool.reset();
    d->reader.reset();
    sqlite3_close(d->db);
    d->db = nullptr;
}

QString SqliteDocumentServer::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/store/documents.sqlite");
}

std::vector<std::optional<StoredDocument>>
SqliteDocumentServer::getDocuments(const std::vector<QString> &paths)
{
    // The synchronous reads see only what is durable.
    d->endGroup();
    return d->reader->readDocuments(paths, false);
}

std::vector<StoredDocument> SqliteDocumentServer::query(const QuerySpec &spec)
{
    d->endGroup();
    return d->reader->answerQuery(spec, std::nullopt, false);
}

std::vector<StoredDocument> SqliteDocumentServer::query(const QuerySpec &spec,
                                                        const std::vector<QString> &fields)
{
    d->endGroup();
    return d->reader->answerQuery(spec, projectionOf(spec, fields), false);
}

SqliteDocumentServer::Snapshot::Snapshot(DocumentReader &reader, bool inTransaction)
    : _reader(reader)
    , _inTransaction(inTransaction)
{ }

std::vector<std::optional<StoredDocument>>
SqliteDocumentServer::Snapshot::getDocuments(const std::vector<QString> &paths)
{
    return _reader.readDocuments(paths, _inTransaction);
}

std::vector<StoredDocument>
SqliteDocumentServer::Snapshot::query(const QuerySpec &spec, const std::vector<QString> &fields)
{
    return _reader.answerQuery(spec, projectionOf(spec, fields), _inTransaction);
}

QCoro::Task<> SqliteDocumentServer::readSnapshot(std::function<void(Snapshot &)> reads)
{
    auto reading = d->readCommitted<bool>(
        [reads](DocumentReader &reader, bool inTransaction) {
            Snapshot snapshot(reader, inTransaction);
            reads(snapshot);
            return true;
        },
        false);
    co_await reading;
}

CommitResult SqliteDocumentServer::commitWrites(const std::vector<DocumentWrite> &writes)
{
    for (const auto &write : writes) {
        storepath::split(write.path, true);
        documentwrite::validate(write);
    }
    // A caller that waits here gets its own durable commit, after the group's.
    d->endGroup();
    CommitResult result;
    d->run("BEGIN IMMEDIATE");
    try {
        result = d->applyWrites(writes);
        d->run("COMMIT");
    } catch (...) {
        sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
        d->reader->indexes().abandonWrites();
        throw;
    }
    if (!result.changes.empty())
        d->schedulePoll();
    return result;
}

// Inside the caller's write transaction, which the caller rolls back when this throws.
CommitResult SqliteDocumentServer::Impl::applyWrites(const std::vector<DocumentWrite> &writes)
{
    CommitResult result;
    {
        Timestamp commitTime = options.clock->now();
        {
            auto stmt = prepare("SELECT commit_time FROM changes ORDER BY seq DESC LIMIT 1");
            // Commit times only grow, so an update-time precondition always sees a change.
            if (stmt.step())
                commitTime = std::max(commitTime, Timestamp::fromMicros(stmt.integer(0) + 1));
        }
        result.commitTime = commitTime;
        struct Touched
        {
            std::optional<LoadedDocument> before;
            std::optional<StoredDocument> after;
            bool changed = false;
        };
        QHash<QString, Touched> touched;
        std::vector<QString> order;
        for (const auto &write : writes) {
            auto it = touched.find(write.path);
            if (it == touched.end()) {
                Touched entry;
                entry.before = reader->load(write.path);
                if (entry.before)
                    entry.after = entry.before->document;
                it = touched.insert(write.path, std::move(entry));
            }
            documentwrite::checkPrecondition(write, it->after);
            if (write.kind == DocumentWrite::Kind::Verify)
                continue;
            auto data = documentwrite::apply(it->after ? std::optional<Value>(it->after->data)
                                                       : std::nullopt,
                                             write, commitTime);
            if (data)
                it->after
                    = StoredDocument {write.path, std::move(*data),
                                      it->after ? it->after->createTime : commitTime, commitTime};
            else
                it->after.reset();
            if (!it->changed)
                order.push_back(write.path);
            it->changed = true;
        }
        for (const QString &path : order) {
            const Touched &entry = touched[path];
            std::optional<QByteArray> encoded;
            const QString parent = storepath::parentOf(path);
            const QString id = storepath::idOf(path);
            if (entry.after) {
                encoded = valuecodec::encode(entry.after->data);
                auto stmt
                    = prepare("INSERT INTO documents (parent, id, data, create_time, update_time) "
                              "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (parent, id) DO UPDATE SET "
                              "data = excluded.data, create_time = excluded.create_time, "
                              "update_time = excluded.update_time");
                stmt.bind(1, parent).bind(2, id).bindBlob(3, *encoded);
                stmt.bind(4, entry.after->createTime.micros()).bind(5, commitTime.micros());
                stmt.step();
            } else {
                auto stmt = prepare("DELETE FROM documents WHERE parent = ?1 AND id = ?2");
                stmt.bind(1, parent).bind(2, id);
                stmt.step();
            }
            reader->indexes().update(parent, id,
                                     entry.before ? &entry.before->document.data : nullptr,
                                     entry.after ? &entry.after->data : nullptr);
            auto log = prepare("INSERT INTO changes (commit_time, path, before, after, "
                               "create_time) VALUES (?1, ?2, ?3, ?4, ?5)");
            log.bind(1, commitTime.micros()).bind(2, path);
            log.bindBlob(
                3, entry.before ? std::optional<QByteArray>(entry.before->encoded) : std::nullopt);
            log.bindBlob(4, encoded);
            if (entry.after)
                log.bind(5, entry.after->createTime.micros());
            log.step();
            DocumentChange change;
            change.sequence = sqlite3_last_insert_rowid(db);
            change.path = path;
            if (entry.before)
                change.before = entry.before->document;
            change.after = entry.after;
            change.commitTime = commitTime;
            result.changes.push_back(std::move(change));
        }
        reader->indexes().finishWrites();
    }
    return result;
}

void SqliteDocumentServer::pollChanges()
{
    d->endGroup();
    d->poll();
}

void SqliteDocumentServer::settle()
{
    d->settle();
}

QCoro::Task<> SqliteDocumentServer::durable()
{
    MemberAwait waiting {d->waitForGroup()};
    co_await waiting;
}

QCoro::Task<std::vector<std::optional<StoredDocument>>>
SqliteDocumentServer::batchGet(CallerIdentity caller, std::vector<QString> paths)
{
    // The back end reads inside the open group and answers only once it is durable (its own
    // commit, or durable()); any other reader reads what is durable, beside the writer.
    if (caller.administrator)
        co_return d->reader->readDocuments(paths, d->groupOpen);
    for (const QString &path : paths)
        storepath::split(path, true);
    auto reading = d->readCommitted<std::vector<std::optional<StoredDocument>>>(
        [paths](DocumentReader &reader, bool inTransaction) {
            return reader.readDocuments(paths, inTransaction);
        },
        true);
    co_return co_await reading;
}

QCoro::Task<std::vector<StoredDocument>> SqliteDocumentServer::runQuery(CallerIdentity caller,
                                                                        QuerySpec spec)
{
    if (caller.administrator)
        co_return d->reader->answerQuery(spec, std::nullopt, d->groupOpen);
    storepath::split(spec.collectionPath, false);
    spec.validate();
    auto querying = d->readCommitted<std::vector<StoredDocument>>(
        [spec](DocumentReader &reader, bool inTransaction) {
            return reader.answerQuery(spec, std::nullopt, inTransaction);
        },
        true);
    co_return co_await querying;
}

QCoro::Task<CommitResult> SqliteDocumentServer::commit(CallerIdentity caller,
                                                       std::vector<DocumentWrite> writes)
{
    Q_UNUSED(caller); // access rules are not enforced yet
    for (const auto &write : writes) {
        storepath::split(write.path, true);
        documentwrite::validate(write);
    }
    MemberAwait committing {d->joinGroup(writes, true)};
    co_await committing;
    co_return std::move(committing.member->result);
}

QCoro::Task<CommitResult>
SqliteDocumentServer::commitWithNextGroup(std::vector<DocumentWrite> writes)
{
    for (const auto &write : writes) {
        storepath::split(write.path, true);
        documentwrite::validate(write);
    }
    MemberAwait committing {d->joinGroup(writes, false)};
    co_await committing;
    co_return std::move(committing.member->result);
}

Subscription SqliteDocumentServer::listenChanges(
    std::function<void(const std::vector<DocumentChange> &)> onChanges)
{
    const qint64 id = d->nextId++;
    d->feeds.emplace(id, std::move(onChanges));
    Impl *impl = d.get();
    std::weak_ptr<int> alive = d->lifetime;
    return Subscription([impl, alive, id] {
        if (alive.lock())
            impl->feeds.erase(id);
    });
}

Subscription
SqliteDocumentServer::addWriteTrigger(std::function<void(const DocumentChange &)> trigger)
{
    const qint64 id = d->nextId++;
    d->triggers.emplace(id, std::move(trigger));
    d->schedulePoll();
    Impl *impl = d.get();
    std::weak_ptr<int> alive = d->lifetime;
    return Subscription([impl, alive, id] {
        if (alive.lock())
            impl->triggers.erase(id);
    });
}

} // namespace parvelo
