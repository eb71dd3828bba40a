/*
 * Checks how a loosely typed stored profile is read along two paths that treat text differently.
 * The directory path folds names into lower-case keys with single blanks and falls back from one
 * name to another, while the view keeps each text exactly as stored. In both, a member of the
 * wrong type counts as missing and does not fail the whole profile. The last test follows the
 * view's category on into the category functions and the dashboard menu, where the cleaning of
 * that text takes place.
 */
#include "models/business/business_profile.h"

#include "models/business/business_category.h"
#include "models/business/dashboard_menu.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::business_profile_test {
namespace {

TEST(BusinessProfileTest, NormalizeDirectoryNameGivesOneLowerCaseBlankSeparatedKey)
{
    // Blanks at the ends go, each run of blanks inside becomes one space, and letters are lowered
    // beyond ASCII as well, as the German row shows. Values of other types are not turned into
    // text: 42 gives an empty key, not "42".
    const struct
    {
        Value value;
        QString expected;
    } cases[] = {
        {Value(u"  Dr. Asha   Verma\tCLINIC  "_s), u"dr. asha verma clinic"_s},
        {Value(u"City\n\nCare"_s), u"city care"_s},
        {Value(u"City\u00A0\u2003Care"_s), u"city care"_s}, // no-break and em space
        {Value(u"  डॉ.   आशा  "_s), u"डॉ. आशा"_s},
        {Value(u"ÄRZTEHAUS"_s), u"ärztehaus"_s},
        {Value(u" \t\n "_s), u""_s},
        {Value(42), u""_s},
        {Value(4.5), u""_s},
        {Value(true), u""_s},
        {Value(), u""_s},
        {Value(ValueList {Value(u"Asha"_s)}), u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.debugString().toStdString());
        EXPECT_EQ(normalizeDirectoryName(c.value).toStdString(), c.expected.toStdString());
    }
}

TEST(BusinessProfileTest, ClinicDirectoryFieldsFallBackToTheShopNameOnlyWhenTheKeyIsEmpty)
{
    // The fallback is decided on the normalised key, not on whether the member exists. A business
    // name of " \t " is present but its key is empty, so the shop name "City Care" is used. The
    // doctor's key comes from name and has no fallback.
    const struct
    {
        const char *name;
        Value profile;
        QString clinic;
        QString doctor;
    } cases[] = {
        {"business name wins over the shop name",
         ValueMap {{u"businessName"_s, u" Sunrise  Clinic "_s},
                   {u"shopName"_s, u"Old Shop"_s},
                   {u"name"_s, u"Dr.  Asha\tVerma"_s}},
         u"sunrise clinic"_s, u"dr. asha verma"_s},
        {"empty business name takes the shop name",
         ValueMap {{u"businessName"_s, u""_s}, {u"shopName"_s, u"City  Care"_s}}, u"city care"_s,
         u""_s},
        {"blank business name takes the shop name",
         ValueMap {{u"businessName"_s, u" \t "_s}, {u"shopName"_s, u"City Care"_s}}, u"city care"_s,
         u""_s},
        {"business name that is no text takes the shop name",
         ValueMap {{u"businessName"_s, 12}, {u"shopName"_s, u"City Care"_s}}, u"city care"_s,
         u""_s},
        {"both names empty", ValueMap {{u"businessName"_s, u""_s}, {u"shopName"_s, u"  "_s}}, u""_s,
         u""_s},
        {"name that is no text", ValueMap {{u"businessName"_s, u"A"_s}, {u"name"_s, 7}}, u"a"_s,
         u""_s},
        {"profile that is no map", Value(u"Sunrise"_s), u""_s, u""_s},
        {"no profile", Value(), u""_s, u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ValueMap fields = clinicDirectoryFields(c.profile);
        // Both keys are written even for a null profile, so the result has the same shape for all
        // these rows.
        const std::vector<QString> expectedKeys
            = {u"directoryClinicName"_s, u"directoryDoctorName"_s};
        EXPECT_EQ(fields.keys(), expectedKeys);
        // The wanted side is a text Value, so a name that could not be found must be stored as
        // empty text and not as null.
        EXPECT_EQ(fields[u"directoryClinicName"], Value(c.clinic));
        EXPECT_EQ(fields[u"directoryDoctorName"], Value(c.doctor));
    }
}

// Starts from a default view and lets the row change it, so a row names just the fields it expects
// to be filled and the rest must stay at their defaults.
BusinessProfileView viewWith(const std::function<void(BusinessProfileView &)> &change)
{
    BusinessProfileView view;
    change(view);
    return view;
}

TEST(BusinessProfileViewTest, ReadsEachFieldAsStoredAndOnlyWhenItIsAText)
{
    // The blanks around the category and the degree and the line break in the address are
    // deliberate input: the view must hand them on untouched.
    const ValueMap stored {
        {u"category"_s, u" clinic "_s},
        {u"name"_s, u"Dr. Asha"_s},
        {u"businessName"_s, u"Sunrise Clinic"_s},
        {u"doctorDegree"_s, u" MBBS "_s},
        {u"professionalDesignation"_s, u"MLA"_s},
        {u"address"_s, u"1 Main Road\nNear Bus Stand"_s},
        {u"state"_s, u"Bihar"_s},
        {u"district"_s, u"Patna"_s},
        {u"tehsil"_s, u"Danapur"_s},
        {u"profileImageUrl"_s, u"https://example.test/p.jpg"_s},
    };
    const BusinessProfileView full = viewWith([](BusinessProfileView &v) {
        v.category = u" clinic "_s;
        v.name = u"Dr. Asha"_s;
        v.businessName = u"Sunrise Clinic"_s;
        v.doctorDegree = u" MBBS "_s;
        v.professionalDesignation = u"MLA"_s;
        v.address = u"1 Main Road\nNear Bus Stand"_s;
        v.state = u"Bihar"_s;
        v.district = u"Patna"_s;
        v.tehsil = u"Danapur"_s;
        v.profileImageUrl = u"https://example.test/p.jpg"_s;
    });
    // One bad member must not spoil its neighbours: the last row drops the degree 2.5 and still
    // keeps the designation "Officer". The rows with an empty text expect that text to be
    // assigned, as opposed to the rows of wrong types, which expect an untouched view.
    const struct
    {
        const char *name;
        Value profile;
        BusinessProfileView expected;
    } cases[] = {
        {"every field", stored, full},
        {"empty map", ValueMap {}, BusinessProfileView {}},
        {"not a map", Value(u"Sunrise Clinic"_s), BusinessProfileView {}},
        {"null", Value(), BusinessProfileView {}},
        {"category as a number", ValueMap {{u"category"_s, 3}}, BusinessProfileView {}},
        {"names of other types",
         ValueMap {{u"name"_s, true}, {u"businessName"_s, 12}, {u"tehsil"_s, ValueList {}}},
         BusinessProfileView {}},
        {"empty business name stays a name", ValueMap {{u"businessName"_s, u""_s}},
         viewWith([](BusinessProfileView &v) { v.businessName = u""_s; })},
        {"photo address as a map", ValueMap {{u"profileImageUrl"_s, ValueMap {}}},
         BusinessProfileView {}},
        {"empty photo address", ValueMap {{u"profileImageUrl"_s, u""_s}},
         viewWith([](BusinessProfileView &v) { v.profileImageUrl = u""_s; })},
        {"degree as a double beside a good designation",
         ValueMap {{u"doctorDegree"_s, 2.5}, {u"professionalDesignation"_s, u"Officer"_s}},
         viewWith([](BusinessProfileView &v) { v.professionalDesignation = u"Officer"_s; })},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BusinessProfileView view = BusinessProfileView::fromMap(c.profile);
        // The fields are compared one by one because a failure then names the field and its
        // values. A field added to the view needs its own line here as well as an entry in the
        // stored map and in the full view.
        EXPECT_EQ(view.category, c.expected.category);
        EXPECT_EQ(view.name, c.expected.name);
        EXPECT_EQ(view.businessName, c.expected.businessName);
        EXPECT_EQ(view.doctorDegree, c.expected.doctorDegree);
        EXPECT_EQ(view.professionalDesignation, c.expected.professionalDesignation);
        EXPECT_EQ(view.address, c.expected.address);
        EXPECT_EQ(view.state, c.expected.state);
        EXPECT_EQ(view.district, c.expected.district);
        EXPECT_EQ(view.tehsil, c.expected.tehsil);
        EXPECT_EQ(view.profileImageUrl, c.expected.profileImageUrl);
        // Also exercises the view's own equality, which reports no more than true or false when it
        // fails.
        EXPECT_TRUE(view == c.expected);
    }
}

TEST(BusinessProfileViewTest, AMissingCategoryWorksAsTheEmptyCategory)
{
    // An absent category and one stored as a number must lead to the same behaviour. The view
    // passes both on through categoryValue(), and the checks below compare with what a null Value
    // gives.
    const BusinessProfileView missing = BusinessProfileView::fromMap(ValueMap {});
    const BusinessProfileView number = BusinessProfileView::fromMap(ValueMap {{u"category"_s, 7}});
    for (const BusinessProfileView &view : {missing, number}) {
        EXPECT_TRUE(BusinessCategory::isClinical(view.categoryValue()));
        EXPECT_EQ(BusinessCategory::normalize(view.categoryValue()), u"");
        // The wanted menu is computed from a null category and not spelled out, so this check
        // stays valid when the menu entries change.
        EXPECT_EQ(dashboardMenu(view.categoryValue(), u"owner"), dashboardMenu(Value(), u"owner"));
    }
    // The counterpart with a real category: the leading blank survives the view and is removed by
    // the category functions, so the predicate still recognises the politician.
    EXPECT_TRUE(BusinessCategory::isPolitician(
        BusinessProfileView::fromMap(ValueMap {{u"category"_s, u" politician"_s}})
            .categoryValue()));
}

} // namespace
} // namespace parvelo::business_profile_test
