/*
 * Plays a keychain over an in-memory map. Each operation becomes a Request that handle() records
 * and then, depending on the mode at that moment, carries out, refuses or keeps. Replies go out
 * through the event loop, never inside the call.
 */
#include "support/fakes/fake_keychain_backend.h"

#include <QMetaObject>

namespace parvelo {

void FakeKeychainBackend::read(const QString &key, Done done)
{
    handle({Op::Read, key, {}}, std::move(done));
}

void FakeKeychainBackend::write(const QString &key, const QString &value, Done done)
{
    handle({Op::Write, key, value}, std::move(done));
}

void FakeKeychainBackend::remove(const QString &key, Done done)
{
    handle({Op::Remove, key, {}}, std::move(done));
}

void FakeKeychainBackend::handle(Request request, Done done)
{
    _requests.push_back(request);
    switch (_mode) {
    case Mode::Answer:
        // The entries change here, within the call; only the reply waits. A write followed at once
        // by a read of the same key therefore finds the new value.
        answerLater(std::move(done), carryOut(request));
        break;
    case Mode::Fail:
        answerLater(std::move(done),
                    {Status::Failed, {}, QStringLiteral("No keyring is available.")});
        break;
    case Mode::HangWrites:
        if (request.op == Op::Read) {
            answerLater(std::move(done), carryOut(request));
            break;
        }
        [[fallthrough]];
    case Mode::Hang:
        _pending.emplace_back(std::move(request), std::move(done));
        break;
    }
}

KeychainBackend::Reply FakeKeychainBackend::carryOut(const Request &request)
{
    switch (request.op) {
    case Op::Read: {
        const auto found = _entries.find(request.key);
        if (found == _entries.end())
            return {Status::NotFound, {}, {}};
        return {Status::Ok, found->second, {}};
    }
    case Op::Write:
        _entries.insert_or_assign(request.key, request.value);
        return {Status::Ok, {}, {}};
    case Op::Remove:
        if (_entries.erase(request.key) == 0)
            return {Status::NotFound, {}, {}};
        return {Status::Ok, {}, {}};
    }
    return {};
}

void FakeKeychainBackend::answerLater(Done done, Reply reply)
{
    // With _context as receiver, Qt drops replies still queued when the backend is destroyed.
    QMetaObject::invokeMethod(
        &_context, [done = std::move(done), reply = std::move(reply)] { done(reply); },
        Qt::QueuedConnection);
}

void FakeKeychainBackend::releasePending()
{
    auto pending = std::move(_pending);
    _pending.clear();
    // Held requests run in arrival order against the entries as they are now: held writes of "a"
    // and then "b" to one key leave "b". The mode stays as it was.
    for (auto &[request, done] : pending)
        answerLater(std::move(done), carryOut(request));
}

} // namespace parvelo
