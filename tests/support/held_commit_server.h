#pragma once

#include "platform/async/completion.h"
#include "support/fakes/forwarding_document_server.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace parvelo::test {

/// Passes every call on, but while `commitGate` is set a commit that writes waits for it: a
/// save caught in flight. Commits that only verify reads (an access check's transaction) pass.
class HeldCommitServer : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    std::optional<Completion<>> commitGate;

    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        return heldCommit(this, std::move(caller), std::move(writes));
    }

private:
    static QCoro::Task<CommitResult> heldCommit(HeldCommitServer *self, CallerIdentity caller,
                                                std::vector<DocumentWrite> writes)
    {
        const bool writing
            = std::any_of(writes.begin(), writes.end(), [](const DocumentWrite &write) {
                  return write.kind != DocumentWrite::Kind::Verify;
              });
        if (self->commitGate && writing) {
            Completion<> gate = *self->commitGate;
            co_await gate;
        }
        auto committing = self->inner()->commit(std::move(caller), std::move(writes));
        CommitResult result = co_await committing;
        co_return result;
    }
};

} // namespace parvelo::test
