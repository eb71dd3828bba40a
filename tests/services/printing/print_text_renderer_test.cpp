/*
 * Checks how PrintTextRenderer turns Hindi and English text into PNG strips, by decoding the
 * strips and measuring their size and dark pixels instead of comparing stored pictures. The
 * helpers form a chain: rendered runs a render to its end with regular 11-point text, decoded
 * reads the PNG back and inkOf boxes its dark pixels, while expectTextsCover shows that no text is
 * lost between strips. Other tests look at the fonts in a layout's glyph runs, at refused widths
 * and columns, and at a font load that fails first and succeeds later. Sizes are in points; bitmap
 * pixels are points times the scale, rounded up.
 */
#include "services/printing/print_text_renderer.h"

#include "platform/errors.h"
#include "services/printing/print_font_load.h"

#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QRect>
#include <QSet>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace parvelo::print_text_renderer_test {
namespace {

using test::runTask;
using test::thrownMessage;

// Height in points of one line of 11-point text, 15.4. The tests expect a strip to be its lines
// times this plus 8, so six lines give 100.4.
constexpr double kLine11 = 1.4 * 11;

std::vector<PrintTextImage> rendered(const QString &text, double width,
                                     PrintTextRenderer::Options options = {})
{
    return runTask(PrintTextRenderer().render(text, false, 11, width, options));
}

// Bytes that are not a PNG give a null image of size 0 by 0, so the size checks on the result
// fail.
QImage decoded(const PrintTextImage &strip)
{
    return QImage::fromData(strip.pngBytes, "png");
}

/// The box of the pixels darker than mid grey, in pixels.
QRect inkOf(const QImage &image)
{
    // A default QRect is null, and uniting it with a pixel's box yields just that box. An image
    // without dark pixels therefore returns a null rectangle.
    QRect ink;
    // Grayscale8 stores one byte per pixel, which lets the loop compare row[x] directly.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            // Pale antialiased edge pixels stay out of the box, so it can be a little smaller than
            // the drawn glyph.
            if (row[x] < 128)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

/// The strips' texts, in order, give the whole text back with only white space between them.
void expectTextsCover(const std::vector<PrintTextImage> &strips, const QString &text)
{
    qsizetype at = 0;
    for (const PrintTextImage &strip : strips) {
        // The match is tried before a blank is skipped, so a strip that itself starts with white
        // space, such as the single space drawn for empty text, still matches.
        while (at < text.size() && !text.mid(at).startsWith(strip.text) && text[at].isSpace())
            ++at;
        // ASSERT leaves only this helper; the calling test goes on after it.
        ASSERT_TRUE(text.mid(at).startsWith(strip.text)) << strip.text.toStdString();
        at += strip.text.size();
    }
    // Catches a lost last strip: whatever follows the final match may only be white space.
    EXPECT_TRUE(text.mid(at).trimmed().isEmpty());
}

QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(QStringLiteral("पंक्ति %1 line").arg(i));
    return lines.join(QLatin1Char('\n'));
}

struct StripCase
{
    const char *name;
    QString text;
    int linesPerSegment;
    // Expected line count of each strip; its length is also the expected number of strips.
    std::vector<int> linesPerStrip;
};

class StripCounts : public testing::TestWithParam<StripCase>
{ };

TEST_P(StripCounts, CutsTheLinesIntoStripsInTextOrder)
{
    const StripCase &c = GetParam();
    PrintTextRenderer::Options options;
    options.linesPerSegment = c.linesPerSegment;
    const auto strips = rendered(c.text, 300, options);
    // Must be fatal, because the loop indexes linesPerStrip with the strips' index.
    ASSERT_EQ(strips.size(), c.linesPerStrip.size());
    for (std::size_t i = 0; i < strips.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(strips[i].height, c.linesPerStrip[i] * kLine11 + 8);
        EXPECT_DOUBLE_EQ(strips[i].width, 300);
        const QImage image = decoded(strips[i]);
        // The case leaves the scale at its default, which has to be 3 for 300 points to give 900
        // pixels.
        EXPECT_EQ(image.width(), 900);
        // One line is 23.4 points high, which is 70.2 pixels at scale 3 and so a bitmap of 71
        // rows.
        EXPECT_EQ(image.height(), int(std::ceil(strips[i].height * 3)));
    }
    // Empty text is drawn as a single space, so that is the text its strip has to give back.
    expectTextsCover(strips, c.text.isEmpty() ? QStringLiteral(" ") : c.text);
}

// Twelve lines by six must not leave an empty third strip, while thirteen put one line in a third.
// The empty line between two words takes a full line height, hence three lines in one strip.
INSTANTIATE_TEST_SUITE_P(
    PrintTextRenderer, StripCounts,
    testing::Values(StripCase {"EmptyTextIsOneBlankLine", QString(), 6, {1}},
                    StripCase {"ThirteenLinesBySix", numberedLines(13), 6, {6, 6, 1}},
                    StripCase {"TwelveLinesBySix", numberedLines(12), 6, {6, 6}},
                    StripCase {"ThreeLinesByOne", numberedLines(3), 1, {1, 1, 1}},
                    StripCase {"EmptyLineBetweenTwo", QStringLiteral("ऊपर\n\nनीचे"), 6, {3}}),
    test::CaseName());

TEST(PrintTextRenderer, EmptyTextShowsOneBlankLineAndNoInk)
{
    const auto strips = rendered(QString(), 100);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].text, QStringLiteral(" "));
    EXPECT_TRUE(inkOf(decoded(strips[0])).isNull());
}

TEST(PrintTextRenderer, WrappedWordsLoseNothingAcrossStrips)
{
    const QString text = QStringLiteral(
        "मरीज का नाम राम प्रसाद शर्मा, पता ग्राम क्षेत्रपाल, ज्ञानपुर। Follow-up visit after "
        "fourteen days with the reports of the blood tests. दवाइयाँ समय पर लें और पानी ज़्यादा "
        "पिएँ। Keep the prescription for the pharmacy.");
    PrintTextRenderer::Options options;
    options.linesPerSegment = 2;
    const auto strips = rendered(text, 160, options);
    // The exact number of strips depends on where the font makes the words wrap, so only a lower
    // bound is set; it makes sure the text really crosses strip borders.
    EXPECT_GE(strips.size(), 3u);
    expectTextsCover(strips, text);
}

struct WidthCase
{
    const char *name;
    double width;
    double scale;
    int pixels;
};

class StripWidths : public testing::TestWithParam<WidthCase>
{ };

TEST_P(StripWidths, BitmapIsTheWidthTimesTheScaleRoundedUp)
{
    const WidthCase &c = GetParam();
    PrintTextRenderer::Options options;
    options.scale = c.scale;
    const auto strips = rendered(QStringLiteral("टोकन 12"), c.width, options);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(decoded(strips[0]).width(), c.pixels);
    EXPECT_EQ(decoded(strips[0]).height(), int(std::ceil((kLine11 + 8) * c.scale)));
}

// Both A4 widths fall just short of a whole pixel: 515.28 * 3 = 1545.84 and 515.2756 * 3 =
// 1545.83, each rounded up to 1546. The roll widths at scale 1 are whole already and must not
// grow.
INSTANTIATE_TEST_SUITE_P(PrintTextRenderer, StripWidths,
                         testing::Values(WidthCase {"A4ContentAtThree", 515.28, 3, 1546},
                                         WidthCase {"A4ExactAtThree", 515.275590551181, 3, 1546},
                                         WidthCase {"RollHeadAtOne", 384, 1, 384},
                                         WidthCase {"WideRollAtOne", 576, 1, 576}),
                         test::CaseName());

TEST(PrintTextRenderer, AlignsWithinTheWidthLessFourPointsEachSide)
{
    PrintTextRenderer::Options options;
    options.scale = 1;
    // Only the alignment changes between calls, since the captured options are reused; differences
    // in the ink boxes thus come from alignment alone.
    auto inkWith = [&](PrintAlign align) {
        options.textAlign = align;
        const auto strips = rendered(QStringLiteral("नमस्ते"), 300, options);
        return inkOf(decoded(strips.at(0)));
    };
    const QRect left = inkWith(PrintAlign::left);
    const QRect center = inkWith(PrintAlign::center);
    const QRect right = inkWith(PrintAlign::right);
    EXPECT_NEAR(left.left(), 4, 2);
    // QRect::right() is the last pixel inside the box, so 1 is added to get the edge. At scale 1 a
    // pixel is a point, and 300 less 4 is 296.
    EXPECT_NEAR(right.right() + 1, 296, 2);
    EXPECT_NEAR((center.left() + center.right() + 1) / 2.0, 150, 2);
    EXPECT_EQ(left.width(), right.width());
}

TEST(PrintTextRenderer, GlyphsStayInsideTheirStrip)
{
    // Reph, pre-base i, conjuncts and a lower mark at a large size: nothing may touch the edge.
    PrintTextRenderer::Options options;
    options.scale = 1;
    // With one line per strip, both lines meet a top and a bottom edge of their own.
    options.linesPerSegment = 1;
    const auto strips = runTask(PrintTextRenderer().render(
        QStringLiteral("कर्म क्षत्रिय ज्ञान प्रिय कृष्ण ह्रु\nर्कि"), true, 24, 500, options));
    ASSERT_EQ(strips.size(), 2u);
    for (const PrintTextImage &strip : strips) {
        const QImage image = decoded(strip);
        const QRect ink = inkOf(image);
        // A null box has bottom -1, which would pass the bottom check below, so a blank strip has
        // to stop the test here.
        ASSERT_FALSE(ink.isNull());
        EXPECT_GT(ink.top(), 0);
        EXPECT_LT(ink.bottom(), image.height() - 1);
    }
}

TEST(PrintTextRenderer, MixedHindiAndEnglishComeOnlyFromTheBundledFamilies)
{
    // textLayout is called directly here, not through render, so the fonts are loaded first.
    runTask(PrintFontLoad::bundled().ensureLoaded());
    const auto layout = PrintTextRenderer::textLayout(
        QStringLiteral("राम प्रसाद Sharma, आयु 42 years (क्षेत्र: ज्ञानपुर) Rs. 300/-"), false, 11, 515,
        PrintAlign::left);
    // The bundled files themselves, so that a same-named system font would not pass.
    std::map<QString, QByteArray> heads;
    for (const char *file : {"NotoSansDevanagari-Regular.ttf", "NotoSans-Regular.ttf"}) {
        QFile font(QStringLiteral(":/assets/fonts/") + QLatin1String(file));
        ASSERT_TRUE(font.open(QIODevice::ReadOnly));
        const QRawFont raw(font.readAll(), 11);
        // The head table carries a checksum and dates of the font file, so its bytes tell apart
        // two fonts that share a family name.
        heads[raw.familyName()] = raw.fontTable("head");
    }
    QSet<QString> seen;
    for (int i = 0; i < layout->lineCount(); ++i) {
        // Glyph runs name the font that really supplied the glyphs after fallback, not the family
        // that was asked for.
        for (const QGlyphRun &run : layout->lineAt(i).glyphRuns()) {
            const QString family = run.rawFont().familyName();
            seen.insert(family);
            // Checked before heads[family] is read, because operator[] would insert an empty entry
            // for an unknown family.
            ASSERT_TRUE(heads.count(family)) << family.toStdString();
            EXPECT_EQ(run.rawFont().fontTable("head"), heads[family]) << family.toStdString();
        }
    }
    EXPECT_EQ(seen,
              QSet<QString>({QStringLiteral("Noto Sans Devanagari"), QStringLiteral("Noto Sans")}));
}

TEST(PrintTextRenderer, RefusesAnImageWithoutPixels)
{
    PrintTextRenderer renderer;
    // NaN needs its own case: every ordered comparison with it is false, so a plain test for width
    // <= 0 would let it through.
    for (const double width : {0.0, -10.0, std::nan("")}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(thrownMessage<UserFacingError>(
                      [&] { runTask(renderer.render(QStringLiteral("a"), false, 11, width)); }),
                  "Invalid image dimensions.");
    }
}

TEST(PrintTextRenderer, RowRefusesColumnsWithoutWidth)
{
    struct Case
    {
        const char *name;
        std::vector<PrintTextColumn> columns;
        double gap;
        double width;
        const char *message;
    };
    const PrintTextColumn one {QStringLiteral("a"), 11, false, PrintAlign::left, 1};
    PrintTextColumn zero = one;
    zero.flex = 0;
    // Two equal columns share the width less the gap: (27 - 12) / 2 = 7.5 and (28 - 12) / 2 = 8.
    // Eight points are used up by the four on each side, so a column of exactly 8 is refused too.
    // A single zero flex refuses the row even beside a valid column.
    const Case cases[] = {
        {"NoColumns", {}, 12, 300, "A print row needs columns with positive widths."},
        {"FlexZero", {zero}, 12, 300, "A print row needs columns with positive widths."},
        {"FlexZeroBesideOne",
         {one, zero},
         12,
         300,
         "A print row needs columns with positive widths."},
        {"SevenAndAHalfEach", {one, one}, 12, 27, "The print row is too narrow for its columns."},
        {"ExactlyEight", {one, one}, 12, 28, "The print row is too narrow for its columns."},
    };
    PrintTextRenderer renderer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<ArgumentError>(
                      [&] { runTask(renderer.renderRow(c.columns, c.gap, 1, c.width)); }),
                  c.message);
    }
    // The first width that must pass: (28.5 - 12) / 2 = 8.25, just over the limit.
    EXPECT_EQ(thrownMessage<ArgumentError>([&] {
                  runTask(renderer.renderRow({one, one}, 12, 1, 28.5));
              }),
              test::kNothingThrown);
}

TEST(PrintTextRenderer, RowWithUnevenColumnsLeavesTheShortOneWhite)
{
    const std::vector<PrintTextColumn> columns {
        {QStringLiteral("पहली\nदूसरी पंक्ति बड़ी"), 11, false, PrintAlign::left, 1},
        {QStringLiteral("Rs. 300"), 20, true, PrintAlign::right, 1},
    };
    const auto row = runTask(PrintTextRenderer().renderRow(columns, 12, 2, 312, 1));
    // The first column rendered alone at its share of the row, (312 - 12) / 2 = 150 points, serves
    // as the reference for heights and texts.
    const auto first = rendered(columns[0].text, 150, {1, 2, PrintAlign::left, 4});
    ASSERT_EQ(row.size(), 2u);
    ASSERT_EQ(first.size(), 2u);
    // The tallest cell sets the strip's height: 20-point text gives 36 points against 23.4 for the
    // 11-point cell beside it.
    EXPECT_DOUBLE_EQ(row[0].height, 1.4 * 20 + 8);
    EXPECT_DOUBLE_EQ(row[1].height, first[1].height);
    EXPECT_EQ(row[0].text, first[0].text + QStringLiteral("  |  Rs. 300"));
    // A strip in which only one column still has text carries no separator.
    EXPECT_EQ(row[1].text, first[1].text);
    for (const PrintTextImage &strip : row) {
        EXPECT_DOUBLE_EQ(strip.width, 312);
        EXPECT_EQ(decoded(strip).width(), 624);
    }
    // The second column starts at 150 + 12 points: only the first strip has ink there.
    const QRect firstInk = inkOf(decoded(row[0]));
    const QRect secondInk = inkOf(decoded(row[1]));
    // The row is drawn at scale 2, so the second column starts at pixel 324 and the first one ends
    // at 300.
    EXPECT_GT(firstInk.right(), 2 * 162);
    EXPECT_LT(secondInk.right(), 2 * 150);
}

TEST(PrintTextRenderer, FailedFontLoadIsForgottenAndRetried)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("late.ttf"));
    // The renderers below keep working through pointers to these two loads, so the loads are
    // declared first and destroyed last.
    PrintFontLoad fonts({QStringLiteral(":/assets/fonts/missing.ttf"), path});
    PrintFontLoad lateFonts({path});
    PrintTextRenderer missing(&fonts);
    PrintTextRenderer late(&lateFonts);

    // The second attempt must fail with the same message as the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(thrownMessage<StateError>(
                      [&] { runTask(missing.render(QStringLiteral("a"), false, 11, 100)); }),
                  "The print fonts could not be loaded.");
    }
    // Makes the load fail while the file does not exist yet, so that there is a failure to forget.
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(late._loadFont()); }),
              "The print fonts could not be loaded.");
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/assets/fonts/NotoSansDevanagari-Regular.ttf"), path));
    // Uses the same renderer and the same load that have just failed; success shows the failure
    // was not kept.
    EXPECT_EQ(runTask(late.render(QStringLiteral("अब"), false, 11, 100)).size(), 1u);
}

} // namespace
} // namespace parvelo::print_text_renderer_test
