/*
 * Builds the printed slip of a pharmacy bill and turns it into a PDF or into image strips for a
 * thermal printer. pharmacyBillParagraphs makes the list of text lines both outputs start from: it
 * writes the heading, correction, clinic and patient lines itself, takes the items, totals and
 * notes from appendPharmacyBillBody, then checks the total length. The PDF path asks for the
 * English lines and sets them in a fixed number of columns, while the image path asks for the
 * Hindi lines and paints them at the print head's pixel width. Both paths move the bill into a
 * closure and give that to renderDocument, so the line checks run when the closure runs and not
 * when the render is requested.
 */
#include "services/pharmacy/pharmacy_bill_print.h"

#include "models/printing/print_result.h"
#include "platform/printing/print_service.h"
#include "services/printing/document_render.h"
#include "services/printing/print_font_load.h"
#include "services/printing/print_head_strips.h"

#include <QSizeF>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

// Inclusive: a bill of 1000 packed medicines still prints and one of 1001 is refused.
constexpr qsizetype kMaxPharmacyBillItems = 1000;
// Counted in QString units, so a letter with a separate vowel sign counts as two or more.
constexpr qsizetype kMaxPharmacyBillCharacters = 200'000;

// Text of spaces alone counts as blank. Callers use this to decide whether a row appears, but
// print the value itself untrimmed.
bool blankBillText(const QString &text)
{
    return text.trimmed().isEmpty();
}

/// The slip's two languages side by side: every label is chosen once, here.
class PharmacyBillWords final
{
public:
    explicit PharmacyBillWords(bool english)
        : _english(english)
    { }

    // Both texts are built before one is chosen, so an argument must be valid to compute in either
    // language.
    QString operator()(const QString &hindi, const QString &english) const
    {
        return _english ? english : hindi;
    }

    QString money(const QString &hindiLabel, const QString &englishLabel, qint64 paise) const
    {
        // The currency sign goes through the same language choice as the label, so the two can't
        // disagree within one row.
        return (*this)(hindiLabel, englishLabel) + u": "_s + (*this)(u"₹"_s, u"Rs."_s) + u' '
            + formatPharmacyMoney(paise);
    }

private:
    bool _english;
};

PrintParagraph pharmacyBillLine(QString text, double size = 11, bool bold = false)
{
    return PrintParagraph(std::move(text), {.size = size, .bold = bold, .align = PrintAlign::left});
}

// Two facts pick one of four labels. An unpriced medicine forces the "entered prices" wording,
// because the sum can't include it; a discount turns a total into an amount due. One unpriced
// medicine and a discount give "Due on entered prices".
QString pharmacyBillTotalLabel(const PharmacyBillWords &words, bool unpriced, bool discounted)
{
    if (!unpriced)
        return discounted ? words(u"कुल देय राशि"_s, u"TOTAL DUE"_s) : words(u"कुल"_s, u"TOTAL"_s);
    return discounted ? words(u"दर्ज कीमतों पर देय राशि"_s, u"Due on entered prices"_s)
                      : words(u"दर्ज कीमतों का कुल"_s, u"Total of entered prices"_s);
}

/// The customer's and the operator's lines: items, totals and the two notes.
void appendPharmacyBillBody(std::vector<PrintParagraph> &lines, const PharmacyBill &bill,
                            const QList<PharmacyBillItem> &items, const PharmacyBillWords &words)
{
    lines.push_back(pharmacyBillLine(words(u"पैक की गई दवाइयाँ"_s, u"Packed medicines"_s), 11, true));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const PharmacyBillItem &item = items[i];
        lines.push_back(
            pharmacyBillLine(QString::number(i + 1) + u". "_s + item.medicine, 11, true));
        // The test is for the presence of a price, not its value: a price entered as zero paise
        // still prints as a price, and a missing one prints as not entered.
        lines.push_back(pharmacyBillLine(
            item.pricePaise
                ? words(u"पूरी मात्रा की कीमत: ₹"_s, u"Price for full packed quantity: Rs."_s) + u' '
                    + formatPharmacyMoney(*item.pricePaise)
                : words(u"कीमत नहीं दर्ज"_s, u"Price not entered"_s)));
    }

    const qsizetype unpriced = bill.unpricedCount();
    const qint64 discount = bill.discountPaise();
    // The subtotal and discount rows appear together or not at all. Without a discount the total
    // row stands alone, since a subtotal would repeat the same amount.
    if (discount > 0) {
        // Summed again from the bill's lines, while the discount and the total are asked of the
        // bill itself. With lines of 30000 and 20000 paise and a discount of 5000, the subtotal is
        // 50000 and the amount due 45000.
        const qint64 subtotal = _pharmacySubtotal(bill.lines());
        lines.push_back(pharmacyBillLine(
            unpriced > 0
                ? words.money(u"दर्ज कीमतों का कुल"_s, u"Subtotal of entered prices"_s, subtotal)
                : words.money(u"दवाइयों का कुल"_s, u"Subtotal"_s, subtotal)));
        lines.push_back(pharmacyBillLine(words(u"डिस्काउंट: − ₹"_s, u"Discount: - Rs."_s) + u' '
                                         + formatPharmacyMoney(discount)));
    }
    const QString total = pharmacyBillTotalLabel(words, unpriced > 0, discount > 0);
    // The label is already in the slip's language, so it is passed for both and money() only has
    // to choose the currency sign.
    lines.push_back(pharmacyBillLine(words.money(total, total, bill.totalPaise()), 13, true));
    lines.push_back(pharmacyBillLine(words(u"पैक दवाइयाँ"_s, u"Packed medicines"_s) + u": "_s
                                     + QString::number(bill.packedCount())));
    // Repeats in words what the total's label hints at, with the count, so that a partial sum
    // isn't read as the full price.
    if (unpriced > 0) {
        const QString count = QString::number(unpriced);
        lines.push_back(pharmacyBillLine(words(
            count + u" दवाइयों की कीमत नहीं दर्ज है। ऊपर के कुल में केवल दर्ज कीमतें शामिल हैं।"_s,
            u"Prices for "_s + count
                + u" medicines were not entered. The total above includes only entered prices."_s)));
    }
    lines.push_back(
        pharmacyBillLine(words(u"हर कीमत उस दवा की पूरी पैक मात्रा की है।"_s,
                               u"Each price is for the full packed quantity of that medicine."_s),
                         8));
    lines.push_back(pharmacyBillLine(
        words(
            u"मेडिकल संचालक के लिए निर्देश: दवाइयाँ केवल डॉक्टर द्वारा लिखी गई मात्रा में ही दें। निर्धारित मात्रा से अधिक न दें।"_s,
            u"For the pharmacy: dispense only the quantities prescribed by the doctor. Do not dispense more than prescribed."_s),
        8));
}

} // namespace

namespace PharmacyBillPaperSize {

// Maps to the lab's paper type, so both kinds of slip share one definition of the roll page. A
// value other than mm58 is treated as 80 mm, here and in the functions below.
DiagnosticPageFormat format(PharmacyBillPaper paper)
{
    return DiagnosticPaperSize::format(paper == PharmacyBillPaper::mm58 ? DiagnosticPaper::mm58
                                                                        : DiagnosticPaper::mm80);
}

QPageLayout pageLayout(PharmacyBillPaper paper)
{
    // Width and length in millimetres. render() sizes its PDF from format() and not from this
    // layout, so the two must be changed together.
    return rollPrintFormat(paper == PharmacyBillPaper::mm58 ? 58 : 80, 200);
}

int columns(PharmacyBillPaper paper)
{
    return paper == PharmacyBillPaper::mm58 ? 32 : 48;
}

// Pixels per column are the same on both rolls: 384 / 32 = 12 and 576 / 48 = 12. Changing one of
// these widths without columns() would break that match.
double imageWidth(PharmacyBillPaper paper)
{
    return paper == PharmacyBillPaper::mm58 ? 384 : 576;
}

QString pickerTitle(PharmacyBillPaper paper)
{
    return (paper == PharmacyBillPaper::mm58 ? u"58"_s : u"80"_s) + u"mm थर्मल प्रिंटर चुनें"_s;
}

} // namespace PharmacyBillPaperSize

// The order of the pushes is the order on paper. Rows with optional values are left out when
// blank, so no label is printed without its value.
std::vector<PrintParagraph> pharmacyBillParagraphs(const PharmacyBill &bill, bool english)
{
    const QList<PharmacyBillItem> items = bill.items();
    // Checked before a line is built. An empty bill and an oversized one share the same message.
    if (items.isEmpty() || items.size() > kMaxPharmacyBillItems)
        throw PrintDocumentException(u"बिल में पैक की गई दवाइयाँ उपलब्ध नहीं हैं।"_s);

    const PharmacyBillWords words(english);
    const PharmacyPrescription &prescription = bill.prescription();
    std::vector<PrintParagraph> lines;
    lines.push_back(pharmacyBillLine(bill.medicalName(), 14, true));
    if (!blankBillText(bill.address()))
        lines.push_back(pharmacyBillLine(bill.address()));
    if (!blankBillText(bill.phoneE164()))
        lines.push_back(pharmacyBillLine(words(u"मेडिकल फोन"_s, u"Pharmacy phone"_s) + u": "_s
                                         + bill.phoneE164()));
    lines.push_back(pharmacyBillLine(words(u"मेडिकल बिल"_s, u"PHARMACY BILL"_s), 12, true));
    lines.push_back(
        pharmacyBillLine(words(u"बिल नं."_s, u"Bill No."_s) + u": "_s + bill.billNumber()));
    lines.push_back(pharmacyBillLine(words(u"बिल तारीख"_s, u"Bill date"_s) + u": "_s
                                     + diagnosticPrintDate(bill.createdAt())));
    // A non-empty id of the corrected bill is what marks a correction. The "MB-" prefix is added
    // here to the bare id, whereas this bill's own number comes ready from billNumber().
    if (!bill.correctsBillId().isEmpty()) {
        lines.push_back(pharmacyBillLine(words(u"संशोधित बिल"_s, u"CORRECTED BILL"_s), 11, true));
        lines.push_back(pharmacyBillLine(words(u"मूल बिल"_s, u"Original bill"_s) + u": MB-"_s
                                         + bill.correctsBillId()));
        if (!blankBillText(bill.correctionReason()))
            lines.push_back(pharmacyBillLine(words(u"सुधार"_s, u"Correction"_s) + u": "_s
                                             + bill.correctionReason()));
    }
    lines.push_back(pharmacyBillLine(prescription.clinicName(), 11, true));
    // The separator belongs to the degree, so a doctor without one doesn't get a trailing " | ".
    lines.push_back(pharmacyBillLine(prescription.doctorName()
                                     + (blankBillText(prescription.doctorDegree())
                                            ? QString()
                                            : u" | "_s + prescription.doctorDegree())));
    lines.push_back(pharmacyBillLine(words(u"टोकन"_s, u"Token"_s) + u' '
                                         + QString::number(prescription.tokenNumber()) + u" | "_s
                                         + prescription.patientName(),
                                     11, true));
    if (!blankBillText(prescription.patientPhone()))
        lines.push_back(pharmacyBillLine(words(u"मरीज फोन"_s, u"Patient phone"_s) + u": "_s
                                         + prescription.patientPhone()));
    lines.push_back(pharmacyBillLine(words(u"पर्चा तारीख"_s, u"Prescription date"_s) + u": "_s
                                     + prescription.date()));
    appendPharmacyBillBody(lines, bill, items, words);

    // The sum covers the lines built so far. The footer that thermalText and renderThermalImages
    // add is pushed after this check and doesn't count towards the limit.
    qsizetype characters = 0;
    for (const PrintParagraph &line : lines)
        characters += line.text().size();
    if (characters > kMaxPharmacyBillCharacters)
        throw PrintDocumentException(u"बिल बहुत बड़ा है। दवाइयों की जानकारी जाँचकर फिर प्रयास करें।"_s);
    return lines;
}

// A null pointer selects the shared bundled fonts. The pointer is not owned, so a font load passed
// in must outlive the renders started with it.
PharmacyBillPdfRenderer::PharmacyBillPdfRenderer(PrintFontLoad *fonts)
    : _fonts(fonts ? fonts : &PrintFontLoad::bundled())
{ }

// Needs no instance state, so it can run inside the closure made by render() without holding on to
// the renderer.
ThermalTextDocument PharmacyBillPdfRenderer::thermalText(const PharmacyBill &bill,
                                                         PharmacyBillPaper paper)
{
    std::vector<PrintParagraph> lines = pharmacyBillParagraphs(bill, true);
    lines.push_back(pharmacyBillLine(u"POWERED BY PARVELO"_s, 8));
    return ThermalTextDocument::fromParagraphs(lines, PharmacyBillPaperSize::columns(paper));
}

QCoro::Task<QByteArray> PharmacyBillPdfRenderer::render(PharmacyBill bill,
                                                        PharmacyBillPaper paper) const
{
    // Worked out before the closure is made, and captured by value with the bill, so the closure
    // depends on nothing in the caller.
    const DiagnosticPageFormat format = PharmacyBillPaperSize::format(paper);
    // Laid out on the worker too: romanising and wrapping a hundred medicines is not free.
    std::function<QByteArray()> write = [bill = std::move(bill), paper, format] {
        return thermalText(bill, paper)
            .renderPdf(bill.billNumber(), QSizeF(format.width, format.height));
    };
    auto rendering = renderDocument(std::move(write));
    co_return co_await rendering;
}

QCoro::Task<std::vector<QByteArray>>
PharmacyBillPdfRenderer::renderThermalImages(PharmacyBill bill, PharmacyBillPaper paper) const
{
    // Owns its copy of the bill, as in render(). Leaving out the language argument below selects
    // the Hindi lines.
    std::function<std::vector<QByteArray>()> paint = [bill = std::move(bill), paper] {
        std::vector<PrintParagraph> lines = pharmacyBillParagraphs(bill);
        lines.push_back(pharmacyBillLine(u"PARVELO"_s, 8));
        return printHeadStripsLoaded(lines, PharmacyBillPaperSize::imageWidth(paper));
    };
    // The fonts are passed on here because this path paints text; render() passes none. The member
    // is read before the await, so the renderer itself isn't needed after that.
    auto rendering = renderDocument(std::move(paint), _fonts);
    co_return co_await rendering;
}

} // namespace parvelo
