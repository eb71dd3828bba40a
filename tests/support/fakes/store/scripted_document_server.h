#pragma once

#include "platform/async/completion.h"
#include "platform/store/store_exception.h"
#include "support/fakes/forwarding_document_server.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace parvelo::test {

/// Passes every call on to the real server, and lets a test step into its reads: a read of a
/// document (or a query of a collection) named in `holds` waits for that gate, one named in
/// `refusals` fails with that code, and the hooks run once an answer is back or a commit is
/// done (an account signed out meanwhile, another writer). Every read is recorded in order.
class ScriptedDocumentServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    QHash<QString, Completion<>> holds;
    QHash<QString, QString> refusals;
    std::function<void(const QString &path)> afterRead;
    std::function<void()> afterCommit;
    /// The document paths and query collections read, in the order asked.
    std::vector<QString> reads;
    std::vector<QuerySpec> queries;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        return scriptedGet(this, std::move(caller), std::move(paths));
    }
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        return scriptedQuery(this, std::move(caller), std::move(query));
    }
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        return scriptedCommit(this, std::move(caller), std::move(writes));
    }

private:
    static QCoro::Task<> enter(ScriptedDocumentServer *self, QString path)
    {
        self->reads.push_back(path);
        if (self->holds.contains(path)) {
            Completion<> gate = self->holds.value(path);
            co_await gate;
        }
        if (self->refusals.contains(path))
            throw StoreException(self->refusals.value(path), QStringLiteral("refused"));
    }

    static QCoro::Task<std::vector<std::optional<StoredDocument>>>
    scriptedGet(ScriptedDocumentServer *self, CallerIdentity caller, std::vector<QString> paths)
    {
        for (const QString &path : paths) {
            auto entering = enter(self, path);
            co_await entering;
        }
        auto reading = self->inner()->batchGet(std::move(caller), paths);
        std::vector<std::optional<StoredDocument>> found = co_await reading;
        if (self->afterRead) {
            for (const QString &path : paths)
                self->afterRead(path);
        }
        co_return found;
    }

    static QCoro::Task<std::vector<StoredDocument>>
    scriptedQuery(ScriptedDocumentServer *self, CallerIdentity caller, QuerySpec query)
    {
        self->queries.push_back(query);
        auto entering = enter(self, query.collectionPath);
        co_await entering;
        auto querying = self->inner()->runQuery(std::move(caller), query);
        std::vector<StoredDocument> found = co_await querying;
        if (self->afterRead)
            self->afterRead(query.collectionPath);
        co_return found;
    }

    static QCoro::Task<CommitResult> scriptedCommit(ScriptedDocumentServer *self,
                                                    CallerIdentity caller,
                                                    std::vector<DocumentWrite> writes)
    {
        auto committing = self->inner()->commit(std::move(caller), std::move(writes));
        CommitResult result = co_await committing;
        if (self->afterCommit)
            self->afterCommit();
        co_return result;
    }
};

} // namespace parvelo::test
