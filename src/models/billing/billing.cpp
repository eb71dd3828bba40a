/*
 * Turns stored and typed billing data into checked objects and back, adding amounts up in whole
 * paise and keeping rupees for the stored and shown forms. BillingSnapshot::fromMap checks a
 * bill's header, then its test lines, then the amounts against each other, and only afterwards the
 * follow-up fields; the first failure leaves as a StateError. BillingSettings::fromInputs parses
 * the two texts and hands them to its own fromMap, so typed and stored settings meet the same
 * limits. Rupee amounts come in through moneyToPaise and go out through paiseToRupees, while a
 * bill's own paise fields are read by savedPaise.
 */
#include "models/billing/billing.h"

#include "models/billing/billing_texts.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "platform/errors.h"

#include <QLatin1Char>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The error text in followUpDaysOf spells this bound out, so the two have to change together.
constexpr int kMaxFollowUpDays = 36500;
// Stored amounts and typed amounts may carry binary noise (19.99 * 100 is 1998.9999999999998).
constexpr double kPaiseTolerance = 0.000001;

[[noreturn]] void failBillFormat()
{
    throw StateError(u"The saved bill is unavailable or has an unsupported format."_s);
}

bool isAsciiDigits(QStringView text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Digits, optionally a point and one or two digits: no sign, grouping or bare point.
bool isRupeeText(QStringView text)
{
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        return isAsciiDigits(text);
    // Only the first point splits the text, so a second one ends up in the fraction: "1.2." leaves
    // "2." there and fails the digit check. Both sides need a digit, which refuses ".5" and "5.".
    const QStringView fraction = text.sliced(point + 1);
    return isAsciiDigits(text.first(point)) && fraction.size() <= 2 && isAsciiDigits(fraction);
}

bool isWholeDouble(double d)
{
    // Infinity equals its own truncation, so comparing alone would call it whole.
    return std::isfinite(d) && std::trunc(d) == d;
}

int followUpDaysOf(const Value &value)
{
    // This default serves the settings only: BillingSnapshot::fromMap refuses a null before it
    // calls here.
    if (value.isNull())
        return 0;
    if (const std::optional<qint64> i = value.toInt()) {
        if (*i >= 0 && *i <= kMaxFollowUpDays)
            return static_cast<int>(*i);
    } else if (const std::optional<double> d = value.toDouble()) {
        if (isWholeDouble(*d) && *d >= 0 && *d <= kMaxFollowUpDays)
            return static_cast<int>(*d);
    }
    throw StateError(u"Follow-up days must be a non-negative whole number up to 36500."_s);
}

qint64 savedPaise(const Value &bill, QStringView key)
{
    if (const std::optional<qint64> paise = jsonWholeNumber(bill[key]))
        return *paise;
    throw StateError(u"The saved bill contains an invalid amount."_s);
}

std::optional<QString> anchorDateOf(const Value &value)
{
    if (value.isNull())
        return std::nullopt;
    // The key is parsed only to prove that it is a date; the stored text itself is what the
    // snapshot keeps.
    if (value.isText() && parseQueueDateKey(value.text()))
        return value.text();
    throw StateError(u"The saved follow-up date is invalid."_s);
}

QString twoDigits(qint64 n)
{
    return QString::number(n).rightJustified(2, u'0');
}

} // namespace

qint64 moneyToPaise(const Value &value, const QString &label)
{
    const auto invalid
        = [&label] { return StateError(label + u" must be a valid non-negative amount."_s); };
    const auto tooPrecise
        = [&label] { return StateError(label + u" must have at most two decimal places."_s); };

    if (const std::optional<qint64> i = value.toInt()) {
        if (*i < 0)
            throw invalid();
        // Compare before multiplying: the product of a huge integer would wrap.
        if (*i > kMaxMoneyPaise / 100)
            throw tooPrecise();
        // The largest whole amount that gets here, 90071992547409 rupees, gives 9007199254740900
        // paise, still within the limit.
        return *i * 100;
    }
    const std::optional<double> d = value.toDouble();
    if (!d || !std::isfinite(*d) || *d < 0)
        throw invalid();
    // The distance to the nearest whole paisa separates binary noise from a real third decimal.
    // 19.99 gives 1998.9999999999998, which is within the tolerance of 1999 and passes; 1.005
    // gives about 100.5, half a paisa off, and is refused.
    const double product = *d * 100.0;
    const double nearest = std::round(product);
    if (!std::isfinite(product) || product > static_cast<double>(kMaxMoneyPaise)
        || std::abs(product - nearest) > kPaiseTolerance)
        throw tooPrecise();
    return static_cast<qint64>(nearest);
}

Value parseMoneyInput(const QString &text, const QString &label)
{
    const QString trimmed = text.trimmed();
    if (!isRupeeText(trimmed))
        throw StateError(label + u" must be a non-negative amount with up to two decimals."_s);
    Value rupees;
    bool fitsInteger = false;
    // A text with a point never tries the integer parse, so fitsInteger stays false and the double
    // branch takes it. A run of digits too long for qint64 goes the same way and is then refused
    // by moneyToPaise.
    const qint64 whole = trimmed.contains(u'.') ? 0 : trimmed.toLongLong(&fitsInteger);
    if (fitsInteger)
        rupees = Value(whole);
    else
        rupees = Value(trimmed.toDouble());
    // The trip through paise settles the stored form: "150.00" becomes 15000 paise and comes back
    // as the integer 150, while "150.5" becomes 15050 and comes back as the double 150.5.
    return paiseToRupees(moneyToPaise(rupees, label));
}

Value paiseToRupees(qint64 paise)
{
    if (paise % 100 == 0)
        return Value(paise / 100);
    return Value(static_cast<double>(paise) / 100.0);
}

QString formatMoney(const Value &rupees)
{
    const qint64 paise = moneyToPaise(rupees);
    if (paise % 100 == 0)
        return QString::number(paise / 100);
    // The remainder needs its leading zero: 150.05 rupees is 15005 paise, and an unpadded 5 would
    // read as "150.5".
    return QString::number(paise / 100) + u'.' + twoDigits(paise % 100);
}

QString paymentMoney(qint64 paise)
{
    // Unsigned negation keeps the most negative amount from overflowing.
    const quint64 magnitude
        = paise < 0 ? 0 - static_cast<quint64>(paise) : static_cast<quint64>(paise);
    const QString digits = QString::number(magnitude / 100) + u'.'
        + QString::number(magnitude % 100).rightJustified(2, u'0');
    // The sign is put back last because the whole part alone can lose it: -5 paise has 0 whole
    // rupees, yet must read "-0.05".
    return paise < 0 ? u'-' + digits : digits;
}

bool isDiagnosticCategory(QStringView category)
{
    // These are substring matches, so "Laboratory" and "Sonography" count through "lab" and
    // "sono".
    const QString lower = category.toString().toLower();
    return lower.contains(u"pathology") || lower.contains(u"sono") || lower.contains(u"lab")
        || lower.contains(u"diagnostic");
}

BillingSnapshot BillingSnapshot::fromMap(const Value &value)
{
    if (!value.isMap())
        failBillFormat();
    const std::optional<double> version = value[u"version"].toNumber();
    const Value &kind = value[u"kind"];
    const bool knownKind = kind.isText()
        && (kind.text() == BillingKind::consultation || kind.text() == BillingKind::diagnostic
            || kind.text() == BillingKind::visitor);
    if (!version || *version != 1.0 || value[u"currency"] != Value(u"INR"_s) || !knownKind
        || !value[u"isFollowUp"].isBool() || !value[u"tests"].isList()
        || value[u"followUpDays"].isNull())
        failBillFormat();

    ValueList lines;
    // Capped one past the limit: enough to fail the comparison below without overflowing.
    qint64 testSum = 0;
    for (const Value &line : value[u"tests"].list()) {
        const QString name = line[u"testName"].text().trimmed();
        if (!line.isMap() || !line[u"testName"].isText() || name.isEmpty())
            throw StateError(BillingText::testLineInvalid);
        const qint64 price = moneyToPaise(line[u"price"], u"Test price"_s);
        testSum = std::min(testSum + price, kMaxMoneyPaise + 1);
        // Each line is rebuilt from the checked name and price, so other keys of the stored line
        // reach neither tests() nor toMap().
        lines.push_back(ValueMap {{u"testName"_s, name}, {u"price"_s, paiseToRupees(price)}});
    }

    BillingSnapshot snapshot;
    snapshot._kind = kind.text();
    snapshot._isFollowUp = value[u"isFollowUp"].isTrue();
    snapshot._baseConsultationPaise = savedPaise(value, u"baseConsultationPaise");
    snapshot._consultationPaise = savedPaise(value, u"consultationPaise");
    snapshot._diagnosticPaise = savedPaise(value, u"diagnosticPaise");
    const qint64 totalPaise = savedPaise(value, u"totalPaise");

    // Each saved amount is at most 2^53 - 1, so adding two of them cannot overflow. The test lines
    // are the evidence for diagnosticPaise: prices of 200 and 150.5 rupees require 35050.
    bool consistent = snapshot._consultationPaise + snapshot._diagnosticPaise == totalPaise
        && snapshot._diagnosticPaise == testSum;
    if (snapshot._kind == BillingKind::diagnostic) {
        consistent = consistent && snapshot._consultationPaise == 0 && !snapshot._isFollowUp
            && !lines.empty();
    } else {
        // A follow-up is free but keeps the base fee on record: with a base of 50000,
        // consultationPaise must be 0 for a follow-up and 50000 otherwise. Having no test lines
        // also forces diagnosticPaise to 0, because testSum is then 0.
        const qint64 expected = snapshot._isFollowUp ? 0 : snapshot._baseConsultationPaise;
        consistent = consistent && lines.empty() && snapshot._consultationPaise == expected;
    }
    if (!consistent)
        throw StateError(u"The saved bill amounts are inconsistent."_s);

    snapshot._followUpAnchorDate = anchorDateOf(value[u"followUpAnchorDate"]);
    snapshot._followUpDays = followUpDaysOf(value[u"followUpDays"]);

    // A zero total means that both of its non-negative parts are zero, so they need no test of
    // their own here.
    if (snapshot._kind == BillingKind::visitor
        && (snapshot._baseConsultationPaise != 0 || totalPaise != 0 || snapshot._isFollowUp
            || snapshot._followUpDays != 0 || snapshot._followUpAnchorDate))
        throw StateError(u"Visitor meetings cannot contain medical fees."_s);
    // A free visit has to carry its grounds: the date that the window counts from and a window of
    // at least one day.
    if (snapshot._isFollowUp && (!snapshot._followUpAnchorDate || snapshot._followUpDays == 0))
        throw StateError(u"The saved follow-up bill has no verified eligibility."_s);

    // The lines are moved out only now, because the consistency checks above still ask whether
    // they are empty.
    snapshot._tests = Value(std::move(lines));
    return snapshot;
}

Value BillingSnapshot::consultationFee() const
{
    return paiseToRupees(_consultationPaise);
}

Value BillingSnapshot::totalAmount() const
{
    // The total is not stored in the object, since fromMap has already proved that it equals this
    // sum.
    return paiseToRupees(_consultationPaise + _diagnosticPaise);
}

ValueMap BillingSnapshot::toMap() const
{
    ValueMap map {
        {u"version"_s, 1},
        {u"currency"_s, u"INR"_s},
        {u"kind"_s, _kind},
        {u"baseConsultationPaise"_s, _baseConsultationPaise},
        {u"consultationPaise"_s, _consultationPaise},
        {u"diagnosticPaise"_s, _diagnosticPaise},
        {u"totalPaise"_s, _consultationPaise + _diagnosticPaise},
        {u"isFollowUp"_s, _isFollowUp},
        {u"followUpDays"_s, _followUpDays},
    };
    // Without an anchor the key is left out instead of being written as null.
    if (_followUpAnchorDate)
        map.insert(u"followUpAnchorDate"_s, *_followUpAnchorDate);
    map.insert(u"tests"_s, tests());
    return map;
}

BillingSettings BillingSettings::fromMap(const Value &profile)
{
    // This comes before the fee is read, so an unreadable fee or day count in a visitor profile
    // does not fail.
    if (BusinessCategory::usesVisitorWorkflow(profile[u"category"]))
        return BillingSettings(0, 0);
    const qint64 feePaise = moneyToPaise(profile[u"consultationFee"], u"Consultation fee"_s);
    return BillingSettings(feePaise, followUpDaysOf(profile[u"followUpDays"]));
}

BillingSettings BillingSettings::fromInputs(const QString &feeText, const QString &daysText)
{
    const QString days = daysText.trimmed();
    // toLongLong by itself would also take a sign, as in "+5", so the digits are checked first.
    if (!isAsciiDigits(days))
        throw StateError(u"Enter a non-negative whole number of follow-up days."_s);
    const Value fee = parseMoneyInput(feeText, u"Consultation fee"_s);
    bool fitsInteger = false;
    const qint64 wholeDays = days.toLongLong(&fitsInteger);
    // Too many digits for an integer still has to fail as out of range, not crash.
    const Value daysValue = fitsInteger ? Value(wholeDays) : Value(days.toDouble());
    // The upper limit on days is not tested above: "36501" passes the digit check and is refused
    // by followUpDaysOf inside fromMap.
    return fromMap(ValueMap {{u"consultationFee"_s, fee}, {u"followUpDays"_s, daysValue}});
}

Value BillingSettings::consultationFee() const
{
    return paiseToRupees(_consultationFeePaise);
}

ValueMap BillingSettings::toMap() const
{
    return ValueMap {{u"consultationFee"_s, consultationFee()}, {u"followUpDays"_s, _followUpDays}};
}

} // namespace parvelo
