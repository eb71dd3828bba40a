/*
 * Checks which ids may be placed in a patient's document path and how that path is built from the
 * business id and the patient id.
 */
#include "models/booking/patient_schema.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::patient_schema_test {
namespace {

// A slash would add a segment, and "." or ".." stand for a path step rather than a name. Dots and
// spaces inside a longer id are fine.
TEST(PatientSchemaTest, OnlyIdsThatStayOneSegmentOfTheRegisterPath)
{
    const struct
    {
        QString id;
        bool valid;
    } cases[] = {
        {u"P-ravi-0001"_s, true}, {u".x"_s, true},    {u"a b"_s, true}, {u""_s, false},
        {u"  "_s, false},         {u"a/b"_s, false},  {u"/"_s, false},  {u"."_s, false},
        {u".."_s, false},         {u"../x"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(PatientSchema::isValidPathId(c.id), c.valid);
    }
    EXPECT_EQ(PatientSchema::path(u"owner-1"_s, u"p-1"_s),
              u"patients_history/owner-1/patients/p-1"_s);
}

} // namespace
} // namespace parvelo::patient_schema_test
