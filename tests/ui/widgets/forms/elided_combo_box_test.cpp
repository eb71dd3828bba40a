// The drop-down's chosen text at the box's width: shortened with an ellipsis where it does not
// fit, whole where it does, and whole in the list either way.

#include "ui/widgets/forms/elided_combo_box.h"

#include "support/async/wait_until.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::elided_combo_box_test {
namespace {

const QString kLongName = u"Sunrise Multispeciality Hospital and Research Centre, Civil Lines"_s;

struct WidthCase
{
    const char *name;
    QString text;
    int width;
    bool shortened;
};

TEST(ElidedComboBox, TheChosenTextIsShortenedOnlyWhereTheBoxIsTooNarrow)
{
    const WidthCase cases[] = {
        {"a long name in a narrow box", kLongName, 240, true},
        {"a long name in a wide box", kLongName, 900, false},
        {"a short name in a narrow box", u"आशा क्लिनिक"_s, 240, false},
    };
    for (const WidthCase &row : cases) {
        SCOPED_TRACE(row.name);
        ElidedComboBox box;
        box.addItems({row.text, u"Other"_s});
        box.resize(row.width, box.sizeHint().height());
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        settle();
        const QString shown = box.shownText();
        EXPECT_EQ(shown.endsWith(u"…"_s), row.shortened) << shown.toStdString();
        EXPECT_EQ(shown == row.text, !row.shortened);
        QStyleOptionComboBox option;
        option.initFrom(&box);
        const int room
            = box.style()
                  ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box)
                  .width();
        EXPECT_LE(box.fontMetrics().horizontalAdvance(shown), room);
        // The list offers the whole entry.
        EXPECT_EQ(box.itemText(0), row.text);
        EXPECT_EQ(box.currentText(), row.text);
    }
}

// The choices are refreshed on every change of a reader: the same entries must leave the list
// alone (an open list keeps its place), the choice follows the id, and nothing is signalled.
TEST(ElidedComboBox, ChoicesAreReplacedOnlyWhenTheyDifferAndSignalNothing)
{
    ElidedComboBox box;
    QSignalSpy chosen(&box, &QComboBox::currentIndexChanged);
    QSignalSpy resets(box.model(), &QAbstractItemModel::rowsRemoved);
    const QStringList labels {u"Rao Clinic"_s, u"आशा क्लिनिक"_s};
    const QStringList ids {u"b1"_s, u"b2"_s};

    box.setChoices(labels, ids, u"b2"_s);
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.currentText(), u"आशा क्लिनिक"_s);
    EXPECT_EQ(box.itemData(0).toString(), u"b1"_s);
    EXPECT_EQ(box.itemData(1, Qt::ToolTipRole).toString(), u"आशा क्लिनिक"_s);

    box.setChoices(labels, ids, u"b1"_s);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(box.currentText(), u"Rao Clinic"_s);

    box.setChoices({u"Rao Clinic"_s}, {u"b1"_s}, std::nullopt);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(box.count(), 1);
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(chosen.count(), 0);
}

} // namespace
} // namespace parvelo::elided_combo_box_test
