#pragma once

#include "platform/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace parvelo {

/// The doctor's test order as the order dialog checks it before anything is sent. The limits
/// are the referral service's, counted the same way (QString::size() of the trimmed name), so
/// the dialog never keeps an order that the service would refuse.
namespace DiagnosticOrderLimits {
inline constexpr int tests = 30;
inline constexpr int nameLength = 150;
inline constexpr int suggestions = 12;
inline constexpr int instructions = 1000;
} // namespace DiagnosticOrderLimits

namespace DiagnosticOrderTexts {
inline const QString tooMany = QStringLiteral("एक पर्चे में अधिकतम 30 टेस्ट और हर नाम में 150 अक्षर रखें।");
inline const QString repeated = QStringLiteral("यह टेस्ट पहले से जोड़ा गया है।");
} // namespace DiagnosticOrderTexts

/// "₹" and the paise as rupees with two decimals.
QString diagnosticRupees(qint64 paise);
/// The line under a chosen test: its clinic price, or that it is done outside and not billed.
QString chosenTestPriceLine(const std::optional<qint64> &pricePaise);
/// The line under a suggestion: its clinic price, or that it is an outside test.
QString suggestedTestPriceLine(const std::optional<qint64> &pricePaise);

struct DiagnosticTestSuggestion
{
    QString name;
    std::optional<qint64> pricePaise;

    bool operator==(const DiagnosticTestSuggestion &) const = default;
};

/// The clinic tests of an order: how many, and their bill. Outside tests count in neither.
struct ClinicTestSummary
{
    int count = 0;
    qint64 billPaise = 0;

    bool operator==(const ClinicTestSummary &) const = default;
};

/// One loaded catalogue (maps of "testName" and "pricePaise", as the referral service checked
/// them) as the order dialog asks it on every keystroke, prepared once per load: lower-cased
/// names, and the suggestion candidates, each name once.
class DiagnosticOrderCatalog final
{
public:
    explicit DiagnosticOrderCatalog(const ValueList &catalog = {});

    /// The price in paise of the first entry whose name equals `name` without regard to case;
    /// none for a test the clinic does not do (an outside test).
    std::optional<qint64> price(const QString &name) const;

    /// Candidates are the catalogue's names in its order, then the built-in names, each name
    /// once without regard to case (a catalogue name hides a built-in one); of them, up to
    /// DiagnosticOrderLimits::suggestions whose name contains the trimmed `typed` without
    /// regard to case and that are not chosen yet. None for blank text.
    std::vector<DiagnosticTestSuggestion> suggest(const QString &typed,
                                                  const QStringList &chosen) const;

    ClinicTestSummary summary(const QStringList &tests) const;

private:
    struct Candidate
    {
        QString name;
        QString key;
        std::optional<qint64> pricePaise;
    };

    std::vector<Candidate> _candidates;
    /// Lower-cased name to the first entry's price.
    QHash<QString, std::optional<qint64>> _prices;
};

/// What adding a typed name to the order would do.
struct DiagnosticTestAddition
{
    enum class Result {
        blank, ///< nothing to add; nothing is said
        refused, ///< `message` says why
        added,
    };

    Result result = Result::blank;
    /// The trimmed name, as typed, when added.
    QString name;
    QString message;
};

/// The checks of an addition: blank text does nothing; a name longer than the limit or a full
/// order is refused with one text, a name already chosen (in any letter case) with another.
DiagnosticTestAddition checkDiagnosticTestAddition(const QStringList &chosen, const QString &text);

/// "क्लिनिक के 1 टेस्ट • बिल ₹250.00".
QString clinicTestSummaryText(const ClinicTestSummary &summary);

} // namespace parvelo
