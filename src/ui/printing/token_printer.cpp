#include "ui/printing/token_printer.h"

#include "platform/async/attempt.h"

#include <exception>

namespace parvelo {

namespace {

QCoro::Task<PrintJobResult> printA4(int tokenNumber, PrintPdfBuilder buildPdf,
                                    PrintRequestCheck isCurrent)
{
    auto asking = PrintService::shared().info();
    const PrintServiceInfo info = co_await asking;
    if (!info.canPrint)
        co_return PrintJobResult::cannotPrint();
    auto building = buildPdf();
    QByteArray bytes = co_await building;
    if (!isCurrent())
        co_return PrintJobResult::cancelled();
    auto submitting = submitSystemPrint(std::move(bytes), isCurrent,
                                        QStringLiteral("Token_%1").arg(tokenNumber));
    co_return co_await submitting;
}

PrintJobResult resultOfFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PrintDocumentException &slip) {
        return PrintJobResult::fromDocumentException(slip);
    } catch (...) {
        return PrintJobResult::failed();
    }
}

} // namespace

QCoro::Task<PrintJobResult> TokenPrinter::_printDocument(int tokenNumber, PrintPdfBuilder buildPdf,
                                                         PrintRequestCheck isCurrent)
{
    if (_busy)
        co_return PrintJobResult::busy();
    if (!isCurrent())
        co_return PrintJobResult::cancelled();
    _busy = true;
    auto printing = attempt(printA4(tokenNumber, std::move(buildPdf), std::move(isCurrent)));
    const Outcome<PrintJobResult> outcome = co_await printing;
    _busy = false;
    co_return outcome ? outcome.value() : resultOfFailure(outcome.error());
}

} // namespace parvelo
