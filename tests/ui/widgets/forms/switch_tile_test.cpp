// The switch row of forms: the whole row toggles, the keyboard reaches it, and a disabled row
// keeps its value.

#include "ui/widgets/forms/switch_tile.h"

#include "support/async/wait_until.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::switch_tile_test {
namespace {

// One tile takes all the input in turn, so each expected state builds on the one before: on, off,
// on, then still on once disabled.
TEST(SwitchTile, ClickAnywhereOrSpaceTogglesAndDisabledKeepsItsValue)
{
    SwitchTile tile(u"भुगतान दर्ज करने की अनुमति"_s, u"रसीद और भुगतान के हिसाब में बदलाव कर सकेंगे।"_s);
    tile.resize(400, 60);
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    QSignalSpy toggled(&tile, &QAbstractButton::toggled);

    // The title's own spot, not only the switch at the row's end.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_TRUE(tile.isChecked());
    // With a width of 400 this lands at x = 380, near the row's end.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(tile.width() - 20, 30));
    EXPECT_FALSE(tile.isChecked());

    tile.setFocus();
    QTest::keyClick(&tile, Qt::Key_Space);
    EXPECT_TRUE(tile.isChecked());
    EXPECT_EQ(toggled.count(), 3);

    tile.setEnabled(false);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, 15));
    QTest::keyClick(&tile, Qt::Key_Space);
    EXPECT_TRUE(tile.isChecked());
    // The count matters more than the state here: if the click and Space both toggled the disabled
    // tile, it would end up checked again, but the count would be 5.
    EXPECT_EQ(toggled.count(), 3);
}

TEST(SwitchTile, ShowsTheLineOnlyWhenGiven)
{
    SwitchTile withLine(u"Allow Live Queue Control"_s, u"Can use Skip, Recall & Next buttons"_s);
    SwitchTile titleOnly(u"स्टाफ पहुँच की पुष्टि करें"_s);
    withLine.show();
    titleOnly.show();
    // Collects the texts in the order findChildren() returns the labels, so the title has to come
    // before the line. isVisibleTo() asks whether a label is hidden within the tile, whatever the
    // state of the window itself.
    const auto visibleTexts = [](const SwitchTile &tile) {
        QStringList texts;
        for (const QLabel *label : tile.findChildren<QLabel *>())
            if (label->isVisibleTo(&tile))
                texts << label->text();
        return texts;
    };
    EXPECT_EQ(
        visibleTexts(withLine),
        QStringList({u"Allow Live Queue Control"_s, u"Can use Skip, Recall & Next buttons"_s}));
    EXPECT_EQ(visibleTexts(titleOnly), QStringList({u"स्टाफ पहुँच की पुष्टि करें"_s}));
    // Without a second argument the line reads back as an empty string.
    EXPECT_EQ(titleOnly.line(), QString());
}

} // namespace
} // namespace parvelo::switch_tile_test
