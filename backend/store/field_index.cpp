/*
 * Keeps a table row for each indexable top-level field of each document, and can check or restore
 * those rows from the documents themselves. entriesOf turns a document into a list sorted by
 * field; update merges the lists from before and after a write, while matchesDocuments and rebuild
 * apply it to the whole documents table. ensureBuilt reads the build record and compares the rows
 * inside one transaction, ends it, and only then rebuilds if needed. createTables has to come
 * first, since the rows and the record live in its tables.
 */
#include "backend/store/field_index.h"

#include "backend/store/index_key.h"
#include "backend/store/value_codec.h"

#include <QByteArrayView>
#include <QHash>
#include <QHashFunctions>

#include <sqlite3.h>

#include <algorithm>

namespace parvelo {

namespace {

using Stmt = sqlite::Statement;

// Renaming either record would make recordedAsBuilt read null in an existing store, so the next
// ensureBuilt would rebuild its index.
constexpr const char *kVersionName = "index_key_version";
constexpr const char *kBuiltName = "single_field_index_built";

// Rows are compared as an order-free sum of row hashes, so that the documents (read in id
// order) and the index (read in key order) need not be sorted alike. Hashing the UTF-8 bytes
// as SQLite holds them spares a string per column on the index side.
struct RowDigest
{
    quint64 count = 0;
    // Unsigned addition may wrap, and gives the same total in whatever order the rows arrive.
    quint64 sum = 0;

    void add(QByteArrayView parent, QByteArrayView field, QByteArrayView key, QByteArrayView id)
    {
        ++count;
        size_t hash = 0x5eedU;
        // The hash so far seeds the next part, so it matters which column holds which bytes.
        for (const QByteArrayView part : {parent, field, key, id})
            hash = qHashBits(part.data(), size_t(part.size()), hash);
        sum += quint64(hash);
    }
    bool operator==(const RowDigest &) const = default;
};

// The view does not own its bytes: use it before the statement steps again.
QByteArrayView columnBytes(const sqlite::Statement &stmt, int column)
{
    return QByteArrayView(stmt.blobData(column), stmt.blobSize(column));
}

} // namespace

std::vector<FieldIndex::Entry> FieldIndex::entriesOf(const Value &data)
{
    std::vector<Entry> entries;
    if (!data.isMap())
        return entries;
    for (const auto &[field, value] : data.map()) {
        if (isSingleFieldIndexable(value))
            entries.push_back(Entry {field, indexKey(value)});
    }
    // The merge in update relies on this order and has to compare fields with the same operator.
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.field < b.field; });
    return entries;
}

// `prepare` must serve the same connection as `db`, because rollback goes through `db` directly to
// end transactions begun with prepared statements.
FieldIndex::FieldIndex(sqlite3 *db, std::function<sqlite::Statement(const char *)> prepare)
    : _db(db)
    , _prepare(std::move(prepare))
{ }

void FieldIndex::createTables()
{
    // Without a rowid the table is itself the primary key's tree, so the rows of one field lie in
    // key order, and equal keys in id order.
    _prepare("CREATE TABLE IF NOT EXISTS field_index ("
             " parent TEXT NOT NULL, field TEXT NOT NULL, key BLOB NOT NULL, id TEXT NOT NULL,"
             " PRIMARY KEY (parent, field, key, id)) WITHOUT ROWID")
        .step();
    // What is built, so that an open knows whether the rows can be trusted.
    _prepare("CREATE TABLE IF NOT EXISTS meta ("
             " name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID")
        .step();
}

// Walks both lists side by side. With a=1, b=2 before and b=3, c=4 after, a's row is removed, b's
// is replaced and c's is inserted. A text grown too long to index is missing from the new list, so
// its row goes as if the field were gone.
void FieldIndex::update(const QString &parent, const QString &id, const Value *before,
                        const Value *after)
{
    const auto old = before ? entriesOf(*before) : std::vector<Entry> {};
    const auto now = after ? entriesOf(*after) : std::vector<Entry> {};
    const auto remove = [&](const Entry &entry) {
        auto stmt = _prepare("DELETE FROM field_index "
                             "WHERE parent = ?1 AND field = ?2 AND key = ?3 AND id = ?4");
        stmt.bind(1, parent).bind(2, entry.field).bindBlob(3, entry.key).bind(4, id);
        stmt.step();
    };
    const auto insert = [&](const Entry &entry) {
        // A row already there is the same row: keep it.
        auto stmt = _prepare("INSERT OR IGNORE INTO field_index (parent, field, key, id) "
                             "VALUES (?1, ?2, ?3, ?4)");
        stmt.bind(1, parent).bind(2, entry.field).bindBlob(3, entry.key).bind(4, id);
        stmt.step();
    };
    // Both lists are sorted by field: only the fields whose key changed touch the index.
    auto o = old.begin();
    auto n = now.begin();
    while (o != old.end() || n != now.end()) {
        // Testing n for its end first keeps n->field from being read past the list, here and in
        // the next branch.
        if (n == now.end() || (o != old.end() && o->field < n->field)) {
            remove(*o++);
        } else if (o == old.end() || n->field < o->field) {
            insert(*n++);
        } else {
            // Int 7 and double 7.0 encode to the same key, so that change leaves the row alone.
            if (o->key != n->key) {
                remove(*o);
                insert(*n);
            }
            ++o;
            ++n;
        }
    }
}

bool FieldIndex::recordedAsBuilt()
{
    auto stmt = _prepare("SELECT"
                         " (SELECT value FROM meta WHERE name = ?1),"
                         " (SELECT value FROM meta WHERE name = ?2)");
    stmt.bind(1, QString::fromLatin1(kVersionName)).bind(2, QString::fromLatin1(kBuiltName));
    // A subquery without a match yields null, so there is one result row even when meta is empty.
    stmt.step();
    return !stmt.isNull(0) && stmt.integer(0) == kIndexKeyVersion && !stmt.isNull(1)
        && stmt.integer(1) == 1;
}

void FieldIndex::ensureBuilt()
{
    // Holds one snapshot for the record and both tables; otherwise a write by another connection
    // between the reads could look like a mismatch.
    _prepare("BEGIN").step();
    bool built = false;
    bool matches = false;
    try {
        built = recordedAsBuilt();
        matches = built && matchesDocuments();
        // The read has to end here, since rebuild begins its own transaction and SQLite does not
        // nest BEGIN.
        _prepare("COMMIT").step();
    } catch (...) {
        rollback();
        throw;
    }
    if (!built) {
        rebuild();
    } else if (!matches) {
        qWarning("The document store's field index does not match its documents; rebuilding it");
        rebuild();
    }
}

bool FieldIndex::matchesDocuments()
{
    RowDigest expected;
    {
        // Field names repeat across documents, so each is converted to UTF-8 once.
        QHash<QString, QByteArray> fieldNames;
        auto stmt = _prepare("SELECT parent, id, data FROM documents");
        while (stmt.step()) {
            const Value data = valuecodec::decode(stmt.blobData(2), stmt.blobSize(2));
            for (const auto &entry : entriesOf(data)) {
                auto name = fieldNames.find(entry.field);
                if (name == fieldNames.end())
                    name = fieldNames.insert(entry.field, entry.field.toUtf8());
                expected.add(columnBytes(stmt, 0), *name, entry.key, columnBytes(stmt, 1));
            }
        }
    }
    RowDigest actual;
    {
        auto stmt = _prepare("SELECT parent, field, key, id FROM field_index");
        while (stmt.step())
            actual.add(columnBytes(stmt, 0), columnBytes(stmt, 1), columnBytes(stmt, 2),
                       columnBytes(stmt, 3));
    }
    return expected == actual;
}

void FieldIndex::rebuild()
{
    // One transaction: no reader, here or in another process, ever sees half an index
    // recorded as built. Other writers wait on the lock meanwhile.
    _prepare("BEGIN IMMEDIATE").step();
    try {
        _prepare("DELETE FROM field_index").step();
        auto read = _prepare("SELECT parent, id, data FROM documents");
        while (read.step()) {
            const QString parent = read.text(0);
            const QString id = read.text(1);
            const Value data = valuecodec::decode(read.blobData(2), read.blobSize(2));
            for (const auto &entry : entriesOf(data)) {
                // A plain INSERT will do, unlike in update, as the table was emptied above.
                auto stmt = _prepare("INSERT INTO field_index (parent, field, key, id) "
                                     "VALUES (?1, ?2, ?3, ?4)");
                stmt.bind(1, parent).bind(2, entry.field).bindBlob(3, entry.key).bind(4, id);
                stmt.step();
            }
        }
        // Overwrites the record of an earlier version, and commits together with the rows it
        // vouches for.
        auto record = _prepare("INSERT INTO meta (name, value) VALUES (?1, ?2), (?3, 1) "
                               "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
        record.bind(1, QString::fromLatin1(kVersionName)).bind(2, qint64(kIndexKeyVersion));
        record.bind(3, QString::fromLatin1(kBuiltName));
        record.step();
        _prepare("COMMIT").step();
    } catch (...) {
        rollback();
        throw;
    }
}

// The result is ignored: SQLite may have rolled back by itself after some errors, and the caller
// is about to rethrow the first failure.
void FieldIndex::rollback()
{
    sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace parvelo
