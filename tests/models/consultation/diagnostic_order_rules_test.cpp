/*
 * Checks the rules for ordering diagnostic tests on a prescription. A clinic's own price list is
 * searched first and a built-in name list second, and a chosen name is then checked before it
 * joins the order. The finished order is summed over the tests the clinic does itself. Prices are
 * whole paise throughout and turn into rupees only in the display texts. A missing price means the
 * test is done outside the clinic.
 */
#include "models/consultation/diagnostic_order_rules.h"

#include "models/booking/suggested_tests.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace parvelo::diagnostic_order_rules_test {
namespace {

using namespace Qt::StringLiterals;

// Builds one price list entry. The price is in paise, so 15000 stands for ₹150.00.
Value item(const QString &name, qint64 paise)
{
    return ValueMap {{u"testName"_s, name}, {u"pricePaise"_s, paise}};
}

// Drops the prices and keeps the order, for tests that care only about which names are found and
// where.
std::vector<QString> names(const std::vector<DiagnosticTestSuggestion> &found)
{
    std::vector<QString> out;
    for (const DiagnosticTestSuggestion &suggestion : found)
        out.push_back(suggestion.name);
    return out;
}

TEST(DiagnosticOrderPrice, FirstEntryOfTheNameInAnyCaseElseNone)
{
    // CBC is listed twice in different letters with different prices, so the result shows which
    // entry is used.
    const DiagnosticOrderCatalog catalog(
        {item(u"CBC"_s, 15000), item(u"Lipid Profile"_s, 50000), item(u"cbc"_s, 99900)});
    struct Case
    {
        const char *name;
        QString asked;
        // No value means the clinic does not list the test, which is not the same as a price of
        // zero.
        std::optional<qint64> price;
    };
    const Case cases[] = {
        {"as stored", u"CBC"_s, 15000},
        {"small letters: the first entry wins", u"cbc"_s, 15000},
        {"mixed letters", u"lIPID profile"_s, 50000},
        {"a part of a name is not the name", u"Lipid"_s, std::nullopt},
        {"a built-in name the clinic does not do", u"ESR (Erythrocyte Sedimentation Rate)"_s,
         std::nullopt},
        {"blank", u""_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(catalog.price(c.asked), c.price);
    }
    // A catalogue without entries has no price for a name, even for one that other clinics
    // commonly list.
    EXPECT_EQ(DiagnosticOrderCatalog().price(u"CBC"_s), std::nullopt);
}

TEST(DiagnosticOrderSuggestions, FollowTheCatalogueThenTheBuiltInNames)
{
    const DiagnosticOrderCatalog none;
    const DiagnosticOrderCatalog clinic({item(u"cbc"_s, 15000), item(u"Urine Sugar"_s, 4000)});
    const DiagnosticTestSuggestion cbcBuiltIn {u"CBC (Complete Blood Count)"_s, std::nullopt};

    struct Case
    {
        const char *name;
        // This is a reference, so the catalogues must outlive the table. Both are declared above
        // it in the same test.
        const DiagnosticOrderCatalog &catalog;
        QString typed;
        QStringList chosen;
        std::vector<DiagnosticTestSuggestion> expected;
    };
    // Typed text matches a part of a name, but a chosen name removes only a suggestion with the
    // same whole name. Choosing CBC therefore removes the clinic's cbc and leaves CBC (Complete
    // Blood Count) in place.
    const std::vector<Case> cases = {
        {"cbc without a catalogue", none, u"cbc"_s, {}, {cbcBuiltIn}},
        {"trimmed, any letter case", none, u"  CBC "_s, {}, {cbcBuiltIn}},
        {"the catalogue's test comes first, priced",
         clinic,
         u"cbc"_s,
         {},
         {{u"cbc"_s, 15000}, cbcBuiltIn}},
        {"a chosen name in other letters is left out", clinic, u"cbc"_s, {u"CBC"_s}, {cbcBuiltIn}},
        {"both left out once chosen",
         clinic,
         u"cbc"_s,
         {u"CBC"_s, u"cbc (complete blood count)"_s},
         {}},
        {"blank", none, u"   "_s, {}, {}},
        {"no match", clinic, u"zzq"_s, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compares names, prices and order at once; built-in suggestions must come without a
        // price.
        EXPECT_EQ(c.catalog.suggest(c.typed, c.chosen), c.expected);
    }
}

TEST(DiagnosticOrderSuggestions, ACatalogueNameHidesTheBuiltInOneOfTheSameLetters)
{
    // Both sources hold this name in different letters. One suggestion remains, with the clinic's
    // spelling and price, so the user is not offered the same test twice.
    const DiagnosticOrderCatalog clinic({item(u"cbc (COMPLETE blood count)"_s, 15000)});
    EXPECT_EQ(clinic.suggest(u"cbc"_s, {}),
              (std::vector<DiagnosticTestSuggestion> {{u"cbc (COMPLETE blood count)"_s, 15000}}));
}

TEST(DiagnosticOrderSuggestions, UsgGivesTheFirstTwelveOfEighteen)
{
    // Counts the matches in the built-in list itself. If that list changes, the test stops here
    // instead of reporting a confusing failure about the cut at twelve.
    int matching = 0;
    for (QStringView name : kSuggestedTests)
        matching += name.contains(u"usg", Qt::CaseInsensitive) ? 1 : 0;
    ASSERT_EQ(matching, 18);

    const std::vector<QString> found = names(DiagnosticOrderCatalog().suggest(u"usg"_s, {}));
    // The size is asserted first because reading the front or back of an empty vector is
    // undefined.
    ASSERT_EQ(found.size(), 12U);
    EXPECT_EQ(found.front(), u"USG Whole Abdomen"_s);
    EXPECT_EQ(found.back(), u"USG BPP (Biophysical Profile)"_s);

    // Choosing one brings the thirteenth in at the end.
    const std::vector<QString> after
        = names(DiagnosticOrderCatalog().suggest(u"usg"_s, {u"usg upper abdomen"_s}));
    // Without the chosen name 17 matches are left, still more than twelve. The list stays full
    // because chosen names are left out before the cut, not after it.
    ASSERT_EQ(after.size(), 12U);
    EXPECT_EQ(after.back(), u"USG Follicular Study (Single Day / Complete Cycle)"_s);
}

TEST(DiagnosticOrderAddition, RefusesBlankLongFullAndRepeatedNames)
{
    // Thirty is the largest order allowed. The case for a 30th test takes the first 29 of these
    // names.
    QStringList thirty;
    for (int i = 1; i <= 30; ++i)
        thirty.append(u"Test "_s + QString::number(i));
    using Result = DiagnosticTestAddition::Result;
    const QString tooMany = u"एक पर्चे में अधिकतम 30 टेस्ट और हर नाम में 150 अक्षर रखें।"_s;
    const QString repeated = u"यह टेस्ट पहले से जोड़ा गया है।"_s;
    // 76 syllables on screen, 152 units as the service counts them.
    QString syllables;
    // The syllable takes two UTF-16 units, so 76 is the smallest count that passes the limit of
    // 150.
    for (int i = 0; i < 76; ++i)
        syllables += u"कि"_s;
    struct Case
    {
        const char *name;
        QStringList chosen;
        QString typed;
        // The result decides which text is filled: an added test carries its trimmed name, a
        // refusal carries a message, and a blank input carries neither.
        Result result;
        QString added;
        QString message;
    };
    // The size limits are checked before repeats: with thirty tests chosen, test 1 is both too
    // many and a repeat, and the first message is expected. A repeat needs the whole name in any
    // letter case, so cbc may be added next to CBC (Complete Blood Count).
    const std::vector<Case> cases = {
        {"blank", {}, u"  \t "_s, Result::blank, {}, {}},
        {"trimmed, letters as typed", {}, u"  Hb  "_s, Result::added, u"Hb"_s, {}},
        {"150 units", {}, QString(150, u'a'), Result::added, QString(150, u'a'), {}},
        {"150 units inside spaces",
         {},
         u"  "_s + QString(150, u'a') + u" "_s,
         Result::added,
         QString(150, u'a'),
         {}},
        {"151 units", {}, QString(151, u'a'), Result::refused, {}, tooMany},
        {"76 Hindi syllables are 152 units", {}, syllables, Result::refused, {}, tooMany},
        {"a 30th test", thirty.mid(0, 29), u"Hb"_s, Result::added, u"Hb"_s, {}},
        {"a 31st test", thirty, u"Hb"_s, Result::refused, {}, tooMany},
        {"a 31st that also repeats", thirty, u"test 1"_s, Result::refused, {}, tooMany},
        {"the same letters",
         {u"CBC (Complete Blood Count)"_s},
         u"cbc (complete blood count)"_s,
         Result::refused,
         {},
         repeated},
        {"a part of a chosen name",
         {u"CBC (Complete Blood Count)"_s},
         u"cbc"_s,
         Result::added,
         u"cbc"_s,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DiagnosticTestAddition addition = checkDiagnosticTestAddition(c.chosen, c.typed);
        EXPECT_EQ(addition.result, c.result);
        EXPECT_EQ(addition.name, c.added);
        EXPECT_EQ(addition.message, c.message);
    }
}

TEST(DiagnosticOrderSummary, CountsAndBillsOnlyClinicTests)
{
    // The price of 5 paise checks the zero in the display: 25000 + 5 = 25005 must be shown as
    // ₹250.05 and not as ₹250.5.
    const DiagnosticOrderCatalog catalog({item(u"Lipid Profile"_s, 25000), item(u"HbA1c"_s, 5)});
    struct Case
    {
        const char *name;
        QStringList tests;
        // Holds the number of clinic tests and then their sum in paise. Tests outside the
        // catalogue add to neither.
        ClinicTestSummary summary;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"a clinic test and an outside test",
         {u"lipid profile"_s, u"X-Ray Chest (PA View)"_s},
         {1, 25000},
         u"क्लिनिक के 1 टेस्ट • बिल ₹250.00"_s},
        {"outside tests only", {u"X-Ray KUB"_s}, {0, 0}, u"क्लिनिक के 0 टेस्ट • बिल ₹0.00"_s},
        {"paise", {u"HbA1c"_s, u"Lipid Profile"_s}, {2, 25005}, u"क्लिनिक के 2 टेस्ट • बिल ₹250.05"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(catalog.summary(c.tests), c.summary);
        // The text is made from the summary alone, so an order with outside tests only still gives
        // a line with 0 tests and ₹0.00.
        EXPECT_EQ(clinicTestSummaryText(catalog.summary(c.tests)), c.shown);
    }
}

TEST(DiagnosticOrderPriceLines, ClinicPriceOrOutside)
{
    // A priced test reads the same in both places. Without a price the chosen test also says that
    // it is not in the bill, while the suggestion just calls it an outside test.
    EXPECT_EQ(chosenTestPriceLine(15000), u"क्लिनिक में • ₹150.00"_s);
    EXPECT_EQ(chosenTestPriceLine(std::nullopt), u"बाहर करवाएँ • बिल में शामिल नहीं"_s);
    EXPECT_EQ(suggestedTestPriceLine(15000), u"क्लिनिक में • ₹150.00"_s);
    EXPECT_EQ(suggestedTestPriceLine(std::nullopt), u"बाहर करवाने का टेस्ट"_s);
}

} // namespace
} // namespace parvelo::diagnostic_order_rules_test
