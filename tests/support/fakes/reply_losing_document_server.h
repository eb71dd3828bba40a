#pragma once

#include "platform/store/store_exception.h"
#include "support/fakes/forwarding_document_server.h"

#include <QString>

#include <algorithm>

namespace parvelo::test {

/// Passes every call on, except that the next commit writing a path that contains
/// `loseReplyTo` is written and then answered with a failure: the connection dropped after the
/// server committed, so the caller cannot know that its write is stored.
class ReplyLosingDocumentServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    /// Empty: no reply is lost. Cleared once a reply was lost.
    QString loseReplyTo;
    int lostReplies = 0;

    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        return committed(this, std::move(caller), std::move(writes));
    }

private:
    static QCoro::Task<CommitResult> committed(ReplyLosingDocumentServer *self,
                                               CallerIdentity caller,
                                               std::vector<DocumentWrite> writes)
    {
        const QString target = self->loseReplyTo;
        const bool lose = !target.isEmpty()
            && std::any_of(writes.begin(), writes.end(), [&target](const DocumentWrite &write) {
                   return write.kind != DocumentWrite::Kind::Verify && write.path.contains(target);
               });
        auto committing = self->inner()->commit(std::move(caller), std::move(writes));
        CommitResult result = co_await committing;
        if (lose) {
            self->loseReplyTo.clear();
            ++self->lostReplies;
            throw StoreException(QStringLiteral("unavailable"),
                                 QStringLiteral("The connection closed before the reply."));
        }
        co_return result;
    }
};

} // namespace parvelo::test
