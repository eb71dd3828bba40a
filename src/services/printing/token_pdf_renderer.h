#pragma once

#include "models/payments/token_print_document.h"
#include "models/printing/print_paragraph.h"
#include "services/printing/print_page_flow.h"
#include "services/printing/thermal_text_document.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <QCoroTask>

#include <vector>

namespace parvelo {

class PrintFontLoad;

/// A token slip as printable output: a 58 mm roll PDF of romanised fixed-width text, an A4 PDF
/// in which printable ASCII lines are PDF text and every other line is a rasterised strip, and
/// PNG strips for a roll printer's head. Stateless: one instance serves every caller.
class TokenPdfRenderer final
{
public:
    /// The roll page, 58 by 200 mm, without margins of its own (the roll layout keeps 4 mm).
    static constexpr QSizeF rollPageSize {164.40944881889766, 566.9291338582677};
    /// The A4 content width: the page less 40 pt on either side.
    static constexpr double a4ContentWidth = 515.275590551181;
    /// A 58 mm roll printer's head, in its pixels.
    static constexpr double rollImageWidth = 384;

    /// Renders share the process's one font load unless a test gives its own.
    explicit TokenPdfRenderer(PrintFontLoad *fonts = nullptr);

    /// The roll PDF (`thermal`) titled "Token n - name", or the A4 PDF titled "Token n".
    /// Passes on the document's and the layouts' PrintDocumentException.
    QCoro::Task<QByteArray> render(TokenPrintDocument document, bool thermal = false) const;
    /// The roll slip laid out in 32 columns.
    ThermalTextDocument thermalText(const TokenPrintDocument &document) const;
    /// The roll slip as PNG strips 384 pixels wide, for a printer's head.
    QCoro::Task<std::vector<QByteArray>> renderThermalImages(TokenPrintDocument document) const;
    /// The roll slip's paragraphs: the body, "PLEASE WAIT FOR YOUR TURN" unless it is a
    /// prescription, then the footer.
    static std::vector<PrintParagraph> rollParagraphs(const TokenPrintDocument &document);

    /// The A4 PDF of a slip's body and footer paragraphs under `title`; the footer and
    /// "Page n / N" end every page. Throws the slip size exception past 500 pages.
    QCoro::Task<QByteArray> renderA4(QString title, std::vector<PrintParagraph> body,
                                     std::vector<PrintParagraph> footer) const;

    /// The PNG strips of a roll slip's paragraphs at twice their size, 384 pixels wide.
    QCoro::Task<std::vector<QByteArray>>
    renderRollImages(std::vector<PrintParagraph> paragraphs) const;

    /// Printable ASCII whose length times its size fits the width is written as PDF text;
    /// anything else is rasterised.
    static bool writesAsPdfText(const QString &text, double size, double width);

    /// A paragraph's flow elements, each followed by its space; `shape` forces rasterising
    /// (row cells keep their alignment that way). The fonts must be loaded.
    static std::vector<PrintFlowElement> renderParagraph(const PrintParagraph &paragraph,
                                                         double width, bool footer = false,
                                                         bool shape = false);
    /// A row's lines: line r holds every cell's r-th element, with 12 pt between cells.
    static std::vector<PrintFlowElement> renderRowParagraph(const PrintParagraph &row,
                                                            double width);

private:
    PrintFontLoad *_fonts;
};

/// The roll PDF of `slip` (TokenPdfRenderer::render with `thermal`) from a renderer that lives
/// as long as the task: the PDF builder of a roll print may run after its caller is gone.
QCoro::Task<QByteArray> tokenRollSlipPdf(TokenPrintDocument slip);

} // namespace parvelo
