#pragma once

#include "models/printing/print_paragraph.h"
#include "services/printing/thermal_text_document.h"
#include "services/queue/queue_service.h"

#include <QByteArray>
#include <QPageLayout>
#include <QSizeF>
#include <QString>

#include <QCoroTask>

#include <vector>

namespace parvelo {

class PrintFontLoad;

/// The papers a visitor slip prints on, in the order the receipt offers them.
enum class VisitorTokenPaper { a4, mm80 };

namespace VisitorTokenPaperSize {
/// A4 with 20 mm margins on every side; the 80 by 200 mm roll printed edge to edge.
QPageLayout format(VisitorTokenPaper paper);
} // namespace VisitorTokenPaperSize

/// The issued token's slip as left-aligned paragraphs, Hindi labels or, `english`, English
/// ones. Passes on the slip's PrintDocumentException for an incomplete or too long token.
std::vector<PrintParagraph> visitorTokenParagraphs(const IssuedToken &token, bool english = false);

/// A visitor slip as printable output: the A4 PDF of rasterised Hindi strips, the 80 mm roll
/// PDF of its romanised English text, and PNG strips for a roll printer's head. Stateless: one
/// instance serves every caller, and each render owns what it reads.
class VisitorTokenPdfRenderer final
{
public:
    /// The roll page, 80 by 200 mm.
    static constexpr QSizeF rollPageSize {226.7716535433071, 566.9291338582677};
    /// 15 mm on every side of an A4 page, in place of the paper's own 20 mm.
    static constexpr double a4Margin = 42.51968503937008;
    /// The A4 width between two 15 mm margins.
    static constexpr double a4StripWidth = 510.2362204724409;
    static constexpr int rollColumns = 48;
    /// An 80 mm printer's head, in its pixels.
    static constexpr double rollImageWidth = 576;

    /// Renders share the process's one font load unless a test gives its own.
    explicit VisitorTokenPdfRenderer(PrintFontLoad *fonts = nullptr);

    /// "Visitor token " and the number: both PDFs' title, which the roll also prints as every
    /// page's header.
    static QString title(const IssuedToken &token);

    /// The slip's PDF on `paper`, laid out and written off the calling thread. Passes on the
    /// slip's and the layouts' PrintDocumentException.
    QCoro::Task<QByteArray> render(IssuedToken token,
                                   VisitorTokenPaper paper = VisitorTokenPaper::a4) const;
    /// The English paragraphs and "POWERED BY PARVELO" in the roll's 48 columns.
    static ThermalTextDocument thermalText(const IssuedToken &token);
    /// The Hindi paragraphs and "POWERED BY PARVELO" at twice their size, as PNG strips as wide
    /// as the roll's head.
    QCoro::Task<std::vector<QByteArray>> renderThermalImages(IssuedToken token) const;

private:
    PrintFontLoad *_fonts;
};

} // namespace parvelo
