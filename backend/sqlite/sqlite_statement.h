#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace parvelo::sqlite {

/// Makes the folder of a database file and, when the file is new, creates it readable by its
/// owner only: SQLite gives its -wal and -shm files the same mode, and these files hold
/// patients' records and password hashes. False when the file cannot be made.
bool preparePrivateDatabaseFile(const QString &path);

/// Turns an SQLite failure into the caller's own exception; it must throw.
using Failure = void (*)(sqlite3 *db, int rc, const char *what);

/// One use of a prepared statement, with checked binding and typed column reads.
class Statement
{
public:
    /// Prepares `sql` now and finalizes it at the end.
    Statement(sqlite3 *db, const char *sql, Failure fail);
    /// Borrows a statement that the caller keeps prepared; it is reset and unbound at the end,
    /// so it never holds a read open.
    Statement(sqlite3 *db, sqlite3_stmt *cached, Failure fail);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement &operator=(Statement &&) = delete;

    Statement &bind(int index, qint64 number);
    Statement &bind(int index, const QString &text);
    Statement &bind(int index, const std::optional<QString> &text);
    Statement &bindBlob(int index, const QByteArray &bytes);
    Statement &bindBlob(int index, const std::optional<QByteArray> &bytes);

    /// True while there is a row.
    bool step();

    qint64 integer(int column) const;
    bool isNull(int column) const;
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    QByteArray blob(int column) const;
    /// The column's bytes without a copy; valid until the next step.
    const char *blobData(int column) const;
    int blobSize(int column) const;
    /// Rows changed by the last step.
    int changes() const;

private:
    void check(int rc, const char *what) const;

    sqlite3 *_db;
    sqlite3_stmt *_stmt = nullptr;
    Failure _fail;
    bool _owned;
};

} // namespace parvelo::sqlite
