#include "models/business/business_profile.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::business_profile_test {
namespace {

TEST(BusinessProfileTest, NormalizeDirectoryNameGivesOneLowerCaseBlankSeparatedKey)
{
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
        const std::vector<QString> expectedKeys
            = {u"directoryClinicName"_s, u"directoryDoctorName"_s};
        EXPECT_EQ(fields.keys(), expectedKeys);
        EXPECT_EQ(fields[u"directoryClinicName"], Value(c.clinic));
        EXPECT_EQ(fields[u"directoryDoctorName"], Value(c.doctor));
    }
}

} // namespace
} // namespace parvelo::business_profile_test
