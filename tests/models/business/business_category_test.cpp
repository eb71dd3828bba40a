/*
 * Feeds raw stored values to the category functions and checks what they make of them: a canonical
 * spelling, a set of yes/no predicates and the labels of a form. The tests are tables in which
 * each row holds one input and its wanted results, and a scoped trace names the row when a check
 * fails. The inputs include null, numbers, maps and badly spelled text, because these functions
 * take a Value and must cope with whatever was stored. The designation tests at the end tie a
 * check that returns an error text to a normaliser that throws the same text.
 */
#include "models/business/business_category.h"

#include "platform/errors.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::business_category_test {
namespace {

TEST(BusinessCategoryTest, NormalizeMapsAnyCaseAndBlanksToTheCanonicalForm)
{
    // Three rules are at work. A value that is no text, or is blank, gives the empty string. A
    // known name is matched after trimming and without regard to case. Unknown text is only
    // trimmed and keeps its own case, so "dental" does not become "Dental". The last row matters
    // because U+017F uppercases to S: a match made by uppercasing both sides would take it for
    // Salon.
    const struct
    {
        Value value;
        QString expected;
    } cases[] = {
        {Value(), u""_s},
        {Value(42), u""_s},
        {Value(ValueMap {{u"category"_s, u"Clinic"_s}}), u""_s},
        {Value(u"   \t"_s), u""_s},
        {Value(u" CLINIC "_s), u"Clinic"_s},
        {Value(u"sonography"_s), u"Sonography"_s},
        {Value(u"pOlItIcIaN\n"_s), u"Politician"_s},
        {Value(u"  Dental Clinic  "_s), u"Dental Clinic"_s},
        {Value(u"dental"_s), u"dental"_s},
        {Value(u"ſalon"_s), u"ſalon"_s}, // a long s is no s
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.debugString().toStdString());
        EXPECT_EQ(BusinessCategory::normalize(c.value).toStdString(), c.expected.toStdString());
    }
}

TEST(BusinessCategoryTest, CanonicalValuesNormalizeToThemselvesInOrder)
{
    const QStringList expected
        = {u"Clinic"_s,     u"Hospital"_s, u"Medical"_s, u"Pathology"_s, u"Sonography"_s,
           u"Politician"_s, u"Office"_s,   u"Salon"_s,   u"Other"_s};
    // This must stop the test on a mismatch, since the loop indexes values with positions taken
    // from the expected list.
    ASSERT_EQ(qsizetype(BusinessCategory::values.size()), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(BusinessCategory::values[size_t(i)], expected[i]);
        // Unknown text comes back unchanged, so feeding the canonical spelling would pass even for
        // a name that is not recognised. The uppercased form, such as "CLINIC", comes back as
        // "Clinic" only if it was really matched.
        EXPECT_EQ(BusinessCategory::normalize(expected[i].toUpper()), expected[i]);
    }
}

TEST(BusinessCategoryTest, PredicatesFollowTheNormalisedCategory)
{
    // Null, a number and blank text all behave like Clinic here, while unknown text such as
    // "Dental Clinic" gets false from all five predicates. Clinical and care provider can overlap:
    // Pathology and Sonography are both, Medical is a care provider only.
    const struct
    {
        Value category;
        bool clinical;
        bool careProvider;
        bool politician;
        bool office;
        // True just for the Politician and Office rows. The label "Visitor" does not imply it:
        // Medical, Salon and Other carry that label with a false here.
        bool visitorWorkflow;
        const char *personLabel;
    } cases[] = {
        {Value(), true, false, false, false, false, "Patient"},
        {Value(7), true, false, false, false, false, "Patient"},
        {Value(u"  "_s), true, false, false, false, false, "Patient"},
        {Value(u" clinic"_s), true, false, false, false, false, "Patient"},
        {Value(u"Hospital"_s), true, false, false, false, false, "Patient"},
        {Value(u"Medical"_s), false, true, false, false, false, "Visitor"},
        {Value(u"Pathology"_s), true, true, false, false, false, "Patient"},
        {Value(u"SONOGRAPHY"_s), true, true, false, false, false, "Patient"},
        {Value(u"Politician"_s), false, false, true, false, true, "Visitor"},
        {Value(u"office "_s), false, false, false, true, true, "Visitor"},
        {Value(u"Salon"_s), false, false, false, false, false, "Visitor"},
        {Value(u"Other"_s), false, false, false, false, false, "Visitor"},
        {Value(u"Dental Clinic"_s), false, false, false, false, false, "Visitor"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category.debugString().toStdString());
        EXPECT_EQ(BusinessCategory::isClinical(c.category), c.clinical);
        EXPECT_EQ(BusinessCategory::isCareProvider(c.category), c.careProvider);
        EXPECT_EQ(BusinessCategory::isPolitician(c.category), c.politician);
        EXPECT_EQ(BusinessCategory::isOffice(c.category), c.office);
        EXPECT_EQ(BusinessCategory::usesVisitorWorkflow(c.category), c.visitorWorkflow);
        EXPECT_EQ(BusinessCategory::personLabel(c.category).toStdString(), c.personLabel);
    }
}

TEST(BusinessCategoryTest, FieldLabelsDependOnTheCategory)
{
    // A missing category gets the general "Business Name" and "Owner Name", although the
    // predicates above count it as clinical. The labels therefore can't be derived from
    // isClinical. Among these rows the politician is the one that changes the designation label.
    const struct
    {
        Value category;
        const char *business;
        const char *owner;
        const char *designation;
    } cases[] = {
        {Value(u"clinic"_s), "Clinic Name", "Doctor Name", "Designation / Department (Optional)"},
        {Value(u"Hospital"_s), "Hospital Name", "Doctor Name",
         "Designation / Department (Optional)"},
        {Value(u"Medical"_s), "Medical Store Name", "Owner Name",
         "Designation / Department (Optional)"},
        {Value(u"Pathology"_s), "Diagnostic Centre Name", "Owner Name",
         "Designation / Department (Optional)"},
        {Value(u"Sonography"_s), "Diagnostic Centre Name", "Owner Name",
         "Designation / Department (Optional)"},
        {Value(u" POLITICIAN "_s), "Public Office Name / जनसंपर्क कार्यालय",
         "Politician Name / जनप्रतिनिधि का नाम", "Designation / पद (Optional)"},
        {Value(u"Office"_s), "Office / Organisation Name", "Officer / Owner Name",
         "Designation / Department (Optional)"},
        {Value(u"Salon"_s), "Salon Name", "Owner Name", "Designation / Department (Optional)"},
        {Value(u"Other"_s), "Business Name", "Owner Name", "Designation / Department (Optional)"},
        {Value(), "Business Name", "Owner Name", "Designation / Department (Optional)"},
        {Value(u"Dental"_s), "Business Name", "Owner Name", "Designation / Department (Optional)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category.debugString().toStdString());
        EXPECT_EQ(BusinessCategory::businessLabel(c.category).toStdString(), c.business);
        EXPECT_EQ(BusinessCategory::ownerLabel(c.category).toStdString(), c.owner);
        EXPECT_EQ(BusinessCategory::designationLabel(c.category).toStdString(), c.designation);
    }
}

TEST(ProfessionalDesignationTest, LengthCountsVisibleCharactersOfTheTrimmedText)
{
    // As the doctor's degree: a Devanagari syllable of two code points and an emoji of two
    // UTF-16 units are one character each.
    const QString error = u"Designation must be 120 characters or fewer."_s;
    const struct
    {
        const char *name;
        Value value;
        // No value means the text is accepted; otherwise it holds the exact error text. The first
        // long row has 124 characters before trimming and still passes, so the blanks around it
        // must be removed before counting.
        std::optional<QString> expected;
    } cases[] = {
        {"none", Value(), std::nullopt},
        {"empty", u""_s, std::nullopt},
        {"at the limit with blanks around", QString(u"  "_s + QString(120, u'x') + u"  "_s),
         std::nullopt},
        {"one over the limit", QString(121, u'x'), error},
        {"syllables at the limit", u"कि"_s.repeated(120), std::nullopt},
        {"syllables one over the limit", u"कि"_s.repeated(121), error},
        {"emoji at the limit", u"😀"_s.repeated(120), std::nullopt},
        {"emoji one over the limit", u"😀"_s.repeated(121), error},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(professionalDesignationError(c.value), c.expected);
    }
}

TEST(ProfessionalDesignationTest, LengthCountsVisibleCharactersLikeTheDoctorDegree)
{
    // Two code points each, but one character to the person typing the designation.
    const QString syllable = u"कि"_s;
    // 120 syllables are 240 UTF-16 units, so a limit placed on QString::size() would already
    // refuse this text.
    EXPECT_EQ(professionalDesignationError(syllable.repeated(120)), std::nullopt);
    EXPECT_EQ(professionalDesignationError(syllable.repeated(121)),
              std::optional(u"Designation must be 120 characters or fewer."_s));
}

TEST(ProfessionalDesignationTest, NormalizeTrimsOrFailsWithTheValidatorText)
{
    // Trimming touches the ends alone; the blank and the brackets inside stay. A missing value
    // gives empty text and does not throw.
    EXPECT_EQ(normalizeProfessionalDesignation(u"  विधायक (MLA) "_s), u"विधायक (MLA)"_s);
    EXPECT_EQ(normalizeProfessionalDesignation(Value()), u""_s);
    // The same 121 characters that make professionalDesignationError return its message make the
    // normaliser throw it as an ArgumentError, so both report one wording.
    EXPECT_EQ(test::thrownMessage<ArgumentError>(
                  [] { normalizeProfessionalDesignation(QString(121, u'x')); }),
              "Designation must be 120 characters or fewer.");
}

} // namespace
} // namespace parvelo::business_category_test
