#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class QObject;

namespace parvelo {

/// One printer as the system reports it.
struct PrinterRecord
{
    /// The system's name for the queue, the key to print on it.
    QString name;
    /// What the system shows to people, often the printer's model.
    QString description;
    bool isDefault = false;

    friend bool operator==(const PrinterRecord &, const PrinterRecord &) = default;
};

/// What the running system offers for printing.
struct PrintServiceInfo
{
    /// Printing is supported on this computer at all.
    bool canPrint = false;
    /// At least one printer is installed, so a picker has something to show.
    bool canListPrinters = false;
};

/// A failure of the printing system that carries its own code ("permission_denied",
/// "bluetooth_unavailable", or another). The print paths turn the known codes into their
/// messages.
class PrintPlatformError : public std::runtime_error
{
public:
    PrintPlatformError(QString code, const QString &details)
        : std::runtime_error(details.toStdString())
        , _code(std::move(code))
    { }

    const QString &code() const noexcept { return _code; }

private:
    QString _code;
};

/// The system's printing, without widgets: the printing layer's real implementation lives with
/// the screens (Qt's print support needs Qt Widgets), tests use a scripted fake.
///
/// A document callback is asked for the PDF bytes, possibly several times, with the page format
/// the job will use; it may throw to make the service abandon the job.
class PrintService
{
public:
    using DocumentCallback = std::function<QByteArray(const QPageLayout &format)>;

    virtual ~PrintService() = default;

    virtual QCoro::Task<PrintServiceInfo> info() = 0;
    virtual QCoro::Task<std::vector<PrinterRecord>> printers() = 0;

    /// Opens the system print dialog; true when the job was sent, false when the user
    /// cancelled. With `usePrinterSettings` the printer keeps its own paper.
    virtual QCoro::Task<bool> dialogPrint(DocumentCallback document, QString jobName,
                                          QPageLayout format, bool usePrinterSettings)
        = 0;

    /// Prints on `printer` without a dialog, on paper of `format`; true when the printer took
    /// the job.
    virtual QCoro::Task<bool> directPrint(PrinterRecord printer, DocumentCallback document,
                                          QString jobName, QPageLayout format)
        = 0;

    /// Lets the user choose one of the installed printers over `context` (a widget); none when
    /// the choice is dismissed.
    virtual QCoro::Task<std::optional<PrinterRecord>> pickPrinter(QObject *context, QString title)
        = 0;

    /// The process's printing, set once by the composition root (and by tests). Before that,
    /// and after configure(nullptr), a service that cannot print answers.
    static void configure(PrintService *service);
    static PrintService &shared();
};

/// A4 with 20 mm margins on every side: what a dialog print uses unless told otherwise.
QPageLayout a4PrintFormat();

/// A page of `widthMm` by `heightMm` without margins, as roll slips use.
QPageLayout rollPrintFormat(double widthMm, double heightMm);

} // namespace parvelo
