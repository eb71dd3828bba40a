#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <vector>

namespace parvelo {

/// The tests a diagnostic booking carries, {"testName", "price"} in the order added, and their
/// total kept in paise so that no sum is ever made of rupee doubles.
class TestCharges final
{
public:
    static constexpr QStringView nameField = u"testName";
    static constexpr QStringView priceField = u"price";

    const std::vector<ValueMap> &tests() const { return _tests; }
    bool empty() const { return _tests.empty(); }
    qint64 totalPaise() const { return _totalPaise; }
    /// The total as the stored rupees form: an int for whole rupees, else a double.
    Value total() const;
    /// The tests as a list of maps, for a token request or a draft.
    ValueList toList() const;

    /// Adds the test `name` (trimmed) at the typed `priceText`. False, with nothing changed, when
    /// the name is empty; a price that is not an amount, or a total past the largest amount,
    /// fails with the StateError to show and changes nothing.
    bool add(const QString &name, const QString &priceText);
    /// Removes the test at `index`; an index out of range changes nothing.
    void remove(std::size_t index);
    /// Takes tests back from a stored list; entries that are not maps are skipped and prices
    /// that cannot be read count nothing.
    void restore(const Value &list);

    /// A price written as it is stored: "150", "50.5"; a missing one is "0".
    static QString storedPrice(const Value &price);

private:
    std::vector<ValueMap> _tests;
    qint64 _totalPaise = 0;
};

} // namespace parvelo
