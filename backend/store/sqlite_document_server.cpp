#include "backend/store/sqlite_document_server.h"

#include "backend/sqlite/sqlite_statement.h"
#include "backend/store/document_indexes.h"
#include "backend/store/index_key.h"
#include "backend/store/query_planner.h"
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

#include <map>
#include <unordered_map>

namespace parvelo {

namespace {

[[noreturn]] void fail(sqlite3 *db, int rc, const char *what)
{
    const QString detail = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    const bool busy = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
    throw StoreException(
        busy ? storecode::deadlineExceeded : storecode::unavailable,
        QStringLiteral("Document store %1 failed: %2").arg(QString::fromUtf8(what), detail));
}

using Stmt = sqlite::Statement;

Value decodedFields(const Stmt &stmt, int col, const std::vector<QByteArray> &names)
{
    return valuecodec::decodeFields(stmt.blobData(col), stmt.blobSize(col), names);
}

Value decoded(const Stmt &stmt, int col)
{
    return valuecodec::decode(stmt.blobData(col), stmt.blobSize(col));
}

struct LoadedDocument
{
    StoredDocument document;
    QByteArray encoded;
};

// Claimed changes are kept this long for processes that follow the log, and cut back every
// kPruneEvery changes while the store is open.
constexpr qint64 kKeptChanges = 10000;
constexpr qint64 kPruneEvery = 1000;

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
    std::unordered_map<const char *, sqlite3_stmt *> statements;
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
    std::optional<DocumentIndexes> indexes;

    Stmt prepare(const char *sql)
    {
        auto it = statements.find(sql);
        if (it == statements.end()) {
            sqlite3_stmt *stmt = nullptr;
            const int rc
                = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            if (rc != SQLITE_OK)
                fail(db, rc, "prepare");
            it = statements.emplace(sql, stmt).first;
        }
        return Stmt(db, it->second, &fail);
    }

    // Single statements that run often (BEGIN, COMMIT) stay prepared.
    void run(const char *sql)
    {
        auto stmt = prepare(sql);
        stmt.step();
    }

    void exec(const char *sql)
    {
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        sqlite3_free(error);
        if (rc != SQLITE_OK)
            fail(db, rc, sql);
    }

    std::optional<LoadedDocument> load(const QString &path)
    {
        auto stmt = prepare("SELECT data, create_time, update_time FROM documents "
                            "WHERE parent = ?1 AND id = ?2");
        stmt.bind(1, storepath::parentOf(path)).bind(2, storepath::idOf(path));
        if (!stmt.step())
            return std::nullopt;
        LoadedDocument loaded;
        loaded.encoded = stmt.blob(0);
        loaded.document = StoredDocument {path, valuecodec::decode(loaded.encoded),
                                          Timestamp::fromMicros(stmt.integer(1)),
                                          Timestamp::fromMicros(stmt.integer(2))};
        return loaded;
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
        std::vector<DocumentChange> changes;
        auto stmt = prepare(sql);
        stmt.bind(1, after);
        while (stmt.step()) {
            DocumentChange change;
            change.sequence = stmt.integer(0);
            change.commitTime = Timestamp::fromMicros(stmt.integer(1));
            change.path = stmt.text(2);
            if (!stmt.isNull(3))
                change.before = StoredDocument {change.path, decoded(stmt, 3), {}, {}};
            if (!stmt.isNull(4))
                change.after
                    = StoredDocument {change.path, decoded(stmt, 4),
                                      Timestamp::fromMicros(stmt.integer(5)), change.commitTime};
            changes.push_back(std::move(change));
        }
        return changes;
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

    // The fields to decode, or every field when unset.
    using Projection = std::optional<std::vector<QByteArray>>;

    StoredDocument documentOf(const QString &collectionPath, const QString &id, const Stmt &stmt,
                              int firstColumn, const Projection &projection)
    {
        return StoredDocument {collectionPath + u'/' + id,
                               projection ? decodedFields(stmt, firstColumn, *projection)
                                          : decoded(stmt, firstColumn),
                               Timestamp::fromMicros(stmt.integer(firstColumn + 1)),
                               Timestamp::fromMicros(stmt.integer(firstColumn + 2))};
    }

    std::vector<StoredDocument> answerQuery(const QuerySpec &spec, const Projection &projection)
    {
        storepath::split(spec.collectionPath, false);
        spec.validate();
        // One read transaction: the index rows and the documents they lead to agree.
        run("BEGIN");
        std::vector<StoredDocument> result;
        try {
            result = answer(spec, projection);
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        run("COMMIT");
        return result;
    }

    std::vector<StoredDocument> answer(const QuerySpec &spec, const Projection &projection)
    {
        const QueryPlan plan = planQuery(spec, indexes->composites());
        if (plan.kind == QueryPlan::Kind::disjunction) {
            // Each part reads at most a page; their union is ordered and cut as one.
            std::vector<StoredDocument> all;
            QSet<QString> seen;
            for (const QuerySpec &part : plan.parts) {
                for (StoredDocument &document : answer(part, projection)) {
                    if (!seen.contains(document.path)) {
                        seen.insert(document.path);
                        all.push_back(std::move(document));
                    }
                }
            }
            return queryengine::run(spec, std::move(all));
        }
        const auto orders = spec.effectiveOrders();
        const size_t limit = spec.limit ? size_t(*spec.limit) : SIZE_MAX;
        std::vector<StoredDocument> documents;
        // Whether to read on: false once the answer is complete.
        const auto offer = [&](StoredDocument document) {
            switch (queryengine::admit(spec, orders, document)) {
            case queryengine::Admission::skip:
                return true;
            case queryengine::Admission::stop:
                return false;
            case queryengine::Admission::take:
                documents.push_back(std::move(document));
                return documents.size() < limit;
            }
            return false;
        };
        const auto offerId = [&](const QString &id) {
            auto stmt = prepare("SELECT data, create_time, update_time FROM documents "
                                "WHERE parent = ?1 AND id = ?2");
            stmt.bind(1, spec.collectionPath).bind(2, id);
            // An index row without its document would be a broken index: never answered.
            if (!stmt.step())
                throw StoreException(storecode::internal,
                                     QStringLiteral("The index of %1 names a missing document %2")
                                         .arg(spec.collectionPath, id));
            return offer(documentOf(spec.collectionPath, id, stmt, 0, projection));
        };
        switch (plan.kind) {
        case QueryPlan::Kind::documentsById:
            readById(spec.collectionPath, plan, [&](const Stmt &stmt) {
                return offer(documentOf(spec.collectionPath, stmt.text(0), stmt, 1, projection));
            });
            break;
        case QueryPlan::Kind::indexRange:
            readRange(spec.collectionPath, plan.ranges.front(), plan.backward, offerId);
            break;
        case QueryPlan::Kind::intersection:
            readIntersection(spec.collectionPath, plan.ranges, plan.backward, offerId);
            break;
        case QueryPlan::Kind::disjunction:
            break;
        }
        return documents;
    }

    template<typename Offer>
    void readById(const QString &collectionPath, const QueryPlan &plan, Offer offer)
    {
        const char *sql = nullptr;
        if (!plan.seekId)
            sql = plan.backward ? "SELECT id, data, create_time, update_time FROM documents "
                                  "WHERE parent = ?1 ORDER BY id DESC"
                                : "SELECT id, data, create_time, update_time FROM documents "
                                  "WHERE parent = ?1 ORDER BY id";
        else if (plan.backward)
            sql = plan.seekInclusive ? "SELECT id, data, create_time, update_time FROM documents "
                                       "WHERE parent = ?1 AND id <= ?2 ORDER BY id DESC"
                                     : "SELECT id, data, create_time, update_time FROM documents "
                                       "WHERE parent = ?1 AND id < ?2 ORDER BY id DESC";
        else
            sql = plan.seekInclusive ? "SELECT id, data, create_time, update_time FROM documents "
                                       "WHERE parent = ?1 AND id >= ?2 ORDER BY id"
                                     : "SELECT id, data, create_time, update_time FROM documents "
                                       "WHERE parent = ?1 AND id > ?2 ORDER BY id";
        auto stmt = prepare(sql);
        stmt.bind(1, collectionPath);
        if (plan.seekId)
            stmt.bind(2, *plan.seekId);
        while (stmt.step()) {
            if (!offer(stmt))
                return;
        }
    }

    template<typename Offer>
    void readRange(const QString &collectionPath, const KeyRange &range, bool backward, Offer offer)
    {
        const std::optional<qint64> iid = indexes->indexId(collectionPath, range.index);
        if (!iid || range.low >= range.high)
            return;
        auto stmt = prepare(backward ? "SELECT id FROM index_rows WHERE iid = ?1 AND key >= ?2 "
                                       "AND key < ?3 ORDER BY key DESC"
                                     : "SELECT id FROM index_rows WHERE iid = ?1 AND key >= ?2 "
                                       "AND key < ?3 ORDER BY key");
        stmt.bind(1, *iid).bindBlob(2, range.low).bindBlob(3, range.high);
        while (stmt.step()) {
            if (!offer(stmt.text(0)))
                return;
        }
    }

    // Leapfrogs over the ranges: each seek jumps to the first id at or past the one the
    // others agree on, so the cost follows the ids they share and the gaps between them.
    template<typename Offer>
    void readIntersection(const QString &collectionPath, const std::vector<KeyRange> &ranges,
                          bool backward, Offer offer)
    {
        std::vector<qint64> ids;
        for (const KeyRange &range : ranges) {
            const std::optional<qint64> iid = indexes->indexId(collectionPath, range.index);
            if (!iid || range.low >= range.high)
                return;
            ids.push_back(*iid);
        }
        struct Found
        {
            QByteArray idKey;
            QString id;
        };
        const auto seek = [&](size_t i, const std::optional<QByteArray> &target,
                              bool past) -> std::optional<Found> {
            const KeyRange &range = ranges[i];
            QByteArray low = range.low;
            QByteArray high = range.high;
            if (target) {
                const QByteArray at = range.prefix + *target;
                if (!backward)
                    low = std::max(low, past ? keyPrefixEnd(at) : at);
                else
                    high = std::min(high, past ? at : keyPrefixEnd(at));
            }
            if (low >= high)
                return std::nullopt;
            auto stmt = prepare(backward ? "SELECT key, id FROM index_rows WHERE iid = ?1 AND "
                                           "key >= ?2 AND key < ?3 ORDER BY key DESC LIMIT 1"
                                         : "SELECT key, id FROM index_rows WHERE iid = ?1 AND "
                                           "key >= ?2 AND key < ?3 ORDER BY key LIMIT 1");
            stmt.bind(1, ids[i]).bindBlob(2, low).bindBlob(3, high);
            if (!stmt.step())
                return std::nullopt;
            return Found {stmt.blob(0).mid(range.prefix.size()), stmt.text(1)};
        };
        std::optional<QByteArray> target;
        size_t agreed = 0;
        bool past = false;
        for (size_t i = 0;;) {
            const std::optional<Found> found = seek(i, target, past);
            past = false;
            if (!found)
                return;
            if (target && found->idKey == *target) {
                ++agreed;
            } else {
                target = found->idKey;
                agreed = 1;
            }
            if (agreed == ranges.size()) {
                if (!offer(found->id))
                    return;
                past = true;
                agreed = 0;
                continue;
            }
            i = (i + 1) % ranges.size();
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
        d->indexes.emplace(
            d->db, [impl = d.get()](const char *sql) { return impl->prepare(sql); },
            d->options.indexes ? *d->options.indexes : declaredIndexes());
        d->indexes->createTables();
        d->run("COMMIT");
        d->indexes->ensureBuilt();
        auto stmt = d->prepare("SELECT coalesce(max(seq), 0) FROM changes");
        d->lastSequence = stmt.step() ? stmt.integer(0) : 0;
    } catch (...) {
        for (auto &[sql, statement] : d->statements)
            sqlite3_finalize(statement);
        sqlite3_close(d->db);
        throw;
    }
    {
        auto stmt = d->prepare("PRAGMA data_version");
        d->dataVersion = stmt.step() ? stmt.integer(0) : 0;
    }
    d->timer.setInterval(d->options.pollInterval);
    QObject::connect(&d->timer, &QTimer::timeout, &d->context,
                     [impl = d.get()] { impl->follow(true); });
    d->timer.start();
}

SqliteDocumentServer::~SqliteDocumentServer()
{
    d->timer.stop();
    for (auto &[sql, statement] : d->statements)
        sqlite3_finalize(statement);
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
    for (const QString &path : paths)
        storepath::split(path, true);
    std::vector<std::optional<StoredDocument>> result;
    const bool several = paths.size() > 1;
    if (several)
        d->run("BEGIN");
    try {
        for (const QString &path : paths) {
            auto loaded = d->load(path);
            result.push_back(loaded ? std::optional<StoredDocument>(std::move(loaded->document))
                                    : std::nullopt);
        }
    } catch (...) {
        if (several)
            sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (several)
        d->run("COMMIT");
    return result;
}

std::vector<StoredDocument> SqliteDocumentServer::query(const QuerySpec &spec)
{
    return d->answerQuery(spec, std::nullopt);
}

std::vector<StoredDocument> SqliteDocumentServer::query(const QuerySpec &spec,
                                                        const std::vector<QString> &fields)
{
    std::vector<QByteArray> names;
    for (const auto &filter : spec.filters)
        names.push_back(filter.field.section(u'.', 0, 0).toUtf8());
    for (const auto &order : spec.orders)
        names.push_back(order.field.section(u'.', 0, 0).toUtf8());
    for (const QString &field : fields)
        names.push_back(field.toUtf8());
    return d->answerQuery(spec, names);
}

CommitResult SqliteDocumentServer::commitWrites(const std::vector<DocumentWrite> &writes)
{
    for (const auto &write : writes) {
        storepath::split(write.path, true);
        documentwrite::validate(write);
    }
    CommitResult result;
    d->run("BEGIN IMMEDIATE");
    try {
        Timestamp commitTime = d->options.clock->now();
        {
            auto stmt = d->prepare("SELECT commit_time FROM changes ORDER BY seq DESC LIMIT 1");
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
                entry.before = d->load(write.path);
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
                auto stmt = d->prepare(
                    "INSERT INTO documents (parent, id, data, create_time, update_time) "
                    "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (parent, id) DO UPDATE SET "
                    "data = excluded.data, create_time = excluded.create_time, "
                    "update_time = excluded.update_time");
                stmt.bind(1, parent).bind(2, id).bindBlob(3, *encoded);
                stmt.bind(4, entry.after->createTime.micros()).bind(5, commitTime.micros());
                stmt.step();
            } else {
                auto stmt = d->prepare("DELETE FROM documents WHERE parent = ?1 AND id = ?2");
                stmt.bind(1, parent).bind(2, id);
                stmt.step();
            }
            d->indexes->update(parent, id, entry.before ? &entry.before->document.data : nullptr,
                               entry.after ? &entry.after->data : nullptr);
            auto log = d->prepare("INSERT INTO changes (commit_time, path, before, after, "
                                  "create_time) VALUES (?1, ?2, ?3, ?4, ?5)");
            log.bind(1, commitTime.micros()).bind(2, path);
            log.bindBlob(
                3, entry.before ? std::optional<QByteArray>(entry.before->encoded) : std::nullopt);
            log.bindBlob(4, encoded);
            if (entry.after)
                log.bind(5, entry.after->createTime.micros());
            log.step();
            DocumentChange change;
            change.sequence = sqlite3_last_insert_rowid(d->db);
            change.path = path;
            if (entry.before)
                change.before = entry.before->document;
            change.after = entry.after;
            change.commitTime = commitTime;
            result.changes.push_back(std::move(change));
        }
        d->indexes->finishWrites();
        d->run("COMMIT");
    } catch (...) {
        sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
        d->indexes->abandonWrites();
        throw;
    }
    if (!result.changes.empty())
        d->schedulePoll();
    return result;
}

void SqliteDocumentServer::pollChanges()
{
    d->poll();
}

QCoro::Task<std::vector<std::optional<StoredDocument>>>
SqliteDocumentServer::batchGet(CallerIdentity caller, std::vector<QString> paths)
{
    Q_UNUSED(caller); // access rules are not enforced yet
    co_return getDocuments(paths);
}

QCoro::Task<std::vector<StoredDocument>> SqliteDocumentServer::runQuery(CallerIdentity caller,
                                                                        QuerySpec spec)
{
    Q_UNUSED(caller);
    co_return query(spec);
}

QCoro::Task<CommitResult> SqliteDocumentServer::commit(CallerIdentity caller,
                                                       std::vector<DocumentWrite> writes)
{
    Q_UNUSED(caller);
    co_return commitWrites(writes);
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
