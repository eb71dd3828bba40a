/*
 * Suspends each held batchGet() on its own gate before it reaches the inner server, so a held read
 * sees the documents as they are after release(). The other calls are forwarded at once.
 */
#pragma once

#include "platform/async/completion.h"
#include "support/fakes/forwarding_document_server.h"

#include <utility>
#include <vector>

namespace parvelo::test {

/// Holds every read while told to, as a server that does not answer.
class SilentServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    void hold() { _holding = true; }
    void release()
    {
        _holding = false;
        // The list is emptied first, so a read held anew during this loop cannot change the vector
        // being walked.
        for (auto &gate : std::exchange(_gates, {}))
            gate.complete();
    }

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        if (_holding) {
            Completion<> gate;
            _gates.push_back(gate);
            co_await gate;
        }
        auto reading = inner()->batchGet(std::move(caller), std::move(paths));
        co_return co_await reading;
    }

private:
    bool _holding = true;
    std::vector<Completion<>> _gates;
};

} // namespace parvelo::test
