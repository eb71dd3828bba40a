#include "backend/auth/account_store.h"
#include "backend/store/sqlite_document_server.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace parvelo::private_database_files_test {
namespace {

unsigned modeOf(const QString &path)
{
    struct stat info
    { };
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// The document store holds patients' records and the account store password hashes: other
// users of the computer must not read them, nor their write-ahead logs.
TEST(PrivateDatabaseFiles, NewDatabasesAndTheirLogsAreOwnerOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const mode_t previous = ::umask(022);

    const QString documents = dir.filePath(QStringLiteral("store/documents.sqlite"));
    const QString accounts = dir.filePath(QStringLiteral("auth/accounts.sqlite"));
    {
        SqliteDocumentServer server(documents, {});
        AccountStore store(accounts);
        for (const QString &path : {documents, accounts}) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(modeOf(path), 0600u);
            for (const char *suffix : {"-wal", "-shm"}) {
                const QString log = path + QLatin1StringView(suffix);
                if (QFileInfo::exists(log)) {
                    EXPECT_EQ(modeOf(log), 0600u) << suffix;
                }
            }
        }
    }
    ::umask(previous);
}

} // namespace
} // namespace parvelo::private_database_files_test
