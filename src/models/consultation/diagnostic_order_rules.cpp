/*
 * Prepares a clinic's test catalogue for quick lookups and judges changes to a test order. The
 * constructor fills a price map keyed by lower-cased name and an ordered candidate list, which
 * price(), suggest() and summary() then only read. A missing price marks a test done outside the
 * clinic, so the price lines word it differently and the summary leaves it out. Checking a typed
 * addition needs just the names already chosen, not the catalogue.
 */
#include "models/consultation/diagnostic_order_rules.h"

#include "models/billing/billing.h"
#include "models/booking/suggested_tests.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace parvelo {

QString diagnosticRupees(qint64 paise)
{
    return u"₹"_s + paymentMoney(paise);
}

QString chosenTestPriceLine(const std::optional<qint64> &pricePaise)
{
    return pricePaise ? u"क्लिनिक में • "_s + diagnosticRupees(*pricePaise)
                      : u"बाहर करवाएँ • बिल में शामिल नहीं"_s;
}

QString suggestedTestPriceLine(const std::optional<qint64> &pricePaise)
{
    return pricePaise ? u"क्लिनिक में • "_s + diagnosticRupees(*pricePaise) : u"बाहर करवाने का टेस्ट"_s;
}

DiagnosticOrderCatalog::DiagnosticOrderCatalog(const ValueList &catalog)
{
    _candidates.reserve(catalog.size() + kSuggestedTests.size());
    for (const Value &entry : catalog) {
        const Value &testName = entry[u"testName"];
        if (!testName.isText())
            continue;
        QString key = testName.text().toLower();
        // The first entry wins: "CBC" at 20000 followed by "cbc" at 30000 leaves one candidate at
        // 20000.
        if (_prices.contains(key))
            continue;
        // An entry without a whole-number price still claims its name, so it hides a built-in test
        // but is treated as an outside one.
        const std::optional<qint64> price = entry[u"pricePaise"].toInt();
        _prices.insert(key, price);
        _candidates.push_back({testName.text(), std::move(key), price});
    }
    for (const QStringView builtIn : kSuggestedTests) {
        const QString name = builtIn.toString();
        QString key = name.toLower();
        // A built-in name that the catalogue also has is offered once, as the clinic's test.
        if (_prices.contains(key))
            continue;
        _candidates.push_back({name, std::move(key), std::nullopt});
    }
}

std::optional<qint64> DiagnosticOrderCatalog::price(const QString &name) const
{
    // A missing key gives an empty optional, the same answer as a known name without a price.
    return _prices.value(name.toLower());
}

std::vector<DiagnosticTestSuggestion>
DiagnosticOrderCatalog::suggest(const QString &typed, const QStringList &chosen) const
{
    std::vector<DiagnosticTestSuggestion> found;
    const QString query = typed.trimmed().toLower();
    if (query.isEmpty())
        return found;
    QSet<QString> taken;
    for (const QString &name : chosen)
        taken.insert(name.toLower());
    for (const Candidate &candidate : _candidates) {
        if (!candidate.key.contains(query) || taken.contains(candidate.key))
            continue;
        found.push_back({candidate.name, candidate.pricePaise});
        // Clinic tests come first among the candidates, so they fill the limited places before
        // built-in names do.
        if (found.size() == std::size_t(DiagnosticOrderLimits::suggestions))
            break;
    }
    return found;
}

ClinicTestSummary DiagnosticOrderCatalog::summary(const QStringList &tests) const
{
    ClinicTestSummary summary;
    for (const QString &test : tests) {
        // This tests for the presence of a price, not its value, so a free clinic test counts too.
        // Prices of 25000, none and 10000 give a count of 2 and a bill of 35000.
        if (const std::optional<qint64> paise = price(test)) {
            ++summary.count;
            summary.billPaise += *paise;
        }
    }
    return summary;
}

DiagnosticTestAddition checkDiagnosticTestAddition(const QStringList &chosen, const QString &text)
{
    using Result = DiagnosticTestAddition::Result;
    const QString name = text.trimmed();
    if (name.isEmpty())
        return {};
    // The limits are checked before repeats, so a repeated name on a full order gets the limit
    // text. A 150-unit name passes and 151 is refused.
    if (name.size() > DiagnosticOrderLimits::nameLength
        || chosen.size() >= DiagnosticOrderLimits::tests)
        return {Result::refused, {}, DiagnosticOrderTexts::tooMany};
    const QString key = name.toLower();
    for (const QString &test : chosen) {
        if (test.toLower() == key)
            return {Result::refused, {}, DiagnosticOrderTexts::repeated};
    }
    return {Result::added, name, {}};
}

QString clinicTestSummaryText(const ClinicTestSummary &summary)
{
    return u"क्लिनिक के "_s + QString::number(summary.count) + u" टेस्ट • बिल "_s
        + diagnosticRupees(summary.billPaise);
}

} // namespace parvelo
