/*
 * Makes two sorted lists of index rows from one SQLite file: those stored in index_rows, and those
 * that DocumentIndexes works out from the documents table for a given set of composite indexes. A
 * test compares the two with ==. Both scans run through each() on the connection that the object
 * owns from constructor to destructor, and a scan that fails throws. exec() runs other SQL on that
 * connection.
 */
#pragma once

// The index rows of a store file, read with plain SQL and recomputed from its documents, so
// that tests can compare what the server kept with what its documents call for.

#include "backend/store/document_indexes.h"
#include "backend/store/value_codec.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <compare>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace parvelo::test {

struct IndexRow
{
    QString parent;
    bool composite = false;
    QString index;
    QByteArray key;
    QString id;

    bool operator==(const IndexRow &) const = default;
    // Has to cover the same members as ==, or equal sets could sort differently. As false sorts
    // before true, rows with `composite` unset come first within a parent.
    bool operator<(const IndexRow &other) const
    {
        return std::tie(parent, composite, index, key, id)
            < std::tie(other.parent, other.composite, other.index, other.key, other.id);
    }
};

// Lets GoogleTest print a row readably in a failed comparison; the binary key is written as hex.
inline void PrintTo(const IndexRow &row, std::ostream *os)
{
    *os << row.parent.toStdString() << "/" << row.id.toStdString() << " " << row.index.toStdString()
        << " " << row.key.toHex().toStdString();
}

/// A plain SQLite connection to a store file, outside the server.
class RawStoreFile
{
public:
    explicit RawStoreFile(const QString &file)
    {
        // SQLite takes the file name as UTF-8. As SQLITE_OPEN_CREATE is not given, a wrong path
        // fails here instead of making an empty database.
        if (sqlite3_open_v2(file.toUtf8().constData(), &_db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.toStdString());
        // Gives another connection, such as the server's, up to 5000 ms to release its lock.
        sqlite3_busy_timeout(_db, 5000);
    }
    ~RawStoreFile() { sqlite3_close(_db); }
    // A copy would share the handle and close it a second time.
    RawStoreFile(const RawStoreFile &) = delete;
    RawStoreFile &operator=(const RawStoreFile &) = delete;

    void exec(const char *sql)
    {
        char *error = nullptr;
        const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &error);
        // The message is SQLite's own memory and stays null on success, so it is copied before
        // sqlite3_free() releases it.
        const std::string detail = error ? error : "";
        sqlite3_free(error);
        if (rc != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + detail);
    }

    std::vector<IndexRow> storedRows()
    {
        std::vector<IndexRow> rows;
        // Rows carry only the iid, so the join fetches the index's name; tests then compare names
        // and need not know the numbering. The inner join keeps a row only if index_names has its
        // iid.
        each("SELECT parent, composite, name, key, id FROM index_rows JOIN index_names "
             "USING (iid)",
             [&](sqlite3_stmt *stmt) {
                 rows.push_back(IndexRow {textAt(stmt, 0), sqlite3_column_int(stmt, 1) != 0,
                                          textAt(stmt, 2), blobAt(stmt, 3), textAt(stmt, 4)});
             });
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    /// What the documents call for under `composites`.
    std::vector<IndexRow> recomputedRows(const std::vector<CompositeIndex> &composites
                                         = declaredIndexes())
    {
        // Built once for the whole scan; passing another list of composites shows what the same
        // documents would call for under those indexes.
        const DocumentIndexes indexes(_db, {}, composites);
        std::vector<IndexRow> rows;
        each("SELECT parent, id, data FROM documents", [&](sqlite3_stmt *stmt) {
            const QString parent = textAt(stmt, 0);
            const QString id = textAt(stmt, 1);
            for (const auto &entry :
                 indexes.entriesOf(parent, id, valuecodec::decode(blobAt(stmt, 2))))
                rows.push_back(
                    IndexRow {parent, entry.index.composite, entry.index.name, entry.key, id});
        });
        std::sort(rows.begin(), rows.end());
        return rows;
    }

private:
    template<typename OnRow>
    void each(const char *sql, OnRow onRow)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(_db));
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            onRow(stmt);
        // Finalizes before looking at rc, so the statement is released after a failed step as well
        // as after the last row.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(_db));
    }
    static QString textAt(sqlite3_stmt *stmt, int column)
    {
        // The explicit length keeps text with a zero character inside whole; a NULL column reads
        // as an empty string.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    }
    static QByteArray blobAt(sqlite3_stmt *stmt, int column)
    {
        // Makes a deep copy, since the next sqlite3_step() invalidates the pointer.
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
                          sqlite3_column_bytes(stmt, column));
    }

    sqlite3 *_db = nullptr;
};

} // namespace parvelo::test
