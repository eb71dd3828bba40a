/*
 * Checks the conversion of Hindi and mixed text into ASCII for thermal printing. Accepted input is
 * covered by two tables that share one test, one for Devanagari words and one for other
 * characters. Refused input has its own suite, which expects a PrintDocumentException naming the
 * first code point that cannot be written. The last test spells out both refusal messages in full,
 * since the suite builds its expected texts from helpers.
 */
#include "models/printing/thermal_english_text.h"

#include "models/printing/print_result.h"
#include "support/case_name.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <QString>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::thermal_english_text_test {
namespace {

using test::CaseName;
using test::kNothingThrown;
using test::thrownMessage;

struct Romanisation
{
    const char *name;
    QString input;
    // Blanks and carets depend on the neighbours. A fraction after a digit gets a blank, so 1½
    // gives 1 1/2 and not 11/2, while after a letter it gets none. Superscripts in a row share one
    // caret: x²³ gives x^23. The plain degree sign brings its own trailing blank, which is why 37°
    // followed by a blank ends in two.
    QString expected;
};

// In the word table, कमल is three consonants that each carry an inherent a; the last one is
// dropped, giving Kamal. A lone क keeps its vowel and gives Ka, and मित्र keeps it after the
// conjunct, giving Mitra. Nukta gives the same Qa whether it follows क as a separate mark or comes
// as one precomposed letter.
class ThermalEnglishTextTest : public testing::TestWithParam<Romanisation>
{ };

TEST_P(ThermalEnglishTextTest, WritesTheTextAsPrintableAscii)
{
    const auto &param = GetParam();
    // Run first for the message alone: when a text is refused by mistake, the failure shows the
    // reason and its code point. The second call then compares the result.
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] { thermalEnglishText(param.input); }),
              kNothingThrown);
    EXPECT_EQ(thermalEnglishText(param.input), param.expected);
}

// The worked words of the syllable model: inherent vowels dropped at the end and in the
// middle, conjunct endings kept, nasal codas, visarga, nukta, and the jny -> gy rule.
INSTANTIATE_TEST_SUITE_P(
    Words, ThermalEnglishTextTest,
    testing::Values(
        Romanisation {"Kamal", u"कमल"_s, u"Kamal"_s}, Romanisation {"Agar", u"अगर"_s, u"Agar"_s},
        Romanisation {"Garmi", u"गरमी"_s, u"Garmi"_s},
        Romanisation {"Bachpan", u"बचपन"_s, u"Bachpan"_s},
        Romanisation {"Namaste", u"नमस्ते"_s, u"Namaste"_s},
        Romanisation {"Aspatal", u"अस्पताल"_s, u"Aspatal"_s},
        Romanisation {"Doktar", u"डॉक्टर"_s, u"Doktar"_s},
        Romanisation {"Mitra", u"मित्र"_s, u"Mitra"_s}, Romanisation {"Surya", u"सूर्य"_s, u"Surya"_s},
        Romanisation {"Priya", u"प्रिय"_s, u"Priya"_s}, Romanisation {"Stri", u"स्त्री"_s, u"Stri"_s},
        Romanisation {"Kripa", u"कृपा"_s, u"Kripa"_s}, Romanisation {"Gyan", u"ज्ञान"_s, u"Gyan"_s},
        Romanisation {"Hindi", u"हिंदी"_s, u"Hindi"_s}, Romanisation {"Ank", u"अंक"_s, u"Ank"_s},
        Romanisation {"Sambandh", u"संबंध"_s, u"Sambandh"_s},
        Romanisation {"Duhkh", u"दुःख"_s, u"Duhkh"_s}, Romanisation {"Ka", u"क"_s, u"Ka"_s},
        Romanisation {"KaWithNukta", u"क\u093C"_s, u"Qa"_s},
        Romanisation {"PrecomposedQa", u"\u0958"_s, u"Qa"_s},
        Romanisation {"EachWordCapitalised", u"दवाई पर्ची"_s, u"Davai Parchi"_s},
        Romanisation {"JoinerAfterVirama", u"क्\u200Dष"_s, u"Ksh"_s},
        Romanisation {"Avagraha", u"सोऽहम्"_s, u"So'ham"_s},
        Romanisation {"MixedLine", u"रोगी: राम कुमार, 25 yrs।"_s, u"Rogi: Ram Kumar, 25 yrs."_s}),
    CaseName());

// Everything that is not a Devanagari word: blanks, line breaks, digits and the fixed tables.
INSTANTIATE_TEST_SUITE_P(
    Characters, ThermalEnglishTextTest,
    testing::Values(
        Romanisation {"Empty", u""_s, u""_s},
        Romanisation {"CarriageReturnLineFeedIsOneLineFeed", u"a\r\nb"_s, u"a\nb"_s},
        Romanisation {"LoneCarriageReturn", u"a\rb"_s, u"a\nb"_s},
        Romanisation {"TwoCarriageReturnsThenLineFeed", u"a\r\r\nb"_s, u"a\n\nb"_s},
        Romanisation {"LineAndParagraphSeparators", u"a\u2028b\u2029c"_s, u"a\nb\nc"_s},
        Romanisation {"Tab", u"a\tb"_s, u"a b"_s},
        Romanisation {"NoBreakSpace", u"a\u00A0b"_s, u"a b"_s},
        Romanisation {"IdeographicAndNarrowBlanks", u"a\u3000b\u202Fc\u2009d"_s, u"a b c d"_s},
        Romanisation {"DevanagariDigits", u"०१२"_s, u"012"_s},
        Romanisation {"Rupee", u"₹500"_s, u"Rs. 500"_s},
        Romanisation {"RupeeSign", u"₨5"_s, u"Rs. 5"_s},
        Romanisation {"FractionAfterDigit", u"1½"_s, u"1 1/2"_s},
        Romanisation {"FractionAtStart", u"½"_s, u"1/2"_s},
        Romanisation {"FractionAfterDevanagariDigit", u"३¾"_s, u"3 3/4"_s},
        Romanisation {"FractionAfterFraction", u"½⅛"_s, u"1/2 1/8"_s},
        Romanisation {"FractionAfterLetter", u"x⅒"_s, u"x1/10"_s},
        Romanisation {
            "EveryFraction", u"¼ ½ ¾ ⅐ ⅑ ⅒ ⅓ ⅔ ⅕ ⅖ ⅗ ⅘ ⅙ ⅚ ⅛ ⅜ ⅝ ⅞"_s,
            u"1/4 1/2 3/4 1/7 1/9 1/10 1/3 2/3 1/5 2/5 3/5 4/5 1/6 5/6 1/8 3/8 5/8 7/8"_s},
        Romanisation {"SuperscriptRunGetsOneCaret", u"x²³"_s, u"x^23"_s},
        Romanisation {"TwoSuperscriptRuns", u"x² y³"_s, u"x^2 y^3"_s},
        Romanisation {"EverySuperscript", u"⁰¹²³⁴⁵⁶⁷⁸⁹⁺⁻⁼⁽⁾"_s, u"^0123456789+-=()"_s},
        Romanisation {"Subscripts", u"H₂O C₀₉"_s, u"H2O C09"_s},
        Romanisation {"Units", u"5µg 5μg 37° 37℃ 98℉"_s, u"5ug 5ug 37 deg  37 deg C 98 deg F"_s},
        Romanisation {"Arithmetic", u"2×3 6÷2 1⁄2 ±1 −1 ≤2 ≥3 ≠4"_s,
                      u"2 x 3 6/2 1/2 +/-1 -1 <=2 >=3 !=4"_s},
        Romanisation {"Dashes", u"‐‑‒–—―"_s, u"------"_s},
        Romanisation {"Quotes", u"‘a’ ‚b‛ “c” „d‟"_s, u"'a' 'b' \"c\" \"d\""_s},
        Romanisation {"BulletsEllipsisArrows", u"• · … ← → ↔"_s, u"* * ... <- -> <->"_s},
        // The heavy arrow that every dosage line of a prescription carries.
        Romanisation {"DosageLineArrow", u"Ciplox Eye/Ear Drops  ➔  1 Drop (1-0-1)"_s,
                      u"Ciplox Eye/Ear Drops  ->  1 Drop (1-0-1)"_s},
        Romanisation {"DevanagariPunctuation", u"। ॰ ॱ ॥ ॐ"_s, u". . . .. Om"_s},
        Romanisation {"LatinUpperAndLower", u"Crème Brûlée À Ōḍ"_s, u"Creme Brulee A Od"_s},
        Romanisation {"LatinLigaturesAndSharpS", u"Æ æ Ǽ ǽ Œ œ Þ þ ß ẞ"_s,
                      u"Ae ae Ae ae Oe oe Th th ss SS"_s},
        Romanisation {"DotlessAndDottedI", u"ı İ"_s, u"i I"_s},
        Romanisation {"CombiningAcuteAfterAsciiLetter", u"e\u0301"_s, u"e"_s},
        Romanisation {"CombiningMarkAfterTableLetter", u"é\u0308"_s, u"e"_s},
        Romanisation {
            "EveryCombiningMark",
            u"a\u0300b\u0301c\u0302d\u0303e\u0304f\u0306g\u0307h\u0308i\u030Aj\u030Bk\u030Cl\u0327m\u0328"_s,
            u"abcdefghijklm"_s}),
    CaseName());

struct Refusal
{
    const char *name;
    QString input;
    // Upper-case hexadecimal as it appears after U+ in the message, padded to four digits; code
    // points beyond the basic plane take five, as in 1F600.
    const char *hex;
    // Selects which of the two messages is expected. Tab, line feed and carriage return are
    // control characters too, but they are converted to a blank or a line feed and so belong in
    // the table above.
    bool control;
};

// This message asks the user to correct the data and print again, since a control character has no
// spelling in English letters.
QString controlMessage(const QString &hex)
{
    return u"थर्मल प्रिंट में अमान्य नियंत्रण अक्षर (U+"_s + hex + u") है। जानकारी सुधारें और दोबारा प्रिंट करें।"_s;
}

// This one offers a way out instead: write the text in English letters, or print on A4/PDF.
QString characterMessage(const QString &hex)
{
    return u"इस अक्षर (U+"_s + hex
        + u") को अंग्रेज़ी अक्षरों में सुरक्षित रूप से नहीं लिखा जा सका। थर्मल प्रिंट के लिए इसे अंग्रेज़ी में लिखें या A4/PDF इस्तेमाल करें।"_s;
}

class ThermalEnglishTextRefusalTest : public testing::TestWithParam<Refusal>
{ };

// A single bad character refuses the whole text. The function throws, so the caller gets no partly
// converted line to print.
TEST_P(ThermalEnglishTextRefusalTest, RefusesTheWholeTextNamingTheCodePoint)
{
    const auto &param = GetParam();
    const QString hex = QString::fromLatin1(param.hex);
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] { thermalEnglishText(param.input); }),
              param.control ? controlMessage(hex) : characterMessage(hex));
}

// Many of these characters are fine elsewhere and refused for their position. A joiner works
// between a virama and a consonant, as in the Ksh word above, but not after a bare क or at the end
// of a word. Nukta is accepted on क and refused on त, and a second anusvara is refused where the
// first was valid. The emoji is stored as two UTF-16 units but has to be named as the one code
// point 1F600.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ThermalEnglishTextRefusalTest,
    testing::Values(Refusal {"Bell", u"a\u0007b"_s, "0007", true},
                    Refusal {"Delete", u"a\u007F"_s, "007F", true},
                    Refusal {"C1Control", u"\u0085"_s, "0085", true},
                    Refusal {"VerticalTab", u"a\u000Bb"_s, "000B", true},
                    Refusal {"Euro", u"€5"_s, "20AC", false},
                    Refusal {"EmojiBeyondTheBasicPlane", u"ok \U0001F600"_s, "1F600", false},
                    Refusal {"LoneSurrogate", QString(QChar(0xD800)), "D800", false},
                    Refusal {"VowelSignAtWordStart", u"\u093E"_s, "093E", false},
                    Refusal {"AnusvaraAtWordStart", u"\u0902क"_s, "0902", false},
                    Refusal {"AnusvaraAfterHalfConsonant", u"क्\u0902"_s, "0902", false},
                    Refusal {"SecondAnusvara", u"कं\u0902"_s, "0902", false},
                    Refusal {"VisargaAtWordStart", u"\u0903"_s, "0903", false},
                    Refusal {"TwoViramas", u"क्\u094D"_s, "094D", false},
                    Refusal {"NuktaOnTa", u"त\u093C"_s, "093C", false},
                    Refusal {"NuktaOnPrecomposedQa", u"\u0958\u093C"_s, "093C", false},
                    Refusal {"NuktaAlone", u"\u093C"_s, "093C", false},
                    Refusal {"StrayJoinerOutsideWord", u"a\u200Db"_s, "200D", false},
                    Refusal {"JoinerWithoutVirama", u"क\u200Dक"_s, "200D", false},
                    Refusal {"JoinerAfterViramaAtWordEnd", u"क्\u200C"_s, "200C", false},
                    Refusal {"CombiningAcuteAfterDevanagari", u"क\u0301"_s, "0301", false},
                    Refusal {"CombiningAcuteAtStart", u"\u0301a"_s, "0301", false},
                    Refusal {"CombiningMarkAfterDigit", u"1\u0301"_s, "0301", false},
                    Refusal {"StressSign", u"क\u0951"_s, "0951", false},
                    Refusal {"LateDevanagariExtension", u"क\u0979"_s, "0979", false},
                    Refusal {"ChineseLetter", u"中"_s, "4E2D", false}),
    CaseName());

// Full texts are written out here on purpose: a mistake copied into the helpers above would not be
// noticed by the suite that uses them.
TEST(ThermalEnglishTextMessageTest, ShowsTheFixedTextsWordForWord)
{
    EXPECT_EQ(thrownMessage<PrintDocumentException>([] { thermalEnglishText(u"\u0007"_s); }),
              "थर्मल प्रिंट में अमान्य नियंत्रण अक्षर (U+0007) है। जानकारी सुधारें और दोबारा "
              "प्रिंट करें।");
    EXPECT_EQ(thrownMessage<PrintDocumentException>([] { thermalEnglishText(u"€"_s); }),
              "इस अक्षर (U+20AC) को अंग्रेज़ी अक्षरों में सुरक्षित रूप से नहीं लिखा जा सका। "
              "थर्मल प्रिंट के लिए इसे अंग्रेज़ी में लिखें या A4/PDF इस्तेमाल करें।");
}

} // namespace
} // namespace parvelo::thermal_english_text_test
