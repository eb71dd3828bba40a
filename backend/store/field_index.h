#pragma once

#include "backend/sqlite/sqlite_statement.h"
#include "platform/value.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

struct sqlite3;

namespace parvelo {

/// The single-field index of the document store: a row (parent, field, key, id) for every
/// top-level field of every document whose value isSingleFieldIndexable, written in the same
/// transaction as the document.
class FieldIndex final
{
public:
    struct Entry
    {
        QString field;
        QByteArray key;
        bool operator==(const Entry &) const = default;
    };

    /// The entries of one document's data, by field name.
    static std::vector<Entry> entriesOf(const Value &data);

    /// Statements come from `prepare`, which keeps them prepared on `db`.
    FieldIndex(sqlite3 *db, std::function<sqlite::Statement(const char *)> prepare);

    /// Creates the tables when missing; runs inside the caller's write transaction.
    void createTables();

    /// Replaces a document's rows, given its data before and after a write (null when it did
    /// not or does not exist). Runs inside the caller's write transaction.
    void update(const QString &parent, const QString &id, const Value *before, const Value *after);

    /// At open: builds the index when it is not recorded as built under the current key
    /// version, and rebuilds it when its rows do not match the documents.
    void ensureBuilt();

    /// Whether the rows are exactly those the documents give (one read of both tables).
    bool matchesDocuments();

    /// Recomputes every row from the documents, in one write transaction.
    void rebuild();

private:
    bool recordedAsBuilt();
    void rollback();

    sqlite3 *_db;
    std::function<sqlite::Statement(const char *)> _prepare;
};

} // namespace parvelo
