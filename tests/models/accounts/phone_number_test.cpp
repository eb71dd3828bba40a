/*
 * Checks that a phone number is valid only as exactly ten ASCII digits once outer white space is
 * trimmed.
 */
#include "models/accounts/phone_number.h"

#include <QString>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::phone_number_test {
namespace {

// A country code, inner spaces and hyphens are refused, not stripped. The digits of other scripts
// matter because QChar::isDigit accepts them, so a check built on it would let them through.
TEST(IsValidPhoneTest, TenAsciiDigitsAfterTrimming)
{
    const struct
    {
        QString text;
        bool valid;
    } cases[] = {
        {u"9876543210"_s, true},
        {u"  9876543210\t\n"_s, true},
        {u"+919876543210"_s, false},
        {u"919876543210"_s, false},
        {u"987654321"_s, false},
        {u"98765432100"_s, false},
        {u"98765 43210"_s, false},
        {u"98765-43210"_s, false},
        {u""_s, false},
        {u"९८७६५४३२१०"_s, false}, // Devanagari
        {u"٩٨٧٦٥٤٣٢١٠"_s, false}, // Arabic-Indic
        {u"987654321९"_s, false}, // one Devanagari digit
        {u"９８７６５４３２１０"_s, false}, // full-width
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isValidPhone(c.text), c.valid);
    }
}

} // namespace
} // namespace parvelo::phone_number_test
