#include "services/reports/report_export_native.h"

#include "platform/async/attempt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QStandardPaths>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

constexpr QStringView kReportNamePrefix = u"Parvelo_Report_";

bool reportNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || c == u'_' || c == u'-';
}

// Checked by hand rather than by a pattern: a pattern's "$" also matches before a final line
// break, which would let a name with one reach the disk.
bool reportNameAccepted(QStringView name)
{
    if (!name.startsWith(kReportNamePrefix) || !(name.endsWith(u".csv") || name.endsWith(u".pdf")))
        return false;
    const QStringView middle
        = name.mid(kReportNamePrefix.size(), name.size() - kReportNamePrefix.size() - 4);
    return !middle.isEmpty() && std::all_of(middle.begin(), middle.end(), reportNameCharacter);
}

// A dangling link reports that nothing exists, yet opening it would write wherever it points.
bool reportPathTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

[[noreturn]] void reportAlreadyExists()
{
    throw ReportFileError(u"Report already exists."_s);
}

// Without the sync a power cut after the rename could leave a named but empty or torn file.
bool syncReportToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Steps 5 to 7 of a save; the caller removes the ".part" file that they leave on failure.
void writeAndMoveReport(const QString &partPath, const QString &finalPath, const QByteArray &bytes,
                        bool &created)
{
    QFile part(partPath);
    // NewOnly creates the file exclusively: a ".part" that appeared since the check, or a link
    // put in its place, is refused by the system instead of being written through.
    if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (reportPathTaken(partPath))
            reportAlreadyExists();
        throw ReportFileError(u"The report file could not be created."_s);
    }
    created = true;
    if (part.write(bytes) != bytes.size() || !syncReportToDisk(part))
        throw ReportFileError(u"The report file could not be written."_s);
    part.close();
    if (part.error() != QFileDevice::NoError)
        throw ReportFileError(u"The report file could not be written."_s);
    if (reportPathTaken(finalPath))
        reportAlreadyExists();
    // QFile::rename never replaces an existing file.
    if (!QFile::rename(partPath, finalPath)) {
        if (reportPathTaken(finalPath))
            reportAlreadyExists();
        throw ReportFileError(u"The report file could not be moved into place."_s);
    }
}

QString writeReportFile(const QString &documents, const QString &fileName, const QByteArray &bytes)
{
    const QString folder = QDir::cleanPath(documents) + u'/' + kReportsFolderName.toString();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw ReportFileError(u"The reports folder could not be created."_s);
    const QString finalPath = folder + u'/' + fileName;
    const QString partPath = finalPath + u".part"_s;
    if (reportPathTaken(finalPath) || reportPathTaken(partPath))
        reportAlreadyExists();

    bool created = false;
    try {
        writeAndMoveReport(partPath, finalPath, bytes, created);
    } catch (...) {
        // Only a ".part" this save created is removed: one that was there first is another
        // save's. A failure to remove it cannot be helped and must not hide the first one.
        if (created && QFileInfo::exists(partPath))
            QFile::remove(partPath);
        throw;
    }
    return QDir::toNativeSeparators(finalPath);
}

Outcome<QString> writeReportFileCaught(QString documents, QString fileName, QByteArray bytes)
{
    try {
        return Outcome<QString>::succeeded(writeReportFile(documents, fileName, bytes));
    } catch (...) {
        return Outcome<QString>::failed(std::current_exception());
    }
}

} // namespace

QCoro::Task<QString> platformDocumentsFolder()
{
    co_return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

NativeReportExport::NativeReportExport(DocumentsFolderLookup documentsFolder)
    : _documentsFolder(std::move(documentsFolder))
{ }

QCoro::Task<QString> NativeReportExport::save(QString fileName, QByteArray bytes)
{
    if (!reportNameAccepted(fileName))
        throw ArgumentError(u"Invalid report filename."_s);
    // The saver may be gone when the lookup answers: nothing of it is used after this.
    const DocumentsFolderLookup lookup = _documentsFolder;
    auto looking = lookup();
    const QString documents = co_await looking;
    // A relative path would land wherever the program happens to run.
    if (documents.isEmpty() || QDir::isRelativePath(documents))
        throw ReportFileError(u"The Documents folder could not be found."_s);
    QFuture<Outcome<QString>> writing
        = QtConcurrent::run(writeReportFileCaught, documents, fileName, std::move(bytes));
    Outcome<QString> outcome = co_await writing;
    co_return std::move(outcome).value();
}

std::unique_ptr<ReportExportPlatform> createReportExportPlatform()
{
    return std::make_unique<NativeReportExport>(platformDocumentsFolder);
}

} // namespace parvelo
