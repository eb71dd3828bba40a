#pragma once

#include "platform/value.h"

#include <QString>

#include <vector>

namespace parvelo {

/// One test of a clinic's catalogue: its name (trimmed, 1 to 150 characters) and its price.
struct DiagnosticCatalogEntry
{
    QString testName;
    qint64 pricePaise = 0;

    /// {"testName", "pricePaise"}, as the catalogue and a referral's bill store an item.
    Value toValue() const;

    /// A validated catalogue list, as stored and as a doctor edits it: at most 500 maps, each
    /// of a test name and an integer price of at most ₹10,00,000, no name twice ignoring case.
    /// An ArgumentError or a StateError carries the text shown.
    static std::vector<DiagnosticCatalogEntry> listOf(const Value &items);
    /// The stored catalogue document's items; a document of another schema version is for a
    /// person to look at (a StateError), and a missing one holds none.
    static std::vector<DiagnosticCatalogEntry> storedIn(bool exists, const Value &document);
    static ValueList toList(const std::vector<DiagnosticCatalogEntry> &entries);

    /// A stored counter or amount: null is 0; an integer 0..maximum; anything else a
    /// StateError.
    static qint64 storedAmount(const Value &value, qint64 maximum = (qint64(1) << 53) - 1);
    /// The trimmed name, 1 to 150 characters; else an ArgumentError.
    static QString testNameOf(const Value &value);

    friend bool operator==(const DiagnosticCatalogEntry &, const DiagnosticCatalogEntry &)
        = default;
};

} // namespace parvelo
