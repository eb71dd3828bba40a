/*
 * Plays the printing system from scripted answers and records what it was asked. Both print calls
 * store the document callback, run it through callDocument() and then answer, or suspend on a
 * Completion that finishDialog() or the destructor ends.
 */
#include "support/fakes/fake_print_service.h"

#include "support/async/wait_until.h"

#include <stdexcept>

namespace parvelo::test {

FakePrintService::~FakePrintService()
{
    // Waiters give up instead of staying suspended past the service, and run to their end
    // now: they resume only on the event loop.
    if (_dialogDone)
        _dialogDone->complete(std::nullopt);
    for (Completion<bool> &endless : _endless)
        endless.complete(std::nullopt);
    settle();
}

QByteArray FakePrintService::callDocument()
{
    if (!_document)
        throw std::logic_error("no document callback was handed over");
    // Before any print has set a format, a default layout is used. If the callback throws, nothing
    // is added to `received`.
    const QByteArray bytes = (*_document)(lastFormat.value_or(QPageLayout()));
    received.push_back(bytes);
    return bytes;
}

void FakePrintService::finishDialog(bool accepted)
{
    if (_dialogDone)
        _dialogDone->complete(accepted);
}

QCoro::Task<PrintServiceInfo> FakePrintService::info()
{
    ++infoCount;
    if (infoError)
        std::rethrow_exception(infoError);
    co_return infoAnswer;
}

QCoro::Task<std::vector<PrinterRecord>> FakePrintService::printers()
{
    // Copies: QCoro 0.8's co_return moves from a member it is given, and a scripted answer must
    // hold for every call.
    co_return std::vector<PrinterRecord>(installed);
}

QCoro::Task<bool> FakePrintService::dialogPrint(DocumentCallback document, QString jobName,
                                                QPageLayout format, bool usePrinterSettings)
{
    ++dialogCount;
    lastJobName = jobName;
    lastFormat = format;
    lastUsePrinterSettings = usePrinterSettings;
    _document = std::move(document);
    // With zero calls the callback is only kept, for a later callDocument(). An exception from it
    // ends the print here, ahead of dialogError.
    for (int call = 0; call < dialogDocumentCalls; ++call)
        callDocument();
    if (dialogError)
        std::rethrow_exception(dialogError);
    if (!holdDialog)
        co_return dialogAnswer;
    _dialogDone.emplace();
    // The coroutine waits on its own copy, which shares its completion with the member that
    // finishDialog() completes.
    const Completion<bool> done = *_dialogDone;
    const std::optional<bool> accepted = co_await done;
    // No value means the service was destroyed while the dialog was held, which counts as not
    // accepted.
    co_return accepted.value_or(false);
}

QCoro::Task<bool> FakePrintService::directPrint(PrinterRecord printer, DocumentCallback document,
                                                QString jobName, QPageLayout format)
{
    ++directCount;
    lastPrinter = printer;
    lastJobName = jobName;
    lastFormat = format;
    _document = std::move(document);
    callDocument();
    if (!directEndless)
        co_return directAnswer;
    // A copy, not a reference: another endless print may make the vector reallocate while this one
    // is suspended.
    const Completion<bool> never = _endless.emplace_back();
    const std::optional<bool> answer = co_await never;
    co_return answer.value_or(false);
}

QCoro::Task<std::optional<PrinterRecord>> FakePrintService::pickPrinter(QObject *, QString title)
{
    ++pickCount;
    lastPickTitle = title;
    // Returns a temporary copy for the same reason as printers(), so pickAnswer survives repeated
    // picks.
    co_return std::optional<PrinterRecord>(pickAnswer);
}

} // namespace parvelo::test
