#pragma once

#include "platform/files/documents_folder.h"
#include "services/reports/report_export_platform.h"

#include <QStringView>

#include <memory>

namespace parvelo {

/// The folder under the user's Documents folder that report files are saved in.
inline constexpr QStringView kReportsFolderName = u"ParveloReports";

/// The desktop's report file saver. The file is written beside its final name as ".part",
/// synced to the disk and only then renamed into place, so a report file is either whole or
/// absent; the disk work runs on a worker thread, never on the UI thread.
class NativeReportExport final : public ReportExportPlatform
{
public:
    explicit NativeReportExport(DocumentsFolderLookup documentsFolder);

    QCoro::Task<QString> save(QString fileName, QByteArray bytes) override;

private:
    DocumentsFolderLookup _documentsFolder;
};

/// A saver bound to the platform's Documents folder. Cheap: callers make one per use.
std::unique_ptr<ReportExportPlatform> createReportExportPlatform();

} // namespace parvelo
