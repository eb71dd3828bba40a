/*
 * Checks how ThermalTextDocument turns paragraphs into lines of fixed width for a roll printer,
 * without producing a PDF. The wrap cases test the line breaker alone. The layout cases go through
 * fromParagraphs, which romanises text, wraps it, and sets rows side by side or stacks their
 * cells. The refusal and limit tests then show that a bad slip throws one exact message, and which
 * check wins when two could apply. Case tables drive the first three groups, and the limits are
 * tested at their border and just beyond it.
 */
#include "services/printing/thermal_text_document.h"

#include "models/printing/print_result.h"
#include "support/case_name.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

// GoogleTest finds this function through the namespace of its argument, so it has to stay in
// parvelo beside ThermalTextLine and not in the test's own namespace. It only shapes failure
// messages, where the alignment shows as its number.
void PrintTo(const ThermalTextLine &line, std::ostream *os)
{
    *os << '{' << '"' << line.text.toStdString() << '"' << (line.bold ? ", bold" : "") << ", align "
        << static_cast<int>(line.align) << '}';
}

} // namespace parvelo

namespace parvelo::thermal_text_document_test {
namespace {

using test::CaseName;
using test::kNothingThrown;
using test::thrownMessage;

// The refusals are told apart by their whole text, so a changed word in one of these messages
// breaks the tests. This one answers a column count that no supported roll has.
const char *const kWrongPaper = "थर्मल कागज का आकार सही चुनें।";
// Shared by two limits, too many characters and too many lines, so the message alone does not tell
// which was passed.
const char *const kTooLarge = "पर्ची बहुत बड़ी है। विवरण कम करें।";
// Answers a row without cells, with a number of shares that differs from its cells, or with a
// share that is not positive.
const char *const kBadRows = "पर्ची की पंक्तियाँ सही नहीं हैं।";
const char *const kEmpty = "पर्ची खाली है।";

// Builds a paragraph with a fixed size of 11, leaving only the weight and alignment to vary
// between cases.
PrintParagraph plain(const QString &text, bool bold = false, PrintAlign align = PrintAlign::left)
{
    return PrintParagraph(text, {.size = 11, .bold = bold, .align = align});
}

struct WrapCase
{
    const char *name;
    QString text;
    // Counted in characters, not in points.
    int width;
    QStringList expected;
};

class ThermalWrapTest : public testing::TestWithParam<WrapCase>
{ };

TEST_P(ThermalWrapTest, WrapsAtTheLastBlankOrCutsTheWord)
{
    const auto &param = GetParam();
    // Calls the line breaker directly, so the text is neither romanised nor checked against the
    // paper here.
    EXPECT_EQ(ThermalTextDocument::wrap(param.text, param.width), param.expected);
}

// A blank just past the width still counts as a cut: at width 4 "abcd efgh" breaks at index 4 and
// keeps "abcd" whole. A word without blanks is cut hard, so 20 letters at width 8 give 8, 8 and 4.
// A line feed always starts another line, even as the last character, so "a\n" gives two. Text
// that is empty or all blanks still gives one empty line, never an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThermalWrapTest,
    testing::Values(
        // The blank at index 9 is the cut and is not printed.
        WrapCase {"ThreeWordsAtNine", u"abcd efgh ijkl"_s, 9, {u"abcd efgh"_s, u"ijkl"_s}},
        WrapCase {"LongWordCutAtWidth",
                  u"abcdefghijklmnopqrst"_s,
                  8,
                  {u"abcdefgh"_s, u"ijklmnop"_s, u"qrst"_s}},
        WrapCase {"TwoLineFeedsGiveAnEmptyLine",
                  u"first\n\nsecond"_s,
                  32,
                  {u"first"_s, QString(), u"second"_s}},
        WrapCase {"EmptyTextIsOneEmptyLine", QString(), 32, {QString()}},
        WrapCase {"BlankOnlyTextIsOneEmptyLine", u"   "_s, 32, {QString()}},
        WrapCase {"PiecesTrimmed", u"  left  \n  right  "_s, 32, {u"left"_s, u"right"_s}},
        WrapCase {"ExactlyTheWidth", u"abcdefgh"_s, 8, {u"abcdefgh"_s}},
        WrapCase {"BlankRightAtTheWidth", u"abcd efgh"_s, 4, {u"abcd"_s, u"efgh"_s}},
        WrapCase {"LeadingBlanksOfTheRestDropped",
                  u"abcd efgh    ijkl"_s,
                  9,
                  {u"abcd efgh"_s, u"ijkl"_s}},
        WrapCase {"TrailingLineFeed", u"a\n"_s, 32, {u"a"_s, QString()}}),
    CaseName());

struct LayoutCase
{
    const char *name;
    std::vector<PrintParagraph> paragraphs;
    int columns;
    // The complete result in order; a missing or additional line fails the case.
    std::vector<ThermalTextLine> expected;
};

class ThermalLayoutTest : public testing::TestWithParam<LayoutCase>
{ };

TEST_P(ThermalLayoutTest, LaysTheParagraphsOutAsFixedWidthLines)
{
    const auto &param = GetParam();
    const auto document = ThermalTextDocument::fromParagraphs(param.paragraphs, param.columns);
    EXPECT_EQ(document.lines(), param.expected);
    EXPECT_EQ(document.columns(), param.columns);
    // Lines may be shorter than the paper because trailing blanks are dropped, so the width is
    // only an upper bound.
    for (const auto &line : document.lines())
        EXPECT_LE(line.text.size(), param.columns) << line.text.toStdString();
}

const auto kRight = PrintAlign::right;
const auto kCenter = PrintAlign::center;
const auto kLeft = PrintAlign::left;

// Two blanks part the cells of a row, and the rest is shared by flex: at 32 columns 3 to 2 gives
// 30 * 3 / 5 = 18 and 12, two equal cells get 15 each, and at 48 they get 23. A centred cell
// starts at its left edge, and one bold cell makes the row's lines bold. Stacked cells keep their
// own weight but are all set left. "Consultation fee received in cash at the counter" has exactly
// 48 characters, so it still fits the wide roll, while at 32 "cash" would end at 33.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThermalLayoutTest,
    testing::Values(
        LayoutCase {"SingleEmptyParagraph", {plain(QString())}, 32, {{QString(), false, kLeft}}},
        LayoutCase {"PlainParagraphKeepsWeightAndAlignment",
                    {plain(u"मरीज का नाम: राम"_s, true, kCenter)},
                    32,
                    {{u"Marij Ka Nam: Ram"_s, true, kCenter}}},
        LayoutCase {"LongParagraphWrapsToTheColumns",
                    {plain(u"Consultation fee received in cash at the counter today"_s)},
                    32,
                    {{u"Consultation fee received in"_s, false, kLeft},
                     {u"cash at the counter today"_s, false, kLeft}}},
        LayoutCase {"FortyEightColumnsWrapLater",
                    {plain(u"Consultation fee received in cash at the counter today"_s)},
                    48,
                    {{u"Consultation fee received in cash at the counter"_s, false, kLeft},
                     {u"today"_s, false, kLeft}}},
        // Widths 18 and 12: the first padded on the right, the second on the left.
        LayoutCase {"RowOfThreeToTwoWithRightCell",
                    {PrintParagraph::row({plain(u"Fee"_s), plain(u"₹300"_s, false, kRight)},
                                         std::vector<int> {3, 2})},
                    32,
                    {{u"Fee"_s.leftJustified(18) + u"  "_s + u"Rs. 300"_s.rightJustified(12), false,
                      kLeft}}},
        LayoutCase {"RowLinesFollowTheTallestCellAndDropTrailingBlanks",
                    {PrintParagraph::row({plain(u"Patient name written long"_s, true),
                                          plain(u"Token 7"_s, false, kCenter)})},
                    32,
                    {{u"Patient name"_s.leftJustified(17) + u"Token 7"_s, true, kLeft},
                     {u"written long"_s, true, kLeft}}},
        LayoutCase {"RowAtFortyEightColumns",
                    {PrintParagraph::row({plain(u"Left"_s), plain(u"Right"_s, false, kRight)})},
                    48,
                    {{u"Left"_s.leftJustified(23) + u"  "_s + u"Right"_s.rightJustified(23), false,
                      kLeft}}},
        // 24 characters shared by five cells gives 4, 4, 4, 4 and 8: too narrow, so stacked.
        LayoutCase {
            "FiveEqualCellsAreStacked",
            {PrintParagraph::row({plain(u"one"_s), plain(u"two"_s, true, kRight), plain(u"three"_s),
                                  plain(u"four"_s, false, kCenter), plain(u"पाँच"_s)})},
            32,
            {{u"one"_s, false, kLeft},
             {u"two"_s, true, kLeft},
             {u"three"_s, false, kLeft},
             {u"four"_s, false, kLeft},
             {u"Panch"_s, false, kLeft}}},
        LayoutCase {"NestedRowCellGivesItsJoinedText",
                    {PrintParagraph::row({PrintParagraph::row({plain(u"A"_s), plain(u"B"_s)}),
                                          plain(u"C"_s)})},
                    32,
                    {{u"A  |  B"_s.leftJustified(15) + u"  C"_s, false, kLeft}}},
        LayoutCase {
            "ParagraphsFollowEachOther",
            {plain(u"Title"_s, true, kCenter), plain(QString()), plain(u"a\nb"_s, false, kRight)},
            32,
            {{u"Title"_s, true, kCenter},
             {QString(), false, kLeft},
             {u"a"_s, false, kRight},
             {u"b"_s, false, kRight}}}),
    CaseName());

struct RefusalCase
{
    const char *name;
    std::vector<PrintParagraph> paragraphs;
    int columns;
    // The full message, since the type of the exception is the same for every refusal.
    QString expected;
};

class ThermalLayoutRefusalTest : public testing::TestWithParam<RefusalCase>
{ };

TEST_P(ThermalLayoutRefusalTest, RefusesTheWholeSlip)
{
    const auto &param = GetParam();
    // The result is dropped: a refused slip throws and yields no lines at all, even when an
    // earlier paragraph was fine.
    EXPECT_EQ(thrownMessage<PrintDocumentException>(
                  [&] { ThermalTextDocument::fromParagraphs(param.paragraphs, param.columns); }),
              param.expected);
}

// Valid on its own, so in the cases that use it only the column count can be the reason for the
// refusal.
const std::vector<PrintParagraph> kOneLine {PrintParagraph(u"Token 1"_s)};

// An empty list with 33 columns gets the paper message, which fixes the order of the two checks.
// The shares -1 and 2 add up to 1, so testing only their sum would miss the negative one. The last
// case has five cells, too many to stand side by side in 32 columns, and shows that a bad
// character is also refused on the path that stacks them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThermalLayoutRefusalTest,
    testing::Values(
        RefusalCase {"FortyColumns", kOneLine, 40, QString::fromUtf8(kWrongPaper)},
        RefusalCase {"ZeroColumns", kOneLine, 0, QString::fromUtf8(kWrongPaper)},
        RefusalCase {"PaperCheckedBeforeEmptiness", {}, 33, QString::fromUtf8(kWrongPaper)},
        RefusalCase {"EmptyList", {}, 32, QString::fromUtf8(kEmpty)},
        RefusalCase {"RowWithoutCells", {PrintParagraph::row({})}, 32, QString::fromUtf8(kBadRows)},
        RefusalCase {"FewerFlexesThanCells",
                     {PrintParagraph::row({plain(u"a"_s), plain(u"b"_s)}, std::vector<int> {1})},
                     32,
                     QString::fromUtf8(kBadRows)},
        RefusalCase {"MoreFlexesThanCells",
                     {PrintParagraph::row({plain(u"a"_s)}, std::vector<int> {1, 1})},
                     32,
                     QString::fromUtf8(kBadRows)},
        RefusalCase {"ZeroFlex",
                     {PrintParagraph::row({plain(u"a"_s), plain(u"b"_s)}, std::vector<int> {1, 0})},
                     32,
                     QString::fromUtf8(kBadRows)},
        RefusalCase {
            "NegativeFlex",
            {PrintParagraph::row({plain(u"a"_s), plain(u"b"_s)}, std::vector<int> {-1, 2})},
            32,
            QString::fromUtf8(kBadRows)},
        RefusalCase {
            "UnromanisableCell",
            {plain(u"ok"_s), PrintParagraph::row({plain(u"a"_s), plain(u"€"_s)})},
            32,
            u"इस अक्षर (U+20AC) को अंग्रेज़ी अक्षरों में सुरक्षित रूप से नहीं लिखा जा सका। थर्मल प्रिंट के लिए इसे अंग्रेज़ी में लिखें या A4/PDF इस्तेमाल करें।"_s},
        RefusalCase {
            "UnromanisableStackedCell",
            {PrintParagraph::row({plain(u"a"_s), plain(u"b"_s), plain(u"c"_s), plain(u"d"_s),
                                  plain(u"\u0007"_s)})},
            32,
            u"थर्मल प्रिंट में अमान्य नियंत्रण अक्षर (U+0007) है। जानकारी सुधारें और दोबारा प्रिंट करें।"_s}),
    CaseName());

TEST(ThermalLayoutLimitsTest, CountsCharactersBeforeLayingOutTheLastParagraph)
{
    // Even at 32 columns this many characters fill only about 6,250 lines, well under the limit
    // for lines, so a refusal here comes from counting characters.
    const QString bulk(ThermalTextDocument::kMaxCharacters, u'a');
    // At the limit the slip lays out; one more character, even one that could not be
    // romanised, is refused for its size before anything looks at it.
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] {
                  // 199,999 and 1 make exactly the limit of 200,000, which is still accepted; the
                  // border between two paragraphs adds nothing to the count.
                  ThermalTextDocument::fromParagraphs(
                      {PrintParagraph(bulk.chopped(1)), PrintParagraph(u"b"_s)});
              }),
              kNothingThrown);
    EXPECT_EQ(
        thrownMessage<PrintDocumentException>([&] {
            // The euro sign would bring its own message if it were romanised first, so getting the
            // size message proves the order.
            ThermalTextDocument::fromParagraphs({PrintParagraph(bulk), PrintParagraph(u"€"_s)});
        }),
        kTooLarge);
    // A row counts its joined text, separators included: 199,995 + 1 + 5 + 1.
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] {
                  // The row joins to "a  |  b", 7 characters, which brings the sum to 200,002.
                  // Counting the two letters alone would give 199,997 and let the slip pass.
                  ThermalTextDocument::fromParagraphs(
                      {PrintParagraph(bulk.chopped(5)),
                       PrintParagraph::row({PrintParagraph(u"a"_s), PrintParagraph(u"b"_s)})});
              }),
              kTooLarge);
}

TEST(ThermalLayoutLimitsTest, RefusesMoreThanTenThousandLines)
{
    // An empty paragraph still takes one line, so this list holds exactly 10,000 lines with no
    // characters, and the character limit cannot interfere.
    const std::vector<PrintParagraph> atLimit(ThermalTextDocument::kMaxLines,
                                              PrintParagraph(QString()));
    EXPECT_EQ(ThermalTextDocument::fromParagraphs(atLimit).lines().size(),
              static_cast<std::size_t>(ThermalTextDocument::kMaxLines));

    // A copy with a single paragraph more, so the list that passed and the one that is refused
    // differ by one line.
    auto overLimit = atLimit;
    overLimit.push_back(PrintParagraph(QString()));
    EXPECT_EQ(thrownMessage<PrintDocumentException>(
                  [&] { ThermalTextDocument::fromParagraphs(overLimit); }),
              kTooLarge);
    // Line feeds count as lines too, inside one short paragraph.
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] {
                  // 10,000 line feeds separate 10,001 empty lines, one over the limit, while the
                  // text stays far below 200,000 characters.
                  ThermalTextDocument::fromParagraphs(
                      {PrintParagraph(QString(ThermalTextDocument::kMaxLines, u'\n'))});
              }),
              kTooLarge);
}

} // namespace
} // namespace parvelo::thermal_text_document_test
