#pragma once

#include "backend/auth/id_token.h"
#include "backend/host/back_end_host.h"
#include "backend/store/sqlite_document_server.h"
#include "platform/errors.h"
#include "platform/http/network_http_client.h"
#include "platform/json.h"

#include "support/manual_clock.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace parvelo::test {

/// A document that a test writes before the call under test.
struct Seed
{
    QString path;
    ValueMap data;
};

/// A back end host over a real SQLite document store, called over loopback with tokens of
/// this fixture's own key.
class StoreHostFixture : public ::testing::Test
{
public:
    struct Reply
    {
        int status = 0;
        Value body;
        Value data() const { return body[u"data"]; }
        Value errorCode() const { return body[u"error"][u"code"]; }
        Value errorMessage() const { return body[u"error"][u"message"]; }
    };

    /// Starts the host with `actions`; call from SetUp of the test. The host's timers run on
    /// the fixture's clock.
    void startHost(ActionRegistry actions,
                   const std::function<void(BackEndHost::Settings &)> &adjust = {})
    {
        ASSERT_TRUE(dir.isValid());
        SqliteDocumentServer::Options options;
        options.clock = &clock;
        store = std::make_shared<SqliteDocumentServer>(
            dir.filePath(QStringLiteral("documents.sqlite")), options);
        BackEndHost::Settings settings;
        settings.idTokens = &codec;
        settings.clock = &clock;
        settings.timers = &clock;
        settings.store = store;
        if (adjust)
            adjust(settings);
        host = std::make_unique<BackEndHost>(settings, std::move(actions));
        ASSERT_TRUE(host->listen());
    }

    IdTokenClaims claims(const QString &uid, std::optional<QString> phone = std::nullopt) const
    {
        IdTokenClaims c;
        c.uid = uid;
        c.phoneNumber = std::move(phone);
        c.authTime = clock.now().msecs() / 1000;
        c.issuedAt = c.authTime;
        c.expiresAt = c.issuedAt + 3600;
        return c;
    }

    QByteArray token(const QString &uid, std::optional<QString> phone = std::nullopt) const
    {
        return codec.issue(claims(uid, std::move(phone)));
    }

    Reply call(const QString &action, const ValueMap &payload, const QByteArray &bearer)
    {
        ValueMap body = payload;
        body.insert(QStringLiteral("action"), action);
        QUrl url = host->baseUrl();
        url.setPath(QStringLiteral("/securityApi"));
        const HttpResult result
            = runTask(http.postJson(url, {{"Authorization", "Bearer " + bearer}},
                                    encodeJson(Value(body)), std::chrono::seconds(10)));
        EXPECT_TRUE(result.isReply()) << result.failure.toStdString();
        Reply reply;
        reply.status = result.reply.status;
        try {
            reply.body = decodeJson(result.reply.body);
        } catch (const FormatError &) { }
        return reply;
    }

    /// Writes `seeds` in one commit, as sets.
    void seed(const std::vector<Seed> &seeds)
    {
        std::vector<DocumentWrite> writes;
        for (const Seed &s : seeds)
            writes.push_back({DocumentWrite::Kind::Set, s.path, Value(s.data), {}, false});
        if (!writes.empty())
            store->commitWrites(writes);
    }

    /// The stored data of one document; null when it does not exist.
    Value document(const QString &path) const
    {
        const auto found = store->getDocuments({path});
        return found.at(0) ? found.at(0)->data : Value();
    }

    /// Every document of a top-level collection.
    std::vector<StoredDocument> collection(const QString &name) const
    {
        QuerySpec query;
        query.collectionPath = name;
        return store->query(query);
    }

    QTemporaryDir dir;
    ManualClock clock {Timestamp::fromMSecs(1'780'000'000'000)};
    IdTokenCodec codec {SigningKey::generate(), QStringLiteral("parvelo-local"),
                        QStringLiteral("parvelo-test")};
    NetworkHttpClient http;
    std::shared_ptr<SqliteDocumentServer> store;
    std::unique_ptr<BackEndHost> host;
};

} // namespace parvelo::test
