/*
 * Lays out text lines, image strips, rows and spaces on A4 pages and writes them as a PDF in
 * memory. writePdf measures the text against the PDF device, takes margins, header and footer off
 * the page height and gives the rest to paginate. paginate only decides page, top and shrink for
 * the items; a second pass then paints page by page from those placements. Splitting the two makes
 * the page count known before the first page number is drawn.
 */
#include "services/printing/print_page_flow.h"

#include "models/printing/print_result.h"
#include "platform/errors.h"
#include "services/printing/print_font_load.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace parvelo {

namespace {

// Sums of many heights drift by far less than this.
constexpr double kTolerance = 1e-6;

// Used both when the body has no room and when the page limit is reached. The Hindi text tells the
// user that the slip is too large and to retry with less detail.
PrintDocumentException slipTooLarge()
{
    return PrintDocumentException(QStringLiteral("पर्ची बहुत बड़ी है। कम विवरण के साथ फिर प्रयास करें।"));
}

// Measuring and drawing both take their font from here, so measured heights match what is painted.
// Hinting is off because fitting glyphs to a 72 dpi grid would distort them.
QFont standardFont(double size, bool bold)
{
    QFont font;
    font.setFamilies({PrintFontLoad::standardFamily()});
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Leading is left out, so successive text lines touch unless a space is put between them. The
// device is needed because a point size resolves against its resolution.
double textHeight(const QFont &font, QPaintDevice *device)
{
    const QFontMetricsF metrics(font, device);
    return metrics.ascent() + metrics.descent();
}

// Borrowed for the painting pass only: writePdf owns the painter and the device. Lengths are in
// points.
struct Painting
{
    QPainter *painter = nullptr;
    QPaintDevice *device = nullptr;
    double left = 0;
    double contentWidth = 0;
};

void drawStrip(QPainter &painter, const PrintTextImage &strip, QPointF at, double shrink)
{
    // Decoded one at a time, so a long slip never holds more than one bitmap.
    const QImage image = QImage::fromData(strip.pngBytes, "png");
    // The target size comes from the strip's stated size, not the bitmap's pixels, so a strip with
    // more pixels prints finer, not larger.
    painter.drawImage(QRectF(at, QSizeF(strip.width, strip.height) * shrink), image);
}

void paintElement(const Painting &on, const PrintFlowElement &element, double top, bool centred,
                  double shrink)
{
    QPainter &painter = *on.painter;
    switch (element.kind) {
    case PrintFlowElement::Kind::text: {
        const QFont font = standardFont(element.size, element.bold);
        const QFontMetricsF metrics(font, on.device);
        const double advance = metrics.horizontalAdvance(element.text);
        // With left 40, a content width of 500 and text 200 wide, x is 40 + 150 = 190.
        const double x = centred ? on.left + (on.contentWidth - advance) / 2 : on.left;
        painter.setFont(font);
        painter.setPen(Qt::black);
        // drawText expects the baseline, so the ascent is added to bring the top of the line to
        // `top`.
        painter.drawText(QPointF(x, top + metrics.ascent()), element.text);
        break;
    }
    case PrintFlowElement::Kind::image: {
        const PrintTextImage &strip = *element.image;
        // Shrunk before centring, so that the strip is centred at the size it is drawn.
        const double width = strip.width * shrink;
        const double x = centred ? on.left + (on.contentWidth - width) / 2 : on.left;
        drawStrip(painter, strip, QPointF(x, top), shrink);
        break;
    }
    case PrintFlowElement::Kind::row:
        // A row ignores `centred`: its boxes carry their own offsets from the left margin. The
        // offsets shrink with the images, which keeps the columns in proportion.
        for (const PrintFlowElement::Box &box : element.boxes) {
            if (box.image)
                drawStrip(painter, *box.image, QPointF(on.left + box.x * shrink, top), shrink);
        }
        break;
    case PrintFlowElement::Kind::space:
        break;
    }
}

} // namespace

// The height is not set here, because it depends on the PDF device; writePdf fills it in before
// paginating.
PrintFlowElement PrintFlowElement::textLine(QString text, double size, bool bold)
{
    PrintFlowElement element;
    element.kind = Kind::text;
    element.text = std::move(text);
    element.size = size;
    element.bold = bold;
    return element;
}

PrintFlowElement PrintFlowElement::strip(PrintTextImage image)
{
    PrintFlowElement element;
    element.kind = Kind::image;
    element.height = image.height;
    element.image = std::move(image);
    return element;
}

PrintFlowElement PrintFlowElement::space(double height)
{
    PrintFlowElement element;
    element.height = height;
    return element;
}

PrintFlowElement PrintFlowElement::rowLine(std::vector<Box> boxes)
{
    PrintFlowElement element;
    // A row without any image has nothing to draw, so it becomes a space as tall as its tallest
    // box and may be dropped at a page end.
    const bool anyImage
        = std::any_of(boxes.begin(), boxes.end(), [](const Box &box) { return box.image; });
    element.kind = anyImage ? Kind::row : Kind::space;
    for (const Box &box : boxes)
        element.height = std::max(element.height, box.height);
    element.boxes = std::move(boxes);
    return element;
}

// Fills pages from the top in one pass and returns one placement per item, in item order. With a
// body of 100, an item of 60, a space of 30 and an item of 50 put the last on page two, since 90 +
// 50 exceeds 100. Had the space been 50, it would close page one, and even a following item of 10
// would move on.
PrintFlowPages PrintPageFlow::paginate(const std::vector<Item> &items, double bodyHeight,
                                       int pageLimit)
{
    // A footer that leaves no room for the body could never end the flow.
    if (!(bodyHeight > 0))
        throw slipTooLarge();
    // Counting starts at one, so an empty body still gives a page with its header and footer.
    PrintFlowPages pages {1, {}};
    pages.placements.reserve(items.size());
    double used = 0;
    bool full = false;
    for (const Item &item : items) {
        const bool fits = !full && used + item.height <= bodyHeight + kTolerance;
        // Once a page is full, further spaces are dropped too until another item opens the next
        // page, so trailing spaces add no page.
        if (item.space && !fits) {
            // A space that does not fit ends its page and is not carried to the next.
            full = true;
            // The empty placement keeps the list matched to the items by index, which the painting
            // pass relies on.
            pages.placements.push_back({});
            continue;
        }
        // An item too tall for a page that is still empty stays there and is shrunk; opening
        // another page would not help it.
        if (!fits && (used > 0 || full)) {
            if (pages.pageCount >= pageLimit)
                throw slipTooLarge();
            ++pages.pageCount;
            used = 0;
            full = false;
        }
        // An item 200 high in a body of 100 gets shrink 0.5 and fills the page exactly.
        const double shrink = item.height > bodyHeight ? bodyHeight / item.height : 1;
        pages.placements.push_back({pages.pageCount - 1, used, shrink});
        used += item.height * shrink;
    }
    return pages;
}

QByteArray PrintPageFlow::writePdf(const QString &title, std::vector<PrintFlowElement> body,
                                   std::vector<PrintFlowElement> footer, Margins margins,
                                   const PrintPageText &pageText)
{
    // Declared in the order bytes, buffer, writer and, later, painter, so that an exception
    // destroys the painter while the device under it still exists.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Parvelo"));
    // At 72 dots an inch the painter's unit is the point.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    // The writer's own margins are zero, so this is the whole sheet; the caller's margins are
    // subtracted by hand below.
    const QSizeF page = writer.pageLayout().fullRectPoints().size();

    for (auto *elements : {&body, &footer}) {
        for (PrintFlowElement &element : *elements) {
            if (element.kind == PrintFlowElement::Kind::text)
                element.height = textHeight(standardFont(element.size, element.bold), &writer);
        }
    }
    const double pageNumberHeight
        = textHeight(standardFont(pageText.pageNumberSize, false), &writer);
    // The footer, the page number and the space above it are reserved on every page, not just the
    // last.
    double footerHeight = pageNumberHeight + pageText.pageNumberSpace;
    for (const PrintFlowElement &element : footer)
        footerHeight += element.height;
    const double headerHeight = pageText.header.isEmpty()
        ? 0
        : textHeight(standardFont(pageText.headerSize, false), &writer) + pageText.headerSpace;
    const double bodyTop = margins.top + headerHeight;

    std::vector<Item> items;
    items.reserve(body.size());
    for (const PrintFlowElement &element : body)
        items.push_back({element.height, element.isSpace()});
    // On a page 842 high with margins of 40, no header and a footer of 62, the body gets 842 - 40
    // - 40 - 62 = 700.
    const PrintFlowPages pages
        = paginate(items, page.height() - bodyTop - margins.bottom - footerHeight);

    QPainter painter;
    if (!painter.begin(&writer))
        throw StateError(QStringLiteral("The PDF could not be written."));
    // Without it the strips would be stored as JPEG, blurring the Devanagari.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform | QPainter::LosslessImageRendering);
    const Painting on {&painter, &writer, margins.left,
                       page.width() - margins.left - margins.right};
    // Carried across pages: placed items are in page order, so each page resumes where the one
    // before stopped.
    std::size_t next = 0;
    for (int index = 0; index < pages.pageCount; ++index) {
        // Beginning the painter already opened the first page, so a new one is asked for only from
        // the second on.
        if (index > 0 && !writer.newPage())
            throw StateError(QStringLiteral("The PDF could not be written."));
        if (!pageText.header.isEmpty())
            paintElement(on,
                         PrintFlowElement::textLine(pageText.header, pageText.headerSize, false),
                         margins.top, false, 1);
        for (; next < body.size(); ++next) {
            const PrintFlowPlacement &placement = pages.placements[next];
            if (placement.page > index)
                break;
            if (placement.page == index)
                paintElement(on, body[next], bodyTop + placement.top, false, placement.shrink);
        }
        // Measured up from the bottom margin, so the footer stays at the foot of a page that the
        // body does not fill.
        double top = page.height() - margins.bottom - footerHeight;
        for (const PrintFlowElement &element : footer) {
            paintElement(on, element, top, true, 1);
            top += element.height;
        }
        // Chained arg calls fill the lowest-numbered marker first: the page number, then the page
        // count.
        const QString number = pageText.pageNumber.arg(index + 1).arg(pages.pageCount);
        paintElement(on, PrintFlowElement::textLine(number, pageText.pageNumberSize, false),
                     top + pageText.pageNumberSpace, true, 1);
    }
    // Ending the painter completes the PDF, so the bytes are returned only after it has succeeded.
    if (!painter.end())
        throw StateError(QStringLiteral("The PDF could not be written."));
    return bytes;
}

} // namespace parvelo
