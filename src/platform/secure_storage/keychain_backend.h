#pragma once

#include <QString>

#include <functional>

namespace parvelo {

/// One request to the operating system's keychain, answered through a callback.
///
/// Implementations call `done` at most once and never inside the request call itself. They
/// may never call it at all (a locked keyring can wait for ever), which is why
/// KeychainSecureStorage puts its own time limit around every request.
class KeychainBackend
{
public:
    enum class Status { Ok, NotFound, Failed };

    struct Reply
    {
        Status status = Status::Failed;
        QString value; // the text read; empty otherwise
        QString error; // the keychain's reason for a failure; never holds a value
    };

    using Done = std::function<void(Reply)>;

    virtual ~KeychainBackend() = default;

    virtual void read(const QString &key, Done done) = 0;
    virtual void write(const QString &key, const QString &value, Done done) = 0;
    virtual void remove(const QString &key, Done done) = 0;
};

} // namespace parvelo
