#pragma once

#include "models/printing/print_paragraph.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

/// One element of an A4 page flow: a line of PDF text, a rasterised strip, a space, or one line
/// of a row whose boxes stand side by side, aligned at their top.
struct PrintFlowElement
{
    enum class Kind { text, image, space, row };

    struct Box
    {
        double x = 0;
        double width = 0;
        double height = 0;
        /// None leaves the box white (a cell's space, or a cell with fewer strips).
        std::optional<PrintTextImage> image;
    };

    Kind kind = Kind::space;
    /// Points; a text line's height is measured when the flow is written.
    double height = 0;
    QString text;
    double size = 11;
    bool bold = false;
    std::optional<PrintTextImage> image;
    std::vector<Box> boxes;

    static PrintFlowElement textLine(QString text, double size, bool bold);
    static PrintFlowElement strip(PrintTextImage image);
    static PrintFlowElement space(double height);
    /// A row line holding only spaces is itself a space.
    static PrintFlowElement rowLine(std::vector<Box> boxes);

    /// A space may be dropped where a page ends; everything else moves whole to the next page.
    bool isSpace() const { return kind == Kind::space; }
};

/// Where the flow put each body element: its page, and its top below the body area's top.
/// `page` is -1 for a space dropped at the end of a page.
struct PrintFlowPlacement
{
    int page = -1;
    double top = 0;
    /// Below 1 for an element taller than a whole body area, drawn shrunk to fit it.
    double shrink = 1;
};

struct PrintFlowPages
{
    int pageCount = 0;
    std::vector<PrintFlowPlacement> placements;
};

/// The lines of the standard font that every page repeats around its body.
struct PrintPageText
{
    /// Above the body at the left, when not empty.
    QString header;
    double headerSize = 8;
    /// Between the header and the body.
    double headerSpace = 5;
    /// The centred last line of every page; "%1" is the page number, "%2" the count.
    QString pageNumber = QStringLiteral("Page %1 / %2");
    double pageNumberSize = 7;
    /// Between the body area (with the footer elements) and the page number line.
    double pageNumberSpace = 0;
};

/// An A4 document flowed from page to page, each page ending in the same centred footer and
/// its page number line. Pagination works on heights alone, apart from painting.
class PrintPageFlow final
{
public:
    struct Margins
    {
        double left = 40;
        double top = 120;
        double right = 40;
        double bottom = 30;
    };

    /// One item of the pagination: an element's height and whether it is a space.
    struct Item
    {
        double height = 0;
        bool space = false;
    };

    static constexpr int maxPages = 500;

    /// Fills pages of `bodyHeight` points in order. More than `pageLimit` pages throw the slip
    /// size exception as soon as the next page would start.
    static PrintFlowPages paginate(const std::vector<Item> &items, double bodyHeight,
                                   int pageLimit = maxPages);

    /// The PDF bytes of the flow on A4 under `title`; the fonts must be loaded. Throws the
    /// size exception past `maxPages` pages, before any page is painted.
    static QByteArray writePdf(const QString &title, std::vector<PrintFlowElement> body,
                               std::vector<PrintFlowElement> footer, Margins margins,
                               const PrintPageText &pageText = {});
};

} // namespace parvelo
