#include "ui/widgets/busy_bar.h"

#include <QImage>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::busy_bar_test {
namespace {

QImage drawn(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Without a range the block slides along the track on its own timer: a bar that stood still
// would look like a hung page.
TEST(BusyBarTest, ABusyBarMovesWhileItIsShown)
{
    BusyBar bar;
    bar.setFixedSize(200, 12);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QImage first = drawn(bar);
    bool moved = false;
    for (int i = 0; i < 20 && !moved; ++i) {
        QTest::qWait(50);
        moved = drawn(bar) != first;
    }
    EXPECT_TRUE(moved);
}

// With a range it is an ordinary progress bar, drawn exactly as the style draws one.
TEST(BusyBarTest, WithARangeItDrawsAsAPlainProgressBar)
{
    BusyBar bar;
    QProgressBar plain;
    for (QProgressBar *each : {static_cast<QProgressBar *>(&bar), &plain}) {
        each->setRange(0, 100);
        each->setValue(40);
        each->setTextVisible(false);
        each->setFixedSize(200, 12);
    }
    EXPECT_EQ(drawn(bar), drawn(plain));
    EXPECT_FALSE(bar.busy());
}

} // namespace
} // namespace parvelo::busy_bar_test
