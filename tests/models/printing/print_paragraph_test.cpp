/*
 * Checks that a printed row joins the text of its cells and owns its lists, and that a document
 * error becomes a failed print result with its message unchanged.
 */
#include "models/printing/print_paragraph.h"
#include "models/printing/print_result.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::print_paragraph_test {
namespace {

TEST(PrintParagraphTest, ARowJoinsItsCellsAndCountsEachCellOnceWithoutFlexes)
{
    const auto row = PrintParagraph::row({PrintParagraph(u"A"_s), PrintParagraph(u"B"_s)});
    EXPECT_EQ(row.text(), u"A  |  B"_s);
    // No flexes were passed, so each of the two cells gets a weight of 1.
    EXPECT_EQ(row.effectiveFlexes(), (std::vector<int> {1, 1}));
    EXPECT_TRUE(row.ownText().isEmpty());
    EXPECT_EQ(row.size(), 11);
    EXPECT_FALSE(row.bold());
    EXPECT_EQ(row.align(), PrintAlign::left);

    EXPECT_EQ(PrintParagraph::row({}).text(), QString());
    // A nested row contributes its joined text.
    const auto nested = PrintParagraph::row({row, PrintParagraph(u"C"_s)});
    EXPECT_EQ(nested.text(), u"A  |  B  |  C"_s);
}

TEST(PrintParagraphTest, ARowKeepsItsOwnCopyOfTheCallersLists)
{
    std::vector<PrintParagraph> cells {PrintParagraph(u"A"_s)};
    std::vector<int> flexes {3};
    // Both lists are changed after this call. If the row merely referred to them, it would show
    // the added B or the flex 9 in place of 3.
    const auto row = PrintParagraph::row(cells, flexes);
    cells.push_back(PrintParagraph(u"B"_s));
    flexes.front() = 9;
    EXPECT_EQ(row.text(), u"A"_s);
    EXPECT_EQ(row.effectiveFlexes(), (std::vector<int> {3}));
}

TEST(PrintJobResultTest, ADocumentFailureKeepsItsMessageExactly)
{
    const PrintDocumentException error(u"पर्ची खाली है।"_s);
    const auto result = PrintJobResult::fromDocumentException(error);
    EXPECT_EQ(result.status, PrintJobStatus::failed);
    EXPECT_EQ(result.message, u"पर्ची खाली है।"_s);
    // Guards against the specific message being lost to the one that failed() supplies by itself.
    EXPECT_NE(result, PrintJobResult::failed());
    EXPECT_EQ(PrintJobResult::busy().status, PrintJobStatus::unavailable);
}

} // namespace
} // namespace parvelo::print_paragraph_test
