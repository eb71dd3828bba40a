/*
 * Gives patient register tests one SQLite database seen through two Firestore clients. The owner's
 * client goes through a CountingDocumentServer, which counts calls, can hold queries and can fail
 * one commit; the staff client talks to the SQLite server directly, so its calls are neither
 * counted nor disturbed. Tests set the switches on counting before they act through store, then
 * check the outcome with registerRecords.
 */
#pragma once

// A business's patient register on the real SQLite document server, seen by two store
// clients (two counters); the first one's server can lose a commit's answer.

#include "backend/store/sqlite_document_server.h"
#include "models/booking/patient_schema.h"
#include "platform/async/completion.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "support/document_builders.h"
#include "support/forwarding_document_server.h"
#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/sqlite_server_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace parvelo::test {

using namespace Qt::StringLiterals;

/// Counts the calls that reach the server and, when told, drops a commit's answer: before the
/// commit reaches the server, or after the server applied it.
class CountingDocumentServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // BeforeCommit leaves the store untouched, while AfterCommit leaves the writes applied. The
    // client gets the same "unavailable" error for both, so the exception does not tell it which
    // one happened.
    enum class Loss { None, BeforeCommit, AfterCommit };

    // Counts batchGet and runQuery calls together, at the moment of the call, so a query that is
    // still held is already included.
    int reads = 0;
    int commits = 0;
    Loss nextCommit = Loss::None;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        ++reads;
        return ForwardingDocumentServer::batchGet(std::move(caller), std::move(paths));
    }
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        ++reads;
        // The gate is passed by value. Clearing holdQueries later lets new queries through but
        // does not free one that is already waiting.
        return heldQuery(inner(), holdQueries, std::move(caller), std::move(query));
    }

    /// While set, queries wait for a release that never comes: a server that does not answer.
    std::optional<Completion<>> holdQueries;
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        ++commits;
        // Takes the loss and resets it in one step, so it hits a single commit. With AfterCommit
        // set, the first commit is applied and throws, a retry goes through normally, and commits
        // ends at 2.
        const Loss loss = std::exchange(nextCommit, Loss::None);
        return lossyCommit(inner(), loss, std::move(caller), std::move(writes));
    }

private:
    // Static, with its parameters taken by value, so the suspended coroutine owns what it needs,
    // including a share of the inner server, and does not touch this object.
    static QCoro::Task<std::vector<StoredDocument>>
    heldQuery(std::shared_ptr<DocumentServer> server, std::optional<Completion<>> gate,
              CallerIdentity caller, QuerySpec query)
    {
        if (gate)
            co_await *gate;
        auto running = server->runQuery(std::move(caller), std::move(query));
        co_return co_await running;
    }

    static QCoro::Task<CommitResult> lossyCommit(std::shared_ptr<DocumentServer> server, Loss loss,
                                                 CallerIdentity caller,
                                                 std::vector<DocumentWrite> writes)
    {
        if (loss == Loss::BeforeCommit)
            throw StoreException(storecode::unavailable, u"connection lost"_s);
        auto committing = server->commit(std::move(caller), std::move(writes));
        CommitResult result = co_await committing;
        // The inner commit has finished by now, so its result is dropped although the data has
        // changed. An error thrown by the inner commit itself passes through unaltered.
        if (loss == Loss::AfterCommit)
            throw StoreException(storecode::unavailable, u"connection lost"_s);
        co_return result;
    }
};

class PatientRegisterTest : public SqliteServerTest
{
protected:
    // Serves both as the business id in document paths and as the uid of the first client.
    static inline const QString owner = u"owner-1"_s;

    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so it has to be
        // asked for here before sqlite is used.
        if (HasFatalFailure())
            return;
        counting = std::make_shared<CountingDocumentServer>(sqlite);
        store = std::make_unique<Firestore>(counting, CallerIdentity {owner, {}});
        otherCounter = std::make_unique<Firestore>(sqlite, CallerIdentity {u"staff-1"_s, {}});
    }

    void TearDown() override
    {
        // Each shutdown is run to its end while the servers behind the clients still exist.
        runTask(store->terminate());
        runTask(otherCounter->terminate());
    }

    static QString patientPath(const QString &patientId, const QString &businessId = owner)
    {
        return PatientSchema::path(businessId, patientId);
    }

    /// A stored record as the register writes it.
    static Value record(const QString &patientId, const QString &name,
                        const QString &phone = u"9812345678"_s, const QString &age = u"34"_s,
                        const QString &gender = u"Male"_s, const QString &address = u"Ward 5"_s)
    {
        return Value(with(patientRecord(owner, patientId),
                          {{u"name"_s, name},
                           {u"phone"_s, phone},
                           {u"age"_s, age},
                           {u"gender"_s, gender},
                           {u"address"_s, address}}));
    }

    /// Every record of the owner's register.
    std::vector<StoredDocument> registerRecords()
    {
        // Asks the SQLite server directly, so the check neither raises reads nor waits on
        // holdQueries.
        QuerySpec query;
        query.collectionPath = PatientSchema::collectionPath(owner);
        return sqlite->query(query);
    }

    std::shared_ptr<CountingDocumentServer> counting;
    std::unique_ptr<Firestore> store;
    std::unique_ptr<Firestore> otherCounter;
    // This value is in microseconds; the same moment passed to fromMSecs would have three digits
    // fewer.
    ManualClock clock {Timestamp::fromMicros(1'773'290'000'000'000)};
};

} // namespace parvelo::test
