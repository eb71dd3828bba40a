#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "models/diagnostics/pathology_bill.h"
#include "models/printing/print_paragraph.h"
#include "services/printing/thermal_text_document.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <vector>

namespace parvelo {

class PrintFontLoad;

/// The lab bill as print paragraphs, in English on every paper, ending with the product line.
/// The address and the patient's phone are left out when empty; the discount is shown only
/// when there is one.
std::vector<PrintParagraph> pathologyBillParagraphs(const PathologyBill &bill);

/// A lab bill as printable output: the roll PDF of its romanised text, or the A4 PDF whose
/// whole body is lossless image strips. Stateless: one instance serves every caller.
class PathologyBillRenderer final
{
public:
    /// Renders share the process's one font load unless a test gives its own.
    explicit PathologyBillRenderer(PrintFontLoad *fonts = nullptr);

    /// The paragraphs in 32 columns for 58 mm and 48 for any other paper.
    ThermalTextDocument thermalText(const PathologyBill &bill, DiagnosticPaper paper) const;

    /// The PDF bytes of `bill` on `paper`, rendered off the calling thread. A roll is titled
    /// "Pathology bill " and the bill id; A4 pages carry "PATHOLOGY TEST BILL" above and
    /// "PARVELO | n/N" below.
    QCoro::Task<QByteArray> render(PathologyBill bill, DiagnosticPaper paper) const;

private:
    // Static so that nothing of the renderer is read once the render is under way: a caller
    // may let a renderer of its own go before the PDF is done.
    static QCoro::Task<QByteArray> _renderA4(PathologyBill bill, PrintFontLoad *fonts);

    PrintFontLoad *_fonts;
};

} // namespace parvelo
