/*
 * Converts clinic test lists between stored values and typed entries, validating on the way in.
 * storedIn checks the document's version and hands its items to listOf, which passes each item
 * through testNameOf and storedAmount and gives up the whole list at the first bad one. toList and
 * toValue go the other way and check nothing.
 */
#include "models/diagnostics/diagnostic_catalog_entry.h"

#include "platform/errors.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_catalog_entry_detail {
namespace {

// The error texts in listOf and testNameOf repeat 500 and 150 as plain words, so a changed limit
// needs its text changed too.
constexpr qsizetype kMaxCatalogTests = 500;
constexpr qsizetype kMaxTestName = 150;
constexpr qint64 kMaxPricePaise = 100'000'000;

} // namespace
} // namespace parvelo::diagnostic_catalog_entry_detail

namespace parvelo {

namespace catalog_entry_ns = diagnostic_catalog_entry_detail;

Value DiagnosticCatalogEntry::toValue() const
{
    return Value(ValueMap {{u"testName"_s, testName}, {u"pricePaise"_s, pricePaise}});
}

std::vector<DiagnosticCatalogEntry> DiagnosticCatalogEntry::listOf(const Value &items)
{
    // A null value is refused here as well; storedIn puts an empty list in its place before
    // calling.
    if (!items.isList() || qsizetype(items.list().size()) > catalog_entry_ns::kMaxCatalogTests)
        throw ArgumentError(u"Choose up to 500 clinic tests."_s);
    std::vector<DiagnosticCatalogEntry> entries;
    entries.reserve(items.list().size());
    QSet<QString> seen;
    for (const Value &item : items.list()) {
        if (!item.isMap())
            throw StateError(u"The saved test document is invalid."_s);
        const QString name = testNameOf(item[u"testName"]);
        const Value &price = item[u"pricePaise"];
        // Needed before storedAmount, which reads null as 0: without it a test with no price would
        // be listed as free.
        if (!price.isInt())
            throw ArgumentError(u"Each clinic test needs a valid saved price."_s);
        const qint64 paise = storedAmount(price, catalog_entry_ns::kMaxPricePaise);
        // The lower-case key serves only the comparison, and the entry keeps its own spelling.
        // "CBC" and " cbc " collide, because testNameOf has already trimmed both.
        const QString key = name.toLower();
        if (seen.contains(key))
            throw ArgumentError(u"The same test is listed more than once."_s);
        seen.insert(key);
        entries.push_back({name, paise});
    }
    return entries;
}

std::vector<DiagnosticCatalogEntry> DiagnosticCatalogEntry::storedIn(bool exists,
                                                                     const Value &document)
{
    // The version matters only for a document that exists.
    if (exists && document[u"schemaVersion"] != Value(1))
        throw StateError(u"The clinic test catalog needs review."_s);
    const Value &items = document[u"items"];
    return listOf(items.isNull() ? Value(ValueList {}) : items);
}

ValueList DiagnosticCatalogEntry::toList(const std::vector<DiagnosticCatalogEntry> &entries)
{
    ValueList list;
    list.reserve(entries.size());
    for (const DiagnosticCatalogEntry &entry : entries)
        list.push_back(entry.toValue());
    return list;
}

qint64 DiagnosticCatalogEntry::storedAmount(const Value &value, qint64 maximum)
{
    if (value.isNull())
        return 0;
    // Both ends are accepted: 0 and the maximum itself pass.
    const std::optional<qint64> number = value.toInt();
    if (!number || *number < 0 || *number > maximum)
        throw StateError(u"The saved counter or test amount is invalid."_s);
    return *number;
}

QString DiagnosticCatalogEntry::testNameOf(const Value &value)
{
    // The length is taken after trimming and counts UTF-16 units, so a character outside the basic
    // plane uses two of the 150.
    const QString name = value.text().trimmed();
    if (!value.isText() || name.isEmpty() || name.size() > catalog_entry_ns::kMaxTestName)
        throw ArgumentError(u"Each test name must contain 1 to 150 characters."_s);
    return name;
}

} // namespace parvelo
