/*
 * Draws paragraphs as PNG strips for a printer's head: a row goes through the renderer's column
 * path, other paragraphs through its plain text path. All strips end in one flat list, in
 * paragraph order and with no mark where a paragraph ends.
 */
#include "services/printing/print_head_strips.h"

#include "services/printing/print_text_renderer.h"

namespace parvelo {
namespace {

constexpr double kPrintHeadRowGap = 12;
constexpr int kPrintHeadLinesPerStrip = 4;

} // namespace

double printHeadTextSize(double size)
{
    // For example 14 gives 28, while 11 gives 20 instead of 22. The comparison is exact, so 11.5
    // gives 23.
    return size == 11 ? 20 : 2 * size;
}

std::vector<QByteArray> printHeadStripsLoaded(const std::vector<PrintParagraph> &paragraphs,
                                              double width)
{
    std::vector<QByteArray> images;
    for (const PrintParagraph &paragraph : paragraphs) {
        std::vector<PrintTextImage> strips;
        if (paragraph.isRow()) {
            const std::vector<PrintParagraph> &cells = *paragraph.cells();
            // Matched to the cells by index and read unchecked below, so there must be a flex for
            // every cell.
            const std::vector<int> flexes = paragraph.checkedFlexes();
            std::vector<PrintTextColumn> columns;
            for (std::size_t k = 0; k < cells.size(); ++k) {
                const PrintParagraph &cell = cells[k];
                columns.push_back({cell.text(), printHeadTextSize(cell.size()), cell.bold(),
                                   cell.align(), flexes[k]});
            }
            strips = PrintTextRenderer::renderRowLoaded(columns, kPrintHeadRowGap, 1, width,
                                                        kPrintHeadLinesPerStrip);
        } else {
            const PrintTextRenderer::Options options {kPrintHeadLinesPerStrip, 1, paragraph.align(),
                                                      4.0};
            strips = PrintTextRenderer::renderLoaded(paragraph.text(), paragraph.bold(),
                                                     printHeadTextSize(paragraph.size()), width,
                                                     options);
        }
        // Only the PNG bytes are kept; the strip's separate width and height are dropped here.
        for (PrintTextImage &strip : strips)
            images.push_back(std::move(strip.pngBytes));
    }
    return images;
}

} // namespace parvelo
