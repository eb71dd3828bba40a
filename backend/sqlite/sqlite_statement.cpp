/*
 * Carries one use of an SQLite statement from binding through stepping to reading columns, and
 * passes failed result codes to the caller's handler, which throws, so the bind calls can be
 * chained without checks. Parameters count from 1 and columns from 0, as in SQLite itself. A
 * statement is either owned and finalized at the end, or borrowed and handed back reset.
 */
#include "backend/sqlite/sqlite_statement.h"

#include "platform/utf8_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <utility>

namespace parvelo::sqlite {

bool preparePrivateDatabaseFile(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    if (QFileInfo::exists(path))
        return true;
    QFile file(path);
    // Created empty and owner-only before SQLite opens it, so its contents are never readable
    // by others, not even for a moment.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFileInfo::exists(path); // another process made it first
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

Statement::Statement(sqlite3 *db, const char *sql, Failure fail)
    : _db(db)
    , _fail(fail)
    , _owned(true)
{
    const int rc = sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr);
    if (rc != SQLITE_OK) {
        // A constructor that throws runs no destructor, so the statement is let go before the
        // handler is called.
        sqlite3_finalize(_stmt);
        _fail(db, rc, "prepare");
    }
}

Statement::Statement(sqlite3 *db, sqlite3_stmt *cached, Failure fail)
    : _db(db)
    , _stmt(cached)
    , _fail(fail)
    , _owned(false)
{ }

// The source is left with a null statement, which its destructor skips, so the statement is
// finalized or reset only once.
Statement::Statement(Statement &&other) noexcept
    : _db(other._db)
    , _stmt(std::exchange(other._stmt, nullptr))
    , _fail(other._fail)
    , _owned(other._owned)
{ }

Statement::~Statement()
{
    if (!_stmt)
        return;
    if (_owned) {
        sqlite3_finalize(_stmt);
    } else {
        // A reset returns the last step's error again; step() has already reported it, so the
        // result is dropped.
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
    }
}

void Statement::check(int rc, const char *what) const
{
    if (rc != SQLITE_OK)
        _fail(_db, rc, what);
}

Statement &Statement::bind(int index, qint64 number)
{
    check(sqlite3_bind_int64(_stmt, index, number), "bind");
    return *this;
}

Statement &Statement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which die with `utf8` on return.
    check(sqlite3_bind_text(_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Statement &Statement::bind(int index, const std::optional<QString> &text)
{
    if (text)
        return bind(index, *text);
    check(sqlite3_bind_null(_stmt, index), "bind");
    return *this;
}

Statement &Statement::bindBlob(int index, const QByteArray &bytes)
{
    check(sqlite3_bind_blob(_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Statement &Statement::bindBlob(int index, const std::optional<QByteArray> &bytes)
{
    if (bytes)
        return bindBlob(index, *bytes);
    check(sqlite3_bind_null(_stmt, index), "bind");
    return *this;
}

// Once it has returned false, stop: SQLite would run the statement afresh on another step.
bool Statement::step()
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    _fail(_db, rc, "step");
    return false; // not reached: the failure handler throws
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(_stmt, column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const
{
    return textFromUtf8(
        QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column)),
                       sqlite3_column_bytes(_stmt, column)));
}

std::optional<QString> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

// A NULL column and a blob of no bytes both come back as an empty array; isNull() tells them
// apart.
QByteArray Statement::blob(int column) const
{
    return QByteArray(blobData(column), blobSize(column));
}

const char *Statement::blobData(int column) const
{
    return static_cast<const char *>(sqlite3_column_blob(_stmt, column));
}

int Statement::blobSize(int column) const
{
    return sqlite3_column_bytes(_stmt, column);
}

// SQLite keeps this count for the connection, so read it before another statement writes there.
int Statement::changes() const
{
    return sqlite3_changes(_db);
}

} // namespace parvelo::sqlite
