#pragma once

#include "backend/store/index_definitions.h"
#include "platform/clock.h"
#include "platform/store/document_server.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo {

class DocumentReader;

/// The local document server: one SQLite file in WAL mode that several store clients in
/// this process and other processes share. SQLite's lock serialises commits; a change log
/// with sequence numbers lets every process follow every commit.
///
/// It is used from one thread; use one instance per thread. commit() joins the commits that
/// arrive in the same event-loop turn into one SQLite transaction with one disk sync (group
/// commit) and answers each only after it (commitWithNextGroup() leaves its group open for the
/// next commit's sync); the synchronous API ends such a group first, and so
/// do readers other than the back end, unless Options::readers gives them connections of their
/// own: then they read the last durable commit beside the writer.
class SqliteDocumentServer final : public DocumentServer
{
public:
    struct Options
    {
        /// The server's clock for commit times (not owned); the system clock when null.
        const Clock *clock = nullptr;
        /// How often other processes' commits are looked for.
        std::chrono::milliseconds pollInterval {50};
        /// synchronous=FULL: an acknowledged commit survives a power cut. NORMAL is only for
        /// measuring what that costs.
        bool durable = true;
        std::chrono::milliseconds busyTimeout {5000};
        /// The composite indexes kept; declaredIndexes() when not given.
        std::optional<std::vector<CompositeIndex>> indexes;
        /// The fields kept without single-field index rows; the declared ones when not given.
        std::optional<std::vector<FieldExemption>> exemptions;
        /// Connections that serve the reads of callers other than the back end, each on a
        /// thread of its own, so that they neither wait for the writer's sync nor end its
        /// group early; with none, those reads end the open group and read on the writer's
        /// connection.
        int readers = 0;
        /// How long a group that holds only commitWithNextGroup()'s commits stays open for
        /// another commit to take it along.
        std::chrono::milliseconds deferredWait {50};
    };

    /// Reads of what is durable (see readSnapshot()): one snapshot on a reader's connection;
    /// on the writer's, with nothing else running meanwhile.
    class Snapshot
    {
    public:
        std::vector<std::optional<StoredDocument>> getDocuments(const std::vector<QString> &paths);
        /// As SqliteDocumentServer::query() with `fields`.
        std::vector<StoredDocument> query(const QuerySpec &query,
                                          const std::vector<QString> &fields);

    private:
        friend class SqliteDocumentServer;
        Snapshot(DocumentReader &reader, bool inTransaction);
        DocumentReader &_reader;
        bool _inTransaction;
    };

    /// Opens or creates the store file. Throws StoreException "unavailable" when it cannot.
    explicit SqliteDocumentServer(const QString &filePath);
    SqliteDocumentServer(const QString &filePath, Options options);
    ~SqliteDocumentServer() override;

    /// The store file under the user's application-data folder.
    static QString defaultFilePath();

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override;
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override;
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override;
    /// As commit(), for a write that need not be durable soon (a copy derived from other
    /// documents): it joins the open group, or opens one that the next commit takes along
    /// in its own sync, ending on its own only after Options::deferredWait. Answered, and
    /// seen by readers other than the back end, only once durable, as commit()'s writes are.
    QCoro::Task<CommitResult> commitWithNextGroup(std::vector<DocumentWrite> writes);
    Subscription
    listenChanges(std::function<void(const std::vector<DocumentChange> &)> onChanges) override;

    /// A server-side write trigger: called with every committed change (before and after),
    /// once across all processes that share the file, later on the event loop. The process
    /// that claims a change from the log first runs it; a change committed while no process
    /// had triggers runs when the first trigger is registered.
    Subscription addWriteTrigger(std::function<void(const DocumentChange &)> trigger);

    // The same operations, synchronous.
    std::vector<std::optional<StoredDocument>> getDocuments(const std::vector<QString> &paths);
    std::vector<StoredDocument> query(const QuerySpec &query);
    /// A projection: the matching documents with only the named top-level `fields` (and those
    /// the query filters or orders on), for readers that need a little of many documents.
    std::vector<StoredDocument> query(const QuerySpec &query, const std::vector<QString> &fields);
    CommitResult commitWrites(const std::vector<DocumentWrite> &writes);

    /// Runs `reads` on one snapshot of what is durable, on a reader's thread while this one
    /// goes on (so `reads` must touch nothing else that this thread uses), and resumes here.
    /// For long reads of the back end that need not see the open group.
    QCoro::Task<> readSnapshot(std::function<void(Snapshot &)> reads);

    /// Delivers the changes committed since the last call, here or elsewhere, and runs
    /// triggers. Runs on its own timer and after every commit.
    void pollChanges();

    /// Completes once everything committed or read inside the open group is durable (at
    /// once when no group is open); throws the group's failure. The back end awaits it before
    /// answering from reads that did not end in a commit of its own.
    QCoro::Task<> durable();
    /// Ends the open group and answers everyone awaiting it now, not later on the event loop:
    /// for a close, before the awaiting callers go away.
    void settle();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace parvelo
