/*
 * Turns one stored payment entry into the forms staff see: Hindi text for the screen, and English
 * paragraphs that become a roll layout or a PDF. The text and the paragraphs are built separately
 * from the same fields in the same order, so a new field has to be added to both. The printed
 * forms build on each other: paymentReceiptPdf() renders paymentReceiptThermalText(), which lays
 * out paymentReceiptParagraphs().
 */
#include "services/payments/payment_receipt_print.h"

#include "models/billing/billing.h"
#include "models/business/business_clock.h"
#include "models/payments/payment_ledger.h"
#include "services/printing/document_render.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

// Entries are written by the back end, but a receipt is shown and printed from whatever the
// server holds: a field of an unexpected type prints as "-" rather than ending the print.
QString moneyField(const Value &value)
{
    const std::optional<qint64> paise = value.toInt();
    return paise ? paymentMoney(*paise) : u"-"_s;
}

QString timeField(const Value &value)
{
    const std::optional<Timestamp> instant = value.toTimestamp();
    return instant ? paymentTimestamp(*instant) : u"-"_s;
}

} // namespace

QString paymentTimestamp(Timestamp instant)
{
    const QString iso = businessLocalTime(instant).toIso8601();
    // Cuts at the decimal point and replaces the T: a value ending in "T09:05:07.123" ends in "
    // 09:05:07 IST". Without a point indexOf() gives -1, and left(-1) returns the whole string, so
    // nothing is lost.
    return iso.left(iso.indexOf(u'.')).replace(u'T', u' ') + u" IST"_s;
}

// Reference and note appear only when they hold text, and the original receipt only for a refund,
// so the number of lines varies. Callers must not rely on line positions.
QString paymentReceiptText(const PaymentReceipt &receipt)
{
    const Value &data = receipt.data();
    const bool refund = receipt.isRefund();
    const QString method = data[u"method"].text();

    QStringList lines;
    lines << (refund ? u"भुगतान वापसी की रसीद"_s : u"भुगतान प्राप्ति की रसीद"_s);
    lines << u"Parvelo • INR"_s;
    lines << u"रसीद: "_s + receipt.id();
    lines << u"मरीज: "_s + data[u"patientName"].text();
    lines << u"तारीख: "_s + timeField(data[u"createdAt"]);
    lines << u"राशि: ₹ "_s + moneyField(data[u"amountPaise"]);
    lines << u"माध्यम: "_s
            + (method == u"cash"           ? u"नकद"_s
                   : method == u"razorpay" ? u"ऑनलाइन (Razorpay)"_s
                                           : u"UPI"_s);
    lines << u"बिल: "_s + data[u"billId"].text();
    lines << u"बिल का कुल: ₹ "_s + moneyField(data[u"sourceAmountPaise"]);
    if (const QString reference = data[u"reference"].text(); !reference.isEmpty())
        lines << u"संदर्भ: "_s + reference;
    if (refund)
        lines << u"मूल भुगतान रसीद: "_s + data[u"refundOf"].text();
    if (const QString note = data[u"note"].text(); !note.isEmpty())
        lines << u"नोट: "_s + note;
    lines << u"दर्ज करने वाला: "_s + receipt.actorUid();
    // States who vouches for the payment: the server's check with Razorpay, or the person at the
    // counter for the other methods. The wording has to match how the entry was confirmed.
    lines << (method == u"razorpay" ? u"ऑनलाइन भुगतान की Razorpay से सर्वर पर पुष्टि की गई है।"_s
                                    : u"यह काउंटर पर पुष्टि करके दर्ज किया गया भुगतान रिकॉर्ड है।"_s);
    // A UPI entry rests on the counter's word alone, so the receipt says outright that the bank
    // has not confirmed it.
    if (method == u"upi")
        lines << u"UPI की बैंक से स्वतः पुष्टि इस ऐप ने नहीं की है।"_s;
    return lines.join(u'\n');
}

// Unlike the dialog text, this trims the bill, the reference, the original receipt and the note. A
// note of two spaces therefore leaves no paragraph here, while paymentReceiptText() still prints
// its line.
std::vector<PrintParagraph> paymentReceiptParagraphs(const PaymentReceipt &receipt)
{
    const Value &data = receipt.data();
    const bool refund = receipt.isRefund();
    const QString method = data[u"method"].text();
    // Shared by the heading and the amount, which are the two paragraphs meant to stand out; the
    // others use the default style.
    const PrintParagraph::Style bold {11, true, PrintAlign::left};

    std::vector<PrintParagraph> paragraphs;
    paragraphs.emplace_back(refund ? u"PAYMENT REFUND RECEIPT"_s : u"PAYMENT RECEIPT"_s, bold);
    paragraphs.emplace_back(u"Parvelo | INR"_s);
    paragraphs.emplace_back(u"RECEIPT: "_s + receipt.id());
    paragraphs.emplace_back(u"PATIENT: "_s + data[u"patientName"].text());
    paragraphs.emplace_back(u"DATE: "_s + timeField(data[u"createdAt"]));
    paragraphs.emplace_back((refund ? u"REFUNDED"_s : u"RECEIVED"_s) + u": Rs. "_s
                                + moneyField(data[u"amountPaise"]),
                            bold);
    paragraphs.emplace_back(u"METHOD: "_s
                            + (method == u"cash"           ? u"CASH"_s
                                   : method == u"razorpay" ? u"ONLINE (RAZORPAY)"_s
                                                           : u"UPI"_s));
    paragraphs.emplace_back(u"BILL: "_s + data[u"billId"].text().trimmed());
    paragraphs.emplace_back(u"BILL TOTAL: Rs. "_s + moneyField(data[u"sourceAmountPaise"]));
    if (const QString reference = data[u"reference"].text().trimmed(); !reference.isEmpty())
        paragraphs.emplace_back(u"REFERENCE: "_s + reference);
    if (refund)
        paragraphs.emplace_back(u"ORIGINAL PAYMENT RECEIPT: "_s
                                + data[u"refundOf"].text().trimmed());
    if (const QString note = data[u"note"].text().trimmed(); !note.isEmpty())
        paragraphs.emplace_back(u"NOTE: "_s + note);
    paragraphs.emplace_back(u"RECORDED BY: "_s + receipt.actorUid());
    paragraphs.emplace_back(method == u"razorpay"
                                ? u"Online payment verified with Razorpay by the server."_s
                                : u"This payment record was confirmed at the counter."_s);
    if (method == u"upi")
        paragraphs.emplace_back(u"UPI was not automatically verified with the bank."_s);
    return paragraphs;
}

ThermalTextDocument paymentReceiptThermalText(const PaymentReceipt &receipt, int columns)
{
    return ThermalTextDocument::fromParagraphs(paymentReceiptParagraphs(receipt), columns);
}

QCoro::Task<QByteArray> paymentReceiptPdf(PaymentReceipt receipt)
{
    // The receipt moves into the closure, which then owns all it needs and does not depend on this
    // function's parameter while it renders. A layout failure arises when the closure runs, not
    // when this function is called.
    std::function<QByteArray()> write = [receipt = std::move(receipt)] {
        return paymentReceiptThermalText(receipt, 48)
            .renderPdf(u"Receipt "_s + receipt.id(), kPaymentReceiptPageSize);
    };
    auto rendering = renderDocument(std::move(write));
    co_return co_await rendering;
}

} // namespace parvelo
