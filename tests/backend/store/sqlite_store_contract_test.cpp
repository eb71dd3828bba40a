#include "backend/store/sqlite_document_server.h"
#include "platform/store/thread_document_server.h"
#include "support/case_name.h"
#include "support/fixtures/store_contract.h"

namespace parvelo::sqlite_store_contract_test {

namespace {

using namespace test;

std::shared_ptr<DocumentServer> openSqliteServer(const QString &folder, int readers)
{
    SqliteDocumentServer::Options options;
    options.pollInterval = std::chrono::milliseconds(10);
    options.readers = readers;
    return std::make_shared<SqliteDocumentServer>(folder + u"/documents.sqlite"_s, options);
}

StoreServerFactory sqliteServer()
{
    return {"Sqlite", [](const QString &folder) { return openSqliteServer(folder, 0); }};
}

// The same server on a thread of its own, as the program's store client reaches it.
StoreServerFactory sqliteServerOnItsThread()
{
    return {"SqliteOnItsThread", [](const QString &folder) -> std::shared_ptr<DocumentServer> {
                return ThreadDocumentServer::onOwnThread(
                    [folder] { return openSqliteServer(folder, 0); });
            }};
}

// The program's reads served by connections of their own beside the writer, as the local
// cloud serves them.
StoreServerFactory sqliteServerWithReaders()
{
    return {"SqliteWithReaders", [](const QString &folder) -> std::shared_ptr<DocumentServer> {
                return ThreadDocumentServer::onOwnThread(
                    [folder] { return openSqliteServer(folder, 2); });
            }};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Servers, StoreContract,
                         testing::Values(sqliteServer(), sqliteServerOnItsThread(),
                                         sqliteServerWithReaders()),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(Servers, StoreQueries,
                         testing::Values(sqliteServer(), sqliteServerOnItsThread(),
                                         sqliteServerWithReaders()),
                         CaseName());

} // namespace parvelo::sqlite_store_contract_test
