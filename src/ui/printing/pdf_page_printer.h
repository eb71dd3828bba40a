#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QPrinter;

namespace parvelo {

/// How a PDF page meets the printer's paper.
enum class PdfPaper {
    /// The printer keeps its paper (a roll): the page at true size from the top-left, shrunk
    /// only when the paper is narrower.
    keepPrinterPaper,
    /// The paper is set to each page's own size and the page fills it (A4).
    usePageSize,
};

/// Prints PDF `bytes` on `printer` one page at a time, as grayscale images at the printer's
/// resolution capped at 300 dpi, each released before the next, so a long document never holds
/// more than one page image. Safe on a worker thread while nothing else uses `printer`.
///
/// Returns the reason when nothing or not everything could be printed: bytes that the PDF
/// reader refuses, a document without pages, a printer that would not start or finish the job.
std::optional<QString> printPdfPages(QPrinter &printer, const QByteArray &bytes, PdfPaper paper);

} // namespace parvelo
