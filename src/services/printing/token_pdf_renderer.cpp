/*
 * Turns a token slip's paragraphs into an A4 PDF, a roll PDF or PNG strips for a roll printer's
 * head. The coroutines move what they need into a callable and hand it to renderDocument, so the
 * layout works on data the callable owns and not on the caller's. The roll PDF goes through
 * ThermalTextDocument and needs no shared fonts. The A4 and PNG routes pass _fonts along, because
 * the static drawing code they run expects loaded fonts.
 */
#include "services/printing/token_pdf_renderer.h"

#include "models/printing/print_result.h"
#include "services/printing/document_render.h"
#include "services/printing/print_font_load.h"
#include "services/printing/print_text_renderer.h"

#include <algorithm>
#include <numeric>

namespace parvelo {

namespace {

// Used in two units: points between A4 cells, and pixels between cells on the 384 pixel roll
// image.
constexpr double kRowGap = 12;

// Only body rows are split into columns; a row in the footer goes through renderParagraph as one
// block made from its text(). The order of the paragraphs is kept, as the page flow takes the
// elements one after another.
std::vector<PrintFlowElement> a4Elements(const std::vector<PrintParagraph> &paragraphs, bool footer)
{
    std::vector<PrintFlowElement> elements;
    for (const PrintParagraph &paragraph : paragraphs) {
        std::vector<PrintFlowElement> more = paragraph.isRow() && !footer
            ? TokenPdfRenderer::renderRowParagraph(paragraph, TokenPdfRenderer::a4ContentWidth)
            : TokenPdfRenderer::renderParagraph(paragraph, TokenPdfRenderer::a4ContentWidth,
                                                footer);
        std::move(more.begin(), more.end(), std::back_inserter(elements));
    }
    return elements;
}

} // namespace

// The pointer is kept but not owned, so a font load passed in must outlive the renders started
// with it.
TokenPdfRenderer::TokenPdfRenderer(PrintFontLoad *fonts)
    : _fonts(fonts ? fonts : &PrintFontLoad::bundled())
{ }

// Counts each character as a full `size` wide, a cautious estimate that needs no font metrics. At
// size 12 on the A4 width of about 515.28, 42 characters need 504 and pass, while 43 need 516 and
// are rasterised. An empty text passes too and becomes an empty text line.
bool TokenPdfRenderer::writesAsPdfText(const QString &text, double size, double width)
{
    // Tests UTF-16 units, so surrogates, tabs and line feeds also fail and send the whole text to
    // the rasteriser.
    const bool printableAscii = std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() <= 0x7e;
    });
    return printableAscii && double(text.size()) * size <= width;
}

std::vector<PrintFlowElement> TokenPdfRenderer::renderParagraph(const PrintParagraph &paragraph,
                                                                double width, bool footer,
                                                                bool shape)
{
    const QString text = paragraph.text();
    std::vector<PrintFlowElement> elements;
    // A text line takes no alignment, while the strips below get it through the options; that is
    // why row cells ask for `shape`.
    if (!shape && writesAsPdfText(text, paragraph.size(), width)) {
        elements.push_back(PrintFlowElement::textLine(text, paragraph.size(), paragraph.bold()));
        elements.push_back(PrintFlowElement::space(footer ? 0 : 6));
        return elements;
    }
    PrintTextRenderer::Options options;
    options.textAlign = paragraph.align();
    for (PrintTextImage &strip : PrintTextRenderer::renderLoaded(
             text, paragraph.bold(), paragraph.size(), width, options)) {
        elements.push_back(PrintFlowElement::strip(std::move(strip)));
        elements.push_back(PrintFlowElement::space(footer ? 2 : 4));
    }
    return elements;
}

// Lays out each cell on its own, then regroups the results by index into lines that span the row.
// The paragraph must be a row, since cells() is dereferenced unchecked.
std::vector<PrintFlowElement> TokenPdfRenderer::renderRowParagraph(const PrintParagraph &row,
                                                                   double width)
{
    const std::vector<PrintParagraph> &cells = *row.cells();
    // Must come before the arithmetic below: with no cells, size() - 1 would wrap around and the
    // flex sum would be zero.
    if (cells.empty())
        return {};
    const std::vector<int> flexes = row.checkedFlexes();
    const double flexSum = std::accumulate(flexes.begin(), flexes.end(), 0.0);
    // The gaps are taken off first and the rest is split by flex. With width 515.28 and flexes 1
    // and 2, 503.28 is shared as 167.76 and 335.52, the second cell starts at 179.76, and the row
    // ends exactly at the width.
    const double shared = width - kRowGap * double(cells.size() - 1);

    std::vector<std::vector<PrintFlowElement>> cellElements;
    std::vector<double> offsets;
    std::vector<double> widths;
    std::size_t lines = 0;
    double offset = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const double cellWidth = shared * flexes[k] / flexSum;
        // Forced shaping makes every cell a sequence of strip, space, strip, space, so equal
        // indexes pair strips with strips and spaces with spaces.
        cellElements.push_back(renderParagraph(cells[k], cellWidth, false, true));
        offsets.push_back(offset);
        widths.push_back(cellWidth);
        lines = std::max(lines, cellElements.back().size());
        offset += cellWidth + kRowGap;
    }

    std::vector<PrintFlowElement> rowLines;
    for (std::size_t r = 0; r < lines; ++r) {
        std::vector<PrintFlowElement::Box> boxes;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            // A cell that has run out of elements still gets a box of height 0 without an image,
            // so every line has one box per cell.
            PrintFlowElement::Box box {offsets[k], widths[k], 0, std::nullopt};
            if (r < cellElements[k].size()) {
                PrintFlowElement &element = cellElements[k][r];
                box.height = element.height;
                box.image = std::move(element.image);
            }
            boxes.push_back(std::move(box));
        }
        rowLines.push_back(PrintFlowElement::rowLine(std::move(boxes)));
    }
    return rowLines;
}

std::vector<PrintParagraph> TokenPdfRenderer::rollParagraphs(const TokenPrintDocument &document)
{
    std::vector<PrintParagraph> paragraphs = document.paragraphs(true);
    // The waiting line is also left out for a slip with medicines, not just for a prescription.
    if (!document.isPrescription() && !document.hasMedicines())
        paragraphs.emplace_back(QStringLiteral("PLEASE WAIT FOR YOUR TURN"),
                                PrintParagraph::Style {9, false, PrintAlign::left});
    for (PrintParagraph &paragraph : document.footerParagraphs(true))
        paragraphs.push_back(std::move(paragraph));
    return paragraphs;
}

ThermalTextDocument TokenPdfRenderer::thermalText(const TokenPrintDocument &document) const
{
    return ThermalTextDocument::fromParagraphs(rollParagraphs(document));
}

QCoro::Task<QByteArray> TokenPdfRenderer::render(TokenPrintDocument document, bool thermal) const
{
    const QString number = QString::number(document.tokenNumber());
    if (thermal) {
        // The title must be built before the document is moved into the closure below.
        const QString title
            = QStringLiteral("Token ") + number + QStringLiteral(" - ") + document.customerName();
        // The roll's monospaced font is loaded by its first render, on the worker.
        std::function<QByteArray()> write = [document = std::move(document), title] {
            return ThermalTextDocument::fromParagraphs(rollParagraphs(document))
                .renderPdf(title, rollPageSize);
        };
        auto rendering = renderDocument(std::move(write));
        co_return co_await rendering;
    }
    auto rendering = renderA4(QStringLiteral("Token ") + number, document.paragraphs(false),
                              document.footerParagraphs(false));
    co_return co_await rendering;
}

QCoro::Task<std::vector<QByteArray>>
TokenPdfRenderer::renderThermalImages(TokenPrintDocument document) const
{
    auto rendering = renderRollImages(rollParagraphs(document));
    co_return co_await rendering;
}

// The closure owns title, body and footer and does not capture `this`. Being held in a
// std::function, it must stay copyable, so a move-only capture would not compile.
QCoro::Task<QByteArray> TokenPdfRenderer::renderA4(QString title, std::vector<PrintParagraph> body,
                                                   std::vector<PrintParagraph> footer) const
{
    std::function<QByteArray()> write
        = [title = std::move(title), body = std::move(body), footer = std::move(footer)] {
              return PrintPageFlow::writePdf(title, a4Elements(body, false),
                                             a4Elements(footer, true), PrintPageFlow::Margins {});
          };
    auto rendering = renderDocument(std::move(write), _fonts);
    co_return co_await rendering;
}

namespace {

// Gives the PNGs in paragraph order, and strip by strip within a paragraph. Sizes are doubled and
// drawn at scale 1, so text of size 9 is drawn at 18. Unlike the A4 route, no space elements are
// added between strips.
std::vector<QByteArray> rollImagesOf(const std::vector<PrintParagraph> &paragraphs)
{
    std::vector<QByteArray> images;
    for (const PrintParagraph &paragraph : paragraphs) {
        std::vector<PrintTextImage> strips;
        if (paragraph.isRow()) {
            const std::vector<PrintParagraph> &cells = *paragraph.cells();
            // Indexed in step with the cells below; a row without cells skips the flex check.
            const std::vector<int> flexes
                = cells.empty() ? std::vector<int> {} : paragraph.checkedFlexes();
            std::vector<PrintTextColumn> columns;
            for (std::size_t k = 0; k < cells.size(); ++k)
                columns.push_back({cells[k].text(), cells[k].size() * 2, cells[k].bold(),
                                   cells[k].align(), flexes[k]});
            strips = PrintTextRenderer::renderRowLoaded(columns, kRowGap, 1,
                                                        TokenPdfRenderer::rollImageWidth, 6);
        } else {
            PrintTextRenderer::Options options;
            options.scale = 1;
            options.textAlign = paragraph.align();
            strips = PrintTextRenderer::renderLoaded(paragraph.text(), paragraph.bold(),
                                                     paragraph.size() * 2,
                                                     TokenPdfRenderer::rollImageWidth, options);
        }
        for (PrintTextImage &strip : strips)
            images.push_back(std::move(strip.pngBytes));
    }
    return images;
}

} // namespace

QCoro::Task<std::vector<QByteArray>>
TokenPdfRenderer::renderRollImages(std::vector<PrintParagraph> paragraphs) const
{
    std::function<std::vector<QByteArray>()> paint
        = [paragraphs = std::move(paragraphs)] { return rollImagesOf(paragraphs); };
    auto rendering = renderDocument(std::move(paint), _fonts);
    co_return co_await rendering;
}

QCoro::Task<QByteArray> tokenRollSlipPdf(TokenPrintDocument slip)
{
    // Lives in this coroutine's frame until the await below ends. Returning render's task directly
    // would destroy the renderer while that task might still be running.
    const TokenPdfRenderer renderer;
    auto rendering = renderer.render(std::move(slip), true);
    co_return co_await rendering;
}

} // namespace parvelo
