#pragma once

#include "models/diagnostics/diagnostic_bill.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "models/printing/print_paragraph.h"
#include "platform/value.h"

#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

/// The paper of every diagnostic and lab print, in the order the paper choices list them.
enum class DiagnosticPaper { mm58, mm80, a4 };

/// A PDF page in points, with its four margins.
struct DiagnosticPageFormat
{
    double width = 0;
    double height = 0;
    double marginLeft = 0;
    double marginTop = 0;
    double marginRight = 0;
    double marginBottom = 0;

    friend bool operator==(const DiagnosticPageFormat &, const DiagnosticPageFormat &) = default;
};

namespace DiagnosticPaperSize {
/// What the paper choices show and what the printer picker's title is built from.
QString label(DiagnosticPaper paper);
/// A roll printer: English romanised text rather than Hindi.
bool thermal(DiagnosticPaper paper);
/// A roll is 200 mm long and printed edge to edge; A4 keeps 20 mm on every side.
DiagnosticPageFormat format(DiagnosticPaper paper);
} // namespace DiagnosticPaperSize

/// Paise as rupees with two decimals, no grouping and no currency sign ("123.45").
QString diagnosticMoney(qint64 paise);

/// The India wall-clock time of `instant`: "05/03/2025 00:15 IST".
QString diagnosticPrintDate(Timestamp instant);

/// The referral slip that the patient carries to the tests, or, given the bill, the clinic
/// test bill, laid out as print paragraphs: English for roll printers, Hindi for A4.
class DiagnosticPrintDocument final
{
public:
    /// For a bill, `order` is the bill's own order(). Checks nothing: paragraphs() does.
    explicit DiagnosticPrintDocument(DiagnosticReferral order,
                                     std::optional<DiagnosticBill> bill = std::nullopt);

    const DiagnosticReferral &order() const { return _order; }
    const std::optional<DiagnosticBill> &bill() const { return _bill; }

    /// Throws PrintDocumentException when the referral has no confirmed creation time or no
    /// printable test list, or when a bill has nothing to bill; passes on the records' state
    /// errors.
    std::vector<PrintParagraph> paragraphs(bool thermal = true) const;
    /// The print job's name: "Test_Order_" or "Test_Bill_" and the order id.
    QString documentName() const;

private:
    DiagnosticReferral _order;
    std::optional<DiagnosticBill> _bill;
};

} // namespace parvelo
