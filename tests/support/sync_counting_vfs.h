/*
 * Registers a copy of SQLite's default VFS whose open routine puts a forwarding layer in front of
 * the real file, so a sync request passes through a counter on its way to the disk. The layer
 * lives in the memory block that SQLite allocates for a file handle: the wrapper comes first and
 * the real handle follows right behind it. The measuring function at the end starts the counter,
 * opens a store after it, and reports how far the count moved over a run of commits. That order
 * matters, because a database keeps the VFS it was opened with.
 */
#pragma once

// Counts the disk syncs that SQLite asks for, by wrapping the default VFS for as long as the
// guard lives. Process-wide: open the databases to count while it lives, on one thread.

#include "backend/store/sqlite_document_server.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace parvelo::test {

// Open files hold a pointer to this object and SQLite holds the address of its VFS struct, so
// connections opened through it must be closed before it is destroyed.
class SyncCountingVfs final
{
public:
    SyncCountingVfs()
    {
        // A null name asks for the current default. It has to be looked up before the wrapper is
        // registered, or the lookup would return the wrapper itself.
        _real = sqlite3_vfs_find(nullptr);
        // The copy keeps the default VFS's other entry points, such as deleting files and
        // resolving paths; only the fields assigned below differ.
        _vfs = *_real;
        // SQLite allocates this many bytes per file handle. If File took 200 bytes and the real
        // handle 120, SQLite would allocate 320 and the real handle would start at byte 200.
        _vfs.szOsFile = int(sizeof(File)) + _real->szOsFile;
        _vfs.zName = "sync_counting";
        _vfs.pAppData = this;
        _vfs.xOpen = &open;
        // The 1 makes the wrapper the default, so a database opened without naming a VFS goes
        // through it.
        sqlite3_vfs_register(&_vfs, 1);
    }
    ~SyncCountingVfs()
    {
        // The wrapper leaves SQLite's list before its memory goes away; registering the real VFS
        // again with 1 makes it the default once more.
        sqlite3_vfs_unregister(&_vfs);
        sqlite3_vfs_register(_real, 1);
    }
    // A copy would carry a pAppData that points at the first object, and its own VFS struct would
    // not be the registered one.
    SyncCountingVfs(const SyncCountingVfs &) = delete;
    SyncCountingVfs &operator=(const SyncCountingVfs &) = delete;

    long long syncs() const { return _syncs.load(); }

private:
    struct File
    {
        // Must stay the first member: SQLite handles the wrapper as a plain sqlite3_file, and the
        // callbacks cast that pointer back to File.
        sqlite3_file base;
        SyncCountingVfs *owner;
        // Kept per file because the version number in it is taken from the real file just opened.
        sqlite3_io_methods methods;
        sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
    };

    // SQLite calls this through a C function pointer, so it is static and finds its object through
    // pAppData.
    static int open(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags,
                    int *outFlags)
    {
        auto *self = static_cast<SyncCountingVfs *>(vfs->pAppData);
        auto *wrapper = reinterpret_cast<File *>(file);
        // Zeroing leaves base.pMethods null. If the function returns early, SQLite sees a handle
        // that was never opened and does not call xClose on it.
        std::memset(wrapper, 0, sizeof(File));
        // The default VFS is passed its own struct, not the wrapper's, because its code may read
        // its own pAppData, which the copy has overwritten.
        const int rc = self->_real->xOpen(self->_real, name, wrapper->real(), flags, outFlags);
        if (rc != SQLITE_OK || !wrapper->real()->pMethods)
            return rc;
        // Every call but the sync passes straight to the real file.
        wrapper->owner = self;
        wrapper->methods = *wrapper->real()->pMethods;
        // None of these lambdas captures anything, as only then do they convert to the C function
        // pointers of the table; the file argument leads them to the real handle.
        wrapper->methods.xClose = [](sqlite3_file *f) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xClose(real);
        };
        wrapper->methods.xRead = [](sqlite3_file *f, void *buffer, int amount, sqlite3_int64 at) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xRead(real, buffer, amount, at);
        };
        wrapper->methods.xWrite
            = [](sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 at) {
                  sqlite3_file *real = reinterpret_cast<File *>(f)->real();
                  return real->pMethods->xWrite(real, buffer, amount, at);
              };
        wrapper->methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 size) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xTruncate(real, size);
        };
        // Counts the request before forwarding it, so a sync that fails is counted too. Every file
        // opened through the wrapper adds to the same total, whether database, journal or
        // write-ahead log.
        wrapper->methods.xSync = [](sqlite3_file *f, int syncFlags) {
            auto *w = reinterpret_cast<File *>(f);
            ++w->owner->_syncs;
            return w->real()->pMethods->xSync(w->real(), syncFlags);
        };
        wrapper->methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *size) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xFileSize(real, size);
        };
        wrapper->methods.xLock = [](sqlite3_file *f, int level) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xLock(real, level);
        };
        wrapper->methods.xUnlock = [](sqlite3_file *f, int level) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xUnlock(real, level);
        };
        wrapper->methods.xCheckReservedLock = [](sqlite3_file *f, int *out) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xCheckReservedLock(real, out);
        };
        wrapper->methods.xFileControl = [](sqlite3_file *f, int op, void *arg) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xFileControl(real, op, arg);
        };
        wrapper->methods.xSectorSize = [](sqlite3_file *f) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xSectorSize(real);
        };
        wrapper->methods.xDeviceCharacteristics = [](sqlite3_file *f) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xDeviceCharacteristics(real);
        };
        // The shared-memory calls exist from version 2 of the method table, and xFetch and
        // xUnfetch from version 3. An older real file may lack them, so these forwards rely on
        // SQLite checking iVersion before it calls them.
        wrapper->methods.xShmMap
            = [](sqlite3_file *f, int region, int size, int extend, void volatile **out) {
                  sqlite3_file *real = reinterpret_cast<File *>(f)->real();
                  return real->pMethods->xShmMap(real, region, size, extend, out);
              };
        wrapper->methods.xShmLock = [](sqlite3_file *f, int offset, int n, int lockFlags) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xShmLock(real, offset, n, lockFlags);
        };
        wrapper->methods.xShmBarrier = [](sqlite3_file *f) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            real->pMethods->xShmBarrier(real);
        };
        wrapper->methods.xShmUnmap = [](sqlite3_file *f, int deleteFlag) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xShmUnmap(real, deleteFlag);
        };
        wrapper->methods.xFetch = [](sqlite3_file *f, sqlite3_int64 at, int amount, void **out) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xFetch(real, at, amount, out);
        };
        wrapper->methods.xUnfetch = [](sqlite3_file *f, sqlite3_int64 at, void *page) {
            sqlite3_file *real = reinterpret_cast<File *>(f)->real();
            return real->pMethods->xUnfetch(real, at, page);
        };
        // Version 3 methods are all set above; an older real file keeps its own version.
        wrapper->methods.iVersion = wrapper->real()->pMethods->iVersion;
        // From here on SQLite treats the handle as open and calls the forwarding table, so this
        // comes after the table is complete.
        wrapper->base.pMethods = &wrapper->methods;
        return rc;
    }

    sqlite3_vfs *_real = nullptr;
    sqlite3_vfs _vfs {};
    std::atomic<long long> _syncs {0};
};

/// The disk syncs of `commits` durable commits to a new store at `file`, one write each from
/// `write(n)`, each followed by the poll that claims it for a write trigger when
/// `withTrigger`. `handled` gets the number of changes the trigger saw.
inline long long syncsOfCommits(const QString &file, int commits, bool withTrigger,
                                const std::function<DocumentWrite(int)> &write, int *handled)
{
    // Declared before the server, so it is registered when the store opens its files and still
    // alive when the server is destroyed.
    SyncCountingVfs counting;
    SqliteDocumentServer server(file);
    *handled = 0;
    // Lives outside the if so that the trigger's subscription lasts through the whole loop; it is
    // destroyed before the server.
    Subscription trigger;
    if (withTrigger)
        trigger = server.addWriteTrigger([handled](const DocumentChange &) { ++*handled; });
    // Polls once before the baseline is read, so the syncs of opening the store and of this first
    // poll stay out of the result.
    server.pollChanges();
    const long long before = counting.syncs();
    for (int n = 0; n < commits; ++n) {
        server.commitWrites({write(n)});
        // The claim runs in the poll that follows every commit.
        server.pollChanges();
    }
    // With 7 syncs at the baseline and 27 now, 10 commits would give 20, or two per commit.
    return counting.syncs() - before;
}

} // namespace parvelo::test
