/*
 * Checks the length limits and trimming of a doctor's degree and registration number. Each field
 * has a check that returns an optional message and a normaliser that returns the trimmed text or
 * throws that same message. One table runs both functions over the same inputs, so the two cannot
 * drift apart.
 */
#include "models/consultation/doctor_profile_rules.h"

#include "platform/errors.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::doctor_profile_rules_test {
namespace {

using test::thrownMessage;

// The limits count what a user sees: a Devanagari syllable of two code points and an emoji of
// two UTF-16 units are one character each.
const QString kSyllable = u"कि"_s;
// One visible character made of two UTF-16 units; counting units would refuse it at half the
// limit.
const QString kEmoji = u"😀"_s;

TEST(DoctorProfileRulesTest, LimitsCountVisibleCharactersOfTheTrimmedText)
{
    const struct
    {
        const char *name;
        // The lambda gives the degree check, which is also called with a Value further down, the
        // same QString signature as the registration check.
        std::function<std::optional<QString>(const QString &)> error;
        std::function<QString(const QString &)> normalize;
        qsizetype limit;
        QString message;
    } rules[] = {
        {"degree", [](const QString &text) { return doctorDegreeError(text); },
         normalizeDoctorDegree, 120, u"Doctor degree must be 120 characters or fewer."_s},
        {"registration number", doctorRegistrationNumberError, normalizeDoctorRegistrationNumber,
         80, u"Doctor registration number must be 80 characters or fewer."_s},
    };
    for (const auto &rule : rules) {
        // The cases are built from the rule's own limit. For the degree, 2 + 120 + 2 = 124 typed
        // characters pass because the blanks are not counted, and 120 emoji pass although they
        // take 240 units.
        const struct
        {
            const char *name;
            QString text;
            bool accepted;
        } cases[] = {
            {"empty", u""_s, true},
            {"at the limit with blanks around", u"  "_s + QString(rule.limit, u'A') + u"\t "_s,
             true},
            {"one over the limit", QString(rule.limit + 1, u'A'), false},
            {"syllables at the limit", kSyllable.repeated(rule.limit), true},
            {"syllables one over the limit", kSyllable.repeated(rule.limit + 1), false},
            {"emoji at the limit", kEmoji.repeated(rule.limit), true},
            {"emoji one over the limit", kEmoji.repeated(rule.limit + 1), false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(rule.name) + ": " + c.name);
            if (c.accepted) {
                EXPECT_EQ(rule.error(c.text), std::nullopt);
                EXPECT_EQ(rule.normalize(c.text), c.text.trimmed());
            } else {
                // The check hands the message back, while the normaliser throws it as an
                // ArgumentError.
                EXPECT_EQ(rule.error(c.text), rule.message);
                EXPECT_EQ(thrownMessage<ArgumentError>([&] { rule.normalize(c.text); }),
                          rule.message);
            }
        }
    }
}

TEST(DoctorProfileRulesTest, NormalizingTrimsTheValue)
{
    EXPECT_EQ(normalizeDoctorRegistrationNumber(u" 12345 "_s), u"12345"_s);
    // Blanks inside the text stay as typed; only the ends are cut.
    EXPECT_EQ(normalizeDoctorDegree(u"\tMBBS,  MD \n"_s), u"MBBS,  MD"_s);
}

TEST(DoctorProfileRulesTest, DegreeThatIsNoneOrNoTextIsValid)
{
    // A missing value or one that is not text counts as valid, so the degree check raises no
    // message about its type.
    EXPECT_EQ(doctorDegreeError(Value()), std::nullopt);
    EXPECT_EQ(doctorDegreeError(Value(123)), std::nullopt);
}

} // namespace
} // namespace parvelo::doctor_profile_rules_test
