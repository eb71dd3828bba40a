#pragma once

#include "platform/secure_storage/keychain_backend.h"

#include <QObject>

#include <map>
#include <vector>

namespace parvelo {

/// A keychain for tests that answers, refuses, or hangs until released.
///
/// Its entries outlive the stores built over it, so a new store over the same backend plays
/// the next run of the program on the same computer.
class FakeKeychainBackend final : public KeychainBackend
{
public:
    enum class Mode {
        Answer, // carries the request out and answers on the event loop
        Fail, // answers with a refusal, as without a keyring
        Hang, // keeps the request without answering, as a locked keyring may
        HangWrites, // answers reads, keeps writes and removals without answering
    };
    enum class Op { Read, Write, Remove };

    struct Request
    {
        Op op;
        QString key;
        QString value;
    };

    void read(const QString &key, Done done) override;
    void write(const QString &key, const QString &value, Done done) override;
    void remove(const QString &key, Done done) override;

    void setMode(Mode mode) { _mode = mode; }

    std::map<QString, QString> &entries() { return _entries; }
    /// Every request received, in order.
    const std::vector<Request> &requests() const { return _requests; }
    int pendingCount() const { return static_cast<int>(_pending.size()); }
    /// Carries out the held requests and answers them, as a keychain unlocked late would.
    void releasePending();

private:
    void handle(Request request, Done done);
    Reply carryOut(const Request &request);
    void answerLater(Done done, Reply reply);

    Mode _mode = Mode::Answer;
    std::map<QString, QString> _entries;
    std::vector<Request> _requests;
    std::vector<std::pair<Request, Done>> _pending;
    QObject _context;
};

} // namespace parvelo
