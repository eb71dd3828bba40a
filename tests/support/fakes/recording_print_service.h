#pragma once

#include "platform/printing/print_service.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace parvelo::test {

/// Passes every call on to another print service and keeps the PDF bytes that each job's
/// document gave it. A system queue keeps the pages it printed as images; what the program
/// sent is what carries the text.
class RecordingPrintService final : public PrintService
{
public:
    explicit RecordingPrintService(PrintService &inner)
        : _inner(inner)
    { }

    struct Job
    {
        QString name;
        QByteArray pdf;
    };
    /// The last bytes of each document asked for, in the order the jobs started.
    const std::vector<Job> &jobs() const { return _jobs; }

    QCoro::Task<PrintServiceInfo> info() override { return _inner.info(); }
    QCoro::Task<std::vector<PrinterRecord>> printers() override { return _inner.printers(); }
    QCoro::Task<bool> dialogPrint(DocumentCallback document, QString jobName, QPageLayout format,
                                  bool usePrinterSettings) override
    {
        return _inner.dialogPrint(_recorded(std::move(document), jobName), jobName,
                                  std::move(format), usePrinterSettings);
    }
    QCoro::Task<bool> directPrint(PrinterRecord printer, DocumentCallback document, QString jobName,
                                  QPageLayout format) override
    {
        return _inner.directPrint(std::move(printer), _recorded(std::move(document), jobName),
                                  jobName, std::move(format));
    }
    QCoro::Task<std::optional<PrinterRecord>> pickPrinter(QObject *context, QString title) override
    {
        return _inner.pickPrinter(context, std::move(title));
    }

private:
    DocumentCallback _recorded(DocumentCallback document, const QString &jobName)
    {
        const std::size_t slot = _jobs.size();
        _jobs.push_back({jobName, {}});
        return [this, slot, document = std::move(document)](const QPageLayout &format) {
            QByteArray bytes = document(format);
            _jobs[slot].pdf = bytes;
            return bytes;
        };
    }

    PrintService &_inner;
    std::vector<Job> _jobs;
};

} // namespace parvelo::test
