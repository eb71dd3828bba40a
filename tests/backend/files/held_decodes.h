#pragma once

#include "backend/files/file_storage_server.h"
#include "platform/files/photo_reencoding.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace parvelo::test {

/// A re-encoder for FileStorageServer that holds every decode until release(), so that a test
/// can see what the server serves while its decoders are taken, with no timing involved.
class HeldDecodes final
{
public:
    HeldDecodes() = default;
    HeldDecodes(const HeldDecodes &) = delete;
    HeldDecodes &operator=(const HeldDecodes &) = delete;
    /// A server's pool waits for its decodes: never leave one held.
    ~HeldDecodes() { release(); }

    /// Re-encodes as the server does, once released.
    FileStorageServer::Reencoder reencoder()
    {
        return [this](const QByteArray &upload) {
            {
                std::unique_lock lock(_mutex);
                ++_started;
                _changed.notify_all();
                _changed.wait(lock, [this] { return _released; });
            }
            return reencodePhoto(upload, storedPhotoLimits());
        };
    }

    void release()
    {
        const std::lock_guard lock(_mutex);
        _released = true;
        _changed.notify_all();
    }

    /// Decodes that have begun, held or not.
    int started()
    {
        const std::lock_guard lock(_mutex);
        return _started;
    }

    /// Whether `count` decodes have begun within `limit`.
    bool waitForStarted(int count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, [&] { return _started >= count; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _started = 0;
    bool _released = false;
};

} // namespace parvelo::test
