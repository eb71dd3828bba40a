#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>

namespace parvelo {

/// What stopped a NewFileSave step; each saver words it for its own users.
enum class NewFileFault {
    folderNotMade, ///< the folder could not be made, or is not a folder
    nameTaken, ///< the name or its ".part" file is already there
    partNotCreated, ///< the ".part" file could not be created
    partNotWritten, ///< the bytes could not be written or synced
    notMoved, ///< the ".part" file could not be renamed to the name
};

/// Saves bytes as a new file in a folder, never replacing one: they are written to the name
/// followed by ".part", opened new-only, synced to the disk, and renamed into place after the
/// name is checked once more, so a saved file is either whole or absent.
///
/// Each step runs on a worker thread and returns to the caller, so that a caller may stop
/// between steps (and then calls discardPart()). A step that fails after the ".part" file was
/// created removes it before it throws; a ".part" that was there first is another save's and
/// is left alone.
class NewFileSave final
{
public:
    /// The exception a step throws for a fault; called on the caller's thread.
    using Failure = std::function<std::exception_ptr(NewFileFault)>;

    NewFileSave(QString folder, QString fileName, Failure failure);

    /// The file's full path, with the platform's separators.
    QString path() const;

    /// Makes the folder with any missing parents; an existing folder is fine.
    QCoro::Task<void> makeFolder();
    /// Fails with nameTaken when the name or its ".part" file exists.
    QCoro::Task<void> checkNameFree();
    /// Creates the ".part" file new-only, writes the bytes and syncs them to the disk.
    QCoro::Task<void> writePart(QByteArray bytes);
    /// Fails with nameTaken when a file has appeared under the name since checkNameFree().
    QCoro::Task<void> recheckName();
    /// Renames the ".part" file to the name, never over a file; returns path().
    QCoro::Task<QString> moveIntoPlace();
    /// Removes the ".part" file that writePart() created, if any; a failure to remove it is
    /// ignored, as nothing better can be done.
    QCoro::Task<void> discardPart();

    /// Every step in order, for a caller that has nothing to check between them.
    QCoro::Task<QString> saveAll(QByteArray bytes);

private:
    QString _folder;
    QString _finalPath;
    QString _partPath;
    Failure _failure;
    bool _partCreated = false;
};

} // namespace parvelo
