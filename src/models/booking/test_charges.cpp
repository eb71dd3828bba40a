/*
 * Keeps a booking's list of tests and a running total in step. Typed prices go through add, which
 * is strict and throws, while stored ones come back through restore, which is lenient. Every
 * change to the list adjusts the paise total in the same call, and rupees are made from it only on
 * the way out.
 */
#include "models/booking/test_charges.h"

#include "models/billing/billing.h"
#include "platform/errors.h"
#include "platform/json.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

/// Paise of a stored price; an unreadable or missing one counts nothing.
qint64 pricePaise(const Value &price)
{
    if (price.isNull())
        return 0;
    try {
        return moneyToPaise(price);
    } catch (const StateError &) {
        return 0;
    }
}

} // namespace

Value TestCharges::total() const
{
    return paiseToRupees(_totalPaise);
}

ValueList TestCharges::toList() const
{
    ValueList list;
    for (const ValueMap &test : _tests)
        list.push_back(test);
    return list;
}

bool TestCharges::add(const QString &name, const QString &priceText)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    const Value price = parseMoneyInput(priceText.trimmed(), u"Test price"_s);
    const qint64 total = _totalPaise + moneyToPaise(price, u"Test price"_s);
    // Called only for its check: it throws when the new total is too large. It has to run before
    // the push_back, while list and total are still untouched.
    moneyToPaise(paiseToRupees(total), u"Total test charges"_s);
    _tests.push_back(ValueMap {{nameField.toString(), trimmed}, {priceField.toString(), price}});
    _totalPaise = total;
    return true;
}

void TestCharges::remove(std::size_t index)
{
    if (index >= _tests.size())
        return;
    // Subtracts the price by the same reading that restore used to add it, so an unreadable price
    // counts 0 both times and the total still fits the remaining rows.
    _totalPaise -= pricePaise(_tests[index].value(priceField));
    _tests.erase(_tests.begin() + std::ptrdiff_t(index));
}

void TestCharges::restore(const Value &list)
{
    _tests.clear();
    _totalPaise = 0;
    if (!list.isList())
        return;
    for (const Value &test : list.list()) {
        if (!test.isMap())
            continue;
        _tests.push_back(test.map());
        _totalPaise += pricePaise(test.map().value(priceField));
    }
}

QString TestCharges::storedPrice(const Value &price)
{
    if (price.isNull())
        return u"0"_s;
    return QString::fromUtf8(encodeJson(price));
}

} // namespace parvelo
