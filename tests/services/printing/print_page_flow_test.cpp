/*
 * Checks how a list of heights is spread over pages of a given body height, and when it is
 * refused. Each item is a height and a flag that marks it as a space; the result is a page count
 * and one placement per item, in the same order. Too many pages or a body without height must
 * throw the same message.
 */
#include "services/printing/print_page_flow.h"

#include "models/printing/print_result.h"

#include "support/thrown_message.h"

#include <gtest/gtest.h>

namespace parvelo::print_page_flow_test {
namespace {

using Item = PrintPageFlow::Item;
using test::thrownMessage;

const char *const kTooLarge = "पर्ची बहुत बड़ी है। कम विवरण के साथ फिर प्रयास करें।";

std::vector<Item> pagesOfElements(int pages, double body)
{
    // Two elements and their spaces fill each page exactly.
    std::vector<Item> items;
    // With a body of 600, each element is 600 / 2 - 4 = 296 and each space 4, so two pairs take
    // exactly 600. Heights that fill the page leave no slack, and the page count follows from the
    // item count.
    for (int i = 0; i < pages * 2; ++i) {
        items.push_back({body / 2 - 4, false});
        items.push_back({4, true});
    }
    return items;
}

TEST(PrintPageFlow, PageLimitIsFiveHundred)
{
    struct Case
    {
        const char *name;
        int pages;
        bool refused;
    };
    for (const Case &c : {Case {"One", 1, false}, Case {"FiveHundred", 500, false},
                          Case {"FiveHundredOne", 501, true}, Case {"Thousand", 1000, true}}) {
        SCOPED_TRACE(c.name);
        const auto items = pagesOfElements(c.pages, 600);
        // Assigned inside the lambda, so it keeps its default when paginate() throws and is read
        // only for accepted cases.
        PrintFlowPages pages;
        EXPECT_EQ(thrownMessage<PrintDocumentException>(
                      [&] { pages = PrintPageFlow::paginate(items, 600); }),
                  c.refused ? QString::fromUtf8(kTooLarge) : test::kNothingThrown);
        if (!c.refused) {
            EXPECT_EQ(pages.pageCount, c.pages);
        }
    }
}

TEST(PrintPageFlow, PlacesElementsInOrderAndMovesWholeElements)
{
    struct Case
    {
        const char *name;
        std::vector<Item> items;
        int pageCount;
        // Each is page, top and shrink; page -1 stands for a space that was dropped.
        std::vector<PrintFlowPlacement> placements;
    };
    // The body is 100. 60 + 41 = 101 does not fit, so the 41 moves to the top of page 1 and the 10
    // follows at 41. A space at 96 + 6 = 102 is dropped and ends its page, even for an element of
    // height 0. An element of 400 gets a page to itself at 100 / 400 = 0.25.
    const Case cases[] = {
        {"NothingIsOnePage", {}, 1, {}},
        {"FitsExactly", {{60, false}, {40, false}}, 1, {{0, 0, 1}, {0, 60, 1}}},
        {"MovesTheElementThatDoesNotFit",
         {{60, false}, {41, false}, {10, false}},
         2,
         {{0, 0, 1}, {1, 0, 1}, {1, 41, 1}}},
        {"DropsTheSpaceThatEndsAPage",
         {{96, false}, {6, true}, {10, false}},
         2,
         {{0, 0, 1}, {-1, 0, 1}, {1, 0, 1}}},
        {"KeepsTheSpaceThatFits",
         {{90, false}, {6, true}, {10, false}},
         2,
         {{0, 0, 1}, {0, 90, 1}, {1, 0, 1}}},
        {"NothingAfterADroppedSpaceOnThatPage",
         {{96, false}, {6, true}, {0, false}},
         2,
         {{0, 0, 1}, {-1, 0, 1}, {1, 0, 1}}},
        {"ShrinksAnElementTallerThanAPage",
         {{10, false}, {400, false}, {10, false}},
         3,
         {{0, 0, 1}, {1, 0, 0.25}, {2, 0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PrintFlowPages pages = PrintPageFlow::paginate(c.items, 100);
        EXPECT_EQ(pages.pageCount, c.pageCount);
        ASSERT_EQ(pages.placements.size(), c.placements.size());
        for (std::size_t i = 0; i < c.placements.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pages.placements[i].page, c.placements[i].page);
            // For a dropped space only the page is compared, not its top or shrink.
            if (c.placements[i].page >= 0) {
                EXPECT_DOUBLE_EQ(pages.placements[i].top, c.placements[i].top);
                EXPECT_DOUBLE_EQ(pages.placements[i].shrink, c.placements[i].shrink);
            }
        }
    }
}

TEST(PrintPageFlow, FooterThatLeavesNoBodyIsTooLarge)
{
    // Zero is refused just like a negative height.
    for (const double body : {0.0, -5.0}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(thrownMessage<PrintDocumentException>([&] {
                      PrintPageFlow::paginate({{1, false}}, body);
                  }),
                  kTooLarge);
    }
}

} // namespace
} // namespace parvelo::print_page_flow_test
