#pragma once

#include "backend/store/sqlite_document_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace parvelo::test {

/// A test over one SQLite document server in a folder of its own, with plain access to it
/// beside whatever clients the test puts in front.
class SqliteServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_folder.isValid());
        SqliteDocumentServer::Options options;
        options.pollInterval = std::chrono::milliseconds(10);
        sqlite = std::make_shared<SqliteDocumentServer>(
            _folder.path() + QStringLiteral("/documents.sqlite"), options);
    }

    /// Writes straight into the server, as the back end, another counter or an older
    /// version would.
    void put(const QString &path, const Value &data)
    {
        DocumentWrite write;
        write.path = path;
        write.data = data;
        sqlite->commitWrites({write});
    }
    Value read(const QString &path)
    {
        const auto documents = sqlite->getDocuments({path});
        return documents.front() ? documents.front()->data : Value();
    }
    std::optional<Timestamp> updateTime(const QString &path)
    {
        const auto documents = sqlite->getDocuments({path});
        return documents.front() ? std::optional(documents.front()->updateTime) : std::nullopt;
    }

    QTemporaryDir _folder;
    std::shared_ptr<SqliteDocumentServer> sqlite;
};

} // namespace parvelo::test
