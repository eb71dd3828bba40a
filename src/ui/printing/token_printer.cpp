/*
 * Renders a token document to PDF and sends it to the system print dialog, one A4 job at a time.
 * printDocument wraps the document in a builder, _printDocument guards the busy flag, and printA4
 * checks that printing is possible, builds the bytes and submits them. Exceptions come back as
 * results.
 */
#include "ui/printing/token_printer.h"

#include "platform/async/attempt.h"
#include "services/printing/token_pdf_renderer.h"

#include <exception>

namespace parvelo {

namespace {

QCoro::Task<PrintJobResult> printA4(qint64 tokenNumber, PrintPdfBuilder buildPdf,
                                    PrintRequestCheck isCurrent)
{
    auto asking = PrintService::shared().info();
    const PrintServiceInfo info = co_await asking;
    if (!info.canPrint)
        co_return PrintJobResult::cannotPrint();
    auto building = buildPdf();
    QByteArray bytes = co_await building;
    // The build may take a while, so the request is checked again before a dialog opens for it.
    if (!isCurrent())
        co_return PrintJobResult::cancelled();
    auto submitting = submitSystemPrint(std::move(bytes), isCurrent,
                                        QStringLiteral("Token_%1").arg(tokenNumber));
    co_return co_await submitting;
}

// A document error keeps its own result; everything else, platform errors included, is plain
// failed.
PrintJobResult resultOfFailure(const std::exception_ptr &error)
{
    return readFailure<PrintDocumentException>(error, PrintJobResult::fromDocumentException)
        .value_or(PrintJobResult::failed());
}

} // namespace

QCoro::Task<PrintJobResult> TokenPrinter::printDocument(TokenPrintDocument document,
                                                        PrintRequestCheck isCurrent)
{
    // One renderer outlives every build the dialog asks for.
    static const TokenPdfRenderer renderer;
    // Read before the document is moved into the builder below, which leaves this variable
    // emptied.
    const qint64 tokenNumber = document.tokenNumber();
    PrintPdfBuilder buildPdf
        = [document = std::move(document)] { return renderer.render(document); };
    auto printing = _printDocument(tokenNumber, std::move(buildPdf), std::move(isCurrent));
    co_return co_await printing;
}

QCoro::Task<PrintJobResult> TokenPrinter::_printDocument(qint64 tokenNumber,
                                                         PrintPdfBuilder buildPdf,
                                                         PrintRequestCheck isCurrent)
{
    if (_busy)
        co_return PrintJobResult::busy();
    if (!isCurrent())
        co_return PrintJobResult::cancelled();
    _busy = true;
    // The flag is set before the first wait and cleared after the attempt, whether printA4
    // returned or threw.
    auto printing = attempt(printA4(tokenNumber, std::move(buildPdf), std::move(isCurrent)));
    const Outcome<PrintJobResult> outcome = co_await printing;
    _busy = false;
    co_return outcome ? outcome.value() : resultOfFailure(outcome.error());
}

} // namespace parvelo
