/*
 * Loads a PDF from memory and paints it page by page on the printer, each page first rendered to a
 * gray image. One painter spans the whole job: the first page's paper is set before it begins, and
 * later pages get theirs before newPage(), since a layout has to be in place when its page starts.
 * Failures come back as text, with the painter ended first where a job is already open; nullopt
 * means that every page was painted and the job closed.
 */
#include "ui/printing/pdf_page_printer.h"

#include <QBuffer>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPointF>
#include <QPrinter>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Drivers report 600 or 1200 dpi; past 300 a slip only grows in memory and spool size.
constexpr int kMaxDpi = 300;

QImage grayscalePage(QPdfDocument &document, int page, QSize pixels)
{
    // QtPdf leaves the paper transparent; flattened on white so blank stays blank.
    QImage flattened(pixels, QImage::Format_RGB32);
    flattened.fill(Qt::white);
    {
        // The inner block ends the painter and frees the rendered image before the conversion, so
        // the copies of a page don't all stay in memory together.
        const QImage rendered = document.render(page, pixels);
        if (rendered.isNull())
            return {};
        QPainter painter(&flattened);
        painter.drawImage(0, 0, rendered);
    }
    return flattened.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

std::optional<QString> printPdfPages(QPrinter &printer, const QByteArray &bytes, PdfPaper paper)
{
    // The document reads from this buffer while pages render, so the buffer is declared first and
    // destroyed last.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // From a complete buffer the reader decides at once; anything but Ready is a refusal.
    if (document.status() != QPdfDocument::Status::Ready)
        return u"The PDF could not be read."_s;
    const int pages = document.pageCount();
    if (pages <= 0)
        return u"The PDF has no pages."_s;

    // Puts the painter's origin at the paper's corner, not the printable area's, so (0, 0) below
    // means the sheet's edge.
    printer.setFullPage(true);
    const auto setPaperFor = [&](int page) {
        if (paper != PdfPaper::usePageSize)
            return;
        // ExactMatch keeps the page's own size instead of snapping it to a standard one close to
        // it.
        printer.setPageLayout(QPageLayout(QPageSize(document.pagePointSize(page), QPageSize::Point,
                                                    QString(), QPageSize::ExactMatch),
                                          QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
    };
    setPaperFor(0);

    QPainter painter;
    if (!painter.begin(&printer))
        return u"The printer did not accept the job."_s;
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            setPaperFor(page);
            if (!printer.newPage()) {
                painter.end();
                return u"The printer stopped the job."_s;
            }
        }
        const QSizeF pagePoints = document.pagePointSize(page);
        if (pagePoints.width() <= 0 || pagePoints.height() <= 0) {
            painter.end();
            return u"The PDF has a page without a size."_s;
        }
        // Only the width decides: a 595 point page on paper 227 points wide shrinks to about 0.38,
        // while a 200 point page stays at 1.0.
        const double paperPoints = printer.pageLayout().fullRect(QPageLayout::Point).width();
        const double shrink = paper == PdfPaper::keepPrinterPaper && paperPoints > 0
            ? std::min(1.0, paperPoints / pagePoints.width())
            : 1.0;
        const QSizeF printedPoints = pagePoints * shrink;
        const int dpi = std::min(printer.resolution(), kMaxDpi);
        // Rounded up so that a fraction of a pixel isn't cut off: 595 by 842 points at 300 dpi
        // become 2480 by 3509 pixels.
        const QSize pixels(int(std::ceil(printedPoints.width() * dpi / 72.0)),
                           int(std::ceil(printedPoints.height() * dpi / 72.0)));
        const QImage image = grayscalePage(document, page, pixels);
        if (image.isNull()) {
            painter.end();
            return u"A PDF page could not be drawn."_s;
        }
        // Uses the printer's real resolution, not the capped one. At 600 dpi the target has twice
        // the image's pixels each way, and the printed size stays true.
        const double devicePerPoint = printer.resolution() / 72.0;
        painter.drawImage(QRectF(QPointF(0, 0), printedPoints * devicePerPoint), image);
    }
    if (!painter.end())
        return u"The printer did not finish the job."_s;
    return std::nullopt;
}

} // namespace parvelo
