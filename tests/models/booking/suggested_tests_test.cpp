/*
 * Checks the fixed list of test names and the search that offers names while the user types. The
 * list is pinned by its size, a few names at known positions and a scan for repeats. The search
 * tests then rely on that order, since matches must come back in list order and a limit only cuts
 * off the tail.
 */
#include "models/booking/suggested_tests.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::suggested_tests_test {
namespace {

// Converts to std::string so that a failed comparison prints readable names.
std::vector<std::string> suggestions(const char *typed)
{
    std::vector<std::string> names;
    for (const QString &name : suggestTestNames(QString::fromUtf8(typed)))
        names.push_back(name.toStdString());
    return names;
}

TEST(SuggestedTests, ListHasFixedOrderWithoutDuplicates)
{
    // Adding or removing a name stops the build until this count and the anchors are brought in
    // line; 266 is the last index.
    static_assert(kSuggestedTests.size() == 267);
    // A name inserted or removed ahead of an anchor shifts it and fails the check.
    const std::vector<std::pair<std::size_t, const char *>> anchors {
        {0, "CBC (Complete Blood Count)"},
        {118, "Urine Routine & Microscopy"},
        {141, "USG Whole Abdomen"},
        {239, "MRI Brain"},
        {266, "Troponin I High Sensitivity (Trop I)"},
    };
    for (const auto &[index, name] : anchors)
        EXPECT_EQ(kSuggestedTests[index].toString().toStdString(), name) << "at " << index;

    QSet<QString> seen;
    for (QStringView name : kSuggestedTests) {
        SCOPED_TRACE(name.toString().toStdString());
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(name.trimmed(), name);
        const QString lower = name.toString().toLower();
        EXPECT_FALSE(seen.contains(lower)) << "repeated ignoring case";
        seen.insert(lower);
    }
}

TEST(SuggestedTests, EmptyTextSuggestsNothing)
{
    // A null string and an empty one are both tried.
    EXPECT_TRUE(suggestTestNames(QString()).isEmpty());
    EXPECT_TRUE(suggestTestNames(u"").isEmpty());
}

TEST(SuggestedTests, MatchesAnywhereIgnoringCaseInListOrder)
{
    struct Case
    {
        const char *typed;
        std::vector<std::string> expected;
    };
    // "urine" also finds "UPT (Urine Pregnancy Test)", so a match may start inside a name. The
    // full Troponin name finds itself, so its brackets are taken literally and not as a pattern.
    const std::vector<Case> cases {
        {"cbc", {"CBC (Complete Blood Count)"}},
        {"CbC", {"CBC (Complete Blood Count)"}},
        {"urine",
         {"Urine Routine & Microscopy", "Urine Culture & Sensitivity",
          "Urine Microalbumin / Creatinine Ratio", "Urine 24 Hrs Protein",
          "UPT (Urine Pregnancy Test)", "Urine for Bence Jones Protein",
          "Urine Drug Screen (Toxicology)", "Urine for R/M", "Urine for C/S"}},
        {"ecg", {"ECG (Electrocardiogram - 12 Lead)", "ECG Rhythm Strip"}},
        {"x-ray knee", {"X-Ray Knee Joint (AP/LAT / Standing View)"}},
        {"Troponin I High Sensitivity (Trop I)", {"Troponin I High Sensitivity (Trop I)"}},
        {"no such test", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(suggestions(c.typed), c.expected);
    }
}

TEST(SuggestedTests, ALimitKeepsTheFirstMatchesInListOrder)
{
    // Twenty names hold "x-ray"; the settings screen offers the first twelve.
    const QStringList all = suggestTestNames(u"x-ray");
    // Must stop here on a wrong count, since last() needs a list that is not empty.
    ASSERT_EQ(all.size(), 20);
    EXPECT_EQ(all.last(), u"Mammography (X-Ray Breast - Bilateral / Unilateral)"_s);
    EXPECT_EQ(suggestTestNames(u"x-ray", 12), all.mid(0, 12));
    EXPECT_EQ(suggestTestNames(u"x-ray", 12).last(), u"X-Ray Hand (AP/Oblique)"_s);
    EXPECT_EQ(suggestTestNames(u"cbc", 12), QStringList {u"CBC (Complete Blood Count)"_s});
    // A limit of zero means no names, not an unlimited list.
    EXPECT_TRUE(suggestTestNames(u"x-ray", 0).isEmpty());
    EXPECT_TRUE(suggestTestNames(u"", 12).isEmpty());
}

} // namespace
} // namespace parvelo::suggested_tests_test
