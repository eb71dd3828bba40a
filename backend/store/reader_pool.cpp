#include "backend/store/reader_pool.h"

#include "backend/store/document_reader.h"
#include "platform/store/store_exception.h"

#include <sqlite3.h>

namespace parvelo {

struct ReaderPool::Reader
{
    sqlite3 *db = nullptr;
    std::unique_ptr<DocumentReader> reader;

    ~Reader()
    {
        reader.reset();
        sqlite3_close(db);
    }
};

ReaderPool::ReaderPool(const QString &filePath, const IndexDefinitions &definitions, int readers,
                       std::chrono::milliseconds busyTimeout)
{
    for (int i = 0; i < readers; ++i) {
        auto reader = std::make_unique<Reader>();
        // Read-write without create: the writer made the file, and a reader of a WAL file
        // must be able to take its shared-memory locks.
        const int rc = sqlite3_open_v2(filePath.toUtf8().constData(), &reader->db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString detail = QString::fromUtf8(sqlite3_errmsg(reader->db));
            throw StoreException(
                storecode::unavailable,
                QStringLiteral("Cannot open the document store %1: %2").arg(filePath, detail));
        }
        sqlite3_busy_timeout(reader->db, int(busyTimeout.count()));
        // As the writer's: no memory map, so that the file's pages do not count as this
        // program's memory; a smaller page cache, as several readers share the work.
        for (const char *sql :
             {"PRAGMA query_only = 1", "PRAGMA mmap_size = 0", "PRAGMA cache_size = -4096"}) {
            const int pragma = sqlite3_exec(reader->db, sql, nullptr, nullptr, nullptr);
            if (pragma != SQLITE_OK)
                failStoreCall(reader->db, pragma, sql);
        }
        reader->reader = std::make_unique<DocumentReader>(reader->db, definitions);
        _readers.push_back(std::move(reader));
    }
    for (auto &reader : _readers)
        _threads.emplace_back([this, r = reader.get()] { serve(*r); });
}

ReaderPool::~ReaderPool()
{
    {
        const std::lock_guard lock(_mutex);
        _closing = true;
    }
    _posted.notify_all();
    for (auto &thread : _threads)
        thread.join();
}

void ReaderPool::post(std::function<void(DocumentReader &)> work)
{
    {
        const std::lock_guard lock(_mutex);
        _queue.push_back(std::move(work));
    }
    _posted.notify_one();
}

void ReaderPool::serve(Reader &reader)
{
    for (;;) {
        std::function<void(DocumentReader &)> work;
        {
            std::unique_lock lock(_mutex);
            _posted.wait(lock, [this] { return _closing || !_queue.empty(); });
            if (_queue.empty())
                return;
            work = std::move(_queue.front());
            _queue.pop_front();
        }
        work(*reader.reader);
    }
}

} // namespace parvelo
