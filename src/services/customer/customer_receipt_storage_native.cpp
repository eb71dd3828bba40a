/*
 * Keeps each account's booking receipts in its own JSON file and merges every save into what that
 * file already holds. A load runs _read on a worker thread; a save first waits for its turn in the
 * path's queue, then runs _write, which reads, merges, encodes and replaces. The file helpers
 * report a ReceiptsFileFault as a value, and throwReceiptsFileFault turns it into the error a
 * caller sees. Whatever a worker throws is carried back in a ReceiptsFileOutcome and thrown again
 * by the coroutine that awaited it.
 */
#include "services/customer/customer_receipt_storage_native.h"

#include "platform/async/serial_queue.h"
#include "platform/errors.h"
#include "platform/files/file_sync.h"
#include "platform/json.h"
#include "platform/value.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <exception>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#endif

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

const QString kReceiptsSignInFirst = u"Sign in to view device bookings."_s;
const QString kReceiptsNotThisAccount = u"Saved bookings do not match the signed-in account."_s;
const QString kReceiptsTooLarge = u"Saved bookings exceed the storage limit."_s;
const QString kReceiptsUnreadable = u"Saved bookings could not be read."_s;

enum class ReceiptsFileFault {
    none,
    folderNotMade,
    notOpened,
    tooLarge,
    pendingNotWritten,
    notMoved,
};

// Returns only for none. The size fault is a FormatError, like unreadable content, while the
// folder, open, write and move faults are StateErrors.
void throwReceiptsFileFault(ReceiptsFileFault fault)
{
    switch (fault) {
    case ReceiptsFileFault::none:
        return;
    case ReceiptsFileFault::folderNotMade:
        throw StateError(u"The saved bookings folder could not be created."_s);
    case ReceiptsFileFault::notOpened:
        throw StateError(u"The saved bookings file could not be opened."_s);
    case ReceiptsFileFault::tooLarge:
        throw FormatError(kReceiptsTooLarge);
    case ReceiptsFileFault::pendingNotWritten:
        throw StateError(u"Saved bookings could not be written."_s);
    case ReceiptsFileFault::notMoved:
        break;
    }
    throw StateError(u"Saved bookings could not be put in place."_s);
}

ReceiptsFileFault makeReceiptsFolder(const QString &folder)
{
    // mkpath also succeeds for a folder that already exists, so running this before each load and
    // save does no harm.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return ReceiptsFileFault::folderNotMade;
    return ReceiptsFileFault::none;
}

struct ReceiptsFileBytes
{
    ReceiptsFileFault fault = ReceiptsFileFault::none;
    bool present = false;
    QByteArray bytes;
};

// A missing file is no fault: it comes back with present false, which _read turns into an empty
// list. The other returns set present even with a fault, so a file that is there but cannot be
// read is not mistaken for having no bookings.
ReceiptsFileBytes readReceiptsFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {ReceiptsFileFault::notOpened, true, {}};
    if (file.size() > kCustomerReceiptsFileMaxBytes)
        return {ReceiptsFileFault::tooLarge, true, {}};
    // Read one byte past the limit: a file that grew since its size was taken is still refused.
    QByteArray bytes = file.read(kCustomerReceiptsFileMaxBytes + 1);
    if (bytes.size() > kCustomerReceiptsFileMaxBytes)
        return {ReceiptsFileFault::tooLarge, true, {}};
    // An empty array from read can mean an empty file or a failed read; only error() tells them
    // apart.
    if (file.error() != QFileDevice::NoError)
        return {ReceiptsFileFault::notOpened, true, {}};
    return {ReceiptsFileFault::none, true, std::move(bytes)};
}

bool renameOverReceiptsFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    // Without MOVEFILE_REPLACE_EXISTING the move would fail once a receipts file exists.
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has reached the disk.
    return ::MoveFileExW(reinterpret_cast<const wchar_t *>(source.utf16()),
                         reinterpret_cast<const wchar_t *>(target.utf16()),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
#else
    // QFile::rename never replaces a file; the system's rename does, in one step.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

void removeReceiptsFileIfThere(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is missing, so isSymLink covers
    // that case. The result of the removal is not needed: a pending file that stays makes the
    // NewOnly open fail.
    if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

// The file at path is touched only by the rename, so a failure at an earlier step leaves the old
// receipts as they were. Each failing exit clears the pending file first.
ReceiptsFileFault replaceReceiptsFile(const QString &path, const QByteArray &text)
{
    const QString pending = path + u".pending"_s;
    // A ".pending" left by a stopped save is written anew; removing it first means a link put
    // in its place is never written through.
    removeReceiptsFileIfThere(pending);
    QFile file(pending);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        removeReceiptsFileIfThere(pending);
        return ReceiptsFileFault::pendingNotWritten;
    }
    // A short write skips the sync, as && stops at the first false. The sync has to come before
    // the rename, or a power loss could leave the receipts file's name on bytes that never reached
    // the disk.
    bool written = file.write(text) == text.size() && syncFileToDisk(file);
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    if (!written) {
        removeReceiptsFileIfThere(pending);
        return ReceiptsFileFault::pendingNotWritten;
    }
    if (!renameOverReceiptsFile(pending, path)) {
        removeReceiptsFileIfThere(pending);
        return ReceiptsFileFault::notMoved;
    }
    removeReceiptsFileIfThere(pending);
    return ReceiptsFileFault::none;
}

bool newerSavedReceipt(const CustomerBookingReceipt &a, const CustomerBookingReceipt &b)
{
    if (a.date() != b.date())
        return a.date() > b.date();
    return a.tokenNumber() > b.tokenNumber();
}

// File order first, then the given ones; a given receipt replaces the one on file with its key
// where that one stood.
QList<CustomerBookingReceipt> mergedSavedReceipts(const QList<CustomerBookingReceipt> &onFile,
                                                  const QList<CustomerBookingReceipt> &given)
{
    QList<CustomerBookingReceipt> merged;
    // Holds each key's index in merged. The indexes stay right because the loop only appends or
    // overwrites; sorting comes after it.
    QHash<QString, qsizetype> at;
    // With A and B on file and B and C given, merged becomes A, the given B, C. A key repeated
    // within one list follows the same rule: the last one wins.
    for (const QList<CustomerBookingReceipt> *source : {&onFile, &given}) {
        for (const CustomerBookingReceipt &receipt : *source) {
            const QString key = receipt.key();
            const auto found = at.constFind(key);
            if (found != at.cend()) {
                merged[*found] = receipt;
            } else {
                at.insert(key, merged.size());
                merged.append(receipt);
            }
        }
    }
    // Sorting before the cut makes the receipts beyond the limit the oldest ones, and these may
    // include one that was just given.
    std::stable_sort(merged.begin(), merged.end(), newerSavedReceipt);
    if (merged.size() > kCustomerReceiptsFileMaxReceipts)
        merged.remove(kCustomerReceiptsFileMaxReceipts,
                      merged.size() - kCustomerReceiptsFileMaxReceipts);
    return merged;
}

// Writes the shape that receiptsFromText checks. The two must change together: a file that fails
// those checks can be neither loaded nor saved to, since _write reads it first.
QByteArray receiptsFileText(const QList<CustomerBookingReceipt> &receipts)
{
    ValueList entries;
    entries.reserve(size_t(receipts.size()));
    for (const CustomerBookingReceipt &receipt : receipts)
        entries.push_back(receipt.toJson());
    ValueMap file;
    file.insert(u"version"_s, Value(qint64(1)));
    file.insert(u"receipts"_s, Value(std::move(entries)));
    return encodeJson(Value(std::move(file)));
}

QList<CustomerBookingReceipt> receiptsFromText(const QString &uid, const QByteArray &bytes)
{
    const Value file = decodeJson(bytes);
    if (!file.isMap())
        throw FormatError(kReceiptsUnreadable);
    const Value &version = file.map().value(u"version"_s);
    const Value &receipts = file.map().value(u"receipts"_s);
    if (version.toInt() != std::optional<qint64>(1) || !receipts.isList()
        || qsizetype(receipts.list().size()) > kCustomerReceiptsFileMaxReceipts)
        throw FormatError(kReceiptsUnreadable);
    QList<CustomerBookingReceipt> read;
    read.reserve(qsizetype(receipts.list().size()));
    for (const Value &entry : receipts.list())
        read.append(CustomerBookingReceipt::fromJson(uid, entry));
    return read;
}

// What a step on the worker gave or threw: the failure is thrown again on the caller's thread.
template<typename T>
struct ReceiptsFileOutcome
{
    // caughtOnWorker fills exactly one of the two, so a null failure means that value can be
    // taken.
    std::optional<T> value;
    std::exception_ptr failure;
};

template<typename T, typename Step>
ReceiptsFileOutcome<T> caughtOnWorker(Step step)
{
    try {
        return {step(), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

} // namespace

struct NativeCustomerReceiptStorage::PathWrites
{
    SerialQueue queue;
    // The saves of the path that are waiting or writing; the entry goes when none is left.
    int saves = 0;
};

NativeCustomerReceiptStorage::NativeCustomerReceiptStorage(QString receiptsFolder)
    : _folder(std::move(receiptsFolder))
{ }

// The name is 64 hex digits, valid in a file name whatever the uid contains. cleanPath gives
// "a/b/" and "a//b" the same result, which matters because save uses this path as the key of its
// queue.
QString NativeCustomerReceiptStorage::filePath(const QString &receiptsFolder, const QString &uid)
{
    const QByteArray hash
        = QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir::toNativeSeparators(QDir::cleanPath(receiptsFolder) + u'/'
                                    + QString::fromLatin1(hash) + u".json"_s);
}

QCoro::Task<QList<CustomerBookingReceipt>> NativeCustomerReceiptStorage::load(QString uid)
{
    // The worker gets its own copies of the folder and uid, so it needs nothing of this object. A
    // load takes no turn in the queue and relies on the rename to find a whole file.
    QFuture<ReceiptsFileOutcome<QList<CustomerBookingReceipt>>> reading
        = QtConcurrent::run([folder = _folder, uid = std::move(uid)] {
              return caughtOnWorker<QList<CustomerBookingReceipt>>(
                  [&] { return _read(folder, uid); });
          });
    auto outcome = co_await reading;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return std::move(*outcome.value);
}

QCoro::Task<void> NativeCustomerReceiptStorage::save(QString uid,
                                                     QList<CustomerBookingReceipt> receipts)
{
    if (receipts.size() > kCustomerReceiptsFileMaxReceipts
        || std::any_of(receipts.cbegin(), receipts.cend(), [&](const auto &receipt) {
               return !receipt.valid() || receipt.ownerUid() != uid;
           }))
        throw StateError(kReceiptsNotThisAccount);
    if (uid.isEmpty())
        throw StateError(kReceiptsSignInFirst);
    // Nothing of this object is used after the first wait: it may be gone by then.
    const QString folder = _folder;
    // The save takes its place in the path's row before its first wait, so saves of one file
    // run in the order they were asked for and a later receipt wins over an earlier one.
    const QString path = filePath(folder, uid);
    // The table is a function's static, so this reference stays valid across the waits below even
    // if the object is destroyed.
    QHash<QString, std::shared_ptr<PathWrites>> &writes = _writes();
    std::shared_ptr<PathWrites> entry = writes.value(path);
    if (!entry) {
        entry = std::make_shared<PathWrites>();
        writes.insert(path, entry);
    }
    // Counted before the wait, so a save that finishes meanwhile sees this one and leaves the
    // entry in the table. Otherwise a third save could make a second queue for the path and write
    // at the same time.
    ++entry->saves;
    std::exception_ptr failure;
    {
        // The turn passes on when this block ends, whatever the write's outcome.
        const auto turn = co_await entry->queue.acquire();
        QFuture<ReceiptsFileOutcome<bool>> writing
            = QtConcurrent::run([folder, uid, receipts = std::move(receipts)] {
                  return caughtOnWorker<bool>([&] {
                      _write(folder, uid, receipts);
                      return true;
                  });
              });
        const auto outcome = co_await writing;
        // Kept here and thrown only after the count is lowered; throwing inside the block would
        // leave the entry of a failed save in the table.
        failure = outcome.failure;
    }
    // With two saves of one path the count goes from 2 to 1, which keeps the entry, then to 0,
    // which removes it. The comparison makes sure that the entry removed is this save's own.
    if (--entry->saves == 0 && writes.value(path) == entry)
        writes.remove(path);
    if (failure)
        std::rethrow_exception(failure);
}

QString NativeCustomerReceiptStorage::_file(const QString &receiptsFolder, const QString &uid)
{
    // An empty uid would still hash to a valid file name, one shared by all signed-out callers, so
    // it is refused before the folder is made.
    if (uid.isEmpty())
        throw StateError(kReceiptsSignInFirst);
    throwReceiptsFileFault(makeReceiptsFolder(receiptsFolder));
    return filePath(receiptsFolder, uid);
}

QList<CustomerBookingReceipt> NativeCustomerReceiptStorage::_read(const QString &receiptsFolder,
                                                                  const QString &uid)
{
    const ReceiptsFileBytes file = readReceiptsFile(_file(receiptsFolder, uid));
    // Checked before present, because a failed read sets present too and would go on to be parsed
    // as empty bytes.
    throwReceiptsFileFault(file.fault);
    if (!file.present)
        return {};
    return receiptsFromText(uid, file.bytes);
}

void NativeCustomerReceiptStorage::_write(const QString &receiptsFolder, const QString &uid,
                                          const QList<CustomerBookingReceipt> &receipts)
{
    // A file that cannot be read fails the save here, so it is never overwritten.
    const QList<CustomerBookingReceipt> onFile = _read(receiptsFolder, uid);
    const QByteArray text = receiptsFileText(mergedSavedReceipts(onFile, receipts));
    // readReceiptsFile refuses a file above this limit, so writing one would block the account's
    // later loads and saves.
    if (text.size() > kCustomerReceiptsFileMaxBytes)
        throw FormatError(kReceiptsTooLarge);
    _replace(filePath(receiptsFolder, uid), text);
}

void NativeCustomerReceiptStorage::_replace(const QString &path, const QByteArray &text)
{
    throwReceiptsFileFault(replaceReceiptsFile(path, text));
}

QHash<QString, std::shared_ptr<NativeCustomerReceiptStorage::PathWrites>> &
NativeCustomerReceiptStorage::_writes()
{
    // Built on the first call and kept until the program ends. The language guards only its
    // construction against concurrent calls, not later changes to the table.
    static QHash<QString, std::shared_ptr<PathWrites>> writes;
    return writes;
}

std::unique_ptr<CustomerReceiptStorage> createCustomerReceiptStorage(QString receiptsFolder)
{
    return std::make_unique<NativeCustomerReceiptStorage>(std::move(receiptsFolder));
}

} // namespace parvelo
