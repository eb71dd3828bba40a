/*
 * Keeps the entries in a map and finishes each operation without waiting on anything. The keyed
 * calls check their key first; then begin() counts the operation and throws if a failure is set,
 * before the entries are touched.
 */
#include "support/fakes/memory_secure_storage.h"

namespace parvelo {

// Called inside the coroutines, so its exception reaches the caller on awaiting the task.
void MemorySecureStorage::begin()
{
    ++_operations;
    if (_failure)
        throw SecureStorageError(*_failure, QStringLiteral("The test store fails on purpose."));
}

QCoro::Task<std::optional<QString>> MemorySecureStorage::read(QString key)
{
    checkCallerSecureStorageKey(key);
    begin();
    const auto found = _entries.find(key);
    if (found == _entries.end())
        co_return std::nullopt;
    // A copy: QCoro 0.8's co_return moves from a non-const lvalue, which would empty the entry.
    const QString value = found->second;
    co_return value;
}

QCoro::Task<> MemorySecureStorage::write(QString key, QString value)
{
    checkCallerSecureStorageKey(key);
    begin();
    _entries.insert_or_assign(std::move(key), std::move(value));
    co_return;
}

QCoro::Task<> MemorySecureStorage::remove(QString key)
{
    checkCallerSecureStorageKey(key);
    begin();
    // Removing an absent key does nothing and still succeeds.
    _entries.erase(key);
    co_return;
}

QCoro::Task<std::vector<SecureStorageEntry>> MemorySecureStorage::readAll()
{
    begin();
    std::vector<SecureStorageEntry> entries;
    for (const auto &[key, value] : _entries)
        entries.push_back({key, value});
    co_return entries;
}

} // namespace parvelo
