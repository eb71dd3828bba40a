#pragma once

#include "backend/store/index_definitions.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace parvelo {

class DocumentReader;

/// Connections of their own that read the document store on threads of their own. In WAL mode
/// each read transaction sees the last commit whose log sync has returned, never a commit
/// under way, so reads served here neither wait for the writer nor see what is not durable.
class ReaderPool final
{
public:
    /// Opens `readers` connections to the store file, which the writer has already opened.
    /// Throws StoreException "unavailable" when one cannot be opened.
    ReaderPool(const QString &filePath, const IndexDefinitions &definitions, int readers,
               std::chrono::milliseconds busyTimeout);
    /// Runs the reads already posted, then closes the connections.
    ~ReaderPool();
    ReaderPool(const ReaderPool &) = delete;
    ReaderPool &operator=(const ReaderPool &) = delete;

    /// Runs `work` on the next free reader's thread. It must not throw.
    void post(std::function<void(DocumentReader &)> work);

private:
    struct Reader;

    void serve(Reader &reader);

    std::mutex _mutex;
    std::condition_variable _posted;
    std::deque<std::function<void(DocumentReader &)>> _queue;
    bool _closing = false;
    std::vector<std::unique_ptr<Reader>> _readers;
    std::vector<std::thread> _threads;
};

} // namespace parvelo
