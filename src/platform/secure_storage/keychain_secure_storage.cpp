/*
 * Turns a callback-based keychain into awaitable storage. Every request passes through call(),
 * which waits for either the backend's reply or a timer. Listing works from an index, a JSON array
 * of key names kept in the keychain under a reserved key and cached in _index after its first
 * load; write() and remove() keep it up to date, and readAll() walks through it. Public operations
 * hold a turn of _queue throughout, so the cached index and the stored one are not changed by two
 * operations at once.
 */
#include "platform/secure_storage/keychain_secure_storage.h"

#include "platform/async/completion.h"
#include "platform/clock.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace parvelo {

namespace {

SecureStorageError unavailable(const KeychainBackend::Reply &reply)
{
    Q_UNUSED(reply) // the keychain's reason is not shown: it may name the entry
    return SecureStorageError(SecureStorageError::Kind::Unavailable,
                              QStringLiteral("The system keychain refused the request."));
}

// Text that is not JSON, not an array or holds something other than strings throws Damaged. The
// result is sorted and free of duplicates: ["b","a","b"] gives a and b.
QStringList decodeIndex(const QString &text)
{
    QStringList keys;
    try {
        const auto json = nlohmann::json::parse(text.toStdString());
        if (!json.is_array())
            throw std::runtime_error("not an array");
        for (const auto &item : json)
            keys.append(QString::fromStdString(item.get<std::string>()));
    } catch (const std::exception &) {
        throw SecureStorageError(SecureStorageError::Kind::Damaged,
                                 QStringLiteral("The keychain's list of entries is damaged."));
    }
    keys.sort();
    keys.removeDuplicates();
    return keys;
}

QString encodeIndex(const QStringList &keys)
{
    auto json = nlohmann::json::array();
    for (const auto &key : keys)
        json.push_back(key.toStdString());
    return QString::fromStdString(json.dump());
}

// Writing a caller's value under the index key would destroy the list of entries, so that key is
// refused.
void checkKey(const QString &key)
{
    checkSecureStorageKey(key);
    if (key == KeychainSecureStorage::indexKey())
        throw ArgumentError(QStringLiteral("This secure storage key is reserved."));
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(std::shared_ptr<KeychainBackend> backend,
                                             TimerFactory &timers,
                                             std::chrono::milliseconds timeLimit)
    : _backend(std::move(backend))
    , _timers(timers)
    , _timeLimit(timeLimit)
{ }

KeychainSecureStorage::~KeychainSecureStorage() = default;

QString KeychainSecureStorage::indexKey()
{
    return kSecureStorageReservedPrefix.toString() + QStringLiteral("index");
}

// Goes straight to the entry without the index, so a damaged index does not stop single reads.
QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key)
{
    checkKey(key);
    const auto turn = co_await _queue.acquire();
    const auto reply = co_await call(Op::Read, key);
    switch (reply.status) {
    case KeychainBackend::Status::Ok:
        co_return reply.value;
    case KeychainBackend::Status::NotFound:
        co_return std::nullopt;
    case KeychainBackend::Status::Failed:
        break;
    }
    throw unavailable(reply);
}

QCoro::Task<> KeychainSecureStorage::write(QString key, QString value)
{
    checkKey(key);
    const auto turn = co_await _queue.acquire();
    co_await loadIndex();
    // A copy is changed, not _index itself: if storing fails, the cache must still match what the
    // keychain was last known to hold.
    if (!_index->contains(key)) {
        // The index goes first: a key listed without a value is skipped when listing, but a
        // value missing from the index could never be listed again.
        QStringList keys = *_index;
        keys.append(key);
        keys.sort();
        co_await storeIndex(std::move(keys));
    }
    const auto reply = co_await call(Op::Write, key, value);
    if (reply.status != KeychainBackend::Status::Ok)
        throw unavailable(reply);
}

// Works in the opposite order to write(): the entry goes first and its name after it, so an
// interruption leaves at worst a name without a value. NotFound counts as success and still cleans
// up the index.
QCoro::Task<> KeychainSecureStorage::remove(QString key)
{
    checkKey(key);
    const auto turn = co_await _queue.acquire();
    const auto reply = co_await call(Op::Remove, key);
    if (reply.status == KeychainBackend::Status::Failed)
        throw unavailable(reply);
    try {
        co_await loadIndex();
        if (_index->contains(key)) {
            QStringList keys = *_index;
            keys.removeAll(key);
            co_await storeIndex(std::move(keys));
        }
    } catch (const SecureStorageError &) {
        // The entry is gone; a stale name in the index is skipped when listing.
    }
}

// Returns entries in the index's sorted order. A name whose value is not found is skipped, but a
// failed or timed-out read abandons the whole listing. Each request has its own time limit: three
// keys and an index not yet loaded make four requests, so the wait can reach four limits.
QCoro::Task<std::vector<SecureStorageEntry>> KeychainSecureStorage::readAll()
{
    const auto turn = co_await _queue.acquire();
    co_await loadIndex();
    const QStringList keys = *_index;
    std::vector<SecureStorageEntry> entries;
    for (const auto &key : keys) {
        const auto reply = co_await call(Op::Read, key);
        if (reply.status == KeychainBackend::Status::Failed)
            throw unavailable(reply);
        if (reply.status == KeychainBackend::Status::Ok)
            entries.push_back({key, reply.value});
    }
    co_return entries;
}

// After this returns, _index is set, which its callers rely on when they dereference it. Failures
// are not cached, so the next operation tries again.
QCoro::Task<> KeychainSecureStorage::loadIndex()
{
    if (_index)
        co_return;
    const auto reply = co_await call(Op::Read, indexKey());
    switch (reply.status) {
    case KeychainBackend::Status::Ok:
        _index = decodeIndex(reply.value);
        co_return;
    case KeychainBackend::Status::NotFound:
        // No index yet means that nothing has been written through this class, so the list starts
        // empty.
        _index = QStringList();
        co_return;
    case KeychainBackend::Status::Failed:
        break;
    }
    throw unavailable(reply);
}

QCoro::Task<> KeychainSecureStorage::storeIndex(QStringList keys)
{
    const auto reply = co_await call(Op::Write, indexKey(), encodeIndex(keys));
    if (reply.status != KeychainBackend::Status::Ok)
        throw unavailable(reply);
    // Updated only once the keychain has accepted the new list; a refusal or timeout leaves the
    // cache unchanged.
    _index = std::move(keys);
}

// Sends one request and waits for its reply or for the time limit. A backend failure comes back as
// a Reply with Status::Failed, while a timeout throws TimedOut. Nothing cancels the request on a
// timeout, so a late write or removal can still take effect.
QCoro::Task<KeychainBackend::Reply> KeychainSecureStorage::call(Op op, QString key, QString value)
{
    // The backend may answer long after the time limit, when this frame is gone: its answer
    // then lands on a completion that nobody awaits.
    Completion<KeychainBackend::Reply> answered;
    KeychainBackend::Done done
        = [answered](KeychainBackend::Reply reply) mutable { answered.complete(std::move(reply)); };

    // Owned by this frame, so the timer and its connection end with the call, whichever way it is
    // left.
    const std::unique_ptr<Timer> timer(_timers.createTimer());
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &Timer::timeout, timer.get(),
                     [answered]() mutable { answered.complete(std::nullopt); });
    // Started before the request goes out, so there is no wait without a limit.
    timer->start(_timeLimit);

    switch (op) {
    case Op::Read:
        _backend->read(key, std::move(done));
        break;
    case Op::Write:
        _backend->write(key, value, std::move(done));
        break;
    case Op::Remove:
        _backend->remove(key, std::move(done));
        break;
    }
    std::optional<KeychainBackend::Reply> reply = co_await answered;
    timer->stop();
    // Empty only when the timer completed the wait, as the backend's callback passes on a Reply.
    if (!reply)
        throw SecureStorageError(SecureStorageError::Kind::TimedOut,
                                 QStringLiteral("The system keychain did not answer in time."));
    co_return std::move(*reply);
}

} // namespace parvelo
