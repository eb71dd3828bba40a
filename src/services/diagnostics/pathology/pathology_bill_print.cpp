/*
 * Turns a lab bill into one list of paragraphs and lays it out in two ways. Thermal papers go
 * through a fixed-column text document whose PDF is written by a render job; other papers are
 * painted paragraph by paragraph into image strips, which a page flow then sets on A4. Both start
 * from pathologyBillParagraphs(), so a change to a line there shows on the roll and on A4 alike.
 * The bill travels by value through the asynchronous steps, so the caller's copy is not needed
 * while a render runs.
 */
#include "services/diagnostics/pathology/pathology_bill_print.h"

#include "services/diagnostics/diagnostic_pdf_renderer.h"
#include "services/printing/document_render.h"
#include "services/printing/print_font_load.h"
#include "services/printing/print_page_flow.h"
#include "services/printing/print_text_renderer.h"

#include <QSizeF>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Added after every A4 strip, so also between the strips of one paragraph.
constexpr double kLabBillStripSpace = 3;

PrintParagraph labBillLine(QString text, double size = 11, bool bold = false)
{
    return PrintParagraph(std::move(text), {.size = size, .bold = bold, .align = PrintAlign::left});
}

int labBillColumns(DiagnosticPaper paper)
{
    return paper == DiagnosticPaper::mm58 ? 32 : 48;
}

QString labBillRollTitle(const PathologyBill &bill)
{
    return u"Pathology bill "_s + bill.billId();
}

ThermalTextDocument labBillThermalText(const PathologyBill &bill, DiagnosticPaper paper)
{
    return ThermalTextDocument::fromParagraphs(pathologyBillParagraphs(bill),
                                               labBillColumns(paper));
}

} // namespace

std::vector<PrintParagraph> pathologyBillParagraphs(const PathologyBill &bill)
{
    // Everything printed about the lab, patient and clinic comes from the bill and the order
    // inside it; nothing is looked up elsewhere.
    const ValueMap lab = bill.lab();
    const Value patient = bill.order().patient();
    const Value clinic = bill.order().clinic();

    std::vector<PrintParagraph> lines;
    lines.push_back(labBillLine(lab[PathologyBillSchema::LabField::labName].text(), 16, true));
    if (const QString address = lab[PathologyBillSchema::LabField::address].text();
        !address.isEmpty())
        lines.push_back(labBillLine(address));
    // Unlike the address above and the patient's phone below, this line is printed even when its
    // value is empty.
    lines.push_back(
        labBillLine(u"Lab phone: "_s + lab[PathologyBillSchema::LabField::phoneE164].text()));
    lines.push_back(labBillLine(u"PATHOLOGY TEST BILL"_s, 14, true));
    lines.push_back(labBillLine(u"Bill: "_s + bill.billId(), 8));
    lines.push_back(labBillLine(u"Date: "_s + diagnosticPrintDate(bill.createdAt())));
    lines.push_back(labBillLine(u"Patient: "_s + patient[u"name"].text(), 11, true));
    lines.push_back(labBillLine(u"Token: "_s + QString::number(bill.order().tokenNumber())
                                + u" | Age: "_s + patient[u"age"].text() + u" | "_s
                                + patient[u"gender"].text()));
    if (const QString phone = patient[u"phone"].text(); !phone.isEmpty())
        lines.push_back(labBillLine(u"Phone: "_s + phone));
    lines.push_back(labBillLine(u"Referred by: "_s + clinic[u"doctorName"].text()));
    lines.push_back(labBillLine(u"Clinic: "_s + clinic[u"name"].text()));

    const ValueList items = bill.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value &item = items[i];
        // Prices are in paise. One that is missing or not an integer prints as zero; the totals
        // further down come from the bill's own figures and are not summed from these lines.
        const qint64 price = item[PathologyBillSchema::ItemField::pricePaise].toInt().value_or(0);
        // Number, name and price form one paragraph with a line break inside. The second item at
        // 25000 paise starts with "2. " and its name, and its next line is "Rs. " followed by
        // diagnosticMoney(25000).
        lines.push_back(labBillLine(QString::number(i + 1) + u". "_s
                                    + item[PathologyBillSchema::ItemField::testName].text()
                                    + u"\nRs. "_s + diagnosticMoney(price)));
    }

    lines.push_back(labBillLine(u"Subtotal: Rs. "_s + diagnosticMoney(bill.subtotalPaise())));
    // With a discount of 0 the subtotal is followed directly by the total.
    if (bill.discountPaise() > 0)
        lines.push_back(labBillLine(u"Discount: - Rs. "_s + diagnosticMoney(bill.discountPaise())));
    lines.push_back(
        labBillLine(u"TOTAL DUE: Rs. "_s + diagnosticMoney(bill.totalPaise()), 14, true));
    lines.push_back(
        labBillLine(u"Test charges only. This bill does not confirm payment received."_s, 9));
    lines.push_back(labBillLine(u"POWERED BY PARVELO"_s, 8));
    return lines;
}

// The font load is borrowed, not owned: one passed in must outlive the renders that use it.
PathologyBillRenderer::PathologyBillRenderer(PrintFontLoad *fonts)
    : _fonts(fonts ? fonts : &PrintFontLoad::bundled())
{ }

ThermalTextDocument PathologyBillRenderer::thermalText(const PathologyBill &bill,
                                                       DiagnosticPaper paper) const
{
    return labBillThermalText(bill, paper);
}

QCoro::Task<QByteArray> PathologyBillRenderer::render(PathologyBill bill,
                                                      DiagnosticPaper paper) const
{
    // _fonts is read here, before the first wait, and handed on as a plain pointer; after that the
    // renderer itself is not touched.
    if (!DiagnosticPaperSize::thermal(paper)) {
        auto rendering = _renderA4(std::move(bill), _fonts);
        co_return co_await rendering;
    }
    const DiagnosticPageFormat format = DiagnosticPaperSize::format(paper);
    // Laid out on the worker too: romanising and wrapping a long bill is not free.
    std::function<QByteArray()> write = [bill = std::move(bill), paper, format] {
        return labBillThermalText(bill, paper)
            .renderPdf(labBillRollTitle(bill), QSizeF(format.width, format.height));
    };
    // No font load is passed on this path; only the A4 path uses _fonts.
    auto rendering = renderDocument(std::move(write));
    co_return co_await rendering;
}

QCoro::Task<QByteArray> PathologyBillRenderer::_renderA4(PathologyBill bill, PrintFontLoad *fonts)
{
    // The paragraphs and the renderer are locals of the coroutine, so they stay alive across each
    // wait below while a strip is painted from them.
    const std::vector<PrintParagraph> paragraphs = pathologyBillParagraphs(bill);
    const PrintTextRenderer renderer(fonts);
    std::vector<PrintFlowElement> body;
    for (const PrintParagraph &paragraph : paragraphs) {
        // The slips' A4 strips: three pixels a point, four lines at most, 2 pt of padding.
        auto painting = DiagnosticPdfRenderer::_renderParagraph(
            renderer, paragraph, DiagnosticPdfRenderer::a4ContentWidth, false);
        // Awaited one paragraph at a time, which keeps the strips in the bill's order. A paragraph
        // may give several strips, and each is its own flow element.
        std::vector<PrintTextImage> strips = co_await painting;
        for (PrintTextImage &strip : strips) {
            body.push_back(PrintFlowElement::strip(std::move(strip)));
            body.push_back(PrintFlowElement::space(kLabBillStripSpace));
        }
    }

    PrintPageText pageText;
    pageText.header = u"PATHOLOGY TEST BILL"_s;
    pageText.headerSize = 9;
    pageText.headerSpace = 5;
    // The placeholders take the page and the page count: the second of three pages reads "PARVELO
    // | 2/3".
    pageText.pageNumber = u"PARVELO | %1/%2"_s;
    pageText.pageNumberSize = 8;
    pageText.pageNumberSpace = 5;
    // Mutable because the strips are moved out of the capture instead of copied. The job is
    // therefore good for one call; a second would find the body already moved away.
    std::function<QByteArray()> write = [body = std::move(body), pageText]() mutable {
        return PrintPageFlow::writePdf(pageText.header, std::move(body), {},
                                       PrintPageFlow::Margins {35, 30, 35, 30}, pageText);
    };
    auto rendering = renderDocument(std::move(write), fonts);
    co_return co_await rendering;
}

} // namespace parvelo
