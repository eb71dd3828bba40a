#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "models/printing/print_paragraph.h"
#include "services/printing/print_text_renderer.h"
#include "services/printing/thermal_text_document.h"

#include <QByteArray>

#include <QCoroTask>

#include <vector>

namespace parvelo {

class PrintFontLoad;

/// A test referral slip or clinic test bill as printable output: the A4 PDF in which every
/// line, Latin or Devanagari, is a lossless image strip; the roll PDF of romanised English
/// text in 32 or 48 columns; and PNG strips for a roll printer's head. Stateless: one
/// instance serves every caller.
class DiagnosticPdfRenderer final
{
public:
    /// A4 less 35 pt on either side.
    static constexpr double a4ContentWidth = 525.2755905511812;
    /// The print heads of the two rolls, in their pixels.
    static constexpr double mm58ImageWidth = 384;
    static constexpr double mm80ImageWidth = 576;

    /// Renders share the process's one font load unless a test gives its own.
    explicit DiagnosticPdfRenderer(PrintFontLoad *fonts = nullptr);

    /// The PDF bytes of `document` on `paper`. Passes on the document's
    /// PrintDocumentException and the records' state errors.
    QCoro::Task<QByteArray> render(DiagnosticPrintDocument document, DiagnosticPaper paper) const;
    /// The English paragraphs and the product line in 32 (58 mm) or 48 (80 mm) columns;
    /// A4 is an ArgumentError.
    ThermalTextDocument thermalText(const DiagnosticPrintDocument &document,
                                    DiagnosticPaper paper) const;
    /// The English paragraphs as PNG strips as wide as the roll's head; A4 is an
    /// ArgumentError.
    QCoro::Task<std::vector<QByteArray>> renderThermalImages(DiagnosticPrintDocument document,
                                                             DiagnosticPaper paper) const;

    /// The strips of one paragraph `width` points wide: at three pixels a point for the A4
    /// body, or, `raster`, one pixel a point at twice the paragraph's size for a print head.
    static QCoro::Task<std::vector<PrintTextImage>> _renderParagraph(PrintTextRenderer renderer,
                                                                     PrintParagraph paragraph,
                                                                     double width, bool raster);

    /// What each page of the A4 PDF and the roll PDF are headed with: "Token n | Test order"
    /// and "Token n | Order id" for a slip, "Test bill" and "Bill id" for a bill.
    static QString a4Header(const DiagnosticPrintDocument &document);
    static QString rollTitle(const DiagnosticPrintDocument &document);

private:
    QCoro::Task<QByteArray> _renderA4(DiagnosticPrintDocument document) const;

    PrintFontLoad *_fonts;
};

} // namespace parvelo
