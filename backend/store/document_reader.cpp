/*
 * Answers reads from a SQLite document store: documents by path, queries over one collection, and
 * change rows after a sequence number. A query becomes a plan, which picks a reader by id, by one
 * index range or by several ranges intersected. The reader passes each row to a callback that
 * decodes the document, lets the query engine judge it, and returns false to end the scan.
 * Accepted documents keep scan order, so such a plan must read in query order; the parts of a
 * disjunction are instead merged through the engine. Statements, including those of the indexes,
 * come from one cache that lives as long as the reader.
 */
#include "backend/store/document_reader.h"

#include "backend/store/index_key.h"
#include "backend/store/query_planner.h"
#include "backend/store/value_codec.h"
#include "platform/store/store_exception.h"
#include "platform/store/store_path.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>

namespace parvelo {

// Turns an SQLite error into a StoreException and never returns normally. The connection's message
// is the more specific one; without a connection just the generic text for the code is available.
void failStoreCall(sqlite3 *db, int rc, const char *what)
{
    const QString detail = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // The low byte is the primary result code, so extended codes count as well:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
    const bool busy = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
    throw StoreException(
        busy ? storecode::deadlineExceeded : storecode::unavailable,
        QStringLiteral("Document store %1 failed: %2").arg(QString::fromUtf8(what), detail));
}

namespace {

using Stmt = sqlite::Statement;

Value decodedColumn(const Stmt &stmt, int col)
{
    return valuecodec::decode(stmt.blobData(col), stmt.blobSize(col));
}

// Expects data, create time and update time in three neighbouring columns from `firstColumn` on.
// Without a projection the whole value is decoded.
StoredDocument documentAt(const QString &collectionPath, const QString &id, const Stmt &stmt,
                          int firstColumn, const DocumentReader::Projection &projection)
{
    return StoredDocument {collectionPath + u'/' + id,
                           projection ? valuecodec::decodeFields(
                               stmt.blobData(firstColumn), stmt.blobSize(firstColumn), *projection)
                                      : decodedColumn(stmt, firstColumn),
                           Timestamp::fromMicros(stmt.integer(firstColumn + 1)),
                           Timestamp::fromMicros(stmt.integer(firstColumn + 2))};
}

} // namespace

// The lambda holds `this`, so the reader must stay at its address for as long as `_indexes` may
// prepare statements.
DocumentReader::DocumentReader(sqlite3 *db, IndexDefinitions definitions)
    : _db(db)
    , _indexes(
          db, [this](const char *sql) { return prepare(sql); }, std::move(definitions))
{ }

// The cache owns its statements, so the reader has to go before the connection closes:
// sqlite3_close refuses a connection that still has unfinalized statements.
DocumentReader::~DocumentReader()
{
    for (auto &[sql, statement] : _statements)
        sqlite3_finalize(statement);
}

// Compiles a statement on first use and hands out the same sqlite3_stmt afterwards. Two uses that
// overlap in time therefore need different SQL, or one would disturb the other's bindings and
// position.
sqlite::Statement DocumentReader::prepare(const char *sql)
{
    auto it = _statements.find(sql);
    if (it == _statements.end()) {
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK)
            failStoreCall(_db, rc, "prepare");
        it = _statements.emplace(sql, stmt).first;
    }
    return Stmt(_db, it->second, &failStoreCall);
}

// Steps once and ignores any row, which suits statements such as BEGIN and COMMIT.
void DocumentReader::run(const char *sql)
{
    auto stmt = prepare(sql);
    stmt.step();
}

// Returns the encoded bytes beside the decoded document, or nullopt when no row has this path.
std::optional<LoadedDocument> DocumentReader::load(const QString &path)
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

// The result matches `paths` in order and length, with nullopt for a missing document; a path
// given twice is read twice.
std::vector<std::optional<StoredDocument>>
DocumentReader::readDocuments(const std::vector<QString> &paths, bool inTransaction)
{
    // The split parts are not used: the call is here for its check, and it covers every path
    // before a transaction is opened.
    for (const QString &path : paths)
        storepath::split(path, true);
    std::vector<std::optional<StoredDocument>> result;
    // Several SELECTs need one transaction to see the same state, while a single one sees one
    // state by itself. Inside the caller's transaction a BEGIN would fail, as SQLite does not nest
    // them.
    const bool several = paths.size() > 1 && !inTransaction;
    if (several)
        run("BEGIN");
    try {
        for (const QString &path : paths) {
            auto loaded = load(path);
            result.push_back(loaded ? std::optional<StoredDocument>(std::move(loaded->document))
                                    : std::nullopt);
        }
    } catch (...) {
        // Called directly with its result ignored, so that a failing ROLLBACK cannot replace the
        // exception being rethrown.
        if (several)
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (several)
        run("COMMIT");
    return result;
}

// Checks the path and the spec before opening a transaction. With `inTransaction` the caller's
// transaction gives the consistent view and stays open, also when an exception leaves here.
std::vector<StoredDocument>
DocumentReader::answerQuery(const QuerySpec &spec, const Projection &projection, bool inTransaction)
{
    storepath::split(spec.collectionPath, false);
    spec.validate();
    // One read transaction: the index rows and the documents they lead to agree.
    if (inTransaction)
        return answer(spec, projection);
    run("BEGIN");
    std::vector<StoredDocument> result;
    try {
        result = answer(spec, projection);
    } catch (...) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    run("COMMIT");
    return result;
}

// `sql` must take the sequence as its first parameter and yield, in order: sequence, commit time,
// path, data before, data after, create time. A null before or after leaves that side unset. The
// before side carries default timestamps, and the after side takes the commit time as its update
// time.
std::vector<DocumentChange> DocumentReader::readChanges(const char *sql, qint64 after)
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
            change.before = StoredDocument {change.path, decodedColumn(stmt, 3), {}, {}};
        if (!stmt.isNull(4))
            change.after
                = StoredDocument {change.path, decodedColumn(stmt, 4),
                                  Timestamp::fromMicros(stmt.integer(5)), change.commitTime};
        changes.push_back(std::move(change));
    }
    return changes;
}

qint64 DocumentReader::lastSequence()
{
    // max() over an empty table is null, which coalesce turns into 0.
    auto stmt = prepare("SELECT coalesce(max(seq), 0) FROM changes");
    return stmt.step() ? stmt.integer(0) : 0;
}

// Must run inside a transaction, since it may combine many statements. It calls itself for the
// parts of a disjunction.
std::vector<StoredDocument> DocumentReader::answer(const QuerySpec &spec,
                                                   const Projection &projection)
{
    const QueryPlan plan = planQuery(spec, _indexes.definitions());
    if (plan.kind == QueryPlan::Kind::disjunction) {
        // Each part reads at most a page; their union is ordered and cut as one.
        std::vector<StoredDocument> all;
        // A document that satisfies two parts comes back from both; its path lets just the first
        // copy through.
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
    // Without a limit the size test in `offer` never ends the scan.
    const size_t limit = spec.limit ? size_t(*spec.limit) : SIZE_MAX;
    std::vector<StoredDocument> documents;
    // Whether to read on: false once the answer is complete.
    const auto offer = [&](StoredDocument document) {
        // The engine sees the document as decoded under the projection. After a take, reading goes
        // on only below the limit: with a limit of 2, the first take gives 1 < 2 and continues,
        // the second gives 2 < 2 and stops.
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
        // The index scan calling this is still in progress, so the lookup relies on having SQL,
        // and thus a cached statement, different from the scan's.
        auto stmt = prepare("SELECT data, create_time, update_time FROM documents "
                            "WHERE parent = ?1 AND id = ?2");
        stmt.bind(1, spec.collectionPath).bind(2, id);
        // An index row without its document would be a broken index: never answered.
        if (!stmt.step())
            throw StoreException(storecode::internal,
                                 QStringLiteral("The index of %1 names a missing document %2")
                                     .arg(spec.collectionPath, id));
        return offer(documentAt(spec.collectionPath, id, stmt, 0, projection));
    };
    switch (plan.kind) {
    case QueryPlan::Kind::documentsById:
        // These rows already carry the data, so no second lookup is needed; the id is column 0 and
        // the document starts at column 1.
        readById(spec.collectionPath, plan, [&](const Stmt &stmt) {
            return offer(documentAt(spec.collectionPath, stmt.text(0), stmt, 1, projection));
        });
        break;
    case QueryPlan::Kind::indexRange:
        readRange(spec.collectionPath, plan.ranges.front(), plan.backward, offerId);
        break;
    case QueryPlan::Kind::intersection:
        readIntersection(spec.collectionPath, plan.ranges, plan.backward, offerId);
        break;
    // Already answered above; listed so that the switch covers this kind too.
    case QueryPlan::Kind::disjunction:
        break;
    }
    return documents;
}

// Reading backward flips both the sort and the comparison: from an exclusive seek id "m" it reads
// ids below "m", the largest first.
template<typename Offer>
void DocumentReader::readById(const QString &collectionPath, const QueryPlan &plan, Offer offer)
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
    // The SQL without a seek has no second parameter, so binding one there would be an error.
    if (plan.seekId)
        stmt.bind(2, *plan.seekId);
    while (stmt.step()) {
        if (!offer(stmt))
            return;
    }
}

// Reads the half-open range from `low` up to but excluding `high`. An index without an id has no
// rows for this collection, so the answer is empty, as it is for an empty range.
template<typename Offer>
void DocumentReader::readRange(const QString &collectionPath, const KeyRange &range, bool backward,
                               Offer offer)
{
    const std::optional<qint64> iid = _indexes.indexId(collectionPath, range.index);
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
void DocumentReader::readIntersection(const QString &collectionPath,
                                      const std::vector<KeyRange> &ranges, bool backward,
                                      Offer offer)
{
    // Runs parallel to `ranges`, which must not be empty. One range without rows already makes the
    // whole intersection empty.
    std::vector<qint64> ids;
    for (const KeyRange &range : ranges) {
        const std::optional<qint64> iid = _indexes.indexId(collectionPath, range.index);
        if (!iid || range.low >= range.high)
            return;
        ids.push_back(*iid);
    }
    struct Found
    {
        // The key without its range's prefix. Tails are compared across indexes, so all ranges
        // must encode them alike and in the same direction.
        QByteArray idKey;
        QString id;
    };
    // Finds the range's first row in reading order at the target, or beyond it when `past` is set.
    // For prefix P and target c, forward starts at Pc, or at the end of the Pc prefix when past.
    // Backward swaps the two, because `high` is exclusive: the end of the prefix still admits Pc,
    // while Pc itself shuts it out. max and min keep a target from widening the range.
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
    // With ids a, c, d in the first range and b, c in the second, the seeks find a, b, c, c; the
    // second c makes two agree and is offered. The next seek past c in the second range finds
    // nothing, which ends the loop, as no further id can be shared.
    for (size_t i = 0;;) {
        const std::optional<Found> found = seek(i, target, past);
        past = false;
        if (!found)
            return;
        if (target && found->idKey == *target) {
            ++agreed;
        } else {
            // A differing id lies further on, so it becomes the new target, and so far just this
            // range has confirmed it.
            target = found->idKey;
            agreed = 1;
        }
        if (agreed == ranges.size()) {
            if (!offer(found->id))
                return;
            // `i` stays put: the same range moves beyond the offered id and its find sets the next
            // target. Without `past` it would find the same id again.
            past = true;
            agreed = 0;
            continue;
        }
        i = (i + 1) % ranges.size();
    }
}

} // namespace parvelo
