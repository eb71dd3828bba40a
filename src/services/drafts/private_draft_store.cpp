/*
 * Runs draft operations on the secure storage one at a time and prunes old drafts along the way.
 * The public load(), save() and remove() wrap a private coroutine in _serialized(), which makes
 * its own link the new _tail and waits for the previous one. Loading and saving both go through
 * _records(), which deletes unusable and surplus entries and returns the rest newest first. The
 * private coroutines call one another directly, since they already run inside a link.
 */
#include "services/drafts/private_draft_store.h"

#include "platform/async/attempt.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/secure_storage/secure_storage.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace parvelo {

namespace {

/// Ends its link of the chain however the operation's frame ends, so that one lost operation
/// never holds up every later draft of the program.
struct ChainLink
{
    Completion<> done;
    ~ChainLink() { done.complete(); }
};

} // namespace

PrivateDraftStore::PrivateDraftStore(SecureStorage &storage, const Clock &clock)
    : _storage(storage)
    , _clock(clock)
{
    // There is nothing to wait for yet; an open tail would block the first operation forever.
    _tail.complete();
}

template<typename T>
QCoro::Task<T> PrivateDraftStore::_serialized(std::function<QCoro::Task<T>()> action)
{
    // The tail moves before the first wait, so the order of the calls is the order of the runs.
    const Completion<> previous = _tail;
    // Lives in the coroutine frame, so its destructor opens the way for the next call whether the
    // action returns, throws or is destroyed while waiting.
    ChainLink link;
    _tail = link.done;
    co_await previous;
    auto running = attempt(std::move(action));
    Outcome<T> outcome = co_await running;
    // value() passes the action's failure on to the caller that asked for it; the next link waits
    // only for the end, not for success.
    co_return std::move(outcome).value();
}

QCoro::Task<std::optional<PrivateDraftRecord>> PrivateDraftStore::load(PrivateDraftScope scope)
{
    return _serialized<std::optional<PrivateDraftRecord>>([this, scope] { return _load(scope); });
}

QCoro::Task<> PrivateDraftStore::save(PrivateDraftScope scope, ValueMap data)
{
    return _serialized<void>([this, scope, data] { return _save(scope, data); });
}

QCoro::Task<> PrivateDraftStore::remove(PrivateDraftScope scope)
{
    return _serialized<void>([this, key = scope.key()] { return _delete(key); });
}

QCoro::Task<> PrivateDraftStore::whenIdle()
{
    // An operation asked for during the wait replaces _tail, so the new tail is checked again
    // until none is open.
    while (!_tail.isDone()) {
        const Completion<> tail = _tail;
        co_await tail;
    }
}

QCoro::Task<std::optional<PrivateDraftRecord>> PrivateDraftStore::_load(PrivateDraftScope scope)
{
    scope.validate();
    auto reading = _records();
    const std::vector<PrivateDraftRecord> records = co_await reading;
    std::optional<PrivateDraftRecord> newestOther;
    for (const PrivateDraftRecord &record : records) {
        if (!record.scope().sameDocument(scope))
            continue;
        if (record.scope().baseRevision() == scope.baseRevision())
            co_return record;
        // The records come newest first, so the first one at another revision is the newest. The
        // loop goes on, because an older record at the wanted revision still wins.
        if (!newestOther)
            newestOther = record;
    }
    co_return newestOther;
}

QCoro::Task<> PrivateDraftStore::_save(PrivateDraftScope scope, ValueMap data)
{
    scope.validate();
    const PrivateDraftRecord record(data, scope, _clock.now());
    const QByteArray json = record.toJson();
    if (json.size() > PrivateDraftRecord::maxEncodedBytes)
        throw FormatError(PrivateDraftRecord::tooLargeMessage.toString());
    auto writing = _storage.write(scope.key(), QString::fromUtf8(json));
    co_await writing;
    auto pruning = _records();
    co_await pruning;
}

QCoro::Task<> PrivateDraftStore::_delete(QString key)
{
    auto removing = _storage.remove(std::move(key));
    co_await removing;
}

QCoro::Task<std::vector<PrivateDraftRecord>> PrivateDraftStore::_records()
{
    auto listing = _storage.readAll();
    const std::vector<SecureStorageEntry> entries = co_await listing;
    const Timestamp now = _clock.now();
    std::vector<PrivateDraftRecord> kept;
    for (const SecureStorageEntry &entry : entries) {
        // Entries without the draft prefix belong to other users of the storage and must not be
        // pruned.
        if (!entry.key.startsWith(kPrivateDraftKeyPrefix))
            continue;
        std::optional<PrivateDraftRecord> record;
        try {
            record = PrivateDraftRecord::decode(entry.value);
        } catch (const FormatError &) {
            // Unreadable entries go, like stale ones: they can never be offered back.
        }
        // A value copied under another key would otherwise be offered for the wrong record.
        const bool keep = record && record->scope().key() == entry.key
            && now - record->updatedAt() <= PrivateDraftRecord::maxAge
            && record->updatedAt() - now <= PrivateDraftRecord::maxAhead;
        if (keep) {
            kept.push_back(std::move(*record));
            continue;
        }
        // Calling remove() here would queue behind the link this coroutine runs in, and both would
        // wait forever.
        auto deleting = _delete(entry.key);
        co_await deleting;
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const PrivateDraftRecord &a, const PrivateDraftRecord &b) {
                         return a.updatedAt() > b.updatedAt();
                     });
    const std::size_t limit = PrivateDraftRecord::maxKept;
    // With a limit of 3 and 5 records, indexes 3 and 4 are deleted, the two oldest.
    for (std::size_t i = limit; i < kept.size(); ++i) {
        auto deleting = _delete(kept[i].scope().key());
        co_await deleting;
    }
    // With fewer records than the limit, begin() + limit would lie past the end, which erase()
    // does not allow.
    if (kept.size() > limit)
        kept.erase(kept.begin() + std::ptrdiff_t(limit), kept.end());
    co_return kept;
}

} // namespace parvelo
