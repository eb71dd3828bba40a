/*
 * Turns an issued token's slip into print data in three forms: an A4 PDF of painted text strips, a
 * roll PDF of text in fixed columns, and PNG strips for a thermal printer. All three take their
 * wording from visitorTokenParagraphs and do the costly layout in a closure that renderDocument
 * runs on a worker. The closures own their data and do not use the renderer object. The two
 * painted forms also hand over the font load, because their painting requires loaded fonts; the
 * roll PDF passes none.
 */
#include "services/visitors/visitor_token_print.h"

#include "models/visitors/visitor_token_slip.h"
#include "platform/printing/print_service.h"
#include "services/printing/document_render.h"
#include "services/printing/print_font_load.h"
#include "services/printing/print_page_flow.h"
#include "services/printing/print_text_renderer.h"

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_token_print {
namespace {

// Used for both the A4 strips and the thermal images, so a change here affects both.
constexpr int kLinesPerStrip = 4;
constexpr double kA4StripPadding = 2;
constexpr double kA4StripSpace = 4;
constexpr double kFooterSize = 7;
constexpr double kFooterSpace = 8;

// The closing line of the two roll forms. The A4 form does not add it, because its page footer
// carries the same words.
PrintParagraph poweredBy()
{
    return PrintParagraph(u"POWERED BY PARVELO"_s,
                          {.size = 8, .bold = false, .align = PrintAlign::left});
}

/// Every strip of the slip's paragraphs at its own size, each followed by its space. The
/// fonts must be loaded.
std::vector<PrintFlowElement> a4Body(const std::vector<PrintParagraph> &paragraphs)
{
    // These values are positional, unlike those in headStrips: reordering the fields of Options
    // could change their meaning and still compile.
    const PrintTextRenderer::Options options {kLinesPerStrip, 3, PrintAlign::left, kA4StripPadding};
    std::vector<PrintFlowElement> body;
    for (const PrintParagraph &paragraph : paragraphs) {
        for (PrintTextImage &strip :
             PrintTextRenderer::renderLoaded(paragraph.text(), paragraph.bold(), paragraph.size(),
                                             VisitorTokenPdfRenderer::a4StripWidth, options)) {
            body.push_back(PrintFlowElement::strip(std::move(strip)));
            body.push_back(PrintFlowElement::space(kA4StripSpace));
        }
    }
    return body;
}

// Runs on the worker once the fonts are loaded, since a4Body paints the text straight away.
QByteArray a4Pdf(const QString &title, const std::vector<PrintParagraph> &paragraphs)
{
    PrintPageText pageText;
    // The placeholders stay unfilled here, as the page numbers are known only once the page flow
    // has laid out the strips.
    pageText.pageNumber = u"POWERED BY PARVELO | %1/%2"_s;
    pageText.pageNumberSize = kFooterSize;
    pageText.pageNumberSpace = kFooterSpace;
    constexpr double margin = VisitorTokenPdfRenderer::a4Margin;
    return PrintPageFlow::writePdf(title, a4Body(paragraphs), {},
                                   PrintPageFlow::Margins {margin, margin, margin, margin},
                                   pageText);
}

// Paints each paragraph at twice its size with scale 1, so the closing line of size 8 is drawn at
// 16. The strips of all paragraphs form one flat list, which must be printed in this order to read
// correctly.
std::vector<QByteArray> headStrips(const std::vector<PrintParagraph> &paragraphs)
{
    const PrintTextRenderer::Options options {.linesPerSegment = kLinesPerStrip, .scale = 1};
    std::vector<QByteArray> images;
    for (const PrintParagraph &paragraph : paragraphs) {
        for (PrintTextImage &strip : PrintTextRenderer::renderLoaded(
                 paragraph.text(), paragraph.bold(), paragraph.size() * 2,
                 VisitorTokenPdfRenderer::rollImageWidth, options))
            images.push_back(std::move(strip.pngBytes));
    }
    return images;
}

} // namespace
} // namespace visitor_token_print

namespace VisitorTokenPaperSize {

QPageLayout format(VisitorTokenPaper paper)
{
    // Any value other than a4 gets the roll format.
    return paper == VisitorTokenPaper::a4 ? a4PrintFormat() : rollPrintFormat(80, 200);
}

} // namespace VisitorTokenPaperSize

// The single source of the slip's wording. thermalText asks for English; the painted forms leave
// the flag at its default.
std::vector<PrintParagraph> visitorTokenParagraphs(const IssuedToken &token, bool english)
{
    return VisitorTokenSlip::fromToken(token.tokenNumber(), token.token()).paragraphs(english);
}

// Without a font load of its own, the renderer uses the shared bundled one. The pointer is not
// owned and must stay valid until running renders finish.
VisitorTokenPdfRenderer::VisitorTokenPdfRenderer(PrintFontLoad *fonts)
    : _fonts(fonts ? fonts : &PrintFontLoad::bundled())
{ }

QString VisitorTokenPdfRenderer::title(const IssuedToken &token)
{
    return u"Visitor token "_s + QString::number(token.tokenNumber());
}

// Uses no member and no fonts, so render's worker can call it without the renderer.
ThermalTextDocument VisitorTokenPdfRenderer::thermalText(const IssuedToken &token)
{
    std::vector<PrintParagraph> paragraphs = visitorTokenParagraphs(token, true);
    paragraphs.push_back(visitor_token_print::poweredBy());
    return ThermalTextDocument::fromParagraphs(paragraphs, rollColumns);
}

QCoro::Task<QByteArray> VisitorTokenPdfRenderer::render(IssuedToken token,
                                                        VisitorTokenPaper paper) const
{
    // Copied to a local, like everything the closures need, so that nothing is read from the
    // object after the first wait.
    PrintFontLoad *const fonts = _fonts;
    // Taken before the token is moved into the closure below.
    const QString pdfTitle = title(token);
    if (paper == VisitorTokenPaper::mm80) {
        // Romanising and wrapping a long address is not free: laid out on the worker too.
        std::function<QByteArray()> write = [token = std::move(token), pdfTitle] {
            // The paragraphs are built on the worker here, so a slip that cannot print is reported
            // through the awaited rendering, not before it starts as for A4.
            return thermalText(token).renderPdf(pdfTitle, rollPageSize);
        };
        auto rendering = renderDocument(std::move(write));
        co_return co_await rendering;
    }
    // Built here, so that a slip that cannot print is refused without waiting for the fonts.
    std::vector<PrintParagraph> paragraphs = visitorTokenParagraphs(token);
    std::function<QByteArray()> write = [paragraphs = std::move(paragraphs), pdfTitle] {
        return visitor_token_print::a4Pdf(pdfTitle, paragraphs);
    };
    // Passing the fonts makes the rendering wait for them, which a4Body relies on.
    auto rendering = renderDocument(std::move(write), fonts);
    co_return co_await rendering;
}

QCoro::Task<std::vector<QByteArray>>
VisitorTokenPdfRenderer::renderThermalImages(IssuedToken token) const
{
    PrintFontLoad *const fonts = _fonts;
    std::vector<PrintParagraph> paragraphs = visitorTokenParagraphs(token);
    // Added last so that it ends the printout; these images have no page footer to carry it.
    paragraphs.push_back(visitor_token_print::poweredBy());
    std::function<std::vector<QByteArray>()> paint = [paragraphs = std::move(paragraphs)] {
        return visitor_token_print::headStrips(paragraphs);
    };
    auto painting = renderDocument(std::move(paint), fonts);
    co_return co_await painting;
}

} // namespace parvelo
