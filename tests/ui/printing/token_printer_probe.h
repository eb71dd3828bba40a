#pragma once

#include "ui/printing/token_printer.h"

namespace parvelo {

/// Reaches TokenPrinter's path behind its document renderer.
struct TokenPrinterProbe
{
    static QCoro::Task<PrintJobResult> print(int tokenNumber, PrintPdfBuilder buildPdf,
                                             PrintRequestCheck isCurrent)
    {
        return TokenPrinter::_printDocument(tokenNumber, std::move(buildPdf), std::move(isCurrent));
    }
};

} // namespace parvelo
