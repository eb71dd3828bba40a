/*
 * Renders a report snapshot as CSV text in memory and converts it to UTF-8 as the last step. Rows
 * and summary lines are first turned into plain lists of strings, and one pair of helpers then
 * does all the quoting, formula guarding and line ends, so the code that fills cells need not
 * escape anything. Columns are matched to their headers by position alone, which means that the
 * header list and the row list must change together.
 */
#include "models/reports/report_csv.h"

#include "models/business/business_clock.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

// The shortest text that reads back as `value`, written as the program's earlier exports wrote
// numbers: plain digits from 1e-6 up to 1e21 with ".0" on a whole number, else an exponent
// without leading zeros ("1e+21", "1.5e-7").
QString shortestRealText(double value)
{
    std::array<char, 400> buffer {};
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    const std::to_chars_result written
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                        plain ? std::chars_format::fixed : std::chars_format::scientific);
    if (written.ec != std::errc())
        return QString();
    // The fixed form of a whole number has no point: 45.0 arrives here as "45" and leaves as
    // "45.0".
    QString text = QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
    if (plain) {
        if (!text.contains(u'.'))
            text += u".0"_s;
        return text;
    }
    // to_chars pads the exponent to two digits ("1e-07").
    const qsizetype e = text.indexOf(u'e');
    // Skips the "e" and its sign. In "1.5e-07" the "e" is at 3, so the zero at 5 is removed,
    // giving "1.5e-7"; stopping before the last character keeps at least one exponent digit.
    qsizetype digits = e + 2;
    while (digits < text.size() - 1 && text[digits] == u'0')
        text.remove(digits, 1);
    return text;
}

// Unicode's spaces and line separators, as a "\s" of the pattern language matches them; Qt's own
// "\s" leaves out U+FEFF, which a spreadsheet skips before a formula all the same.
bool patternSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
        || c == 0x3000 || c == 0xfeff;
}

// Spreadsheets run a cell as a formula when it starts with one of "=+@-" after blanks or control
// characters, and some treat a leading tab or carriage return the same way.
bool startsLikeAFormula(QStringView cell)
{
    // Must come before the loop below, which skips tabs and carriage returns as blanks: "\tabc"
    // would otherwise end at "a" and pass as plain text.
    if (cell.startsWith(u'\t') || cell.startsWith(u'\r'))
        return true;
    qsizetype i = 0;
    while (i < cell.size() && (cell[i].unicode() <= 0x1f || patternSpace(cell[i].unicode())))
        ++i;
    // An empty or all-blank cell is no formula, and there is no character left to read.
    if (i == cell.size())
        return false;
    const char16_t first = cell[i].unicode();
    return first == u'=' || first == u'+' || first == u'@' || first == u'-';
}

// Doubles each quote inside the cell: for a"b the loop copies a" and adds another ", then the tail
// b follows, giving "a""b". The apostrophe goes inside the quotes as part of the cell's text, so a
// phone number stored as +91… is written as '+91… and a value of -5 as '-5.
void appendCell(QString &out, QStringView cell)
{
    out += u'"';
    if (startsLikeAFormula(cell))
        out += u'\'';
    qsizetype from = 0;
    for (qsizetype quote = cell.indexOf(u'"'); quote >= 0; quote = cell.indexOf(u'"', from)) {
        out += cell.mid(from, quote + 1 - from);
        out += u'"';
        from = quote + 1;
    }
    out += cell.mid(from);
    out += u'"';
}

// An empty list writes just the line end, which is how the blank separator lines are made.
void appendLine(QString &out, const QStringList &cells)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += u',';
        appendCell(out, cells[i]);
    }
    out += u"\r\n";
}

QString money(qint64 paise)
{
    return formatReportMoney(paise);
}

QString count(qint64 n)
{
    return QString::number(n);
}

} // namespace

const QStringList &reportExportHeader()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList header {
        u"Date (IST)"_s, u"Token"_s,        u"Patient name"_s,  u"Phone"_s,          u"Status"_s,
        u"Time (IST)"_s, u"Amount (INR)"_s, u"Amount source"_s, u"Payment status"_s, u"Age"_s,
        u"Gender"_s,     u"Weight"_s,       u"B.P."_s,
    };
    return header;
}

QString reportClinicalValue(const ReportRow &row, QStringView key)
{
    const Value &value = row.data()[key];
    if (const std::optional<QString> text = value.toText())
        return *text;
    // Tried before the real reading, because shortestRealText() puts ".0" after a whole number and
    // a stored integer must not gain one.
    if (const std::optional<qint64> integer = value.toInt())
        return QString::number(*integer);
    // Infinity and NaN fail this test and end as an empty cell.
    if (const std::optional<double> real = value.toDouble(); real && std::isfinite(*real))
        return shortestRealText(*real);
    return QString();
}

// The amount cell is display text, not always a number: it can read "Unknown", "Invalid" or "300
// (estimated)". Code that adds up this column has to allow for that.
QStringList reportExportRow(const ReportRow &row)
{
    return {
        queueDateKey(row.day()),
        row.numberLabel(),
        row.name(),
        row.phone(),
        row.statusLabel(),
        row.timeLabel(),
        row.amount().displayText(),
        row.amountSourceLabel(),
        row.paymentLabel(),
        reportClinicalValue(row, u"age"),
        reportClinicalValue(row, u"gender"),
        reportClinicalValue(row, u"weight"),
        reportClinicalValue(row, u"bp"),
    };
}

std::vector<ReportSummaryLine> reportExportSummary(const ReportSnapshot &snapshot)
{
    // Sums are held in paise and must go through money(), tallies through count(): a sum of 12345
    // is written as "123.45", while count() would print it as 12345 under a label that says INR.
    const ReportSummary &s = snapshot.summary();
    return {
        {u"Issued"_s, count(s.issued)},
        {u"Waiting"_s, count(s.waiting)},
        {u"Completed"_s, count(s.completed)},
        {u"Cancelled"_s, count(s.cancelled)},
        {u"Skipped"_s, count(s.skipped)},
        {u"Booking requests awaiting approval (not issued)"_s, count(s.pendingApproval)},
        {u"Rejected booking requests (not issued)"_s, count(s.rejectedRequests)},
        {u"Unknown status"_s, count(s.unknownStatus)},
        {u"Completed billed (INR)"_s, money(s.knownBilledPaise)},
        {u"Completed with known amounts"_s, count(s.knownAmountCount)},
        {u"Completed with estimates"_s, count(s.estimatedCount)},
        {u"Completed estimates, excluded (INR)"_s, money(s.estimatedPaise)},
        {u"Completed amount unknown"_s, count(s.unknownAmountCount)},
        {u"Completed amount invalid"_s, count(s.invalidAmountCount)},
        {u"Completed marked paid (INR)"_s, money(s.paidPaise)},
        {u"Completed marked paid count"_s, count(s.paidCount)},
        {u"Completed unpaid (INR)"_s, money(s.unpaidPaise)},
        {u"Completed unpaid count"_s, count(s.unpaidCount)},
        {u"Completed payment unknown (INR)"_s, money(s.paymentUnknownPaise)},
        {u"Completed payment unknown count"_s, count(s.paymentUnknownCount)},
        {u"Cancelled marked paid"_s, count(s.cancelledPaidCount)},
        {u"Cancelled marked paid, known amount (INR)"_s, money(s.cancelledPaidKnownPaise)},
        {u"Cancelled marked paid, unknown/estimated/invalid amount"_s,
         count(s.cancelledPaidUnverifiedCount)},
    };
}

QString reportInstantText(Timestamp instant)
{
    // toIso8601() always writes six fraction digits: "…:12.345000Z".
    QString text = instant.toIso8601();
    // Counting back four characters and removing three drops the zeros but keeps the "Z":
    // "…:12.345000Z" becomes "…:12.345Z". With 345678 microseconds the remainder is 678 and all
    // six digits stay.
    if (instant.micros() % 1000 == 0 && text.endsWith(u"000Z"))
        text.remove(text.size() - 4, 3);
    return text;
}

QByteArray renderReportCsv(const ReportSnapshot &snapshot)
{
    const std::vector<ReportRow> &rows = snapshot.rows();
    QString out;
    // About 150 characters a row; one allocation up front keeps a long period quick.
    out.reserve(qsizetype(rows.size()) * 160 + 4096);
    // The byte order mark has to be the very first character, ahead of the first quote;
    // spreadsheets use it to recognise UTF-8, and names in other scripts could be garbled without
    // it.
    out += QChar(0xfeff);
    appendLine(out, {u"Clinic report"_s, snapshot.period().label()});
    appendLine(out, {u"Read started (UTC)"_s, reportInstantText(snapshot.readStartedAt())});
    appendLine(out, {u"Generated (UTC)"_s, reportInstantText(snapshot.generatedAt())});
    appendLine(out, {u"Completed billed excludes estimates and unknown/invalid amounts."_s});
    appendLine(out,
               {u"Marked paid is a recorded status, not verified cash collection or refunds."_s});
    for (const QString &warning : snapshot.warnings())
        appendLine(out, {u"Warning"_s, warning});
    appendLine(out, {});
    appendLine(out, reportExportHeader());
    for (const ReportRow &row : rows)
        appendLine(out, reportExportRow(row));
    appendLine(out, {});
    appendLine(out, {u"SUMMARY"_s, u"Value"_s});
    for (const auto &[label, value] : reportExportSummary(snapshot))
        appendLine(out, {label, value});
    return out.toUtf8();
}

} // namespace parvelo
