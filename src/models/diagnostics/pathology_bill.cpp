/*
 * Reads a laboratory's saved bill and accepts it only if it agrees with the referral embedded in
 * it. fromMap checks the shape, rebuilds the referral through its own reader, then compares ids,
 * laboratory details, items and totals; each step relies on what the earlier ones established. The
 * accessors can therefore read the kept data without checking it again. Separate helpers build the
 * storage paths, test phone numbers and turn typed rupee amounts into paise; bad typed input gives
 * an ArgumentError, bad stored data a StateError.
 */
#include "models/diagnostics/pathology_bill.h"

#include "platform/errors.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_bill_detail {
namespace {

namespace F = PathologyBillSchema::Field;
namespace Item = PathologyBillSchema::ItemField;
namespace Lab = PathologyBillSchema::LabField;

// Narrower than QChar::isDigit, which also accepts the digits of other scripts, such as
// Devanagari.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// True for empty text, so callers must check the length themselves.
bool allAsciiDigits(QStringView text)
{
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

bool isNonEmptyText(const Value &value)
{
    return value.isText() && !value.text().isEmpty();
}

// The amounts are not examined here; checkTotals does that once the item prices are summed.
void checkShape(const Value &data)
{
    const bool valid = data[F::schemaVersion] == Value(PathologyBillSchema::version)
        && data[F::orderSnapshot].isMap() && data[F::items].isList() && data[F::lab].isMap()
        && data[F::createdAt].isTimestamp() && isNonEmptyText(data[F::pathologyUid]);
    if (!valid)
        throw StateError(u"The saved pathology bill is invalid."_s);
}

// The bill's id must be the order's id, and its creator must be the laboratory user it belongs to.
// The equal number of items and tests is what lets checkedItemsSum index both lists with one
// counter.
void checkMatchesOrder(const Value &data, const DiagnosticReferral &order)
{
    const bool matches = data[F::businessId] == Value(order.businessId())
        && data[F::orderId] == Value(order.orderId()) && data[F::billId] == Value(order.orderId())
        && data[F::createdBy] == data[F::pathologyUid]
        && data[F::items].list().size() == order.tests().size();
    if (!matches)
        throw StateError(u"The bill does not match its test order."_s);
}

// The operator's name and the address may be empty, but the laboratory's name and phone may not.
void checkLab(const Value &lab)
{
    const bool texts = lab[Lab::operatorName].isText() && lab[Lab::labName].isText()
        && lab[Lab::address].isText() && lab[Lab::phoneE164].isText();
    if (!texts)
        throw StateError(u"The laboratory details are invalid."_s);
    if (lab[Lab::labName].text().trimmed().isEmpty()
        || !PathologyBillSchema::isE164Phone(lab[Lab::phoneE164].text()))
        throw StateError(u"The laboratory identity is invalid."_s);
}

/// The sum of the item prices, each checked against the order's test at its position.
qint64 checkedItemsSum(const ValueList &items, const ValueList &tests)
{
    qint64 sum = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value &item = items[i];
        const std::optional<qint64> price = item[Item::pricePaise].toInt();
        // Only the name must equal the referral's; the price is the laboratory's own and is
        // checked for range alone. Testing price before *price keeps the dereference valid.
        const bool valid = item.isMap() && item[Item::testName] == tests[i][Item::testName] && price
            && *price >= 0 && *price <= PathologyBillSchema::maxPricePaise;
        if (!valid)
            throw StateError(u"The saved test price is invalid."_s);
        // Cannot overflow: at most one price per test, each at most maxPricePaise.
        sum += *price;
    }
    return sum;
}

// The discount may equal the sum but not exceed it, so the total never falls below zero. Items
// summing to 50000 with a discount of 5000 need a stored subtotal of 50000 and a total of 45000.
void checkTotals(const Value &data, qint64 sum)
{
    const std::optional<qint64> discount = data[F::discountPaise].toInt();
    const bool valid = sum <= PathologyBillSchema::maxSubtotalPaise && discount && *discount >= 0
        && *discount <= sum && data[F::subtotalPaise] == Value(sum)
        && data[F::totalPaise] == Value(sum - *discount);
    if (!valid)
        throw StateError(u"The saved bill total does not match its test prices."_s);
}

} // namespace
} // namespace parvelo::pathology_bill_detail

namespace parvelo {

namespace pathology_bill_fields = PathologyBillSchema::Field;

QString PathologyBillSchema::bills(const QString &pathologyUid)
{
    return collection.toString() + u'/' + pathologyUid + u'/' + billsCollection;
}

// The order id serves as the last segment, in line with the rule that billId equals orderId.
QString PathologyBillSchema::bill(const QString &pathologyUid, const QString &orderId)
{
    return bills(pathologyUid) + u'/' + orderId;
}

bool PathologyBillSchema::isE164Phone(QStringView phone)
{
    // Counts what follows the plus sign and the first digit, so 7 to 14 here means 8 to 15 digits
    // in all. This range must be tested first: it guarantees that front(), phone[1] and sliced(2)
    // stay within the text.
    const qsizetype rest = phone.size() - 2;
    return rest >= 7 && rest <= 14 && phone.front() == u'+' && phone[1] >= u'1' && phone[1] <= u'9'
        && pathology_bill_detail::allAsciiDigits(phone.sliced(2));
}

PathologyBill::PathologyBill(Value data, DiagnosticReferral order)
    : _data(std::move(data))
    , _order(std::move(order))
{ }

PathologyBill PathologyBill::fromMap(const Value &document)
{
    // A Value never changes once made, so keeping it is all the copy the record needs.
    const Value &data = document;
    // Must come first: the next steps take the snapshot as a map and the items as a list.
    pathology_bill_detail::checkShape(data);
    DiagnosticReferral order
        = DiagnosticReferral::fromMap(data[pathology_bill_fields::orderSnapshot]);
    pathology_bill_detail::checkMatchesOrder(data, order);
    pathology_bill_detail::checkLab(data[pathology_bill_fields::lab]);
    const qint64 sum = pathology_bill_detail::checkedItemsSum(
        data[pathology_bill_fields::items].list(), order.tests());
    pathology_bill_detail::checkTotals(data, sum);
    return PathologyBill(data, std::move(order));
}

QString PathologyBill::billId() const
{
    return _data[pathology_bill_fields::billId].text();
}

QString PathologyBill::pathologyUid() const
{
    return _data[pathology_bill_fields::pathologyUid].text();
}

// checkTotals has matched this field against an integer, so the 0 is not reached for a record made
// by fromMap; the same holds for the discount and the total.
qint64 PathologyBill::subtotalPaise() const
{
    return _data[pathology_bill_fields::subtotalPaise].toInt().value_or(0);
}

qint64 PathologyBill::discountPaise() const
{
    return _data[pathology_bill_fields::discountPaise].toInt().value_or(0);
}

qint64 PathologyBill::totalPaise() const
{
    return _data[pathology_bill_fields::totalPaise].toInt().value_or(0);
}

// Item i belongs to test i of the order, as fromMap has verified.
ValueList PathologyBill::items() const
{
    return _data[pathology_bill_fields::items].list();
}

Timestamp PathologyBill::createdAt() const
{
    return _data[pathology_bill_fields::createdAt].toTimestamp().value_or(Timestamp());
}

ValueMap PathologyBill::lab() const
{
    return _data[pathology_bill_fields::lab].map();
}

// Works on the digits and not through a floating-point number, so no paise are lost to rounding.
// Signs, grouping commas, "12." and ".5" are refused. Blank text gives 0 when optional and is
// otherwise refused as invalid.
qint64 pathologyAmount(const QString &text, qint64 maximum, bool optional)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() && optional)
        return 0;
    const qsizetype point = trimmed.indexOf(u'.');
    // Both views point into trimmed, which must stay alive and unchanged while they are used.
    const QStringView rupees = QStringView(trimmed).first(point < 0 ? trimmed.size() : point);
    const QStringView decimals = point < 0 ? QStringView() : QStringView(trimmed).sliced(point + 1);
    const bool valid = !rupees.isEmpty() && rupees.size() <= 8
        && pathology_bill_detail::allAsciiDigits(rupees)
        && (point < 0
            || (!decimals.isEmpty() && decimals.size() <= 2
                && pathology_bill_detail::allAsciiDigits(decimals)));
    if (!valid)
        throw ArgumentError(u"Enter a valid amount with up to two decimal places."_s);
    // Eight digits of rupees at most, so the product stays far below the qint64 limit.
    qint64 paise = rupees.toLongLong() * 100;
    if (!decimals.isEmpty())
        paise += decimals.toLongLong() * (decimals.size() == 1 ? 10 : 1);
    // The maximum itself is still allowed.
    if (paise > maximum)
        throw ArgumentError(u"The amount is too large."_s);
    return paise;
}

} // namespace parvelo
