/*
 * Rewrites text in plain ASCII for a roll slip, or throws a PrintDocumentException naming the code
 * point it cannot write. thermalEnglishText splits the text into code points and walks them once.
 * A run of Devanagari letters goes as a whole to _romanizeWord, because its vowels depend on their
 * neighbours; everything else is replaced one code point at a time through the tables. Nothing is
 * skipped silently except combining accents after a Latin letter and joiners inside a conjunct.
 */
#include "models/printing/thermal_english_text.h"

#include "models/printing/print_result.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

struct Mapping
{
    char32_t codePoint;
    const char *text;
};

// Scans from the front, and nullptr means the code point is not in the table, so callers use one
// call both as the test and as the source of the text.
template<std::size_t N>
const char *lookup(const Mapping (&table)[N], char32_t codePoint)
{
    for (const auto &entry : table) {
        if (entry.codePoint == codePoint)
            return entry.text;
    }
    return nullptr;
}

// The spellings carry no vowel; _romanizeWord adds the "a". Different letters may share a
// spelling, as 0x091F and 0x0924 both give "t", so the result cannot be turned back into
// Devanagari.
constexpr Mapping kConsonants[] = {
    {0x0915, "k"},   {0x0916, "kh"}, {0x0917, "g"},  {0x0918, "gh"}, {0x0919, "ng"}, {0x091A, "ch"},
    {0x091B, "chh"}, {0x091C, "j"},  {0x091D, "jh"}, {0x091E, "ny"}, {0x091F, "t"},  {0x0920, "th"},
    {0x0921, "d"},   {0x0922, "dh"}, {0x0923, "n"},  {0x0924, "t"},  {0x0925, "th"}, {0x0926, "d"},
    {0x0927, "dh"},  {0x0928, "n"},  {0x0929, "n"},  {0x092A, "p"},  {0x092B, "ph"}, {0x092C, "b"},
    {0x092D, "bh"},  {0x092E, "m"},  {0x092F, "y"},  {0x0930, "r"},  {0x0931, "r"},  {0x0932, "l"},
    {0x0933, "l"},   {0x0934, "l"},  {0x0935, "v"},  {0x0936, "sh"}, {0x0937, "sh"}, {0x0938, "s"},
    {0x0939, "h"},   {0x0958, "q"},  {0x0959, "kh"}, {0x095A, "gh"}, {0x095B, "z"},  {0x095C, "r"},
    {0x095D, "rh"},  {0x095E, "f"},  {0x095F, "y"},
};

// A consonant followed by the nukta is read as one letter, and only these take it.
constexpr Mapping kNuktaConsonants[] = {
    {0x0915, "q"}, {0x0916, "kh"}, {0x0917, "gh"}, {0x091C, "z"}, {0x0921, "r"}, {0x0922, "rh"},
    {0x092B, "f"}, {0x092F, "y"},  {0x0928, "n"},  {0x0930, "r"}, {0x0933, "l"},
};

// Vowels that stand alone and start a syllable of their own. Long and short forms are written
// alike: 0x0907 and 0x0908 both give "i".
constexpr Mapping kIndependentVowels[] = {
    {0x0904, "a"}, {0x0905, "a"},  {0x0906, "a"},  {0x0907, "i"},  {0x0908, "i"},
    {0x0909, "u"}, {0x090A, "u"},  {0x090B, "ri"}, {0x090C, "li"}, {0x090D, "e"},
    {0x090E, "e"}, {0x090F, "e"},  {0x0910, "ai"}, {0x0911, "o"},  {0x0912, "o"},
    {0x0913, "o"}, {0x0914, "au"}, {0x0960, "ri"}, {0x0961, "li"}, {0x0972, "a"},
};

// These replace the "a" of the consonant before them, so they are accepted only directly after
// one.
constexpr Mapping kVowelSigns[] = {
    {0x093A, "e"},  {0x093B, "o"},  {0x093E, "a"},  {0x093F, "i"}, {0x0940, "i"},  {0x0941, "u"},
    {0x0942, "u"},  {0x0943, "ri"}, {0x0944, "ri"}, {0x0945, "e"}, {0x0946, "e"},  {0x0947, "e"},
    {0x0948, "ai"}, {0x0949, "o"},  {0x094A, "o"},  {0x094B, "o"}, {0x094C, "au"}, {0x094E, "e"},
    {0x094F, "au"}, {0x0955, "e"},  {0x0956, "u"},  {0x0957, "u"}, {0x0962, "li"}, {0x0963, "li"},
};

// Written with a slash, so a digit in front needs a space between: see isDigitOrFraction.
constexpr Mapping kFractions[] = {
    {0x00BC, "1/4"},  {0x00BD, "1/2"}, {0x00BE, "3/4"}, {0x2150, "1/7"}, {0x2151, "1/9"},
    {0x2152, "1/10"}, {0x2153, "1/3"}, {0x2154, "2/3"}, {0x2155, "1/5"}, {0x2156, "2/5"},
    {0x2157, "3/5"},  {0x2158, "4/5"}, {0x2159, "1/6"}, {0x215A, "5/6"}, {0x215B, "1/8"},
    {0x215C, "3/8"},  {0x215D, "5/8"}, {0x215E, "7/8"},
};

// The caret is not part of the entries, because a run of superscripts gets a single one.
constexpr Mapping kSuperscripts[] = {
    {0x2070, "0"}, {0x00B9, "1"}, {0x00B2, "2"}, {0x00B3, "3"}, {0x2074, "4"},
    {0x2075, "5"}, {0x2076, "6"}, {0x2077, "7"}, {0x2078, "8"}, {0x2079, "9"},
    {0x207A, "+"}, {0x207B, "-"}, {0x207C, "="}, {0x207D, "("}, {0x207E, ")"},
};

// The heavy arrow U+2794 is what a prescription's dosage line puts between a medicine and its
// dose: without it a roll slip would refuse nearly every medical bill.
constexpr Mapping kSymbols[] = {
    {0x20B9, "Rs. "},   {0x20A8, "Rs. "},   {0x00B5, "u"},   {0x03BC, "u"},  {0x00B0, " deg "},
    {0x2103, " deg C"}, {0x2109, " deg F"}, {0x00D7, " x "}, {0x00F7, "/"},  {0x2044, "/"},
    {0x00B1, "+/-"},    {0x2010, "-"},      {0x2011, "-"},   {0x2012, "-"},  {0x2013, "-"},
    {0x2014, "-"},      {0x2015, "-"},      {0x2212, "-"},   {0x2264, "<="}, {0x2265, ">="},
    {0x2260, "!="},     {0x2018, "'"},      {0x2019, "'"},   {0x201A, "'"},  {0x201B, "'"},
    {0x201C, "\""},     {0x201D, "\""},     {0x201E, "\""},  {0x201F, "\""}, {0x2022, "*"},
    {0x00B7, "*"},      {0x2026, "..."},    {0x2190, "<-"},  {0x2192, "->"}, {0x2794, "->"},
    {0x2194, "<->"},    {0x2080, "0"},      {0x2081, "1"},   {0x2082, "2"},  {0x2083, "3"},
    {0x2084, "4"},      {0x2085, "5"},      {0x2086, "6"},   {0x2087, "7"},  {0x2088, "8"},
    {0x2089, "9"},      {0x0964, "."},      {0x0970, "."},   {0x0971, "."},  {0x0965, ".."},
    {0x0950, "Om"},
};

// Accents stored as separate code points after their letter. They have no replacement and are only
// ever dropped or refused.
constexpr char32_t kCombiningMarks[] = {0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307,
                                        0x0308, 0x030A, 0x030B, 0x030C, 0x0327, 0x0328};

constexpr char32_t kNukta = 0x093C;
constexpr char32_t kVirama = 0x094D;
constexpr char32_t kAvagraha = 0x093D;
constexpr char32_t kVisarga = 0x0903;
constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;

/// Every code point of each string maps to its replacement.
const QHash<char32_t, QString> &_latin()
{
    // Built on the first call and shared by later ones; the initialisation of a local static is
    // thread-safe in C++.
    static const QHash<char32_t, QString> table = [] {
        const std::pair<QString, QString> pairs[] = {
            {u"ÀÁÂÃÄÅĀĂĄǍǞǠǺẠẢẤẦẨẪẬẮẰẲẴẶ"_s, u"A"_s},
            {u"àáâãäåāăąǎǟǡǻạảấầẩẫậắằẳẵặ"_s, u"a"_s},
            {u"ÇĆĈĊČ"_s, u"C"_s},
            {u"çćĉċč"_s, u"c"_s},
            {u"ÐĎĐḌ"_s, u"D"_s},
            {u"ðďđḍ"_s, u"d"_s},
            {u"ÈÉÊËĒĔĖĘĚẸẺẼẾỀỂỄỆ"_s, u"E"_s},
            {u"èéêëēĕėęěẹẻẽếềểễệ"_s, u"e"_s},
            {u"ĜĞĠĢǦ"_s, u"G"_s},
            {u"ĝğġģǧ"_s, u"g"_s},
            {u"ĤĦḤ"_s, u"H"_s},
            {u"ĥħḥ"_s, u"h"_s},
            {u"ÌÍÎÏĨĪĬĮİǏỈỊ"_s, u"I"_s},
            {u"ìíîïĩīĭįıǐỉị"_s, u"i"_s},
            {u"Ĵ"_s, u"J"_s},
            {u"ĵ"_s, u"j"_s},
            {u"ĶǨ"_s, u"K"_s},
            {u"ķǩ"_s, u"k"_s},
            {u"ĹĻĽĿŁḶ"_s, u"L"_s},
            {u"ĺļľŀłḷ"_s, u"l"_s},
            {u"ṀṂ"_s, u"M"_s},
            {u"ṁṃ"_s, u"m"_s},
            {u"ÑŃŅŇŊṄṆ"_s, u"N"_s},
            {u"ñńņňŋṅṇ"_s, u"n"_s},
            {u"ÒÓÔÕÖØŌŎŐǑǪǬǾỌỎỐỒỔỖỘỚỜỞỠỢ"_s, u"O"_s},
            {u"òóôõöøōŏőǒǫǭǿọỏốồổỗộớờởỡợ"_s, u"o"_s},
            {u"ŔŖŘṚ"_s, u"R"_s},
            {u"ŕŗřṛ"_s, u"r"_s},
            {u"ŚŜŞŠȘṢ"_s, u"S"_s},
            {u"śŝşšșṣ"_s, u"s"_s},
            {u"ŢŤŦȚṬ"_s, u"T"_s},
            {u"ţťŧțṭ"_s, u"t"_s},
            {u"ÙÚÛÜŨŪŬŮŰŲǓǕǗǙǛỤỦỨỪỬỮỰ"_s, u"U"_s},
            {u"ùúûüũūŭůűųǔǖǘǚǜụủứừửữự"_s, u"u"_s},
            {u"ŴẀẂẄ"_s, u"W"_s},
            {u"ŵẁẃẅ"_s, u"w"_s},
            {u"ÝŶŸỲỴỶỸ"_s, u"Y"_s},
            {u"ýÿŷỳỵỷỹ"_s, u"y"_s},
            {u"ŹŻŽ"_s, u"Z"_s},
            {u"źżž"_s, u"z"_s},
            {u"ÆǼ"_s, u"Ae"_s},
            {u"æǽ"_s, u"ae"_s},
            {u"Œ"_s, u"Oe"_s},
            {u"œ"_s, u"oe"_s},
            {u"Þ"_s, u"Th"_s},
            {u"þ"_s, u"th"_s},
            {u"ß"_s, u"ss"_s},
            {u"ẞ"_s, u"SS"_s},
        };
        QHash<char32_t, QString> built;
        for (const auto &[letters, replacement] : pairs) {
            // Walking code points gives each letter of the string its own entry, which makes the
            // lookup by a single code point possible.
            for (const char32_t codePoint : letters.toUcs4())
                built.insert(codePoint, replacement);
        }
        return built;
    }();
    return table;
}

// Throws on every path, so callers may rely on what they have just tested without a return or
// else. The hex is padded to at least four digits: 0x93C is shown as U+093C, 0x1F600 as U+1F600.
[[noreturn]] void _unsupported(char32_t codePoint, bool control = false)
{
    const QString hex = QString::number(codePoint, 16).toUpper().rightJustified(4, u'0');
    if (control) {
        throw PrintDocumentException(u"थर्मल प्रिंट में अमान्य नियंत्रण अक्षर (U+"_s + hex
                                     + u") है। जानकारी सुधारें और दोबारा प्रिंट करें।"_s);
    }
    throw PrintDocumentException(
        u"इस अक्षर (U+"_s + hex
        + u") को अंग्रेज़ी अक्षरों में सुरक्षित रूप से नहीं लिखा जा सका। थर्मल प्रिंट के लिए इसे अंग्रेज़ी में लिखें या A4/PDF इस्तेमाल करें।"_s);
}

/// Lone surrogates stay as their own code points so that a refusal names what was really
/// there (QString::toUcs4 would turn them into U+FFFD).
std::vector<char32_t> codePointsOf(const QString &text)
{
    std::vector<char32_t> codePoints;
    codePoints.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        // A high and a low half are joined and the second is stepped over: D83D DE00 becomes the
        // single code point 1F600.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoints.push_back(QChar::surrogateToUcs4(unit, text.at(i + 1)));
            ++i;
        } else {
            codePoints.push_back(unit.unicode());
        }
    }
    return codePoints;
}

// The Devanagari block without the Om sign, the dandas, the digits and the two signs at 0x0970 and
// 0x0971. Those are written on their own through the digit branch and kSymbols, so they end a word
// instead of joining it.
bool isWordCodePoint(char32_t c)
{
    return c >= 0x0900 && c <= 0x097F && c != 0x0950 && !(c >= 0x0964 && c <= 0x0971);
}

// Joiners continue a word but cannot start one; one outside a word matches no branch of
// thermalEnglishText and is refused.
bool isJoiner(char32_t c)
{
    return c == kZeroWidthNonJoiner || c == kZeroWidthJoiner;
}

// The tab is listed here although it is also a control character, so this test has to come before
// the control check. The ordinary space is not listed, as it passes through as ASCII.
bool isBlank(char32_t c)
{
    return c == 0x0009 || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

bool isAsciiLetter(char32_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Tells whether a fraction written next would run into the number before it: 2 followed by ½ would
// read as 21/2.
bool isDigitOrFraction(char32_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= 0x0966 && c <= 0x096F)
        || lookup(kFractions, c) != nullptr;
}

// One written unit of a word. `inherent` is true while the vowel is the unwritten "a" that a bare
// consonant implies; only such a vowel may be dropped later. An empty vowel means the consonant
// joins the next one.
struct Syllable
{
    QString consonant;
    QString vowel;
    bool inherent = false;
    QString coda;

    QString text() const { return consonant + vowel + coda; }
};

// Works in two passes: the first turns code points into syllables and refuses impossible
// sequences, the second drops the "a" sounds that are not spoken. consonantFlag says that a vowel
// sign or virama may come next, viramaFlag that a joiner may.
QString _romanizeWord(const std::vector<char32_t> &word)
{
    std::vector<Syllable> syllables;
    bool consonantFlag = false;
    bool viramaFlag = false;
    const auto isConsonant = [](char32_t c) { return lookup(kConsonants, c) != nullptr; };

    for (std::size_t i = 0; i < word.size(); ++i) {
        const char32_t c = word[i];
        // 0 past the word's end: no rule below matches it (a plain value keeps g++ 12's
        // optimiser from a false maybe-uninitialized warning).
        const char32_t next = i + 1 < word.size() ? word[i + 1] : 0;
        if (const char *consonant = lookup(kConsonants, c)) {
            // The mark is consumed together with its consonant, so 0x092B gives "ph" alone but "f"
            // with it. A consonant missing from kNuktaConsonants is refused, and the message names
            // the mark, not the letter.
            if (next == kNukta) {
                consonant = lookup(kNuktaConsonants, c);
                if (!consonant)
                    _unsupported(kNukta);
                ++i;
            }
            // Every consonant starts with the implied "a"; a sign or virama that follows takes it
            // away.
            syllables.push_back({QString::fromLatin1(consonant), u"a"_s, true, {}});
            consonantFlag = true;
            viramaFlag = false;
        } else if (const char *vowel = lookup(kIndependentVowels, c)) {
            syllables.push_back({{}, QString::fromLatin1(vowel), false, {}});
            consonantFlag = viramaFlag = false;
        } else if (const char *sign = lookup(kVowelSigns, c)) {
            // A second sign on the same consonant is refused too, since the first one cleared the
            // flag.
            if (!consonantFlag)
                _unsupported(c);
            syllables.back().vowel = QString::fromLatin1(sign);
            syllables.back().inherent = false;
            consonantFlag = viramaFlag = false;
        } else if (c >= 0x0900 && c <= 0x0902) {
            // A nasal needs a vowel to sit on and is accepted once per syllable, before any
            // visarga.
            if (syllables.empty() || syllables.back().vowel.isEmpty()
                || !syllables.back().coda.isEmpty())
                _unsupported(c);
            // The anusvara becomes "m" before the lip sounds 0x092A to 0x092E, so a word of
            // 0x0905, 0x0902 and 0x092C gives "Amb"; the other two marks are "n" everywhere.
            const bool labialFollows = next >= 0x092A && next <= 0x092E;
            syllables.back().coda = c == 0x0902 && labialFollows ? u"m"_s : u"n"_s;
            consonantFlag = viramaFlag = false;
        } else if (c == kVisarga) {
            if (syllables.empty() || syllables.back().vowel.isEmpty())
                _unsupported(c);
            // Appended, not assigned, so it may follow a nasal already in the coda.
            syllables.back().coda += u'h';
            consonantFlag = viramaFlag = false;
        } else if (c == kAvagraha) {
            // The apostrophe sits in the vowel field with no consonant. It is not inherent, so the
            // second pass leaves it alone.
            syllables.push_back({{}, u"'"_s, false, {}});
            consonantFlag = viramaFlag = false;
        } else if (c == kVirama) {
            if (!consonantFlag)
                _unsupported(c);
            // The bare consonant stays as a syllable of its own, because the second pass
            // recognises a conjunct by this empty vowel.
            syllables.back().vowel.clear();
            syllables.back().inherent = false;
            viramaFlag = true;
            consonantFlag = false;
        } else if (isJoiner(c)) {
            // A joiner adds no text and is accepted only between a virama and a consonant, where
            // it merely affects how the conjunct is drawn.
            if (!viramaFlag || !isConsonant(next))
                _unsupported(c);
        } else {
            // Reached by letters of the block that no table holds and by a nukta without a
            // consonant before it.
            _unsupported(c);
        }
    }

    const auto dropVowel = [](Syllable &syllable) {
        syllable.vowel.clear();
        syllable.inherent = false;
    };
    const std::size_t n = syllables.size();
    // A word of one syllable keeps its vowel, or it would be left as a lone consonant.
    if (n >= 2) {
        Syllable &last = syllables[n - 1];
        const Syllable &before = syllables[n - 2];
        // Conjunct endings keep their vowel (mitra, surya), and so does -iya (priya).
        const bool conjunctEnding = before.vowel.isEmpty()
            && (last.consonant == u"r"_s || last.consonant == u"y"_s || last.consonant == u"ny"_s);
        const bool iyaEnding = last.consonant == u"y"_s && before.vowel == u"i"_s;
        // Other conjuncts do lose the vowel: do-s-ta becomes "Dost". A written vowel or a coda
        // also protects the ending.
        if (last.inherent && last.coda.isEmpty() && !conjunctEnding && !iyaEnding)
            dropVowel(last);
    }
    // An inner "a" is dropped when a vowel stands before it and a consonant with a vowel after it:
    // sa-la-maa-n becomes "Salman". Going from right to left matters, because a vowel just dropped
    // protects the one to its left: ka-ma-la-ni becomes "Kamalni", not "Kamlani". The first
    // syllable is never touched, and stopping at 1 keeps the unsigned index from wrapping.
    for (std::size_t i = n >= 2 ? n - 2 : 0; i >= 1 && i + 1 < n; --i) {
        Syllable &syllable = syllables[i];
        const Syllable &after = syllables[i + 1];
        if (syllable.inherent && syllable.coda.isEmpty() && !syllables[i - 1].vowel.isEmpty()
            && !after.consonant.isEmpty() && !after.vowel.isEmpty())
            dropVowel(syllable);
    }

    QString romanised;
    for (const auto &syllable : syllables)
        romanised += syllable.text();
    // Gives the usual spelling of this conjunct: "jnyan" becomes "gyan". The search is
    // case-sensitive, so it must run before the first letter is raised.
    romanised.replace(u"jny"_s, u"gy"_s);
    if (!romanised.isEmpty())
        romanised[0] = romanised.at(0).toUpper();
    return romanised;
}

} // namespace

QString thermalEnglishText(const QString &text)
{
    const std::vector<char32_t> codePoints = codePointsOf(text);
    QString out;
    out.reserve(text.size());
    // The last source code point consumed, not the last character written; empty at the start of
    // the text. The fraction, superscript and accent branches depend on it.
    std::optional<char32_t> previous;
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
        const char32_t c = codePoints[i];
        if (isWordCodePoint(c)) {
            std::vector<char32_t> word {c};
            // Takes the longest run, since the dropping of vowels needs the true end of the word.
            // The index stops on the last code point taken, and the loop then steps past it.
            while (i + 1 < codePoints.size()
                   && (isWordCodePoint(codePoints[i + 1]) || isJoiner(codePoints[i + 1])))
                word.push_back(codePoints[++i]);
            out += _romanizeWord(word);
            previous = codePoints[i];
            continue;
        }

        if (c == 0x000A || c == 0x2028 || c == 0x2029) {
            out += u'\n';
        } else if (c == 0x000D) {
            out += u'\n';
            // A carriage return with its line feed counts as one line break.
            if (i + 1 < codePoints.size() && codePoints[i + 1] == 0x000A)
                ++i;
        } else if (isBlank(c)) {
            // Each blank becomes one space; runs are not collapsed, so spacing keeps its count.
            out += u' ';
        } else if (c < 0x0020 || (c >= 0x007F && c <= 0x009F)) {
            _unsupported(c, true);
        } else if (c < 0x007F) {
            out += QChar(c);
        } else if (c >= 0x0966 && c <= 0x096F) {
            // The digits are consecutive in both ranges, so the offset carries over: 0x0967
            // becomes "1".
            out += QChar(u'0' + (c - 0x0966));
        } else if (const char *fraction = lookup(kFractions, c)) {
            // Keeps a mixed number readable: 1½ becomes "1 1/2", not "11/2".
            if (previous && isDigitOrFraction(*previous))
                out += u' ';
            out += QLatin1StringView(fraction);
        } else if (const char *superscript = lookup(kSuperscripts, c)) {
            // Only the first of a run gets the caret, so 10²³ becomes "10^23" and 10⁻³ becomes
            // "10^-3".
            if (!previous || !lookup(kSuperscripts, *previous))
                out += u'^';
            out += QLatin1StringView(superscript);
        } else if (const char *symbol = lookup(kSymbols, c)) {
            out += QLatin1StringView(symbol);
        } else if (const auto latin = _latin().constFind(c); latin != _latin().constEnd()) {
            out += *latin;
        } else if (std::find(std::begin(kCombiningMarks), std::end(kCombiningMarks), c)
                       != std::end(kCombiningMarks)
                   && previous && (isAsciiLetter(*previous) || _latin().contains(*previous))) {
            // Dropped: the letter before it was already written as its base letter.
        } else {
            _unsupported(c);
        }
        previous = c;
    }
    return out;
}

} // namespace parvelo
