/*
 * Checks the directory of states, districts and tehsils that ships with the program, and the JSON
 * reader behind LocationDirectory::fromJson. The shipped data is pinned by its totals and by
 * samples of its order, then queried through isDirectoryLocation and through the state and
 * district lookups. Small inline JSON texts cover order and the refusal of malformed input without
 * depending on the shipped data. The rule running through the tests is that a name counts only as
 * its exact full text and only below its own parent.
 */
#include "models/business/location_directory.h"

#include "platform/errors.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::location_directory_test {
namespace {

using test::kNothingThrown;
using test::thrownMessage;

// These texts are lookup keys, not just captions: the Hindi name, a blank and the English name in
// parentheses must match the directory character for character.
const QString kAndaman = u"अंडमान और निकोबार द्वीप समूह (Andaman & Nicobar - UT)"_s;
const QString kSouthAndaman = u"दक्षिण अंडमान (South Andaman)"_s;
const QString kBihar = u"बिहार (Bihar)"_s;
const QString kMaharashtra = u"महाराष्ट्र (Maharashtra)"_s;
// A district name that Bihar and Maharashtra share, with different tehsils below it.
const QString kAurangabad = u"औरंगाबाद (Aurangabad)"_s;

// The totals notice entries lost or added anywhere in the data, so a deliberate change to the
// directory has to update them. They do not notice a misspelt name.
TEST(LocationDirectoryTest, ShippedDirectoryHoldsEveryStateDistrictAndTehsil)
{
    const std::vector<LocationState> &states = locationDirectory().states();
    // Stops the test on a wrong count, because front() and back() on an empty vector would be
    // undefined behaviour.
    ASSERT_EQ(states.size(), 36u);
    EXPECT_EQ(states.front().name, kAndaman);
    EXPECT_EQ(states.back().name, u"पश्चिम बंगाल (West Bengal)"_s);

    size_t districts = 0;
    // QStringList::size() is signed, so this sum is a qsizetype and is compared with a signed
    // literal, unlike the district count.
    qsizetype tehsils = 0;
    for (const LocationState &state : states) {
        districts += state.districts.size();
        for (const LocationDistrict &district : state.districts)
            tehsils += district.tehsils.size();
    }
    EXPECT_EQ(districts, 777u);
    EXPECT_EQ(tehsils, 4615);
}

TEST(LocationDirectoryTest, ShippedDirectoryKeepsThePickerOrder)
{
    // The reference outlives this statement, so locationDirectory() and states() must both return
    // references to stored data; a copy returned by value would leave it dangling.
    const LocationState &andaman = locationDirectory().states().front();
    std::vector<QString> districtNames;
    for (const LocationDistrict &district : andaman.districts)
        districtNames.push_back(district.name);
    // South Andaman comes before North & Middle Andaman, which is neither Hindi nor English
    // alphabetical order. Sorting the districts while loading would fail here.
    const std::vector<QString> expectedDistricts = {
        kSouthAndaman,
        u"उत्तर और मध्य अंडमान (North & Middle Andaman)"_s,
        u"निकोबार (Nicobar)"_s,
    };
    EXPECT_EQ(districtNames, expectedDistricts);
    const QStringList expectedTehsils
        = {u"पोर्ट ब्लेयर (Port Blair)"_s, u"फेरागुंज (Ferrargunj)"_s, u"लिटिल अंडमान (Little Andaman)"_s};
    EXPECT_EQ(andaman.districts.front().tehsils, expectedTehsils);
}

// Two states share the district name Aurangabad, which makes it the test for parent checks.
// Daudnagar is accepted below Bihar and Kannad below Maharashtra, but Kannad below Bihar is
// refused, so a search by district name alone would not do.
TEST(LocationDirectoryTest, AcceptsOnlyExactEntriesUnderTheirOwnParents)
{
    const struct
    {
        const char *name;
        QString state;
        QString district;
        QString tehsil;
        // Blanks and letter case are not forgiven: one trailing blank after the tehsil, or port
        // blair for Port Blair, turns an accepted row into a refused one.
        bool accepted;
    } cases[] = {
        {"first entry", kAndaman, kSouthAndaman, u"पोर्ट ब्लेयर (Port Blair)"_s, true},
        {"Bihar's Aurangabad", kBihar, kAurangabad, u"दाउदनगर (Daudnagar)"_s, true},
        {"Maharashtra's Aurangabad", kMaharashtra, kAurangabad, u"कन्नड़ (Kannad)"_s, true},
        {"tehsil of the same-named district of another state", kBihar, kAurangabad,
         u"कन्नड़ (Kannad)"_s, false},
        {"district of another state", kBihar, kSouthAndaman, u"पोर्ट ब्लेयर (Port Blair)"_s, false},
        {"tehsil of another district", kAndaman, kSouthAndaman, u"निकोबार (Nicobar)"_s, false},
        {"English name alone", kAndaman, kSouthAndaman, u"Port Blair"_s, false},
        {"Hindi name alone", kAndaman, kSouthAndaman, u"पोर्ट ब्लेयर"_s, false},
        {"trailing blank", kAndaman, kSouthAndaman, u"पोर्ट ब्लेयर (Port Blair) "_s, false},
        {"other letter case", kAndaman, kSouthAndaman, u"पोर्ट ब्लेयर (port blair)"_s, false},
        {"state with a blank", kAndaman + u' ', kSouthAndaman, u"पोर्ट ब्लेयर (Port Blair)"_s, false},
        {"district given as the state", kSouthAndaman, kSouthAndaman, u"पोर्ट ब्लेयर (Port Blair)"_s,
         false},
        {"empty texts", u""_s, u""_s, u""_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isDirectoryLocation(c.state, c.district, c.tehsil), c.accepted);
    }
}

TEST(LocationDirectoryTest, LookupsFindStatesAndDistrictsByTheirExactText)
{
    const LocationDirectory &directory = locationDirectory();
    const LocationState *bihar = directory.state(kBihar);
    // An unknown name yields a null pointer, so the lookup must be asserted before bihar is
    // dereferenced.
    ASSERT_NE(bihar, nullptr);
    EXPECT_EQ(bihar->name, kBihar);
    const LocationDistrict *aurangabad = bihar->district(kAurangabad);
    ASSERT_NE(aurangabad, nullptr);
    EXPECT_TRUE(aurangabad->tehsils.contains(u"दाउदनगर (Daudnagar)"_s));
    EXPECT_FALSE(aurangabad->tehsils.contains(u"कन्नड़ (Kannad)"_s));

    // The English half of the key finds nothing, and a district of another state is not found
    // through Bihar.
    EXPECT_EQ(directory.state(u"Bihar"), nullptr);
    EXPECT_EQ(bihar->district(kSouthAndaman), nullptr);
}

TEST(LocationDirectoryTest, ReadsTheJsonFormInOrder)
{
    // The names run against the alphabet on purpose, B before A, Z before A and t2 before t1, so
    // any sorting in the reader would show.
    const LocationDirectory directory = LocationDirectory::fromJson(R"([
        {"name": "B", "districts": [{"name": "Z", "tehsils": ["t2", "t1"]},
                                    {"name": "A", "tehsils": ["t3"]}]},
        {"name": "A", "districts": [{"name": "Z", "tehsils": ["t9"]}]}
    ])");
    ASSERT_EQ(directory.states().size(), 2u);
    EXPECT_EQ(directory.states()[0].name, u"B"_s);
    ASSERT_EQ(directory.states()[0].districts.size(), 2u);
    EXPECT_EQ(directory.states()[0].districts[0].name, u"Z"_s);
    EXPECT_EQ(directory.states()[0].districts[0].tehsils, QStringList({u"t2"_s, u"t1"_s}));
    EXPECT_TRUE(directory.contains(u"A", u"Z", u"t9"));
    // Both states have a district Z, but t1 belongs to the one in B. Equal district names in
    // different states are accepted and kept apart.
    EXPECT_FALSE(directory.contains(u"A", u"Z", u"t1"));
}

// A single bad entry refuses the whole text with FormatError instead of being skipped. Empty lists
// count as malformed, and so do repeated names under one parent, even when the entries differ
// below: the two districts named D hold T and U.
TEST(LocationDirectoryTest, RefusesAnyOtherShape)
{
    const struct
    {
        const char *name;
        const char *json;
    } cases[] = {
        {"not JSON", "[{"},
        {"not a list", R"({"name": "A", "districts": []})"},
        {"state without a name", R"([{"districts": [{"name": "D", "tehsils": ["T"]}]}])"},
        {"state name that is no text",
         R"([{"name": 1, "districts": [{"name": "D", "tehsils": ["T"]}]}])"},
        {"state without districts", R"([{"name": "A", "districts": []}])"},
        {"districts that are no list", R"([{"name": "A", "districts": {"D": ["T"]}}])"},
        {"district without tehsils", R"([{"name": "A", "districts": [{"name": "D"}]}])"},
        {"district with an empty list",
         R"([{"name": "A", "districts": [{"name": "D", "tehsils": []}]}])"},
        {"tehsil that is no text",
         R"([{"name": "A", "districts": [{"name": "D", "tehsils": [5]}]}])"},
        {"tehsil twice in a district",
         R"([{"name": "A", "districts": [{"name": "D", "tehsils": ["T", "T"]}]}])"},
        {"district twice in a state", R"([{"name": "A", "districts": [
            {"name": "D", "tehsils": ["T"]}, {"name": "D", "tehsils": ["U"]}]}])"},
        {"state twice", R"([{"name": "A", "districts": [{"name": "D", "tehsils": ["T"]}]},
                            {"name": "A", "districts": [{"name": "E", "tehsils": ["T"]}]}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Input that is accepted yields kNothingThrown and fails the row. The wording of the
        // message is left open.
        EXPECT_NE(thrownMessage<FormatError>([&] { LocationDirectory::fromJson(c.json); }),
                  kNothingThrown);
    }
}

} // namespace
} // namespace parvelo::location_directory_test
