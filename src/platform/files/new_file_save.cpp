#include "platform/files/new_file_save.h"

#include "platform/files/file_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <optional>

#ifdef Q_OS_WIN
#include <cstdio>
#include <io.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

using StepFault = std::optional<NewFileFault>;

// A dangling link reports that nothing exists, yet opening it would write wherever it points.
bool newFilePathTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

StepFault makeNewFileFolder(const QString &folder)
{
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return NewFileFault::folderNotMade;
    return std::nullopt;
}

StepFault checkNewFileNameFree(const QString &finalPath, const QString &partPath)
{
    if (newFilePathTaken(finalPath) || newFilePathTaken(partPath))
        return NewFileFault::nameTaken;
    return std::nullopt;
}

struct PartWritten
{
    StepFault fault;
    bool created = false;
};

PartWritten writeNewFilePart(const QString &partPath, const QByteArray &bytes)
{
    QFile part(partPath);
    // NewOnly creates the file exclusively: a ".part" that appeared since the check, or a link
    // put in its place, is refused by the system instead of being written through.
    if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {newFilePathTaken(partPath) ? NewFileFault::nameTaken : NewFileFault::partNotCreated,
                false};
    bool written = part.write(bytes) == bytes.size() && syncFileToDisk(part);
    part.close();
    written = written && part.error() == QFileDevice::NoError;
    if (!written)
        return {NewFileFault::partNotWritten, true};
    return {std::nullopt, true};
}

// QFile::rename is not used: over a link that points nowhere it falls back to copying, and the
// copy is written wherever the link points. The system's own no-replace rename refuses any name
// that is there, link or not, in the same step that would take it.
bool renameWithoutReplacing(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // The system's rename refuses a name that is already there.
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    return ::_wrename(reinterpret_cast<const wchar_t *>(source.utf16()),
                      reinterpret_cast<const wchar_t *>(target.utf16()))
        == 0;
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    // Only a file system without the no-replace rename goes on to the link below.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    // A hard link is never made over an existing name either.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
#endif
}

StepFault moveNewFileIntoPlace(const QString &partPath, const QString &finalPath)
{
    if (renameWithoutReplacing(partPath, finalPath))
        return std::nullopt;
    return newFilePathTaken(finalPath) ? NewFileFault::nameTaken : NewFileFault::notMoved;
}

// Only a ".part" this save created is removed; a failure to remove it must not hide the fault
// that led here.
void removeNewFilePart(const QString &partPath)
{
    const QFileInfo info(partPath);
    if (info.exists() || info.isSymLink())
        QFile::remove(partPath);
}

} // namespace

NewFileSave::NewFileSave(QString folder, QString fileName, Failure failure)
    : _folder(QDir::cleanPath(folder))
    , _finalPath(_folder + u'/' + fileName)
    , _partPath(_finalPath + u".part"_s)
    , _failure(std::move(failure))
{ }

QString NewFileSave::path() const
{
    return QDir::toNativeSeparators(_finalPath);
}

QCoro::Task<void> NewFileSave::makeFolder()
{
    QFuture<StepFault> making = QtConcurrent::run(makeNewFileFolder, _folder);
    const StepFault fault = co_await making;
    if (fault)
        std::rethrow_exception(_failure(*fault));
}

QCoro::Task<void> NewFileSave::checkNameFree()
{
    QFuture<StepFault> checking = QtConcurrent::run(checkNewFileNameFree, _finalPath, _partPath);
    const StepFault fault = co_await checking;
    if (fault)
        std::rethrow_exception(_failure(*fault));
}

QCoro::Task<void> NewFileSave::writePart(QByteArray bytes)
{
    QFuture<PartWritten> writing
        = QtConcurrent::run([partPath = _partPath, bytes = std::move(bytes)] {
              PartWritten written = writeNewFilePart(partPath, bytes);
              if (written.fault && written.created) {
                  removeNewFilePart(partPath);
                  written.created = false;
              }
              return written;
          });
    const PartWritten written = co_await writing;
    _partCreated = written.created;
    if (written.fault)
        std::rethrow_exception(_failure(*written.fault));
}

QCoro::Task<void> NewFileSave::recheckName()
{
    QFuture<StepFault> checking
        = QtConcurrent::run([finalPath = _finalPath, partPath = _partPath, own = _partCreated] {
              if (!newFilePathTaken(finalPath))
                  return StepFault();
              if (own)
                  removeNewFilePart(partPath);
              return StepFault(NewFileFault::nameTaken);
          });
    const StepFault fault = co_await checking;
    if (fault) {
        _partCreated = false;
        std::rethrow_exception(_failure(*fault));
    }
}

QCoro::Task<QString> NewFileSave::moveIntoPlace()
{
    QFuture<StepFault> moving
        = QtConcurrent::run([finalPath = _finalPath, partPath = _partPath, own = _partCreated] {
              const StepFault fault = moveNewFileIntoPlace(partPath, finalPath);
              if (fault && own)
                  removeNewFilePart(partPath);
              return fault;
          });
    const StepFault fault = co_await moving;
    _partCreated = false;
    if (fault)
        std::rethrow_exception(_failure(*fault));
    co_return path();
}

QCoro::Task<void> NewFileSave::discardPart()
{
    if (!_partCreated)
        co_return;
    _partCreated = false;
    QFuture<void> removing = QtConcurrent::run(removeNewFilePart, _partPath);
    co_await removing;
}

QCoro::Task<QString> NewFileSave::saveAll(QByteArray bytes)
{
    auto making = makeFolder();
    co_await making;
    auto checking = checkNameFree();
    co_await checking;
    auto writing = writePart(std::move(bytes));
    co_await writing;
    auto rechecking = recheckName();
    co_await rechecking;
    auto moving = moveIntoPlace();
    co_return co_await moving;
}

} // namespace parvelo
