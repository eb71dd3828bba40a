#include "backend/store/sqlite_document_server.h"

#include "backend/sqlite/sqlite_statement.h"
#include "backend/store/field_index.h"
#include "backend/store/value_codec.h"
#include "platform/store/store_exception.h"
#include "platform/store/store_path.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QObject>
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

} // namespace

struct SqliteDocumentServer::Impl
{
    Options options;
    SystemClock systemClock;
    sqlite3 *db = nullptr;
    std::unordered_map<const char *, sqlite3_stmt *> statements;
    QObject context;
    QTimer timer;
    qint64 lastSequence = 0;
    qint64 dataVersion = -1;
    bool pollScheduled = false;
    qint64 nextId = 1;
    std::map<qint64, std::function<void(const std::vector<DocumentChange> &)>> feeds;
    std::map<qint64, std::function<void(const DocumentChange &)>> triggers;
    // Subscriptions may outlive the server; they check this before touching it.
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
    std::optional<FieldIndex> fieldIndex;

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
                poll();
            },
            Qt::QueuedConnection);
    }

    void checkOtherProcesses()
    {
        auto stmt = prepare("PRAGMA data_version");
        const qint64 version = stmt.step() ? stmt.integer(0) : 0;
        if (version != dataVersion) {
            dataVersion = version;
            poll();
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

    void runTriggers()
    {
        if (triggers.empty() || !db)
            return;
        std::vector<DocumentChange> claimed;
        exec("BEGIN IMMEDIATE");
        try {
            claimed = readChanges("SELECT seq, commit_time, path, before, after, create_time "
                                  "FROM changes WHERE claimed = 0 AND seq > ?1 ORDER BY seq "
                                  "LIMIT 500",
                                  0);
            if (!claimed.empty()) {
                auto stmt
                    = prepare("UPDATE changes SET claimed = 1 WHERE claimed = 0 AND seq <= ?1");
                stmt.bind(1, claimed.back().sequence);
                stmt.step();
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
        d->fieldIndex.emplace(d->db,
                              [impl = d.get()](const char *sql) { return impl->prepare(sql); });
        d->fieldIndex->createTables();
        d->run("COMMIT");
        d->fieldIndex->ensureBuilt();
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
    QObject::connect(&d->timer, &QTimer::timeout, &d->context, [impl = d.get()] {
        try {
            impl->checkOtherProcesses();
        } catch (const StoreException &e) {
            qWarning("Following the document store failed: %s", e.what());
        }
    });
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
    storepath::split(spec.collectionPath, false);
    spec.validate();
    std::vector<StoredDocument> documents;
    const auto rowDocument = [&](const Stmt &stmt) {
        return StoredDocument {spec.collectionPath + u'/' + stmt.text(0), decoded(stmt, 1),
                               Timestamp::fromMicros(stmt.integer(2)),
                               Timestamp::fromMicros(stmt.integer(3))};
    };
    const bool startById
        = spec.start && spec.start->values.size() == 1 && spec.start->values.front().isText();
    const bool endById
        = !spec.end || (spec.end->values.size() == 1 && spec.end->values.front().isText());
    if (queryengine::ordersByIdOnly(spec) && (!spec.start || startById) && endById) {
        // Id order is the table's key order: read in order and stop at the limit.
        const char *sql = !spec.start ? "SELECT id, data, create_time, update_time FROM documents "
                                        "WHERE parent = ?1 ORDER BY id"
            : spec.start->inclusive   ? "SELECT id, data, create_time, update_time FROM documents "
                                        "WHERE parent = ?1 AND id >= ?2 ORDER BY id"
                                      : "SELECT id, data, create_time, update_time FROM documents "
                                        "WHERE parent = ?1 AND id > ?2 ORDER BY id";
        auto stmt = d->prepare(sql);
        stmt.bind(1, spec.collectionPath);
        if (spec.start) {
            const QString &startId = spec.start->values.front().text();
            stmt.bind(2, startId.contains(u'/') ? storepath::idOf(startId) : startId);
        }
        QuerySpec rest = spec;
        rest.start.reset();
        while (stmt.step()) {
            auto page = queryengine::run(rest, {rowDocument(stmt)});
            if (page.empty()) {
                if (spec.end
                    && !queryengine::run(QuerySpec {spec.collectionPath, {}, {}, {}, {}, spec.end},
                                         {rowDocument(stmt)})
                            .size())
                    break;
                continue;
            }
            documents.push_back(std::move(page.front()));
            if (spec.limit && documents.size() >= size_t(*spec.limit))
                break;
        }
        return documents;
    }
    // Filter and order on the fields the query names only; decode the rest for the answer.
    std::vector<QByteArray> names;
    for (const auto &filter : spec.filters)
        names.push_back(filter.field.section(u'.', 0, 0).toUtf8());
    for (const auto &order : spec.orders)
        names.push_back(order.field.section(u'.', 0, 0).toUtf8());
    // One read transaction, so that the second step reads the rows the first one chose.
    d->run("BEGIN");
    std::vector<StoredDocument> result;
    try {
        {
            auto stmt = d->prepare("SELECT id, data, create_time, update_time FROM documents "
                                   "WHERE parent = ?1");
            stmt.bind(1, spec.collectionPath);
            while (stmt.step()) {
                documents.push_back(StoredDocument {spec.collectionPath + u'/' + stmt.text(0),
                                                    decodedFields(stmt, 1, names),
                                                    Timestamp::fromMicros(stmt.integer(2)),
                                                    Timestamp::fromMicros(stmt.integer(3))});
            }
        }
        result = queryengine::run(spec, std::move(documents));
        for (auto &document : result)
            document = d->load(document.path).value().document;
    } catch (...) {
        sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    d->run("COMMIT");
    return result;
}

std::vector<StoredDocument> SqliteDocumentServer::query(const QuerySpec &spec,
                                                        const std::vector<QString> &fields)
{
    storepath::split(spec.collectionPath, false);
    spec.validate();
    std::vector<QByteArray> names;
    for (const auto &filter : spec.filters)
        names.push_back(filter.field.section(u'.', 0, 0).toUtf8());
    for (const auto &order : spec.orders)
        names.push_back(order.field.section(u'.', 0, 0).toUtf8());
    for (const QString &field : fields)
        names.push_back(field.toUtf8());
    std::vector<StoredDocument> documents;
    // One statement reads one snapshot.
    auto stmt = d->prepare("SELECT id, data, create_time, update_time FROM documents "
                           "WHERE parent = ?1");
    stmt.bind(1, spec.collectionPath);
    while (stmt.step()) {
        documents.push_back(StoredDocument {
            spec.collectionPath + u'/' + stmt.text(0), decodedFields(stmt, 1, names),
            Timestamp::fromMicros(stmt.integer(2)), Timestamp::fromMicros(stmt.integer(3))});
    }
    return queryengine::run(spec, std::move(documents));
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
            d->fieldIndex->update(parent, id, entry.before ? &entry.before->document.data : nullptr,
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
        d->run("COMMIT");
    } catch (...) {
        sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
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
