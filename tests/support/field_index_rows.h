/*
 * Makes two sorted lists of index rows from one SQLite file, one read from field_index and one
 * derived afresh from the documents table, which a test can then compare with ==. Both scans go
 * through each(), which hands the rows to a lambda and throws if the scan breaks off. exec() runs
 * other SQL on the same connection, for instance to alter the file before a list is taken.
 */
#pragma once

// The single-field index rows of a store file, read and recomputed with plain SQL, so that
// tests can compare what the server wrote with what its documents call for.

#include "backend/store/index_key.h"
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
    QString field;
    QByteArray key;
    QString id;

    bool operator==(const IndexRow &) const = default;
    // Covers the same four members as ==, so that after sorting, equal sets of rows line up
    // whatever order SQLite returned them in.
    bool operator<(const IndexRow &other) const
    {
        return std::tie(parent, field, key, id)
            < std::tie(other.parent, other.field, other.key, other.id);
    }
};

// GoogleTest finds this through the argument's namespace when it prints a row; the key is binary,
// so it is shown as hex.
inline void PrintTo(const IndexRow &row, std::ostream *os)
{
    *os << row.parent.toStdString() << "/" << row.id.toStdString() << " " << row.field.toStdString()
        << " " << row.key.toHex().toStdString();
}

/// A plain SQLite connection to a store file, outside the server.
class RawStoreFile
{
public:
    explicit RawStoreFile(const QString &file)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database.
        if (sqlite3_open_v2(file.toUtf8().constData(), &_db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.toStdString());
        // A statement waits up to 5000 ms for another connection's lock before it fails with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(_db, 5000);
    }
    ~RawStoreFile() { sqlite3_close(_db); }
    RawStoreFile(const RawStoreFile &) = delete;
    RawStoreFile &operator=(const RawStoreFile &) = delete;

    void exec(const char *sql)
    {
        char *error = nullptr;
        const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &error);
        const std::string detail = error ? error : "";
        sqlite3_free(error);
        if (rc != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + detail);
    }

    std::vector<IndexRow> storedRows()
    {
        std::vector<IndexRow> rows;
        each("SELECT parent, field, key, id FROM field_index", [&](sqlite3_stmt *stmt) {
            rows.push_back(
                IndexRow {textAt(stmt, 0), textAt(stmt, 1), blobAt(stmt, 2), textAt(stmt, 3)});
        });
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    /// What the documents call for: a row per top-level field that a single-field index holds.
    std::vector<IndexRow> recomputedRows()
    {
        std::vector<IndexRow> rows;
        each("SELECT parent, id, data FROM documents", [&](sqlite3_stmt *stmt) {
            // Held in a local so that the decoded value outlives the loop over its map().
            const Value data = valuecodec::decode(blobAt(stmt, 2));
            for (const auto &[field, value] : data.map()) {
                if (isSingleFieldIndexable(value))
                    rows.push_back(
                        IndexRow {textAt(stmt, 0), field, indexKey(value), textAt(stmt, 1)});
            }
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
        // Comes before the check of rc, so that a scan that broke off releases its statement too;
        // the throw then keeps a partial list from passing as a full one.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(_db));
    }
    static QString textAt(sqlite3_stmt *stmt, int column)
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    }
    static QByteArray blobAt(sqlite3_stmt *stmt, int column)
    {
        // Copies the bytes, as SQLite's pointer holds only until the next step. A zero-length blob
        // comes as a null pointer and gives an empty array.
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
                          sqlite3_column_bytes(stmt, column));
    }

    sqlite3 *_db = nullptr;
};

} // namespace parvelo::test
