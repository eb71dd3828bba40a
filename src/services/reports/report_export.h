#pragma once

#include "models/reports/report_snapshot.h"
#include "platform/clock.h"
#include "services/reports/report_export_platform.h"
#include "services/reports/report_export_result.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <array>
#include <functional>
#include <memory>

namespace parvelo {

/// Renders a report as PDF bytes, telling `progress` of the rows laid out; a
/// ReportExportException is a refusal whose text the user sees.
using ReportPdfRender
    = std::function<QCoro::Task<QByteArray>(ReportSnapshot, ReportExportProgress progress)>;

/// "Parvelo_Report_{first day}_{last day}_{stamp}_{random}.{extension}": the stamp in
/// microseconds since 1970 and the random part as 16 lower-case hexadecimal digits, so that no
/// two exports meet on one name.
QString reportExportFileName(const ReportPeriod &period, ReportExportFormat format, Timestamp stamp,
                             const std::array<quint8, 8> &randomBytes);

/// Turns a loaded report into a CSV or PDF file in the reports folder. Keeps no state between
/// exports; the snapshot is never changed, so a failed export can be retried at once.
class ReportExporter final
{
public:
    ReportExporter(std::shared_ptr<ReportExportPlatform> saver, ReportPdfRender renderPdf,
                   const Clock &clock);

    /// Renders, names and saves the file. `isStillWanted` is asked before rendering, before
    /// saving and after saving; a false answer gives a cancelled result (with the path once the
    /// file is written, which then stays). Fails only with ReportExportException: the PDF
    /// renderer's own refusal unchanged, any other rendering failure as "The report could not be
    /// prepared. Please retry or choose CSV." and any saving failure as "The report could not
    /// be saved. Check available storage and retry.". (`export` is a keyword in C++.)
    /// `progress` hears the PDF renderer's rows laid out, then (0, 0) while the file is saved.
    QCoro::Task<ReportExportResult> exportReport(ReportSnapshot snapshot, ReportExportFormat format,
                                                 std::function<bool()> isStillWanted,
                                                 ReportExportProgress progress = {}) const;

private:
    std::shared_ptr<ReportExportPlatform> _saver;
    ReportPdfRender _renderPdf;
    const Clock &_clock;
};

} // namespace parvelo
