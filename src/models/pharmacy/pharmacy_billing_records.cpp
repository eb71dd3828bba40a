/*
 * Turns packing lines into one comma-joined text and back, reads typed rupees into paise, prints
 * paise as rupees and holds discounts to their limits. Amounts stay whole paise from parsing to
 * printing, so no rounding enters. Encoding and decoding mirror each other token by token; a token
 * names no medicine, so its position is what ties it to one. A discount is judged against a
 * subtotal, which _pharmacySubtotal takes from the packed lines. Input that breaks a rule throws
 * FormatError and gives no partial result.
 */
#include "models/pharmacy/pharmacy_billing_records.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_billing_records_detail {
namespace {

// True for an empty text, so callers test for emptiness themselves. Devanagari digits, which
// QChar::isDigit would accept, are refused.
bool allAsciiDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

/// A stored price: "0" or up to nine digits without a leading zero.
std::optional<qint64> storedPrice(QStringView token)
{
    // Nine digits reach exactly maxPricePaise, so a token that passes needs no range check and
    // cannot overflow. Refusing "007" leaves one spelling per price.
    if (token.isEmpty() || token.size() > 9 || !allAsciiDigits(token)
        || (token.size() > 1 && token.front() == u'0'))
        return std::nullopt;
    return token.toLongLong();
}

/// Typed rupees (1 to `maxRupeeDigits` ASCII digits, then "." and one or two more) in paise;
/// none when the text has another form. ".5", "12." and "1,000" have another form.
std::optional<qint64> typedRupees(QStringView text, qsizetype maxRupeeDigits)
{
    // The first point splits the text: "1.2.3" leaves "2.3" as the fraction, which the digit test
    // refuses.
    const qsizetype point = text.indexOf(u'.');
    const QStringView rupees = point < 0 ? text : text.first(point);
    const QStringView fraction = point < 0 ? QStringView() : text.sliced(point + 1);
    const bool valid = !rupees.isEmpty() && rupees.size() <= maxRupeeDigits
        && allAsciiDigits(rupees)
        && (point < 0 || (!fraction.isEmpty() && fraction.size() <= 2 && allAsciiDigits(fraction)));
    if (!valid)
        return std::nullopt;
    // "12.5" gives 1200 + 5 * 10 = 1250 and "12.05" gives 1200 + 5 = 1205: a single decimal counts
    // tens of paise.
    qint64 paise = rupees.toLongLong() * 100;
    if (!fraction.isEmpty())
        paise += fraction.toLongLong() * (fraction.size() == 1 ? 10 : 1);
    return paise;
}

} // namespace
} // namespace parvelo::pharmacy_billing_records_detail

namespace parvelo {

QString PharmacyBillingSchema::drafts(const QString &pharmacyUid)
{
    return collection.toString() + u'/' + pharmacyUid + u'/' + draftsCollection;
}

QString PharmacyBillingSchema::draft(const QString &pharmacyUid, const QString &encounterId)
{
    return drafts(pharmacyUid) + u'/' + encounterId;
}

QString PharmacyBillingSchema::bills(const QString &pharmacyUid)
{
    return collection.toString() + u'/' + pharmacyUid + u'/' + billsCollection;
}

QString PharmacyBillingSchema::bill(const QString &pharmacyUid, const QString &billId)
{
    return bills(pharmacyUid) + u'/' + billId;
}

// The constexpr constructor makes both constants ready before any dynamic initialisation, so other
// static objects may use them.
const PharmacyPackingLine PharmacyPackingLine::notPacked(false, std::nullopt);
const PharmacyPackingLine PharmacyPackingLine::packedWithoutPrice(true, std::nullopt);

QString encodePharmacyLines(const PharmacyPackingLines &lines)
{
    if (lines.size() > PharmacyBillingSchema::maxLines)
        throw FormatError(u"Too many medicines."_s);
    QStringList tokens;
    tokens.reserve(lines.size());
    for (const PharmacyPackingLine &line : lines) {
        const std::optional<qint64> price = line.pricePaise();
        // Checked before the packed flag is looked at, so a line that is not packed cannot store a
        // price out of range either.
        if (price && (*price < 0 || *price > PharmacyBillingSchema::maxPricePaise))
            throw FormatError(u"Invalid medicine price."_s);
        // Packed at 1250, not packed, packed without a price and not packed at 500 become
        // "1250,-,?,~500".
        if (!price)
            tokens.append(line.packed() ? u"?"_s : u"-"_s);
        else
            tokens.append((line.packed() ? QString() : u"~"_s) + QString::number(*price));
    }
    return tokens.join(u',');
}

PharmacyPackingLines decodePharmacyLines(const QString &text, std::optional<qsizetype> count)
{
    // Split lazily: a hostile state of a million commas is refused before it is copied.
    const qsizetype tokens = text.isEmpty() ? 0 : text.count(u',') + 1;
    // A trailing comma counts as one more token: "5," is two, and the empty second one is refused
    // as a price further down. An empty text is zero lines, which fails when a nonzero count is
    // given.
    if (tokens > PharmacyBillingSchema::maxLines || (count && *count != tokens))
        throw FormatError(u"Medicine count changed."_s);
    PharmacyPackingLines lines;
    if (tokens == 0)
        return lines;
    lines.reserve(tokens);
    for (const QStringView token : QStringView(text).tokenize(u',')) {
        if (token == u"-") {
            lines.append(PharmacyPackingLine::notPacked);
        } else if (token == u"?") {
            lines.append(PharmacyPackingLine::packedWithoutPrice);
        } else {
            // Only one "~" is taken off, so "~~5", "~?" and "~-" fail as prices.
            const bool packed = !token.startsWith(u'~');
            const std::optional<qint64> price
                = pharmacy_billing_records_detail::storedPrice(packed ? token : token.sliced(1));
            if (!price)
                throw FormatError(u"Invalid saved packing state."_s);
            lines.append(PharmacyPackingLine(packed, price));
        }
    }
    return lines;
}

std::optional<qint64> parsePharmacyPrice(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<qint64> paise = pharmacy_billing_records_detail::typedRupees(trimmed, 7);
    if (!paise)
        throw FormatError(u"कीमत रुपये में लिखें, अधिकतम दो दशमलव तक।"_s);
    // Seven digits and two decimals never pass the maximum: kept so that the form and the
    // limit cannot drift apart unnoticed.
    if (*paise > PharmacyBillingSchema::maxPricePaise)
        throw FormatError(u"कीमत बहुत अधिक है।"_s);
    return paise;
}

qint64 parsePharmacyDiscount(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    const std::optional<qint64> paise = pharmacy_billing_records_detail::typedRupees(trimmed, 9);
    if (!paise)
        throw FormatError(u"डिस्काउंट राशि रुपये में लिखें, अधिकतम दो दशमलव तक।"_s);
    // This limit can be reached by typing: "999999999.01" has a valid form but gives
    // 99,999,999,901 paise, one above the maximum.
    if (*paise > PharmacyBillingSchema::maxDiscountPaise)
        throw FormatError(u"डिस्काउंट राशि बहुत अधिक है।"_s);
    return *paise;
}

QString formatPharmacyMoney(qint64 paise)
{
    // No amount of the store is negative; a sign in front keeps a fault readable instead of
    // printing "0.-7". Unsigned, so that the lowest qint64 has a magnitude too.
    const quint64 magnitude = paise < 0 ? 0 - quint64(paise) : quint64(paise);
    // The remainder is padded to two digits: 705 gives "7.05" and -7 gives "-0.07".
    return (paise < 0 ? u"-"_s : QString()) + QString::number(magnitude / 100) + u'.'
        + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QChar(u'0'));
}

qint64 _pharmacySubtotal(const PharmacyPackingLines &lines)
{
    qint64 sum = 0;
    for (const PharmacyPackingLine &line : lines) {
        // For 1250 packed, 500 not packed and one packed without a price the sum is 1250. A
        // hundred lines at the highest price come to 99,999,999,900, the same figure as
        // maxDiscountPaise.
        if (line.packed())
            sum += line.pricePaise().value_or(0);
    }
    return sum;
}

qint64 _readDiscount(const Value &data)
{
    const Value &discount = data[PharmacyBillingSchema::BillField::discountPaise];
    // Absence is decided by the key, not by the value, so a key holding something other than an
    // int is refused and not read as 0. The range is left to checkPharmacyDiscount.
    if (!data.contains(PharmacyBillingSchema::BillField::discountPaise))
        return 0;
    if (!discount.isInt())
        throw FormatError(u"Invalid saved discount."_s);
    return *discount.toInt();
}

void checkPharmacyDiscount(qint64 discountPaise, qint64 subtotalPaise)
{
    if (discountPaise < 0 || discountPaise > PharmacyBillingSchema::maxDiscountPaise)
        throw FormatError(u"डिस्काउंट राशि अमान्य है।"_s);
    // Equality passes: 1250 off a subtotal of 1250 leaves nothing to pay, 1251 is refused.
    // Unpacking a line lowers the subtotal, so a discount that passed before can fail after a
    // change of lines.
    if (subtotalPaise < discountPaise)
        throw FormatError(u"डिस्काउंट पैक की गई दवाइयों की कुल कीमत से अधिक नहीं हो सकता।"_s);
}

} // namespace parvelo
