#include "backend/store/sqlite_document_server.h"
#include "support/case_name.h"
#include "support/store_contract.h"

namespace parvelo {

namespace {

using namespace test;

StoreServerFactory sqliteServer()
{
    return {"Sqlite", [](const QString &folder) -> std::shared_ptr<DocumentServer> {
                SqliteDocumentServer::Options options;
                options.pollInterval = std::chrono::milliseconds(10);
                return std::make_shared<SqliteDocumentServer>(folder + u"/documents.sqlite"_s,
                                                              options);
            }};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Servers, StoreContract, testing::Values(sqliteServer()), CaseName());
INSTANTIATE_TEST_SUITE_P(Servers, StoreQueries, testing::Values(sqliteServer()), CaseName());

} // namespace parvelo
