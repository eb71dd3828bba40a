/*
 * Gives two clients one SQLite document server: `store` reaches it through a HookedDocumentServer,
 * `otherCounter` directly under another identity. A test can set `afterQuery` and write through
 * `otherCounter` inside it, so that `store` goes on with a selection that is already out of date.
 * Queries of `otherCounter` neither count nor set off the hook.
 */
#pragma once

// A day queue on the real SQLite document server, seen by two store clients (two counters).

#include "backend/store/sqlite_document_server.h"
#include "models/queue/queue_logic.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"
#include "support/document_builders.h"
#include "support/forwarding_document_server.h"
#include "support/manual_clock.h"
#include "support/sqlite_server_test.h"
#include "support/store_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace parvelo::test {

using namespace Qt::StringLiterals;

/// Passes every call on to the real server; lets a test act after a query has been answered,
/// as another counter would between a selection and the transaction that follows it.
class HookedDocumentServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    std::function<QCoro::Task<void>(const QuerySpec &)> afterQuery;
    int queries = 0;

    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        return hookedQuery(this, std::move(caller), std::move(query));
    }

private:
    // The arguments are taken by value so that they live in the coroutine's frame across
    // suspensions; `self` is a bare pointer, so the server must outlive the task.
    static QCoro::Task<std::vector<StoredDocument>>
    hookedQuery(HookedDocumentServer *self, CallerIdentity caller, QuerySpec query)
    {
        ++self->queries;
        auto running = self->inner()->runQuery(std::move(caller), query);
        std::vector<StoredDocument> result = co_await running;
        // The result is already in hand, so a write made by the hook does not show in it. A hook
        // that queries this same server sets itself off again.
        if (self->afterQuery) {
            auto hook = self->afterQuery(query);
            co_await hook;
        }
        co_return result;
    }
};

class QueueStoreTest : public SqliteServerTest
{
protected:
    // Owner and day joined by an underscore; queue() and the clock hold the same day and must
    // change with it.
    static constexpr const char16_t *kQueueId = u"owner-1_2026-03-12";

    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A failed ASSERT in the base leaves only the base's SetUp, so this check keeps the
        // clients from being built after it.
        if (HasFatalFailure())
            return;
        hooked = std::make_shared<HookedDocumentServer>(sqlite);
        store = std::make_unique<Firestore>(hooked, CallerIdentity {u"owner-1"_s, {}});
        otherCounter = std::make_unique<Firestore>(sqlite, CallerIdentity {u"staff-1"_s, {}});
    }

    void TearDown() override
    {
        runTask(store->terminate());
        runTask(otherCounter->terminate());
    }

    QString queueId() const { return QString::fromUtf16(kQueueId); }
    QString queuePath() const { return QueueSchema::path(queueId()); }
    QString tokenPath(qint64 number) const { return TokenSchema::path(queueId(), number); }
    DocumentReference queueRef() const { return store->doc(queuePath()); }

    // The arguments differ from the field order: queue(3, 7, 5) means current token 3, revision 7
    // and 5 tokens issued. All are qint64, so the compiler cannot catch a swap.
    Value queue(qint64 currentToken, qint64 revision, qint64 totalIssued)
    {
        return fields({{u"businessId"_s, "owner-1"},
                       {u"date"_s, "2026-03-12"},
                       {u"currentToken"_s, currentToken},
                       {u"totalIssued"_s, totalIssued},
                       {u"completedTokens"_s, 2},
                       {u"transitionRevision"_s, revision},
                       {u"status"_s, "active"}});
    }
    /// A waiting counter token without a bill.
    static Value token(qint64 number, std::initializer_list<ValueMap::Entry> extra = {})
    {
        return with(fields({{u"tokenNumber"_s, number}, {u"status"_s, "waiting"}}), extra);
    }
    void putToken(qint64 number, std::initializer_list<ValueMap::Entry> extra = {})
    {
        put(tokenPath(number), token(number, extra));
    }

    std::shared_ptr<HookedDocumentServer> hooked;
    std::unique_ptr<Firestore> store;
    std::unique_ptr<Firestore> otherCounter;
    // 12 March 2026, 10:03 India time.
    ManualClock clock {Timestamp::fromMicros(1'773'290'000'000'000)};
};

} // namespace parvelo::test
