/*
 * Collects a transaction's reads and writes in a shared TransactionState and sends them to the
 * server as one commit. Reads ask the server at once and leave each document's update time in
 * `reads`, while set, update and remove only queue. commitTransaction turns those times into
 * preconditions and answers true when done, false when a read went stale; other failures are
 * thrown. Reads must come before the first write, as readInTransaction refuses once one is queued.
 */
#include "platform/store/transaction.h"

#include "platform/store/firestore.h"
#include "platform/store/store_core.h"

namespace parvelo {

namespace {

QCoro::Task<std::vector<DocumentSnapshot>>
readInTransaction(std::shared_ptr<detail::TransactionState> state, std::vector<QString> paths)
{
    const auto core = state->core;
    if (!state->writes.empty())
        throw StoreException(storecode::invalidArgument,
                             QStringLiteral("Transactions require all reads to be executed "
                                            "before all writes."));
    core->checkOnline(QStringLiteral("read in a transaction"));
    if (paths.empty())
        co_return {};
    // Stays open past the co_await until the answers are filed, as a local of the coroutine.
    const detail::StoreCore::ServerCall call(core);
    auto server = core->server;
    auto reading = server->batchGet(core->caller, paths);
    const auto documents = co_await reading;
    std::vector<DocumentSnapshot> snapshots;
    snapshots.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QString &path = paths[i];
        // Answers are matched to paths by position; at() throws if the server gave fewer.
        const auto &document = documents.at(i);
        const std::optional<Timestamp> version
            = document ? std::optional<Timestamp>(document->updateTime) : std::nullopt;
        // A path read again must show the same version. Missing at first and present later counts
        // as a change too, since an empty version differs from a time. Only the first read calls
        // need(), because `reads` holds a path once and the destructor releases it once.
        if (auto it = state->reads.find(path); it != state->reads.end()) {
            if (*it != version)
                state->conflict = true;
        } else {
            core->need(path);
        }
        state->reads.insert(path, version);
        core->storeServerDocument(path, document, std::nullopt);
        // Built from the server's answer rather than the cache, which may have kept a newer
        // version, so that the data handed out matches the version the commit will be guarded
        // with.
        snapshots.emplace_back(core, path,
                               document ? std::optional<Value>(document->data) : std::nullopt,
                               SnapshotMetadata {false, false}, version);
    }
    co_return snapshots;
}

QCoro::Task<DocumentSnapshot> readOneInTransaction(std::shared_ptr<detail::TransactionState> state,
                                                   QString path)
{
    auto reading = readInTransaction(std::move(state), std::vector<QString>(1, std::move(path)));
    auto snapshots = co_await reading;
    co_return std::move(snapshots.front());
}

} // namespace

Transaction::Transaction(std::shared_ptr<detail::TransactionState> state)
    : _state(std::move(state))
{ }

QCoro::Task<DocumentSnapshot> Transaction::get(DocumentReference document) const
{
    return readOneInTransaction(_state, document.path());
}

QCoro::Task<std::vector<DocumentSnapshot>>
Transaction::getAll(std::vector<DocumentReference> documents) const
{
    std::vector<QString> paths;
    paths.reserve(documents.size());
    for (const DocumentReference &document : documents)
        paths.push_back(document.path());
    return readInTransaction(_state, std::move(paths));
}

Transaction &Transaction::set(const DocumentReference &document, Value data, SetOptions options)
{
    _state->writes.push_back({options.merge ? DocumentWrite::Kind::Merge : DocumentWrite::Kind::Set,
                              document.path(),
                              std::move(data),
                              {},
                              false});
    return *this;
}

Transaction &Transaction::update(const DocumentReference &document, Value data)
{
    _state->writes.push_back({DocumentWrite::Kind::Update, document.path(), std::move(data),
                              Precondition::exists(), false});
    return *this;
}

bool Transaction::readsChanged() const
{
    // Set when a repeated read returned another version; an aborted commit does not set it.
    return _state->conflict;
}

std::optional<Timestamp> Transaction::commitTime() const
{
    // Empty until a commit succeeds, and still empty after a transaction that wrote nothing.
    return _state->commitTime;
}

Transaction &Transaction::remove(const DocumentReference &document)
{
    _state->writes.push_back({DocumentWrite::Kind::Delete, document.path(), {}, {}, false});
    return *this;
}

namespace detail {

TransactionState::~TransactionState()
{
    // Gives back the need() taken at each path's first read, whether the transaction was committed
    // or abandoned.
    for (auto it = reads.cbegin(); core && it != reads.cend(); ++it)
        core->release(it.key());
}

void checkTransactionAllowed(const std::shared_ptr<StoreCore> &core)
{
    core->checkOnline(QStringLiteral("run a transaction"));
}

std::shared_ptr<TransactionState> newTransaction(const std::shared_ptr<StoreCore> &core)
{
    auto state = std::make_shared<TransactionState>();
    state->core = core;
    return state;
}

void throwTransactionGaveUp(int attempts)
{
    throw StoreException(storecode::aborted,
                         QStringLiteral("The transaction was given up after %1 attempts because "
                                        "the documents it read kept changing.")
                             .arg(attempts));
}

QCoro::Task<bool> commitTransaction(std::shared_ptr<TransactionState> state)
{
    // A conflict seen while reading already dooms this attempt, so the server is not asked.
    if (state->conflict)
        co_return false;
    std::vector<DocumentWrite> writes;
    QSet<QString> written;
    // Every read becomes a precondition, so a document that changed (or appeared) since it
    // was read makes the commit fail as a conflict and the body run again.
    const auto guard = [&](DocumentWrite &write) {
        if (auto it = state->reads.find(write.path); it != state->reads.end()) {
            write.precondition = *it ? Precondition::updatedAt(**it) : Precondition::missing();
            write.guardsRead = true;
        }
    };
    // Works on copies, because state->writes is tested again below.
    for (auto write : state->writes) {
        // Only the first write to a path takes over the version that was read. After reading
        // "a/b", a set followed by an update sends the set with updatedAt, while the update keeps
        // its own exists().
        if (!written.contains(write.path))
            guard(write);
        written.insert(write.path);
        writes.push_back(std::move(write));
    }
    for (auto it = state->reads.cbegin(); it != state->reads.cend(); ++it) {
        if (written.contains(it.key()))
            continue;
        // Documents read but not written join the commit as Verify entries. Reading "a/b" and
        // "a/c" and writing only "a/b" sends two entries, the second guarding "a/c".
        DocumentWrite verify {DocumentWrite::Kind::Verify, it.key(), {}, {}, false};
        guard(verify);
        writes.push_back(std::move(verify));
    }
    // Asks the queue and not `writes`, which may hold Verify entries by now. Without queued writes
    // nothing is sent.
    if (state->writes.empty())
        co_return true;
    const auto core = state->core;
    core->checkOnline(QStringLiteral("commit a transaction"));
    std::optional<CommitResult> result;
    const StoreCore::ServerCall call(core);
    try {
        auto server = core->server;
        auto committing = server->commit(core->caller, std::move(writes));
        result = co_await committing;
    } catch (const StoreException &e) {
        // Only "aborted" leaves `result` empty and becomes false, the sign to run again;
        // "unavailable" or "permission-denied", for instance, reaches the caller as an exception.
        if (e.code() != storecode::aborted)
            throw;
    }
    if (!result)
        co_return false;
    // `call` is still open here, so the commit enters the cache before this call stops holding off
    // eviction.
    core->applyCommit(*result);
    state->commitTime = result->commitTime;
    co_return true;
}

} // namespace detail

} // namespace parvelo
