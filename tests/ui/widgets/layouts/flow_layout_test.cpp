#include "ui/widgets/layouts/flow_layout.h"

#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::flow_layout_test {
namespace {

// Chips keep their own size, wrap onto new lines as the width runs out, and the height the
// layout asks for covers every line, so no chip is cut off.
TEST(FlowLayoutTest, ItemsWrapWithinTheWidthAndTheHeightCoversEveryLine)
{
    QWidget row;
    auto *flow = new FlowLayout(&row, 8, 6);
    std::vector<QPushButton *> chips;
    for (int i = 0; i < 8; ++i) {
        auto *chip = new QPushButton(u"Choice "_s + QString::number(i));
        chip->setFixedSize(100, 30);
        flow->addWidget(chip);
        chips.push_back(chip);
    }
    const struct
    {
        int width;
        int perLine;
    } cases[] = {{900, 8}, {450, 4}, {330, 3}, {208, 2}, {207, 1}, {50, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        const int lines = (8 + c.perLine - 1) / c.perLine;
        EXPECT_EQ(flow->heightForWidth(c.width), lines * 30 + (lines - 1) * 6);
        flow->setGeometry(QRect(0, 0, c.width, flow->heightForWidth(c.width)));
        for (int i = 0; i < 8; ++i) {
            const QRect placed = chips[std::size_t(i)]->geometry();
            EXPECT_EQ(placed.size(), QSize(100, 30));
            EXPECT_EQ(placed.top(), (i / c.perLine) * 36) << i;
            EXPECT_EQ(placed.left(), (i % c.perLine) * 108) << i;
        }
    }
    EXPECT_EQ(flow->sizeHint(), QSize(8 * 100 + 7 * 8, 30));
}

} // namespace
} // namespace parvelo::flow_layout_test
