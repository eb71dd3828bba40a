/*
 * Builds layouts from nested descriptions and checks the Qt objects that come out. Each test
 * installs a tree on a stack-allocated owner widget with `layout::set`, then reads it back through
 * the typed layout pointers or by walking the items. Null parts are mixed in on purpose, since a
 * screen may pass a widget it did not create. The owner is declared first and deletes the parts
 * when the test ends.
 */
#include "ui/widgets/layouts/layout_tree.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::layout_tree_test {
namespace {

/// What a box holds, in order: object names, "stretch N" and "gap N".
QStringList entries(const QLayout *box)
{
    // Nested layouts recurse and come back in brackets as one entry, so a row inside a column
    // reads "(stretch cancel save)". A gap adds its width and height because a spacer made for one
    // direction has zero in the other: 0 + 8 gives "gap 8" in a row and in a column alike.
    QStringList names;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem *item = box->itemAt(i);
        if (QWidget *widget = item->widget())
            names << widget->objectName();
        else if (QLayout *inner = item->layout())
            names << u"(%1)"_s.arg(entries(inner).join(u' '));
        else if (item->spacerItem() && item->expandingDirections())
            names << u"stretch"_s;
        else if (item->spacerItem())
            names << u"gap %1"_s.arg(item->sizeHint().width() + item->sizeHint().height());
    }
    return names;
}

QWidget *named(const QString &name)
{
    // Made without a parent: the label belongs to nobody until a layout holding it is set on a
    // widget.
    auto *widget = new QLabel(name);
    widget->setObjectName(name);
    return widget;
}

TEST(LayoutTreeTest, ATreePlacesItsPartsInTheOrderWritten)
{
    QWidget owner;
    QWidget *title = named(u"title"_s);
    QWidget *save = named(u"save"_s);
    QWidget *missing = nullptr;
    QVBoxLayout *column
        = layout::set(&owner,
                      layout::column({title, missing, layout::spacing(8),
                                      layout::row({layout::stretch(), named(u"cancel"_s), save})},
                                     {.spacing = 6, .margins = QMargins(24, 20, 24, 16)}));
    EXPECT_EQ(owner.layout(), column);
    // Four parts were written and three come back: the null one leaves neither an entry nor a gap
    // of its own.
    EXPECT_EQ(entries(column), QStringList({u"title"_s, u"gap 8"_s, u"(stretch cancel save)"_s}));
    EXPECT_EQ(column->spacing(), 6);
    EXPECT_EQ(column->contentsMargins(), QMargins(24, 20, 24, 16));
    EXPECT_EQ(title->parentWidget(), &owner);
    // `save` sits in the inner row, yet its parent is the owner, because layouts are never the
    // parents of widgets.
    EXPECT_EQ(save->parentWidget(), &owner);
}

TEST(LayoutTreeTest, AnEntryKeepsItsShareAndItsPlace)
{
    QWidget owner;
    QWidget *wide = named(u"wide"_s);
    QWidget *right = named(u"right"_s);
    QHBoxLayout *row = layout::set(&owner,
                                   layout::row({layout::Item(wide).stretched(2),
                                                layout::Item(right).aligned(Qt::AlignRight)}));
    EXPECT_EQ(row->stretch(0), 2);
    EXPECT_EQ(row->itemAt(1)->alignment(), Qt::AlignRight);
}

TEST(LayoutTreeTest, FormsAndGridsLeaveOutWhatIsNotThere)
{
    QWidget owner;
    QWidget *noField = nullptr;
    auto *name = new QLineEdit;
    // Three rows go in and two are expected. A null field drops its label too, so "Both" moves up
    // to row 1.
    QFormLayout *form = layout::form({{u"Name"_s, name},
                                      {u"Hidden"_s, noField},
                                      {u"Both"_s, layout::row({named(u"a"_s), named(u"b"_s)})}});
    layout::set(
        &owner,
        layout::column({form, layout::grid({{named(u"c"_s), noField}, {noField, named(u"d"_s)}})}));
    EXPECT_EQ(form->rowCount(), 2);
    EXPECT_EQ(form->itemAt(0, QFormLayout::FieldRole)->widget(), name);
    EXPECT_EQ(qobject_cast<QLabel *>(form->itemAt(0, QFormLayout::LabelRole)->widget())->text(),
              u"Name"_s);
    // The form is item 0 of the column and the grid is item 1.
    auto *grid = qobject_cast<QGridLayout *>(owner.layout()->itemAt(1)->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->itemAtPosition(0, 0)->widget()->objectName(), u"c"_s);
    // Unlike a form row, a null grid cell keeps its position. "d" therefore stays at row 1, column
    // 1 instead of sliding into the free place.
    EXPECT_EQ(grid->itemAtPosition(0, 1), nullptr);
    EXPECT_EQ(grid->itemAtPosition(1, 1)->widget()->objectName(), u"d"_s);

    QGroupBox *box = layout::group(u"Hours"_s, layout::column({named(u"open"_s)}));
    // The group is not part of the tree above, so it is given to the owner to be deleted with it.
    box->setParent(&owner);
    EXPECT_EQ(box->title(), u"Hours"_s);
    EXPECT_EQ(entries(box->layout()), QStringList({u"open"_s}));
    QWidget *panel = layout::panel(u"bar"_s, layout::row({named(u"e"_s)}));
    panel->setParent(&owner);
    EXPECT_EQ(panel->objectName(), u"bar"_s);
    EXPECT_EQ(entries(panel->layout()), QStringList({u"e"_s}));
}

} // namespace
} // namespace parvelo::layout_tree_test
