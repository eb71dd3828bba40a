#include "models/api/stored_field_text.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace parvelo::stored_field_text_test {
namespace {

// What a field starts from must read back as the stored number: six significant digits, or an
// exponent, would change or refuse an amount saved untouched.
TEST(StoredFieldTextTest, ANumberReadsBackAsItself)
{
    const struct
    {
        const char *name;
        Value value;
        QString text;
    } cases[] = {
        {"paise above ten thousand", 10000.25, u"10000.25"_s},
        {"a paisa short of a lakh", 99999.99, u"99999.99"_s},
        {"fifteen lakh with paise", 1500000.5, u"1500000.5"_s},
        {"fifteen lakh stored as a double", 1500000.0, u"1500000"_s},
        {"a crore stored as a double", 10000000.0, u"10000000"_s},
        {"half a rupee", 0.5, u"0.5"_s},
        {"the sum that is not three tenths", 0.1 + 0.2, u"0.30000000000000004"_s},
        {"whole rupees", 300, u"300"_s},
        {"the largest integer", std::numeric_limits<qint64>::max(), u"9223372036854775807"_s},
        {"an absurd size keeps its exponent", 1e300, u"1e+300"_s},
        {"text as it stands", u" 12a "_s, u" 12a "_s},
        {"absent", Value(), QString()},
        {"yes", true, u"true"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = storedFieldText(c.value);
        EXPECT_EQ(text, c.text);
        if (c.value.isDouble()) {
            EXPECT_EQ(text.toDouble(), *c.value.toDouble());
        }
    }
}

} // namespace
} // namespace parvelo::stored_field_text_test
