#include "backend/store/document_indexes.h"

#include "backend/store/index_key.h"
#include "backend/store/value_codec.h"
#include "platform/store/document_write.h"
#include "platform/store/store_path.h"

#include <sqlite3.h>

#include <algorithm>

namespace parvelo {

QString collectionIdOf(const QString &collectionPath)
{
    const qsizetype slash = collectionPath.lastIndexOf(u'/');
    return slash < 0 ? collectionPath : collectionPath.mid(slash + 1);
}

namespace {

constexpr const char *kKeyVersion = "key_version";
constexpr const char *kDefinitions = "definitions";
constexpr const char *kRows = "rows";
constexpr const char *kDigest = "digest";

// FNV-1a: the same on every machine and Qt version, since the recorded digest outlives both.
quint64 rowHash(qint64 iid, const QByteArray &key, QByteArrayView id)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](quint8 byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (int i = 0; i < 8; ++i)
        mix(quint8(quint64(iid) >> (8 * i)));
    for (const char byte : key)
        mix(quint8(byte));
    for (const char byte : id)
        mix(quint8(byte));
    return hash;
}

QString idsKey(const QString &parent, const IndexName &index)
{
    return parent
        + (index.composite ? QStringLiteral("\ncomposite\n") : QStringLiteral("\nfield\n"))
        + index.name;
}

} // namespace

void DocumentIndexes::Digest::count(qint64 iid, const QByteArray &key, QByteArrayView id, int delta)
{
    rows += delta;
    hash ^= rowHash(iid, key, id);
}

QString DocumentIndexes::compositeName(const CompositeIndex &index)
{
    QStringList parts;
    for (const auto &field : index.fields)
        parts.push_back(field.fieldPath
                        + (field.descending ? QStringLiteral(" desc") : QStringLiteral(" asc")));
    return parts.join(u", ");
}

QByteArray DocumentIndexes::idKey(const QString &id, bool descending)
{
    const QByteArray key = indexKey(Value(id));
    return descending ? invertedKey(key) : key;
}

DocumentIndexes::DocumentIndexes(sqlite3 *db,
                                 std::function<sqlite::Statement(const char *)> prepare,
                                 std::vector<CompositeIndex> composites)
    : _db(db)
    , _prepare(std::move(prepare))
    , _composites(std::move(composites))
{ }

std::vector<DocumentIndexes::Entry>
DocumentIndexes::entriesOf(const QString &parent, const QString &id, const Value &data) const
{
    std::vector<Entry> entries;
    if (!data.isMap())
        return entries;
    const QByteArray ascendingId = idKey(id, false);
    for (const auto &[field, value] : data.map()) {
        if (const auto key = indexedKey(value))
            entries.push_back(Entry {{false, field}, *key + ascendingId});
    }
    const QString collectionId = collectionIdOf(parent);
    for (const CompositeIndex &index : _composites) {
        if (index.collectionGroup != collectionId)
            continue;
        QByteArray key;
        bool complete = true;
        for (const auto &field : index.fields) {
            const std::optional<Value> value = documentwrite::fieldAt(data, field.fieldPath);
            // A document without one of the fields is not in the index, as the cloud does.
            const auto valueKey = value ? indexedKey(*value) : std::nullopt;
            if (!valueKey) {
                complete = false;
                break;
            }
            key += field.descending ? invertedKey(*valueKey) : *valueKey;
        }
        if (complete) {
            key += idKey(id, index.fields.back().descending);
            entries.push_back(Entry {{true, compositeName(index)}, key});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.index < b.index; });
    return entries;
}

void DocumentIndexes::createTables()
{
    _prepare("CREATE TABLE IF NOT EXISTS index_names ("
             " iid INTEGER PRIMARY KEY, parent TEXT NOT NULL, composite INTEGER NOT NULL,"
             " name TEXT NOT NULL, UNIQUE (parent, composite, name))")
        .step();
    // The key ends with the document id; the id column spares decoding it.
    _prepare("CREATE TABLE IF NOT EXISTS index_rows ("
             " iid INTEGER NOT NULL, key BLOB NOT NULL, id TEXT NOT NULL,"
             " PRIMARY KEY (iid, key)) WITHOUT ROWID")
        .step();
    // What the rows were built for, and their count and digest, so that an open can tell
    // whether they can be trusted.
    _prepare("CREATE TABLE IF NOT EXISTS index_meta (name TEXT PRIMARY KEY, value) WITHOUT ROWID")
        .step();
}

std::optional<qint64> DocumentIndexes::indexId(const QString &parent, const IndexName &index)
{
    const QString cacheKey = idsKey(parent, index);
    if (const auto found = _ids.constFind(cacheKey); found != _ids.constEnd())
        return *found;
    auto stmt = _prepare("SELECT iid FROM index_names WHERE parent = ?1 AND composite = ?2 "
                         "AND name = ?3");
    stmt.bind(1, parent).bind(2, qint64(index.composite)).bind(3, index.name);
    if (!stmt.step())
        return std::nullopt;
    // Ids are never reused or renumbered, so one read here stays right in every process.
    const qint64 id = stmt.integer(0);
    _ids.insert(cacheKey, id);
    return id;
}

qint64 DocumentIndexes::indexIdOrCreate(const QString &parent, const IndexName &index)
{
    if (const auto id = indexId(parent, index))
        return *id;
    auto stmt = _prepare("INSERT INTO index_names (parent, composite, name) VALUES (?1, ?2, ?3)");
    stmt.bind(1, parent).bind(2, qint64(index.composite)).bind(3, index.name);
    stmt.step();
    const qint64 id = sqlite3_last_insert_rowid(_db);
    _ids.insert(idsKey(parent, index), id);
    return id;
}

void DocumentIndexes::update(const QString &parent, const QString &id, const Value *before,
                             const Value *after)
{
    const QByteArray utf8Id = id.toUtf8();
    const auto old = before ? entriesOf(parent, id, *before) : std::vector<Entry> {};
    const auto now = after ? entriesOf(parent, id, *after) : std::vector<Entry> {};
    const auto remove = [&](const Entry &entry) {
        const qint64 iid = indexIdOrCreate(parent, entry.index);
        auto stmt = _prepare("DELETE FROM index_rows WHERE iid = ?1 AND key = ?2");
        stmt.bind(1, iid).bindBlob(2, entry.key);
        stmt.step();
        if (stmt.changes() > 0)
            _pending.count(iid, entry.key, utf8Id, -1);
    };
    const auto insert = [&](const Entry &entry) {
        const qint64 iid = indexIdOrCreate(parent, entry.index);
        auto stmt = _prepare("INSERT OR IGNORE INTO index_rows (iid, key, id) VALUES (?1, ?2, ?3)");
        stmt.bind(1, iid).bindBlob(2, entry.key).bind(3, id);
        stmt.step();
        if (stmt.changes() > 0)
            _pending.count(iid, entry.key, utf8Id, +1);
    };
    // Both lists are sorted by index and a document has one row an index: only the indexes
    // whose key changed are touched.
    auto o = old.begin();
    auto n = now.begin();
    while (o != old.end() || n != now.end()) {
        if (n == now.end() || (o != old.end() && o->index < n->index)) {
            remove(*o++);
        } else if (o == old.end() || n->index < o->index) {
            insert(*n++);
        } else {
            if (o->key != n->key) {
                remove(*o);
                insert(*n);
            }
            ++o;
            ++n;
        }
    }
}

void DocumentIndexes::finishWrites()
{
    if (_pending.rows == 0 && _pending.hash == 0)
        return;
    Digest recorded;
    {
        auto stmt = _prepare("SELECT (SELECT value FROM index_meta WHERE name = ?1),"
                             " (SELECT value FROM index_meta WHERE name = ?2)");
        stmt.bind(1, QString::fromLatin1(kRows)).bind(2, QString::fromLatin1(kDigest));
        stmt.step();
        recorded.rows = stmt.integer(0);
        recorded.hash = quint64(stmt.integer(1));
    }
    recorded.rows += _pending.rows;
    recorded.hash ^= _pending.hash;
    auto stmt = _prepare("INSERT INTO index_meta (name, value) VALUES (?1, ?2), (?3, ?4) "
                         "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    stmt.bind(1, QString::fromLatin1(kRows)).bind(2, recorded.rows);
    stmt.bind(3, QString::fromLatin1(kDigest)).bind(4, qint64(recorded.hash));
    stmt.step();
    _pending = {};
}

void DocumentIndexes::abandonWrites()
{
    _pending = {};
    // Ids created in the rolled-back transaction may be handed out again elsewhere.
    _ids.clear();
}

QString DocumentIndexes::definitionsText() const
{
    QStringList parts;
    for (const CompositeIndex &index : _composites)
        parts.push_back(index.collectionGroup + QStringLiteral(": ") + compositeName(index));
    // Never empty, so that a record of no composite indexes differs from no record.
    return QStringLiteral("indexes\n") + parts.join(u'\n');
}

bool DocumentIndexes::recordedAndMatching(bool *recorded)
{
    {
        auto stmt = _prepare("SELECT (SELECT value FROM index_meta WHERE name = ?1),"
                             " (SELECT value FROM index_meta WHERE name = ?2)");
        stmt.bind(1, QString::fromLatin1(kKeyVersion)).bind(2, QString::fromLatin1(kDefinitions));
        stmt.step();
        *recorded = !stmt.isNull(0) && stmt.integer(0) == kIndexKeyVersion && !stmt.isNull(1)
            && stmt.text(1) == definitionsText();
    }
    if (!*recorded)
        return false;
    Digest expected;
    {
        auto stmt = _prepare("SELECT (SELECT value FROM index_meta WHERE name = ?1),"
                             " (SELECT value FROM index_meta WHERE name = ?2)");
        stmt.bind(1, QString::fromLatin1(kRows)).bind(2, QString::fromLatin1(kDigest));
        stmt.step();
        expected.rows = stmt.integer(0);
        expected.hash = quint64(stmt.integer(1));
    }
    Digest actual;
    auto stmt = _prepare("SELECT iid, key, id FROM index_rows");
    while (stmt.step()) {
        const QByteArray key = QByteArray::fromRawData(stmt.blobData(1), stmt.blobSize(1));
        actual.count(stmt.integer(0), key, QByteArrayView(stmt.blobData(2), stmt.blobSize(2)), +1);
    }
    return actual == expected;
}

void DocumentIndexes::ensureBuilt()
{
    bool recorded = false;
    _prepare("BEGIN").step();
    bool trusted = false;
    try {
        trusted = recordedAndMatching(&recorded);
        _prepare("COMMIT").step();
    } catch (...) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (trusted)
        return;
    // Another process may have built them meanwhile: look again under the write lock.
    _prepare("BEGIN IMMEDIATE").step();
    try {
        if (!recordedAndMatching(&recorded)) {
            if (recorded)
                qWarning("The document store's index rows do not match their record; "
                         "rebuilding them");
            rebuild();
        }
        _prepare("COMMIT").step();
    } catch (...) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        abandonWrites();
        throw;
    }
}

void DocumentIndexes::rebuild()
{
    // Inside the caller's write transaction: no reader, here or in another process, ever sees
    // half the rows recorded as built.
    _prepare("DELETE FROM index_rows").step();
    Digest built;
    auto read = _prepare("SELECT parent, id, data FROM documents");
    while (read.step()) {
        const QString parent = read.text(0);
        const QString id = read.text(1);
        const QByteArrayView utf8Id(read.blobData(1), read.blobSize(1));
        const Value data = valuecodec::decode(read.blobData(2), read.blobSize(2));
        for (const Entry &entry : entriesOf(parent, id, data)) {
            const qint64 iid = indexIdOrCreate(parent, entry.index);
            auto stmt = _prepare("INSERT INTO index_rows (iid, key, id) VALUES (?1, ?2, ?3)");
            stmt.bind(1, iid).bindBlob(2, entry.key).bind(3, id);
            stmt.step();
            built.count(iid, entry.key, utf8Id, +1);
        }
    }
    auto record = _prepare("INSERT INTO index_meta (name, value) VALUES (?1, ?2), (?3, ?4), "
                           "(?5, ?6), (?7, ?8) "
                           "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    record.bind(1, QString::fromLatin1(kKeyVersion)).bind(2, qint64(kIndexKeyVersion));
    record.bind(3, QString::fromLatin1(kDefinitions)).bind(4, definitionsText());
    record.bind(5, QString::fromLatin1(kRows)).bind(6, built.rows);
    record.bind(7, QString::fromLatin1(kDigest)).bind(8, qint64(built.hash));
    record.step();
    _pending = {};
}

} // namespace parvelo
