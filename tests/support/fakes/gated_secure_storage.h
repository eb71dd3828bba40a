#pragma once

#include "platform/async/completion.h"
#include "support/fakes/memory_secure_storage.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <map>
#include <optional>
#include <vector>

namespace parvelo::test {

/// A memory secure store that logs every call and, while closed, holds each call before it
/// reaches the entries until the test opens the gate: shows what runs while another call waits.
class GatedSecureStorage final : public SecureStorage
{
public:
    GatedSecureStorage() { _gate.complete(); }

    /// Later calls wait until open().
    void close() { _gate = Completion<> {}; }
    void open() { _gate.complete(); }

    /// "readAll", "write <key>", "remove <key>", "read <key>", as each call began.
    const QStringList &calls() const { return _calls; }
    /// Calls that have reached the entries.
    int finished() const { return _finished; }
    void clearCalls() { _calls.clear(); }
    int writeCount() const { return int(_calls.filter(QStringLiteral("write ")).size()); }

    MemorySecureStorage &memory() { return _memory; }
    const std::map<QString, QString> &memoryEntries() const { return _memory.entries(); }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        _calls.append(QStringLiteral("read ") + key);
        auto waiting = pass();
        co_await waiting;
        auto reading = _memory.read(key);
        std::optional<QString> value = co_await reading;
        ++_finished;
        co_return value;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        _calls.append(QStringLiteral("write ") + key);
        auto waiting = pass();
        co_await waiting;
        auto writing = _memory.write(key, value);
        co_await writing;
        ++_finished;
    }
    QCoro::Task<> remove(QString key) override
    {
        _calls.append(QStringLiteral("remove ") + key);
        auto waiting = pass();
        co_await waiting;
        auto removing = _memory.remove(key);
        co_await removing;
        ++_finished;
    }
    QCoro::Task<std::vector<SecureStorageEntry>> readAll() override
    {
        _calls.append(QStringLiteral("readAll"));
        auto waiting = pass();
        co_await waiting;
        auto reading = _memory.readAll();
        std::vector<SecureStorageEntry> entries = co_await reading;
        ++_finished;
        co_return entries;
    }

private:
    QCoro::Task<> pass()
    {
        const Completion<> gate = _gate;
        co_await gate;
    }

    MemorySecureStorage _memory;
    Completion<> _gate;
    QStringList _calls;
    int _finished = 0;
};

} // namespace parvelo::test
