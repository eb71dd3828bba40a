/*
 * Keeps the index rows of stored documents in step with the documents. Each document is turned
 * into entries, one for an indexed field or composite, whose key bytes end with the document's id;
 * a write compares the entries before and after and touches only the rows that differ. Changes to
 * the rows are also gathered in a pending count and hash, which finishWrites() folds into the
 * recorded digest before the transaction commits, or abandonWrites() drops after a rollback. On
 * opening, ensureBuilt() checks the rows against that digest and the recorded definitions, then
 * leaves them, drops newly exempted ones or rebuilds them all.
 */
#include "backend/store/document_indexes.h"

#include "backend/store/index_key.h"
#include "backend/store/value_codec.h"
#include "platform/store/document_write.h"
#include "platform/store/store_path.h"

#include <sqlite3.h>

#include <algorithm>

namespace parvelo {

// "clinics/c1/bookings" gives "bookings"; a path without a slash is its own id.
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
constexpr const char *kExemptHeading = "\nexempt\n";

// The exemptions recorded in `text` when it names the same composites and only some of
// `definitions`' exemptions; nullopt otherwise.
std::optional<std::vector<FieldExemption>>
exemptionsUnder(const QString &text, const QString &composites, const IndexDefinitions &definitions)
{
    // Recorded when there were no exemptions: the rows of every field exempted now are still there
    // to drop.
    if (text == composites)
        return std::vector<FieldExemption> {};
    const QString heading = composites + QLatin1String(kExemptHeading);
    if (!text.startsWith(heading))
        return std::nullopt;
    std::vector<FieldExemption> recorded;
    const QStringList lines = text.mid(heading.size()).split(u'\n');
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon < 0)
            return std::nullopt;
        FieldExemption field {line.left(colon), line.mid(colon + 2)};
        // A field that was exempt and no longer is has no rows, and dropping others cannot bring
        // them back: only a rebuild can.
        if (!definitions.exempts(field.collectionGroup, field.fieldPath))
            return std::nullopt;
        recorded.push_back(std::move(field));
    }
    return recorded;
}

// FNV-1a: the same on every machine and Qt version, since the recorded digest outlives both.
quint64 rowHash(qint64 iid, const QByteArray &key, QByteArrayView id)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](quint8 byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    // Shifting takes the number's bytes lowest first, whatever the byte order of the machine.
    for (int i = 0; i < 8; ++i)
        mix(quint8(quint64(iid) >> (8 * i)));
    for (const char byte : key)
        mix(quint8(byte));
    for (const char byte : id)
        mix(quint8(byte));
    return hash;
}

// The middle part keeps a field and a composite of the same name apart: field "status" under
// "bookings" gives "bookings\nfield\nstatus".
QString idsKey(const QString &parent, const IndexName &index)
{
    return parent
        + (index.composite ? QStringLiteral("\ncomposite\n") : QStringLiteral("\nfield\n"))
        + index.name;
}

} // namespace

// XOR undoes itself, so adding and removing a row change the hash in the same way and only the row
// count needs `delta`. The order of rows does not matter either: a ^ b ^ a leaves b, as if the
// first row had never been there.
void DocumentIndexes::Digest::count(qint64 iid, const QByteArray &key, QByteArrayView id, int delta)
{
    rows += delta;
    hash ^= rowHash(iid, key, id);
}

// Gives names such as "status asc, start desc". The name is stored in index_names and is part of
// the recorded definitions, so a change to its form makes existing files rebuild their rows.
QString DocumentIndexes::compositeName(const CompositeIndex &index)
{
    QStringList parts;
    for (const auto &field : index.fields)
        parts.push_back(field.fieldPath
                        + (field.descending ? QStringLiteral(" desc") : QStringLiteral(" asc")));
    return parts.join(u", ");
}

// Gives the same bytes as the tail that entriesOf() puts on a key in that direction.
QByteArray DocumentIndexes::idKey(const QString &id, bool descending)
{
    const QByteArray key = indexKey(Value(id));
    return descending ? invertedKey(key) : key;
}

DocumentIndexes::DocumentIndexes(sqlite3 *db,
                                 std::function<sqlite::Statement(const char *)> prepare,
                                 IndexDefinitions definitions)
    : _db(db)
    , _prepare(std::move(prepare))
    , _definitions(std::move(definitions))
{
    // Both definitions are grouped by collection id, so that entriesOf() needs one lookup for each
    // document. The composites are kept as positions in `_definitions`, whose list must therefore
    // stay as it is from here on.
    for (const FieldExemption &field : _definitions.exemptions)
        _exempted[field.collectionGroup].insert(field.fieldPath);
    for (size_t i = 0; i < _definitions.composites.size(); ++i) {
        const CompositeIndex &index = _definitions.composites[i];
        _compositesOf[index.collectionGroup].emplace_back(i, compositeName(index));
    }
}

// Works out the rows a document should have, without touching the database; data that is not a map
// has none. The result is sorted by index, which the merge in update() relies on, and holds each
// index once as long as no collection group defines the same composite twice.
std::vector<DocumentIndexes::Entry>
DocumentIndexes::entriesOf(const QString &parent, const QString &id, const Value &data) const
{
    std::vector<Entry> entries;
    if (!data.isMap())
        return entries;
    // The id at the end keeps keys unique within an index: two bookings with the same status would
    // otherwise collide on the primary key (iid, key).
    const QByteArray ascendingId = idKey(id, false);
    const QString collectionId = collectionIdOf(parent);
    const auto exempted = _exempted.constFind(collectionId);
    const auto composites = _compositesOf.constFind(collectionId);
    const bool hasComposites = composites != _compositesOf.constEnd();
    // The keys of top-level fields, worked out once for their own rows and the composites'.
    std::vector<std::pair<QStringView, std::optional<QByteArray>>> keys;
    for (const auto &[field, value] : data.map()) {
        // An exempted field gets no row of its own, but a composite may still use it: keyOf() then
        // finds no ready key and reads the value from the document.
        if (exempted != _exempted.constEnd() && exempted->contains(field))
            continue;
        auto key = indexedKey(value);
        if (key)
            entries.push_back(Entry {{false, field}, *key + ascendingId});
        // A value without a key is remembered too, so a composite over it is left out without
        // working the key out again.
        if (hasComposites)
            keys.emplace_back(field, std::move(key));
    }
    if (hasComposites) {
        const auto keyOf = [&](const QString &fieldPath) {
            if (!fieldPath.contains(u'.')) {
                for (const auto &[field, key] : keys) {
                    if (field == fieldPath)
                        return key;
                }
            }
            // Reached for dotted paths, exempted fields and fields the document lacks.
            const std::optional<Value> value = documentwrite::fieldAt(data, fieldPath);
            return value ? indexedKey(*value) : std::nullopt;
        };
        std::optional<QByteArray> descendingId;
        for (const auto &[position, name] : *composites) {
            const CompositeIndex &index = _definitions.composites[position];
            QByteArray key;
            bool complete = true;
            for (const auto &field : index.fields) {
                // A document without one of the fields is not in the index, as the cloud does.
                const std::optional<QByteArray> valueKey = keyOf(field.fieldPath);
                if (!valueKey) {
                    complete = false;
                    break;
                }
                key += field.descending ? invertedKey(*valueKey) : *valueKey;
            }
            if (!complete)
                continue;
            // The id follows the direction of the last field. For "status asc, start desc" the key
            // is that of status, then that of start inverted, then that of the id inverted. A
            // composite therefore needs at least one field.
            if (index.fields.back().descending) {
                if (!descendingId)
                    descendingId = invertedKey(ascendingId);
                key += *descendingId;
            } else {
                key += ascendingId;
            }
            entries.push_back(Entry {{true, name}, key});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.index < b.index; });
    return entries;
}

// Creates only what is absent, so it may run on each open. The other methods that use the database
// need these tables.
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
    // A miss is not cached, since the name may be added later, here or by another process.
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
    // iid is the table's rowid, so this is the number just given out; it must be read before this
    // connection inserts another name.
    const qint64 id = sqlite3_last_insert_rowid(_db);
    _ids.insert(idsKey(parent, index), id);
    return id;
}

// `before` is null for a new document and `after` for a deleted one. When only status changes, its
// old row goes and its new one comes, along with those of the composites that use status; the
// other rows are not touched. The digest is not written here: finishWrites() must follow in the
// same transaction.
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
        // Only a row that was really there is counted, so that the pending digest follows the
        // table and not the request.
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
        // The end checks come first, so that neither iterator is read past its list. An index
        // found only in the old list loses its row, and one found only in the new list gains one.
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

// Belongs in the transaction of the update() calls before it. Rows committed without it no longer
// match the recorded digest, and the next ensureBuilt() builds them all again.
void DocumentIndexes::finishWrites()
{
    // Replacing one row by another leaves the count at 0 but not the hash, so both are tested.
    if (_pending.rows == 0 && _pending.hash == 0)
        return;
    Digest recorded = recordedDigest();
    recorded.rows += _pending.rows;
    recorded.hash ^= _pending.hash;
    recordDigest(recorded);
    _pending = {};
}

DocumentIndexes::Digest DocumentIndexes::recordedDigest()
{
    Digest recorded;
    auto stmt = _prepare("SELECT (SELECT value FROM index_meta WHERE name = ?1),"
                         " (SELECT value FROM index_meta WHERE name = ?2)");
    stmt.bind(1, QString::fromLatin1(kRows)).bind(2, QString::fromLatin1(kDigest));
    // Two subqueries give one row even when nothing is recorded; the NULLs then read as 0, which
    // is the digest of an empty table.
    stmt.step();
    recorded.rows = stmt.integer(0);
    recorded.hash = quint64(stmt.integer(1));
    return recorded;
}

void DocumentIndexes::recordDigest(const Digest &digest)
{
    auto stmt = _prepare("INSERT INTO index_meta (name, value) VALUES (?1, ?2), (?3, ?4) "
                         "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    stmt.bind(1, QString::fromLatin1(kRows)).bind(2, digest.rows);
    // SQLite integers are signed: a hash with its top bit set is stored as a negative number, and
    // the cast in recordedDigest() restores it.
    stmt.bind(3, QString::fromLatin1(kDigest)).bind(4, qint64(digest.hash));
    stmt.step();
}

// To be called once the transaction has been rolled back.
void DocumentIndexes::abandonWrites()
{
    _pending = {};
    // Ids created in the rolled-back transaction may be handed out again elsewhere.
    _ids.clear();
}

// Composites keep the order of their definition, so reordering them alone changes the text and
// leads to a rebuild.
QString DocumentIndexes::compositesText() const
{
    QStringList parts;
    for (const CompositeIndex &index : _definitions.composites)
        parts.push_back(index.collectionGroup + QStringLiteral(": ") + compositeName(index));
    // Never empty, so that a record of no composite indexes differs from no record.
    return QStringLiteral("indexes\n") + parts.join(u'\n');
}

QString DocumentIndexes::definitionsText() const
{
    // Without exemptions the text is what it was before there were any, so such files are
    // trusted as they are; with them it differs, so that a program that knows no exemptions
    // rebuilds the rows it would miss.
    if (_definitions.exemptions.empty())
        return compositesText();
    QStringList fields;
    for (const FieldExemption &field : _definitions.exemptions)
        fields.push_back(field.collectionGroup + QStringLiteral(": ") + field.fieldPath);
    // Sorted, so that the order in which the exemptions are listed does not count as a change.
    fields.sort();
    return compositesText() + QLatin1String(kExemptHeading) + fields.join(u'\n');
}

// Finds one of three states: `current` when the rows can stay, `narrower` when only newly exempted
// rows have to go, and neither when a rebuild is due.
DocumentIndexes::Record DocumentIndexes::inspect()
{
    Record record;
    {
        auto stmt = _prepare("SELECT (SELECT value FROM index_meta WHERE name = ?1),"
                             " (SELECT value FROM index_meta WHERE name = ?2)");
        stmt.bind(1, QString::fromLatin1(kKeyVersion)).bind(2, QString::fromLatin1(kDefinitions));
        stmt.step();
        if (stmt.isNull(0) || stmt.integer(0) != kIndexKeyVersion || stmt.isNull(1))
            return record;
        const QString text = stmt.text(1);
        record.recorded = text == definitionsText();
        if (!record.recorded)
            record.narrower = exemptionsUnder(text, compositesText(), _definitions);
    }
    // A rebuild is due whatever the rows hold, so the walk over all of them is spared.
    if (!record.recorded && !record.narrower)
        return record;
    Digest actual;
    auto stmt = _prepare("SELECT iid, key, id FROM index_rows");
    while (stmt.step()) {
        // Borrows the column's bytes without a copy, so the key must be used before the next step.
        const QByteArray key = QByteArray::fromRawData(stmt.blobData(1), stmt.blobSize(1));
        actual.count(stmt.integer(0), key, QByteArrayView(stmt.blobData(2), stmt.blobSize(2)), +1);
    }
    // Rows that do not match rule out the shorter way too, since dropExempted() subtracts from the
    // recorded digest. `recorded` stays set, which is how ensureBuilt() knows to warn.
    if (actual != recordedDigest())
        record.narrower.reset();
    else
        record.current = record.recorded;
    return record;
}

// Must be called with no transaction open, as SQLite refuses a BEGIN inside another. The first
// look only reads, so an open that finds everything in order never takes the write lock; the
// transaction makes the record and the rows come from the same moment.
void DocumentIndexes::ensureBuilt()
{
    _prepare("BEGIN").step();
    Record record;
    try {
        record = inspect();
        _prepare("COMMIT").step();
    } catch (...) {
        // Run without the throwing wrapper, so that a failing rollback cannot replace the
        // exception on its way out.
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (record.current)
        return;
    // Another process may have built them meanwhile: look again under the write lock.
    _prepare("BEGIN IMMEDIATE").step();
    try {
        record = inspect();
        if (record.narrower) {
            dropExempted(*record.narrower);
        } else if (!record.current) {
            if (record.recorded)
                qWarning("The document store's index rows do not match their record; "
                         "rebuilding them");
            rebuild();
        }
        _prepare("COMMIT").step();
    } catch (...) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        // The rebuild may have cached ids of names that the rollback has just removed.
        abandonWrites();
        throw;
    }
}

// Works only for rows that inspect() found to match their digest. If "bookings: note" is recorded
// and "patients: memo" is new, only the memo rows of patients collections go.
void DocumentIndexes::dropExempted(const std::vector<FieldExemption> &alreadyExempted)
{
    // Inside the caller's write transaction, as a rebuild: the documents and every other row
    // stay as they are.
    Digest digest = recordedDigest();
    for (const FieldExemption &field : _definitions.exemptions) {
        if (std::find(alreadyExempted.begin(), alreadyExempted.end(), field)
            != alreadyExempted.end())
            continue;
        std::vector<qint64> iids;
        {
            auto names = _prepare("SELECT iid, parent FROM index_names "
                                  "WHERE composite = 0 AND name = ?1");
            names.bind(1, field.fieldPath);
            while (names.step()) {
                // The field name alone is not enough: "patients" and "clinics/c1/patients" belong
                // to the group "patients", while other collections with a field of that name keep
                // their rows.
                if (collectionIdOf(names.text(1)) == field.collectionGroup)
                    iids.push_back(names.integer(0));
            }
        }
        for (const qint64 iid : iids) {
            {
                // The rows are read before they are deleted, because taking them out of the digest
                // needs their keys and ids.
                auto rows = _prepare("SELECT key, id FROM index_rows WHERE iid = ?1");
                rows.bind(1, iid);
                while (rows.step()) {
                    const QByteArray key
                        = QByteArray::fromRawData(rows.blobData(0), rows.blobSize(0));
                    digest.count(iid, key, QByteArrayView(rows.blobData(1), rows.blobSize(1)), -1);
                }
            }
            auto drop = _prepare("DELETE FROM index_rows WHERE iid = ?1");
            drop.bind(1, iid);
            drop.step();
        }
    }
    recordDigest(digest);
    // Recorded together with the new digest, so that the next inspect() finds the rows current.
    auto record = _prepare("UPDATE index_meta SET value = ?2 WHERE name = ?1");
    record.bind(1, QString::fromLatin1(kDefinitions)).bind(2, definitionsText());
    record.step();
    _pending = {};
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
        // Points into the current row of `read` and is good only until its next step.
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
    // All four entries are written, over older ones if need be, as inspect() accepts the rows only
    // when version, definitions, count and hash all agree.
    auto record = _prepare("INSERT INTO index_meta (name, value) VALUES (?1, ?2), (?3, ?4), "
                           "(?5, ?6), (?7, ?8) "
                           "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    record.bind(1, QString::fromLatin1(kKeyVersion)).bind(2, qint64(kIndexKeyVersion));
    record.bind(3, QString::fromLatin1(kDefinitions)).bind(4, definitionsText());
    record.bind(5, QString::fromLatin1(kRows)).bind(6, built.rows);
    record.bind(7, QString::fromLatin1(kDigest)).bind(8, qint64(built.hash));
    record.step();
    // The new record already counts every row; anything left pending would be counted twice.
    _pending = {};
}

} // namespace parvelo
