#include "backend/store/sqlite_document_server.h"
#include "backend/store/value_codec.h"
#include "support/async/wait_until.h"
#include "support/fixtures/document_builders.h"

#include <QTemporaryDir>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace parvelo::reader_pool_test {
namespace {

using namespace Qt::StringLiterals;
using test::fields;

const CallerIdentity kBackEnd {QString(), QString(), true};
const CallerIdentity kProgram {u"owner-1"_s, QString(), false};

DocumentWrite setWrite(const QString &path, Value data)
{
    DocumentWrite write;
    write.path = path;
    write.data = std::move(data);
    return write;
}

qint64 numberIn(const std::optional<StoredDocument> &document)
{
    return document ? document->data[u"n"].toInt().value_or(-1) : -1;
}

/// Another process's writer on the same file: it holds the write lock, with a change made
/// and not committed, until it is rolled back.
class OpenWriteTransaction
{
public:
    explicit OpenWriteTransaction(const QString &file)
    {
        sqlite3_open_v2(file.toUtf8().constData(), &_db, SQLITE_OPEN_READWRITE, nullptr);
        _begun = sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_exec(_db, "DELETE FROM documents", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OpenWriteTransaction()
    {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(_db);
    }
    OpenWriteTransaction(const OpenWriteTransaction &) = delete;
    OpenWriteTransaction &operator=(const OpenWriteTransaction &) = delete;

    bool begun() const { return _begun; }

private:
    sqlite3 *_db = nullptr;
    bool _begun = false;
};

/// `t/1` as another connection, as another process has, reads it: only what is committed.
std::optional<StoredDocument> committedNumber(const QString &file)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM documents WHERE parent = 't' AND id = '1'", -1, &stmt,
                       nullptr);
    std::optional<StoredDocument> found;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        found = StoredDocument {
            u"t/1"_s,
            valuecodec::decode(static_cast<const char *>(sqlite3_column_blob(stmt, 0)),
                               sqlite3_column_bytes(stmt, 0)),
            {},
            {}};
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return found;
}

class ReaderPoolTest : public testing::Test
{
protected:
    QString file() const { return _folder.path() + u"/documents.sqlite"_s; }
    std::unique_ptr<SqliteDocumentServer> open(int readers = 2) const
    {
        SqliteDocumentServer::Options options;
        options.readers = readers;
        return std::make_unique<SqliteDocumentServer>(file(), options);
    }

    QTemporaryDir _folder;
};

// The program's reads are served beside the writer: they neither end the server's open commit
// group (and so wait for its sync) nor wait for another process's write transaction, and they
// show only what is committed.
TEST_F(ReaderPoolTest, AReadDuringAWriteTransactionAnswersTheLastCommittedState)
{
    auto server = open();
    server->commitWrites({setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});

    TaskProbe<CommitResult> pending(
        server->commit(kBackEnd, {setWrite(u"t/1"_s, fields({{u"n"_s, 2}}))}));
    TaskProbe<std::vector<std::optional<StoredDocument>>> read(
        server->batchGet(kProgram, {u"t/1"_s}));
    QuerySpec all;
    all.collectionPath = u"t"_s;
    TaskProbe<std::vector<StoredDocument>> query(server->runQuery(kProgram, all));
    // Still the group's own: the reads did not make it durable to answer.
    EXPECT_EQ(numberIn(committedNumber(file())), 1);
    ASSERT_TRUE(waitUntil([&] { return read.done() && query.done() && pending.done(); }));
    EXPECT_GE(numberIn(read.result().front()), 1);
    ASSERT_EQ(query.result().size(), 1u);

    // Another process holds the write lock with every document deleted and not committed.
    const OpenWriteTransaction other(file());
    ASSERT_TRUE(other.begun());
    TaskProbe<std::vector<std::optional<StoredDocument>>> beside(
        server->batchGet(kProgram, {u"t/1"_s}));
    TaskProbe<std::vector<StoredDocument>> besideQuery(server->runQuery(kProgram, all));
    ASSERT_TRUE(waitUntil([&] { return beside.done() && besideQuery.done(); }));
    EXPECT_EQ(numberIn(beside.result().front()), 2);
    ASSERT_EQ(besideQuery.result().size(), 1u);
    EXPECT_EQ(besideQuery.result().front().data[u"n"], Value(2));
}

/// Reads `t` and records what it answered beside the newest change heard when it did.
QCoro::Task<> readBesideHeard(SqliteDocumentServer *server, const qint64 *heard,
                              std::vector<std::pair<qint64, qint64>> *answers)
{
    QuerySpec all;
    all.collectionPath = u"t"_s;
    auto querying = server->runQuery(kProgram, all);
    const std::vector<StoredDocument> documents = co_await querying;
    answers->emplace_back(documents.empty() ? -1 : *documents.front().data[u"n"].toInt(), *heard);
}

// A listener is given changes as they become durable while its first answer is read on a
// reader's thread: that answer must never be older than a change the listener already heard,
// or the listener would go back in time.
TEST_F(ReaderPoolTest, AnAnswerIsNeverOlderThanTheChangesAlreadyHeard)
{
    constexpr int kRounds = 200;
    auto server = open();
    server->commitWrites({setWrite(u"t/1"_s, fields({{u"n"_s, 0}}))});
    qint64 heard = 0;
    Subscription listening = server->listenChanges([&](const std::vector<DocumentChange> &changes) {
        for (const DocumentChange &change : changes)
            heard = std::max(heard, numberIn(change.after));
    });
    std::vector<std::pair<qint64, qint64>> answers;
    std::vector<std::unique_ptr<TaskProbe<void>>> reads;
    size_t asked = 0;
    for (int n = 1; n <= kRounds; ++n) {
        TaskProbe<CommitResult> commit(
            server->commit(kBackEnd, {setWrite(u"t/1"_s, fields({{u"n"_s, n}}))}));
        // Reads asked on the turns around the group's end and the poll that delivers it.
        for (int i = 0; i < 3; ++i, ++asked) {
            reads.push_back(
                std::make_unique<TaskProbe<void>>(readBesideHeard(server.get(), &heard, &answers)));
            settle(1);
        }
        ASSERT_TRUE(waitUntil([&] { return commit.done() && answers.size() == asked; }));
    }
    for (const auto &[answered, heardThen] : answers)
        ASSERT_GE(answered, heardThen);
}

} // namespace
} // namespace parvelo::reader_pool_test
