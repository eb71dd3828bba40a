/*
 * Turns a slip's fields into ordered print paragraphs, for a thermal roll or for A4. The
 * constructor formats the tests into text once; after that the const methods only read, so body
 * and footer can be asked for in either order and more than once. The body runs from the heading
 * through patient details, symptoms, medicines and tests to the money lines, and is refused whole
 * when it breaks a size limit. The footer is built separately and is not counted in the body's
 * text length.
 */
#include "models/payments/token_print_document.h"

#include "models/printing/print_result.h"
#include "models/printing/slip_value_text.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

using Style = PrintParagraph::Style;

// The upper bound also keeps the later conversion from double to int within the range of int.
constexpr int kMaxValidityDays = 36500;

// A text of blanks alone counts as absent, so no label is printed with nothing after it.
bool present(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

// Compares the text, not a number: absent, blank, "0" and " 0 " all give false, while "250" gives
// true.
bool nonZero(const std::optional<QString> &text)
{
    return present(text) && text->trimmed() != u"0"_s;
}

QString valueOrDash(const std::optional<QString> &text)
{
    return present(text) ? *text : u"-"_s;
}

// Each part falls back to a dash on its own, so a test without a price still prints, for example
// as "CBC - Rs. -".
QString testLine(const Value &test)
{
    const auto part = [&test](QStringView key) {
        const Value &value = test[key];
        return value.isNull() ? u"-"_s : slipValueText(value);
    };
    return part(u"testName") + u" - Rs. "_s + part(u"price");
}

// The parts that are present, or nothing when none is.
QStringList presentParts(std::initializer_list<std::pair<bool, QString>> parts)
{
    // The texts arrive already built, even those whose flag is false. Callers therefore have to
    // build them without dereferencing an empty optional, which is why they go through value_or or
    // the trimmed helper.
    QStringList texts;
    for (const auto &[isPresent, text] : parts) {
        if (isPresent)
            texts.append(text);
    }
    return texts;
}

} // namespace

QString TokenPrintDocument::tooLargeMessage()
{
    return u"पर्ची बहुत बड़ी है। कम विवरण के साथ फिर प्रयास करें।"_s;
}

TokenPrintDocument::TokenPrintDocument(Fields fields)
    : _f(std::move(fields))
{
    // From here on the printed lines are the only copy of the tests: the source maps are cleared,
    // so later code must use _tests, as _f.tests is always empty.
    _tests.reserve(qsizetype(_f.tests.size()));
    for (const Value &test : _f.tests)
        _tests.append(testLine(test));
    _f.tests.clear();
}

bool TokenPrintDocument::hasMedicines() const
{
    // Blank lines do not make a slip a prescription, though paragraphs() still prints and numbers
    // them when they are in the list.
    return std::any_of(_f.medicines.begin(), _f.medicines.end(),
                       [](const QString &line) { return !line.trimmed().isEmpty(); });
}

QStringList TokenPrintDocument::paymentReceiptLines() const
{
    if (!_f.paymentSummary)
        return {};
    return _f.isConsultationReceipt ? _f.paymentSummary->consultationReceiptLines()
                                    : _f.paymentSummary->receiptLines();
}

std::vector<PrintParagraph> TokenPrintDocument::paragraphs(bool thermal) const
{
    // The counts are known before any paragraph is made: a huge list fails without building.
    if (_f.medicines.size() > kMaxMedicineLines || _tests.size() > kMaxTests)
        throw PrintDocumentException(tooLargeMessage());

    std::vector<PrintParagraph> out;
    const auto add
        = [&out](QString text, Style style = {}) { out.emplace_back(std::move(text), style); };
    // Gives every cell of the row the same style; rows with mixed styles are put together by hand
    // below.
    const auto addRow = [&out](const QStringList &texts, Style style = {}) {
        std::vector<PrintParagraph> cells;
        for (const QString &text : texts)
            cells.emplace_back(text, style);
        out.push_back(PrintParagraph::row(std::move(cells)));
    };

    const Style title {.size = thermal ? 13.0 : 18.0, .bold = true};
    if (present(_f.doctorRegistrationNumber)) {
        const Style reg {.size = thermal ? 9.0 : 11.0, .align = PrintAlign::right};
        out.push_back(PrintParagraph::row(
            {PrintParagraph(_f.businessName, title),
             PrintParagraph(u"Reg. No.: "_s + _f.doctorRegistrationNumber->trimmed(), reg)},
            std::vector<int> {3, 2}));
    } else {
        add(_f.businessName, title);
    }
    add(_f.ownerName);
    if (present(_f.doctorDegree))
        add(_f.doctorDegree->trimmed());

    const QString name = u"PATIENT NAME: "_s + _f.customerName;
    const QString mobile = u"MOBILE: "_s + _f.phone;
    // Gives an empty text for an absent value, so the part lists below can be built before their
    // flags are looked at.
    const auto trimmed
        = [](const std::optional<QString> &text) { return text ? text->trimmed() : QString(); };
    // One of the two is enough for the line, and the other shows as a dash: age "34" without a
    // gender gives "AGE / SEX: 34 / -".
    const bool hasAgeSex = present(_f.age) || present(_f.gender);
    const QString ageSex
        = u"AGE / SEX: "_s + valueOrDash(_f.age) + u" / "_s + valueOrDash(_f.gender);
    const QStringList weightParts = presentParts({
        {present(_f.weight), u"WEIGHT: "_s + _f.weight.value_or(QString()) + u" KG"_s},
        {present(_f.bp), u"B.P.: "_s + _f.bp.value_or(QString())},
    });
    const QStringList pulseParts = presentParts({
        {present(_f.pulse), u"PULSE: "_s + trimmed(_f.pulse) + u" bpm"_s},
        {present(_f.spo2), u"SpO2: "_s + trimmed(_f.spo2) + u"%"_s},
    });
    const QStringList sugarParts = presentParts({
        {present(_f.bloodSugar), u"BLOOD SUGAR: "_s + trimmed(_f.bloodSugar) + u" mg/dL"_s},
        {present(_f.rbs), u"RBS: "_s + trimmed(_f.rbs) + u" mg/dL"_s},
    });
    const QString entry = u"ENTRY TYPE: "_s + _f.category;
    const QString date = u"DATE: "_s + _f.date;
    const QString separator = u"  |  "_s;

    // The roll gets one paragraph per line, with related readings joined by the separator, as in
    // "WEIGHT: 60 KG  |  B.P.: 120/80". A4 sets the same texts side by side as cells of a row.
    if (thermal) {
        add(name, {.bold = true});
        add(mobile);
        if (present(_f.address))
            add(u"ADDRESS: "_s + _f.address->trimmed());
        if (hasAgeSex)
            add(ageSex);
        if (!weightParts.isEmpty())
            add(weightParts.join(separator));
        if (!pulseParts.isEmpty())
            add(pulseParts.join(separator));
        if (!sugarParts.isEmpty())
            add(sugarParts.join(separator));
        add(entry);
        add(date);
    } else {
        out.push_back(PrintParagraph::row(
            {PrintParagraph(name, Style {.bold = true}), PrintParagraph(mobile)}));
        if (present(_f.address))
            add(u"ADDRESS: "_s + _f.address->trimmed());
        // On A4 age and sex share a row with weight and blood pressure, so this row has one to
        // three cells, or is skipped when all are absent.
        const QStringList bodyParts
            = (hasAgeSex ? QStringList {ageSex} : QStringList {}) + weightParts;
        for (const QStringList *cells : {&bodyParts, &pulseParts, &sugarParts}) {
            if (!cells->isEmpty())
                addRow(*cells);
        }
        addRow({entry, date});
        add(u"Rx"_s, {.size = 24, .bold = true});
    }

    if (present(_f.symptoms))
        add(u"SYMPTOMS: "_s + *_f.symptoms);
    // Numbers follow the position in the list, so a blank entry keeps its number and the later
    // ones do not shift.
    for (qsizetype i = 0; i < _f.medicines.size(); ++i)
        add(QString::number(i + 1) + u". "_s + _f.medicines.at(i), {.bold = true});
    if (!_tests.isEmpty()) {
        add(u"DIAGNOSTIC TESTS"_s, {.bold = true});
        for (const QString &line : _tests)
            add(line);
    }

    // Only one source of money lines is used. A payment summary wins outright; without one, the
    // total is printed only when there are tests, and the fee is the last resort. With a fee of
    // "200" and a total of "500" but no tests, the slip shows the fee.
    if (_f.paymentSummary) {
        for (const QString &line : paymentReceiptLines())
            add(line, {.bold = true});
    } else if (!_tests.isEmpty() && nonZero(_f.totalAmount)) {
        add(u"TOTAL AMOUNT: Rs. "_s + *_f.totalAmount, {.bold = true});
    } else if (nonZero(_f.fee)) {
        add(u"CONSULTATION FEE: Rs. "_s + *_f.fee, {.bold = true});
    }

    if (showPrescription()) {
        add(thermal ? u"For the pharmacy: dispense only the quantities prescribed by the doctor. "
                      u"Do not dispense more than prescribed."_s
                    : u"मेडिकल संचालक के लिए निर्देश: दवाइयाँ केवल डॉक्टर द्वारा लिखी गई मात्रा "
                      u"में ही दें। निर्धारित मात्रा से अधिक न दें।"_s,
            {.size = 9});
    }

    // Measured once everything is added, so headings, labels and notes count as well as the
    // entered values. Exactly kMaxTextLength still passes; one more is refused.
    qsizetype length = 0;
    for (const PrintParagraph &paragraph : out) {
        length += paragraph.text().size();
        if (length > kMaxTextLength)
            throw PrintDocumentException(tooLargeMessage());
    }
    return out;
}

std::vector<PrintParagraph> TokenPrintDocument::footerParagraphs(bool thermal) const
{
    std::vector<PrintParagraph> out;
    // A stored validity brings the note even on a slip without medicines. If that value is 0 or
    // cannot be read, the sentence about days is left out but the medico-legal one still prints.
    if (showPrescription() || !_f.prescriptionValidityDays.isNull()) {
        QStringList sentences;
        const std::optional<int> days = prescriptionValidityDaysOf(_f.prescriptionValidityDays);
        if (days && *days > 0) {
            const QString count = QString::number(*days);
            sentences.append(thermal ? u"This prescription is valid for "_s + count + u" days."_s
                                     : u"यह पर्चा "_s + count + u" दिनों के लिये मान्य है।"_s);
        }
        sentences.append(thermal ? u"This prescription is not valid for medico-legal cases."_s
                                 : u"यह पर्चा मेडिको लीगल केस के लिये मान्य नहीं है।"_s);
        out.emplace_back(sentences.join(u' '), Style {.size = 9});
    }
    out.emplace_back(u"TOKEN NO: "_s + QString::number(_f.tokenNumber),
                     Style {.size = 10, .bold = true});
    out.emplace_back(u"POWERED BY PARVELO"_s, Style {.size = thermal ? 8.0 : 7.0});
    return out;
}

// Integers take the short path. Texts and other numbers go through a double and must prove whole:
// "30" and " 30.0 " give 30, while "7.5", "-1" and "36501" give none.
std::optional<int> prescriptionValidityDaysOf(const Value &value)
{
    std::optional<double> days;
    if (const std::optional<qint64> whole = value.toInt()) {
        if (*whole < 0 || *whole > kMaxValidityDays)
            return std::nullopt;
        return int(*whole);
    }
    if (value.isText()) {
        bool ok = false;
        const double parsed = value.text().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        days = parsed;
    } else {
        days = value.toDouble();
    }
    // The finite check is needed because text such as "nan" parses as a double, and NaN would slip
    // past both range comparisons. The range has to be settled before the cast, since converting
    // an out-of-range double to int is undefined.
    if (!days || !std::isfinite(*days) || *days < 0 || *days > kMaxValidityDays
        || std::trunc(*days) != *days)
        return std::nullopt;
    return int(*days);
}

} // namespace parvelo
