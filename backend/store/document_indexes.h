#pragma once

#include "backend/sqlite/sqlite_statement.h"
#include "backend/store/index_definitions.h"
#include "platform/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

namespace parvelo {

/// "queues/q1/tokens" → "tokens": what a collection-group index is keyed by.
QString collectionIdOf(const QString &collectionPath);

/// One index of one collection: a top-level field's, or a declared composite index's.
struct IndexName
{
    bool composite = false;
    /// The field, or the composite index's fields with their directions.
    QString name;

    bool operator==(const IndexName &) const = default;
    bool operator<(const IndexName &other) const
    {
        return composite != other.composite ? !composite : name < other.name;
    }
};

/// The index rows of the document store: one row (index, key) per document and index that
/// holds it, where the key is the document's values for the index's fields followed by its
/// id, so that reading an index in key order reads its documents in query order. Rows are
/// written in the same transaction as their document.
class DocumentIndexes final
{
public:
    struct Entry
    {
        IndexName index;
        QByteArray key;
        bool operator==(const Entry &) const = default;
    };

    /// The name under which a composite index's rows are kept.
    static QString compositeName(const CompositeIndex &index);
    /// The id as the last part of a key; inverted in an index whose last field descends.
    static QByteArray idKey(const QString &id, bool descending);

    /// Statements come from `prepare`, which keeps them prepared on `db`.
    DocumentIndexes(sqlite3 *db, std::function<sqlite::Statement(const char *)> prepare,
                    IndexDefinitions definitions);

    const IndexDefinitions &definitions() const { return _definitions; }

    /// The rows a document calls for, sorted by index.
    std::vector<Entry> entriesOf(const QString &parent, const QString &id, const Value &data) const;

    /// Creates the tables when missing; runs inside the caller's write transaction.
    void createTables();

    /// Replaces a document's rows, given its data before and after a write (null when it did
    /// not or does not exist). Runs inside the caller's write transaction, which calls
    /// finishWrites before it commits and abandonWrites when it rolls back.
    void update(const QString &parent, const QString &id, const Value *before, const Value *after);
    void finishWrites();
    void abandonWrites();

    /// At open: builds the rows when they are not recorded as built for the current key
    /// encoding and definitions, or when they do not match what was recorded. Rows built
    /// before some of their fields were exempted lose those fields' rows, and keep the rest.
    void ensureBuilt();

    /// The row id of a collection's index, when any document ever had a row in it.
    std::optional<qint64> indexId(const QString &parent, const IndexName &index);

private:
    struct Digest
    {
        qint64 rows = 0;
        quint64 hash = 0;
        /// Counts a row in (+1) or out (-1); the hash is order-free, so that rows read in any
        /// order give the digest recorded row by row.
        void count(qint64 iid, const QByteArray &key, QByteArrayView id, int delta);
        bool operator==(const Digest &) const = default;
    };

    // What the recorded rows were built for, as far as an open needs to know.
    struct Record
    {
        bool current = false; // built for these definitions, with the rows as recorded
        // Recorded as built for these definitions, whether or not the rows still match.
        bool recorded = false;
        // Built for these composites with fewer exemptions (listed), with the rows as recorded.
        std::optional<std::vector<FieldExemption>> narrower;
    };

    qint64 indexIdOrCreate(const QString &parent, const IndexName &index);
    Record inspect();
    Digest recordedDigest();
    void recordDigest(const Digest &digest);
    void rebuild();
    void dropExempted(const std::vector<FieldExemption> &alreadyExempted);
    QString compositesText() const;
    QString definitionsText() const;

    sqlite3 *_db;
    std::function<sqlite::Statement(const char *)> _prepare;
    IndexDefinitions _definitions;
    // collection id → its exempted fields, for the writes' lookups.
    QHash<QString, QSet<QString>> _exempted;
    // collection id → its composite indexes (positions in _definitions.composites) with the
    // names of their rows, so that a write does not spell the names out again.
    QHash<QString, std::vector<std::pair<size_t, QString>>> _compositesOf;
    QHash<QString, qint64> _ids;
    // What this transaction's writes changed, recorded with it.
    Digest _pending;
};

} // namespace parvelo
