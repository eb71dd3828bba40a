/*
 * Runs one wrapped line through a chain of changes to text, font and width, and compares each
 * height with that of a fresh label that has nothing remembered. A stale height shows up as a
 * difference at the step that caused it.
 */
#include "ui/widgets/page_parts.h"

#include <QFont>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::page_parts_test {
namespace {

/// What a plain word-wrapped label says, to hold the line's remembered heights against.
int plainHeight(const QString &text, const QFont &font, int width)
{
    // A new label for each call, set to plain text so that the content is not taken for markup.
    QLabel plain(text);
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    plain.setFont(font);
    return plain.heightForWidth(width);
}

TEST(WrappedLineTest, ItsHeightFollowsTheTextTheFontAndTheWidth)
{
    const QString shortText = u"Queue open"_s;
    const QString longText = u"This is a booking request. The clinic must accept it before you "
                             u"join the queue. Show this reference at the counter."_s;
    const QString hindi = u"बुकिंग हिस्ट्री अभी नहीं मिल सकी। इंटरनेट चालू करके दोबारा कोशिश करें।"_s;
    // The line comes back without a parent, so the test owns it.
    const std::unique_ptr<QLabel> line(wrappedLine(shortText, u"line"_s));
    QFont large = line->font();
    large.setPointSizeF(large.pointSizeF() * 2);

    struct Step
    {
        const char *name;
        QString text;
        bool largeFont;
        int width;
    };
    // Each step changes one thing after a height was remembered for the step before.
    const Step steps[] = {
        {"short, wide", shortText, false, 400},
        {"same again", shortText, false, 400},
        {"narrower", shortText, false, 40},
        {"longer text", longText, false, 40},
        {"wider", longText, false, 300},
        {"larger font", longText, true, 300},
        {"Hindi", hindi, true, 300},
        {"back to short", shortText, false, 300},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        line->setText(step.text);
        // An empty `QFont` takes the line back to its default. The comparison below uses
        // `line->font()`, the font in effect, rather than the one passed in here.
        line->setFont(step.largeFont ? large : QFont());
        EXPECT_EQ(line->heightForWidth(step.width),
                  plainHeight(step.text, line->font(), step.width));
    }
}

} // namespace
} // namespace parvelo::page_parts_test
