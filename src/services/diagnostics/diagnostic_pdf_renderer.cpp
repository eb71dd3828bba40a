/*
 * Turns a referral slip or bill into printable bytes. For a roll, the paragraphs become either a
 * column-based text PDF or PNG strips as wide as the print head. For A4, each paragraph is painted
 * into image strips first, and the strips are then flowed over pages. The heavy work goes to
 * renderDocument() in closures that own their data, so they hold neither the renderer nor a
 * caller's reference to the document.
 */
#include "services/diagnostics/diagnostic_pdf_renderer.h"

#include "platform/errors.h"
#include "services/printing/document_render.h"
#include "services/printing/print_font_load.h"
#include "services/printing/print_head_strips.h"
#include "services/printing/print_page_flow.h"

#include <QSizeF>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr double kDiagnosticRowGap = 12;
// Each strip becomes its own element in the A4 page flow, so a long paragraph is not one tall
// image that has to fit on a page whole.
constexpr int kDiagnosticLinesPerStrip = 4;
constexpr double kDiagnosticStripSpace = 2;

// Anything but 58 mm counts as 48 columns, A4 included, so callers check for thermal paper first.
int thermalColumnsOf(DiagnosticPaper paper)
{
    return paper == DiagnosticPaper::mm58 ? 32 : 48;
}

// A free function rather than a method, so the worker closure in render() can call it without
// capturing the renderer.
ThermalTextDocument diagnosticThermalText(const DiagnosticPrintDocument &document,
                                          DiagnosticPaper paper)
{
    if (!DiagnosticPaperSize::thermal(paper))
        throw ArgumentError(u"Select 58 mm or 80 mm for thermal printing."_s);
    std::vector<PrintParagraph> paragraphs = document.paragraphs(true);
    // Added here and not by the document, so the text roll carries this line while the A4 and PNG
    // paths do not add it.
    paragraphs.emplace_back(u"POWERED BY PARVELO"_s,
                            PrintParagraph::Style {8, false, PrintAlign::left});
    return ThermalTextDocument::fromParagraphs(paragraphs, thermalColumnsOf(paper));
}

} // namespace

// A load passed in is not owned and must outlive the renderer and its running tasks.
DiagnosticPdfRenderer::DiagnosticPdfRenderer(PrintFontLoad *fonts)
    : _fonts(fonts ? fonts : &PrintFontLoad::bundled())
{ }

QString DiagnosticPdfRenderer::a4Header(const DiagnosticPrintDocument &document)
{
    return u"Token "_s + QString::number(document.order().tokenNumber()) + u" | "_s
        + (document.bill() ? u"Test bill"_s : u"Test order"_s);
}

QString DiagnosticPdfRenderer::rollTitle(const DiagnosticPrintDocument &document)
{
    const QString number = document.bill() ? u"Bill "_s + document.bill()->billId()
                                           : u"Order "_s + document.order().orderId();
    return u"Token "_s + QString::number(document.order().tokenNumber()) + u" | "_s + number;
}

ThermalTextDocument DiagnosticPdfRenderer::thermalText(const DiagnosticPrintDocument &document,
                                                       DiagnosticPaper paper) const
{
    return diagnosticThermalText(document, paper);
}

QCoro::Task<QByteArray> DiagnosticPdfRenderer::render(DiagnosticPrintDocument document,
                                                      DiagnosticPaper paper) const
{
    if (!DiagnosticPaperSize::thermal(paper)) {
        auto rendering = _renderA4(std::move(document));
        co_return co_await rendering;
    }
    // Worked out before the closure is built and captured by value, together with the document and
    // the paper.
    const DiagnosticPageFormat format = DiagnosticPaperSize::format(paper);
    // Laid out on the worker too: the document's paragraphs are built anew for every print.
    std::function<QByteArray()> write = [document = std::move(document), paper, format] {
        return diagnosticThermalText(document, paper)
            .renderPdf(rollTitle(document), QSizeF(format.width, format.height));
    };
    auto rendering = renderDocument(std::move(write));
    co_return co_await rendering;
}

QCoro::Task<QByteArray> DiagnosticPdfRenderer::_renderA4(DiagnosticPrintDocument document) const
{
    const std::vector<PrintParagraph> paragraphs = document.paragraphs(false);
    const PrintTextRenderer renderer(_fonts);
    std::vector<PrintFlowElement> body;
    for (const PrintParagraph &paragraph : paragraphs) {
        // Paragraphs are awaited one after another, which keeps the strips in the document's
        // order.
        auto painting = _renderParagraph(renderer, paragraph, a4ContentWidth, false);
        std::vector<PrintTextImage> strips = co_await painting;
        for (PrintTextImage &strip : strips) {
            body.push_back(PrintFlowElement::strip(std::move(strip)));
            // The space follows every strip, so it also separates two strips of one paragraph.
            body.push_back(PrintFlowElement::space(kDiagnosticStripSpace));
        }
    }

    PrintPageText pageText;
    pageText.header = a4Header(document);
    pageText.headerSize = 8;
    pageText.headerSpace = 5;
    pageText.pageNumber = u"PARVELO | %1/%2"_s;
    pageText.pageNumberSize = 7;
    pageText.pageNumberSpace = 5;
    // Mutable because running it moves the strips out of the closure; it is good for one run.
    std::function<QByteArray()> write = [body = std::move(body), pageText]() mutable {
        // The 35 pt margins must agree with a4ContentWidth, the width the strips were painted for:
        // about 595.28 - 2 * 35 = 525.28.
        return PrintPageFlow::writePdf(pageText.header, std::move(body), {},
                                       PrintPageFlow::Margins {35, 30, 35, 30}, pageText);
    };
    auto rendering = renderDocument(std::move(write), _fonts);
    co_return co_await rendering;
}

QCoro::Task<std::vector<QByteArray>>
DiagnosticPdfRenderer::renderThermalImages(DiagnosticPrintDocument document,
                                           DiagnosticPaper paper) const
{
    // Inside a coroutine this error reaches the caller when the task is awaited, whereas
    // thermalText() throws directly from the call.
    if (!DiagnosticPaperSize::thermal(paper))
        throw ArgumentError(u"Select 58 mm or 80 mm for Bluetooth."_s);
    const double width = paper == DiagnosticPaper::mm58 ? mm58ImageWidth : mm80ImageWidth;
    // Laid out on the worker: the document's paragraphs are built anew for every print.
    std::function<std::vector<QByteArray>()> paint = [document = std::move(document), width] {
        return printHeadStripsLoaded(document.paragraphs(true), width);
    };
    auto painting = renderDocument(std::move(paint), _fonts);
    co_return co_await painting;
}

QCoro::Task<std::vector<PrintTextImage>>
DiagnosticPdfRenderer::_renderParagraph(PrintTextRenderer renderer, PrintParagraph paragraph,
                                        double width, bool raster)
{
    const auto sizeOf = [raster](double size) { return raster ? printHeadTextSize(size) : size; };
    // A4 strips 525.28 points wide come out about 1576 pixels wide at scale 3. A raster width is
    // already in head pixels, hence scale 1.
    const double scale = raster ? 1 : 3;
    if (!paragraph.isRow()) {
        const PrintTextRenderer::Options options {kDiagnosticLinesPerStrip, scale,
                                                  paragraph.align(), raster ? 4.0 : 2.0};
        auto painting = renderer.render(paragraph.text(), paragraph.bold(),
                                        sizeOf(paragraph.size()), width, options);
        co_return co_await painting;
    }
    // The dereference relies on isRow() having been true above. The reference stays good across
    // the await because the paragraph is a by-value parameter kept in the coroutine's frame.
    const std::vector<PrintParagraph> &cells = *paragraph.cells();
    // The loop indexes this list by cell, so it needs one flex for each cell.
    const std::vector<int> flexes = paragraph.checkedFlexes();
    std::vector<PrintTextColumn> columns;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        // A cell that is itself a row prints its cells' texts joined, as text() gives them.
        const PrintParagraph &cell = cells[k];
        columns.push_back({cell.text(), sizeOf(cell.size()), cell.bold(), cell.align(), flexes[k]});
    }
    auto painting = renderer.renderRow(std::move(columns), kDiagnosticRowGap, scale, width,
                                       kDiagnosticLinesPerStrip);
    co_return co_await painting;
}

} // namespace parvelo
