/*
 * Lays out a saved referral, or the bill made from it, as a list of paragraphs for a roll printer
 * or an A4 page. Whether a bill was given decides the title, the date, the number and the body;
 * the heading and the patient's lines are shared. paragraphs() refuses an unconfirmed or oversized
 * document before laying out anything, returns early for an order, and makes a last check on a
 * bill before handing it over. The paper helpers supply the page sizes and the choice between
 * thermal and A4.
 */
#include "models/diagnostics/diagnostic_print_document.h"

#include "models/billing/billing.h"
#include "models/business/business_clock.h"
#include "models/printing/print_result.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so a 58 mm roll is about 164.4 points wide.
constexpr double kPointsPerMillimetre = 72.0 / 25.4;
constexpr qsizetype kMaxPrintedTests = 30;

// Picks the roll printer's English label or the A4 page's Hindi one.
class DiagnosticLabels
{
public:
    explicit DiagnosticLabels(bool thermal)
        : _thermal(thermal)
    { }
    // Both arguments must end in a null character, as u"" literals do, because fromUtf16 gets no
    // length.
    QString operator()(const char16_t *english, const char16_t *hindi) const
    {
        return QString::fromUtf16(_thermal ? english : hindi);
    }
    // Picks by the same flag as the labels, so language and type size change together.
    double size(double thermalSize, double a4Size) const { return _thermal ? thermalSize : a4Size; }

private:
    bool _thermal;
};

PrintParagraph diagnosticLine(QString text, double size = 11, bool bold = false,
                              PrintAlign align = PrintAlign::left)
{
    return PrintParagraph(std::move(text), {.size = size, .bold = bold, .align = align});
}

QString snapshotText(const Value &map, QStringView key)
{
    return map[key].text();
}

} // namespace

namespace DiagnosticPaperSize {

QString label(DiagnosticPaper paper)
{
    // The A4 case leaves the switch and shares the final return, which gives the function a result
    // for every value.
    switch (paper) {
    case DiagnosticPaper::mm58:
        return u"58 mm थर्मल"_s;
    case DiagnosticPaper::mm80:
        return u"80 mm थर्मल"_s;
    case DiagnosticPaper::a4:
        break;
    }
    return u"A4 / PDF"_s;
}

bool thermal(DiagnosticPaper paper)
{
    // A paper added to the enum counts as thermal here, but as A4 in label() and format() until it
    // gets a case of its own there.
    return paper != DiagnosticPaper::a4;
}

DiagnosticPageFormat format(DiagnosticPaper paper)
{
    switch (paper) {
    case DiagnosticPaper::mm58:
        // Only width and height are set for a roll; the margins keep the defaults of the struct.
        return {.width = 58 * kPointsPerMillimetre, .height = 200 * kPointsPerMillimetre};
    case DiagnosticPaper::mm80:
        return {.width = 80 * kPointsPerMillimetre, .height = 200 * kPointsPerMillimetre};
    case DiagnosticPaper::a4:
        break;
    }
    // 20 mm on each side is about 56.7 points, on a page of about 595.3 by 841.9.
    const double margin = 20 * kPointsPerMillimetre;
    return {.width = 210 * kPointsPerMillimetre,
            .height = 297 * kPointsPerMillimetre,
            .marginLeft = margin,
            .marginTop = margin,
            .marginRight = margin,
            .marginBottom = margin};
}

} // namespace DiagnosticPaperSize

QString diagnosticMoney(qint64 paise)
{
    return paymentMoney(paise);
}

QString diagnosticPrintDate(Timestamp instant)
{
    // The suffix is fixed text and not taken from the time value, so it is right only as long as
    // businessLocalTime gives the time of that zone.
    return businessLocalTime(instant).toDateTime().toString(u"dd/MM/yyyy HH:mm"_s) + u" IST"_s;
}

// The two must describe the same referral: even on a bill, the clinic, patient, token and visit
// date are read from the order, while the issue date, number, items and total come from the bill.
DiagnosticPrintDocument::DiagnosticPrintDocument(DiagnosticReferral order,
                                                 std::optional<DiagnosticBill> bill)
    : _order(std::move(order))
    , _bill(std::move(bill))
{ }

QString DiagnosticPrintDocument::documentName() const
{
    // The order id ends the name in both cases; the prefix alone tells a bill from an order.
    return (_bill ? u"Test_Bill_"_s : u"Test_Order_"_s) + _order.orderId();
}

std::vector<PrintParagraph> DiagnosticPrintDocument::paragraphs(bool thermal) const
{
    const QString unconfirmed = u"सेव हुए टेस्ट पर्चे की पुष्टि नहीं हुई। पर्चा दोबारा खोलें।"_s;
    // A bill without a creation time does not fall back to the order's time: it is refused with
    // the same text as an undated order.
    const std::optional<Timestamp> createdAt = _bill ? _bill->createdAt() : _order.createdAt();
    if (!createdAt)
        throw PrintDocumentException(unconfirmed);
    // The count is checked on the referral's tests even when a bill is printed, so a referral with
    // none, or with more than 30, gives no paper of either kind.
    const ValueList tests = _order.tests();
    if (tests.empty() || qsizetype(tests.size()) > kMaxPrintedTests)
        throw PrintDocumentException(unconfirmed);

    const Value patient = _order.patient();
    const Value clinic = _order.clinic();
    const DiagnosticLabels pick(thermal);
    std::vector<PrintParagraph> lines;

    // 1. The clinic, with the doctor's registration number beside it when there is one.
    const QString clinicName = snapshotText(clinic, u"name");
    const QString registration = snapshotText(clinic, u"doctorRegistrationNumber").trimmed();
    // Built before the branch because both layouts use it, alone on its line or moved into the row
    // with the registration number.
    PrintParagraph name = diagnosticLine(clinicName, pick.size(13, 18), true);
    if (registration.isEmpty()) {
        lines.push_back(std::move(name));
    } else {
        lines.push_back(
            PrintParagraph::row({std::move(name),
                                 diagnosticLine(u"Reg. No.: "_s + registration, pick.size(9, 11),
                                                false, PrintAlign::right)},
                                std::vector<int> {3, 2}));
    }

    // 2. Always present, so the slip keeps its shape when the doctor left both empty.
    QStringList doctor;
    // Empty parts are skipped before joining, so the bar appears only between two known parts and
    // never at an end.
    for (QStringView key : {u"doctorName", u"doctorDegree"}) {
        const QString text = snapshotText(clinic, key);
        if (!text.isEmpty())
            doctor.append(text);
    }
    lines.push_back(diagnosticLine(doctor.join(u" | "_s)));

    // 3, 4. Address and phone, when known.
    const QString address = snapshotText(clinic, u"address");
    if (!address.isEmpty())
        lines.push_back(diagnosticLine(address));
    const QString clinicPhone = snapshotText(clinic, u"phone");
    if (!clinicPhone.isEmpty())
        lines.push_back(
            diagnosticLine(pick(u"Clinic phone", u"क्लिनिक फोन") + u": "_s + clinicPhone));

    // 5. The title.
    lines.push_back(diagnosticLine(_bill ? pick(u"CLINIC TEST BILL", u"क्लिनिक टेस्ट बिल")
                                         : pick(u"TEST ORDER", u"जाँच के लिए पर्चा"),
                                   13, true));

    // 6, 7. Token and patient.
    lines.push_back(diagnosticLine(pick(u"Token", u"टोकन") + u' '
                                       + QString::number(_order.tokenNumber()) + u" | "_s
                                       + snapshotText(patient, u"name"),
                                   12, true));
    const QString patientPhone = snapshotText(patient, u"phone");
    if (!patientPhone.isEmpty())
        lines.push_back(
            diagnosticLine(pick(u"Patient phone", u"मरीज फोन") + u": "_s + patientPhone));

    // 8. The patient's details that were recorded, left out when none were.
    QStringList details;
    // The parts found are joined into one line, such as "Age: 40 | BP: 120/80" when gender and
    // weight are empty.
    if (const QString age = snapshotText(patient, u"age"); !age.isEmpty())
        details.append(pick(u"Age", u"उम्र") + u": "_s + age);
    // Printed as stored, with no label and no translation, on both kinds of paper.
    if (const QString gender = snapshotText(patient, u"gender"); !gender.isEmpty())
        details.append(gender);
    if (const QString weight = snapshotText(patient, u"weight"); !weight.isEmpty())
        details.append(pick(u"Weight", u"वजन") + u": "_s + weight + u" kg"_s);
    if (const QString bp = snapshotText(patient, u"bp"); !bp.isEmpty())
        details.append(u"BP: "_s + bp);
    if (!details.isEmpty())
        lines.push_back(diagnosticLine(details.join(u" | "_s)));

    // 9 to 11. When, for which visit, and the number to quote.
    lines.push_back(
        diagnosticLine(pick(u"Date", u"तारीख") + u": "_s + diagnosticPrintDate(*createdAt)));
    lines.push_back(diagnosticLine(pick(u"Visit", u"मुलाकात") + u": "_s + _order.date()));
    // Shared by both kinds: on a roll, "Bill", a space, "No.: " and the id "q1_7_1" make "Bill
    // No.: q1_7_1".
    const QString number = pick(u"No.", u"नं.") + u": "_s;
    lines.push_back(diagnosticLine(_bill
                                       ? pick(u"Bill", u"बिल") + u' ' + number + _bill->billId()
                                       : pick(u"Order", u"पर्चा") + u' ' + number + _order.orderId(),
                                   8));

    // This branch ends in a return, so everything after it can dereference the bill without
    // testing it again.
    if (!_bill) {
        lines.push_back(diagnosticLine(
            pick(u"All tests prescribed by doctor", u"डॉक्टर द्वारा लिखी सभी जाँच"), 11, true));
        int position = 0;
        // Two paragraphs for each test: the numbered name, then where to have it done. Tests the
        // clinic does not offer are listed as well, unlike on a bill.
        for (const Value &test : tests) {
            lines.push_back(diagnosticLine(
                QString::number(++position) + u". "_s + test[u"testName"].text(), 11, true));
            // Anything but a stored true sends the patient to an outside centre.
            lines.push_back(
                diagnosticLine(test[u"clinicAvailable"].isTrue()
                                   ? pick(u"Available at clinic", u"क्लिनिक पर उपलब्ध")
                                   : pick(u"Get tested at an outside centre", u"बाहर से जाँच कराएँ"),
                               9));
        }
        // Trimming only decides whether there is anything to print; the instructions themselves go
        // out with their own spacing.
        const QString instructions = _order.instructions();
        if (!instructions.trimmed().isEmpty()) {
            lines.push_back(diagnosticLine(pick(u"Doctor's instructions", u"डॉक्टर के निर्देश")
                                           + u": "_s + instructions));
        }
        lines.push_back(diagnosticLine(
            pick(u"After tests, contact the counter with this same token. Staff or the doctor "
                 u"will add you back to the queue.",
                 u"जाँच पूरी होने पर इसी टोकन के साथ काउंटर पर संपर्क करें। स्टाफ या डॉक्टर आपको "
                 u"वापस कतार में जोड़ेंगे।"),
            9));
        return lines;
    }

    const ValueList items = _bill->items();
    // Printed as the bill holds it and not added up from the items here; DiagnosticBill::fromMap
    // has compared both with the referral.
    const qint64 total = _bill->totalPaise();
    lines.push_back(
        diagnosticLine(pick(u"Tests available at clinic", u"क्लिनिक पर उपलब्ध जाँच"), 11, true));
    int position = 0;
    // Name and price share one paragraph with a line break between them. A price that does not
    // read as an integer prints as zero.
    for (const Value &item : items) {
        lines.push_back(diagnosticLine(QString::number(++position) + u". "_s
                                       + item[u"testName"].text() + u'\n' + pick(u"Rs.", u"₹")
                                       + u' '
                                       + diagnosticMoney(item[u"pricePaise"].toInt().value_or(0))));
    }
    // The currency sign is part of the label, so the amount follows "Rs." on a roll and "₹" on A4,
    // as in the item lines.
    lines.push_back(
        diagnosticLine(pick(u"TOTAL: Rs.", u"कुल: ₹") + u' ' + diagnosticMoney(total), 13, true));
    lines.push_back(diagnosticLine(
        pick(u"This bill includes only the clinic tests listed above. Consultation fee is "
             u"separate. This is not a payment receipt.",
             u"इस बिल में केवल ऊपर लिखी क्लिनिक की जाँच शामिल हैं। परामर्श शुल्क अलग है। यह "
             u"भुगतान की रसीद नहीं है।"),
        9));

    // A bill with nothing to collect must never reach paper as if it were one.
    if (items.empty() || total < 0)
        throw PrintDocumentException(u"इस पर्चे का क्लिनिक टेस्ट बिल उपलब्ध नहीं है।"_s);
    return lines;
}

} // namespace parvelo
