#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "models/pharmacy/pharmacy_bill.h"
#include "models/printing/print_paragraph.h"
#include "services/printing/thermal_text_document.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <QCoroTask>

#include <vector>

namespace parvelo {

class PrintFontLoad;

/// The rolls a medical bill prints on; there is no A4 form of it.
enum class PharmacyBillPaper { mm58, mm80 };

namespace PharmacyBillPaperSize {
/// 58 or 80 mm wide, 200 mm long, printed edge to edge: the lab's roll pages.
DiagnosticPageFormat format(PharmacyBillPaper paper);
/// The same page as the print system takes it.
QPageLayout pageLayout(PharmacyBillPaper paper);
/// The roll text's width: 32 or 48 characters.
int columns(PharmacyBillPaper paper);
/// The print head's width in its pixels: 384 or 576.
double imageWidth(PharmacyBillPaper paper);
/// "58mm थर्मल प्रिंटर चुनें", "80mm थर्मल प्रिंटर चुनें".
QString pickerTitle(PharmacyBillPaper paper);
} // namespace PharmacyBillPaperSize

/// The bill's slip as plain left-aligned lines, in Hindi or, `english`, in English. Values are
/// printed as stored. Throws PrintDocumentException "बिल में पैक की गई दवाइयाँ उपलब्ध नहीं
/// हैं।" for no packed medicine or more than 1000, and "बिल बहुत बड़ा है। दवाइयों की जानकारी
/// जाँचकर फिर प्रयास करें।" when the lines hold more than 200,000 characters.
std::vector<PrintParagraph> pharmacyBillParagraphs(const PharmacyBill &bill, bool english = false);

/// A medical bill as printable output: the roll PDF of its romanised English text, which is
/// what prints and what is saved, and the Hindi lines as strips for a roll printer's head.
/// Stateless: one instance serves every caller.
class PharmacyBillPdfRenderer final
{
public:
    /// Renders share the process's one font load unless a test gives its own.
    explicit PharmacyBillPdfRenderer(PrintFontLoad *fonts = nullptr);

    /// The English lines and "POWERED BY PARVELO" in the paper's columns. Passes on the
    /// lines' and the layout's PrintDocumentException.
    static ThermalTextDocument thermalText(const PharmacyBill &bill, PharmacyBillPaper paper);

    /// The roll PDF on the paper's page, titled with the bill number; laid out and written off
    /// the calling thread.
    QCoro::Task<QByteArray> render(PharmacyBill bill, PharmacyBillPaper paper) const;

    /// The Hindi lines and "PARVELO" as PNG strips as wide as the paper's print head.
    QCoro::Task<std::vector<QByteArray>> renderThermalImages(PharmacyBill bill,
                                                             PharmacyBillPaper paper) const;

private:
    PrintFontLoad *_fonts;
};

} // namespace parvelo
