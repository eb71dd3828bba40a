/*
 * Exports a report snapshot: renders it as CSV or PDF, gives it a file name of its own and hands
 * the bytes to the platform's saver. Between these steps it asks whether the result is still
 * wanted. Failures leave as ReportExportException with a text for the user, while a cancelled
 * export is an ordinary result.
 */
#include "services/reports/report_export.h"

#include "models/business/business_clock.h"
#include "models/reports/report_csv.h"
#include "platform/async/attempt.h"
#include "services/printing/document_render.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

const QString kReportNotPrepared
    = u"The report could not be prepared. Please retry or choose CSV."_s;
const QString kReportNotSaved
    = u"The report could not be saved. Check available storage and retry."_s;

// Two 32-bit words from the system generator are cut into eight bytes, lowest byte first: byte 5
// is bits 8 to 15 of words[1].
std::array<quint8, 8> reportRandomBytes()
{
    std::array<quint32, 2> words {};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    std::array<quint8, 8> bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = quint8(words[i / 4] >> (8 * (i % 4)));
    return bytes;
}

// A long period's CSV takes a good part of a second: it is built on the document worker.
QCoro::Task<QByteArray> renderReportCsvOffThread(ReportSnapshot snapshot)
{
    auto rendering = renderDocument<QByteArray>([snapshot] { return renderReportCsv(snapshot); });
    co_return co_await rendering;
}

QCoro::Task<QByteArray> renderReportBytes(ReportPdfRender renderPdf, ReportSnapshot snapshot,
                                          ReportExportFormat format, ReportExportProgress progress)
{
    if (format == ReportExportFormat::csv) {
        auto rendering = renderReportCsvOffThread(std::move(snapshot));
        co_return co_await rendering;
    }
    // An exporter without a PDF renderer can still write CSV; only the PDF request fails. Progress
    // goes to the PDF renderer alone.
    if (!renderPdf)
        throw ReportExportException(kReportNotPrepared);
    auto rendering = renderPdf(std::move(snapshot), std::move(progress));
    co_return co_await rendering;
}

QCoro::Task<QString> saveReportWith(std::shared_ptr<ReportExportPlatform> saver, QString fileName,
                                    QByteArray bytes)
{
    auto saving = saver->save(std::move(fileName), std::move(bytes));
    co_return co_await saving;
}

// Everything the export needs is held by value: the exporter may be gone before it ends.
QCoro::Task<ReportExportResult> exportReportWith(std::shared_ptr<ReportExportPlatform> saver,
                                                 ReportPdfRender renderPdf, const Clock *clock,
                                                 ReportSnapshot snapshot, ReportExportFormat format,
                                                 std::function<bool()> isStillWanted,
                                                 ReportExportProgress progress)
{
    // Called without a check for an empty function, so a callable must be given; progress, by
    // contrast, may be empty.
    if (!isStillWanted())
        co_return ReportExportResult(ReportExportStatus::cancelled, std::nullopt);

    // Copied out now, because the snapshot is moved into the renderer and the file name needs the
    // period later.
    const ReportPeriod period = snapshot.period();
    auto rendering
        = attempt(renderReportBytes, std::move(renderPdf), std::move(snapshot), format, progress);
    Outcome<QByteArray> rendered = co_await rendering;
    if (!rendered) {
        // The exporter's own exceptions already carry a text for the user and pass unchanged;
        // other failures are replaced by the general one.
        if (failureAs<ReportExportException>(rendered.error()))
            std::rethrow_exception(rendered.error());
        throw ReportExportException(kReportNotPrepared);
    }
    if (!isStillWanted())
        co_return ReportExportResult(ReportExportStatus::cancelled, std::nullopt);

    // Sent once rendering is over and before saving starts. For CSV it is the only progress call.
    if (progress)
        progress(0, 0);
    const QString fileName
        = reportExportFileName(period, format, clock->now(), reportRandomBytes());
    auto saving = attempt(saveReportWith, std::move(saver), fileName, std::move(rendered).value());
    Outcome<QString> saved = co_await saving;
    if (!saved)
        throw ReportExportException(kReportNotSaved);
    const QString path = saved.value();
    // Cancelled after the save still carries the path: the file exists by now and is not removed
    // here, so the caller can tell this from an earlier cancellation.
    if (!isStillWanted())
        co_return ReportExportResult(ReportExportStatus::cancelled, path);
    co_return ReportExportResult(ReportExportStatus::saved, path);
}

} // namespace

QString reportExportExtension(ReportExportFormat format)
{
    return format == ReportExportFormat::pdf ? u"pdf"_s : u"csv"_s;
}

QString reportExportFileName(const ReportPeriod &period, ReportExportFormat format, Timestamp stamp,
                             const std::array<quint8, 8> &randomBytes)
{
    QString random;
    random.reserve(16);
    // Padding keeps two digits a byte, so 10 gives "0a" and the eight bytes give 16 digits.
    // Without it, different bytes could run together into the same text.
    for (const quint8 byte : randomBytes)
        random += QString::number(byte, 16).rightJustified(2, u'0');
    return u"Parvelo_Report_"_s + queueDateKey(period.start()) + u'_'
        + queueDateKey(period.lastDay()) + u'_' + QString::number(stamp.micros()) + u'_' + random
        + u'.' + reportExportExtension(format);
}

// The clock is not owned: it must outlive the exporter and also the exports still running, which
// hold a pointer to it.
ReportExporter::ReportExporter(std::shared_ptr<ReportExportPlatform> saver,
                               ReportPdfRender renderPdf, const Clock &clock)
    : _saver(std::move(saver))
    , _renderPdf(std::move(renderPdf))
    , _clock(clock)
{ }

// Passes copies of the saver and the renderer to a free coroutine instead of being one itself, so
// a running export does not touch this object.
QCoro::Task<ReportExportResult> ReportExporter::exportReport(ReportSnapshot snapshot,
                                                             ReportExportFormat format,
                                                             std::function<bool()> isStillWanted,
                                                             ReportExportProgress progress) const
{
    return exportReportWith(_saver, _renderPdf, &_clock, std::move(snapshot), format,
                            std::move(isStillWanted), std::move(progress));
}

} // namespace parvelo
