/*
 * A document server whose reads, queries and commits end in a StoreException with the code given
 * at construction, while its change stream stays silent.
 */
#pragma once

#include "platform/store/document_server.h"
#include "platform/store/store_exception.h"

namespace parvelo::test {

/// A document server that refuses every call with one code, for error paths of the client.
class FailingDocumentServer final : public DocumentServer
{
public:
    explicit FailingDocumentServer(QString code)
        : _code(std::move(code))
    { }

    QCoro::Task<std::vector<std::optional<StoredDocument>>> batchGet(CallerIdentity,
                                                                     std::vector<QString>) override
    {
        throw StoreException(_code, QStringLiteral("refused"));
        // Never reached, but it makes the function a coroutine, so the exception is kept in the
        // task and surfaces at co_await, not at the call.
        co_return {};
    }
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity, QuerySpec) override
    {
        throw StoreException(_code, QStringLiteral("refused"));
        co_return {};
    }
    QCoro::Task<CommitResult> commit(CallerIdentity, std::vector<DocumentWrite>) override
    {
        throw StoreException(_code, QStringLiteral("refused"));
        co_return {};
    }
    Subscription listenChanges(std::function<void(const std::vector<DocumentChange> &)>) override
    {
        // Listening is not refused; the callback is dropped.
        return {};
    }

private:
    QString _code;
};

} // namespace parvelo::test
