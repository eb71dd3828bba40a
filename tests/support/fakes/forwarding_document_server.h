/*
 * A pass-through server: each override moves its arguments into the same call on the shared inner
 * server and returns that server's own task or subscription, adding no coroutine of its own. A
 * subclass replaces just the calls it wants to change and reaches the wrapped server through
 * inner().
 */
#pragma once

#include "platform/store/document_server.h"

#include <memory>
#include <utility>

namespace parvelo::test {

/// Passes every call on to another server; tests override the calls they hook.
class ForwardingDocumentServer : public DocumentServer
{
public:
    // `inner` must not be null: the forwarding calls dereference it without a check.
    explicit ForwardingDocumentServer(std::shared_ptr<DocumentServer> inner)
        : _inner(std::move(inner))
    { }

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        return _inner->batchGet(std::move(caller), std::move(paths));
    }
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        return _inner->runQuery(std::move(caller), std::move(query));
    }
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        return _inner->commit(std::move(caller), std::move(writes));
    }
    Subscription
    listenChanges(std::function<void(const std::vector<DocumentChange> &)> onChanges) override
    {
        return _inner->listenChanges(std::move(onChanges));
    }

protected:
    const std::shared_ptr<DocumentServer> &inner() const { return _inner; }

private:
    std::shared_ptr<DocumentServer> _inner;
};

} // namespace parvelo::test
