#include "services/reports/report_export_native.h"

#include "platform/files/new_file_save.h"

#include <QDir>

#include <algorithm>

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

std::exception_ptr reportFileFailure(NewFileFault fault)
{
    switch (fault) {
    case NewFileFault::folderNotMade:
        return std::make_exception_ptr(
            ReportFileError(u"The reports folder could not be created."_s));
    case NewFileFault::nameTaken:
        return std::make_exception_ptr(ReportFileError(u"Report already exists."_s));
    case NewFileFault::partNotCreated:
        return std::make_exception_ptr(ReportFileError(u"The report file could not be created."_s));
    case NewFileFault::partNotWritten:
        return std::make_exception_ptr(ReportFileError(u"The report file could not be written."_s));
    case NewFileFault::notMoved:
        break;
    }
    return std::make_exception_ptr(
        ReportFileError(u"The report file could not be moved into place."_s));
}

} // namespace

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
    NewFileSave file(documents + u'/' + kReportsFolderName.toString(), fileName, reportFileFailure);
    auto saving = file.saveAll(std::move(bytes));
    co_return co_await saving;
}

std::unique_ptr<ReportExportPlatform> createReportExportPlatform()
{
    return std::make_unique<NativeReportExport>(platformDocumentsFolder);
}

} // namespace parvelo
