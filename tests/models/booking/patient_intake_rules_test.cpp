/*
 * Checks the rules for numbers typed into a patient form. normalizePatientNumericInput maps
 * Devanagari digits to ASCII, validatePatientAge judges a finished age text, and
 * PatientNumberInputFormatter decides on each edit whether the new text or the old one stands. The
 * validator and the formatter both accept Devanagari digits too.
 */
#include "models/booking/patient_intake_rules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::patient_intake_rules_test {
namespace {

TEST(PatientIntakeRulesTest, DevanagariDigitsBecomeAsciiAndNothingElseChanges)
{
    EXPECT_EQ(normalizePatientNumericInput(u"०१२३४५६७८९"_s), u"0123456789"_s);
    EXPECT_EQ(normalizePatientNumericInput(u"उम्र ४५ years."_s), u"उम्र 45 years."_s);
    EXPECT_EQ(normalizePatientNumericInput(u""_s), u""_s);
}

// Surrounding spaces and leading zeros are accepted, but a sign, a point or an inner space is not.
// A twenty-digit number must give the range message rather than wrap into range.
TEST(PatientIntakeRulesTest, AgeRule)
{
    const QString range = u"Patient age must be a whole number from 0 to 130."_s;
    const struct
    {
        QString text;
        // Being optional excuses only blank text: "131" is refused either way.
        bool required;
        // Empty when the age is accepted, otherwise the text to show.
        std::optional<QString> error;
    } cases[] = {
        {u"45"_s, true, std::nullopt},
        {u"४५"_s, true, std::nullopt},
        {u"45 "_s, true, std::nullopt},
        {u"045"_s, true, std::nullopt},
        {u"0"_s, true, std::nullopt},
        {u"130"_s, true, std::nullopt},
        {u"131"_s, true, range},
        {u"4.5"_s, true, range},
        {u"-4"_s, true, range},
        {u"4 5"_s, true, range},
        {u"+45"_s, true, range},
        {u"99999999999999999999"_s, true, range},
        {u"forty"_s, true, range},
        {u""_s, false, std::nullopt},
        {u"   "_s, false, std::nullopt},
        {QString(), false, std::nullopt},
        {u""_s, true, u"Enter the patient age."_s},
        {u"  "_s, true, u"Enter the patient age."_s},
        {u"131"_s, false, range},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.required ? " required" : " optional"));
        EXPECT_EQ(validatePatientAge(c.text, c.required), c.error);
    }
}

TEST(PatientIntakeRulesTest, NumberFilterKeepsNumbersAndDropsAnythingElse)
{
    const auto edit = [](const QString &text) {
        // Puts the caret at the end with nothing selected and leaves the composing range at its
        // default.
        return PatientNumberEdit {text, int(text.size()), int(text.size())};
    };
    // A refused edit falls back to this whole state, not to the typed text minus the bad
    // character: "98.6." gives "1", not "98.6".
    const PatientNumberEdit old = edit(u"1"_s);
    const struct
    {
        const char *name;
        bool allowDecimal;
        PatientNumberEdit typed;
        PatientNumberEdit kept;
    } cases[] = {
        {"Devanagari digits", false, edit(u"१२"_s), edit(u"12"_s)},
        {"a letter", false, edit(u"1a"_s), old},
        {"a point in a whole number", false, edit(u"1."_s), old},
        {"emptied", false, edit(u""_s), edit(u""_s)},
        {"ending in a point", true, edit(u"98."_s), edit(u"98."_s)},
        {"starting with a point", true, edit(u".5"_s), edit(u".5"_s)},
        {"one point inside", true, edit(u"98.6"_s), edit(u"98.6"_s)},
        {"a second point", true, edit(u"98.6."_s), old},
        {"Devanagari decimal", true, edit(u"९८.६"_s), edit(u"98.6"_s)},
        {"composing lets anything through", false, PatientNumberEdit {u"1ab"_s, 3, 3, 1, 3},
         PatientNumberEdit {u"1ab"_s, 3, 3, 1, 3}},
        {"an empty composing range is no composition", false,
         PatientNumberEdit {u"1ab"_s, 3, 3, 2, 2}, old},
    };
    // While an input method is composing, as with range 1 to 3 of "1ab", the text passes
    // unfiltered. Range 2 to 2 is empty, so the normal filter applies and restores "1".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PatientNumberInputFormatter(c.allowDecimal).formatEditUpdate(old, c.typed),
                  c.kept);
    }
    // The selection stays where the edit put it.
    const PatientNumberEdit middle {u"1२3"_s, 2, 2};
    EXPECT_EQ(PatientNumberInputFormatter().formatEditUpdate(old, middle),
              (PatientNumberEdit {u"123"_s, 2, 2}));
}

} // namespace
} // namespace parvelo::patient_intake_rules_test
