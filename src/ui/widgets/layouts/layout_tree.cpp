/*
 * Turns nested lists of entries into Qt layouts. Rows and columns share boxOf(), while forms and
 * grids look in each entry for a widget or a layout and place it themselves. A tree is built from
 * the inside out, since inner calls are arguments of outer ones, so its layouts have no owner
 * until the outermost is given to a widget, which then becomes the parent of the widgets placed in
 * it.
 */
#include "ui/widgets/layouts/layout_tree.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QWidget>

namespace parvelo::layout {

namespace {

// The tests ask whether a value was given, not whether it is zero, so a spacing of 0 is applied
// and an absent one leaves the style's.
void applyBox(QLayout *layout, const Box &box)
{
    if (box.spacing)
        layout->setSpacing(*box.spacing);
    if (box.margins)
        layout->setContentsMargins(*box.margins);
}

// A null pointer still selects its own branch and is dropped there. An entry's alignment counts
// for widgets only, and its factor for widgets and layouts; a stretch carries its own.
void addItem(QBoxLayout *box, const Item &item)
{
    if (const auto *widget = std::get_if<QWidget *>(&item.part)) {
        if (*widget)
            box->addWidget(*widget, item.factor, item.alignment);
    } else if (const auto *layout = std::get_if<QLayout *>(&item.part)) {
        if (*layout)
            box->addLayout(*layout, item.factor);
    } else if (const auto *room = std::get_if<Item::Stretch>(&item.part)) {
        box->addStretch(room->factor);
    } else if (const auto *gap = std::get_if<Item::Spacing>(&item.part)) {
        box->addSpacing(gap->pixels);
    }
}

template<typename Layout>
Layout *boxOf(std::initializer_list<Item> items, const Box &box)
{
    auto *layout = new Layout;
    applyBox(layout, box);
    for (const Item &item : items)
        addItem(layout, item);
    return layout;
}

// Null means either a null widget or an entry of another kind, so callers can go on to try
// layoutOf().
QWidget *widgetOf(const Item &item)
{
    const auto *widget = std::get_if<QWidget *>(&item.part);
    return widget ? *widget : nullptr;
}

QLayout *layoutOf(const Item &item)
{
    const auto *layout = std::get_if<QLayout *>(&item.part);
    return layout ? *layout : nullptr;
}

} // namespace

Item stretch(int factor)
{
    return Item::Stretch {factor};
}

Item spacing(int pixels)
{
    return Item::Spacing {pixels};
}

QVBoxLayout *column(std::initializer_list<Item> items, Box box)
{
    return boxOf<QVBoxLayout>(items, box);
}

QHBoxLayout *row(std::initializer_list<Item> items, Box box)
{
    return boxOf<QHBoxLayout>(items, box);
}

QFormLayout *form(std::initializer_list<FormRow> rows, Box box)
{
    auto *layout = new QFormLayout;
    applyBox(layout, box);
    for (const FormRow &formRow : rows) {
        // A stretch or a spacing is found by neither lookup, so such a row is left out together
        // with its caption, like one with a null field.
        if (QWidget *widget = widgetOf(formRow.field))
            layout->addRow(formRow.caption, widget);
        else if (QLayout *inner = layoutOf(formRow.field))
            layout->addRow(formRow.caption, inner);
    }
    return layout;
}

QGridLayout *grid(std::initializer_list<std::initializer_list<Item>> rows, Box box)
{
    auto *layout = new QGridLayout;
    applyBox(layout, box);
    int rowIndex = 0;
    for (const auto &cells : rows) {
        int columnIndex = 0;
        for (const Item &item : cells) {
            if (QWidget *widget = widgetOf(item))
                layout->addWidget(widget, rowIndex, columnIndex, item.alignment);
            else if (QLayout *inner = layoutOf(item))
                layout->addLayout(inner, rowIndex, columnIndex, item.alignment);
            // Skipped entries are counted too, which keeps later cells in their columns: in {a,
            // nullptr, b}, b lands in column 2.
            ++columnIndex;
        }
        ++rowIndex;
    }
    return layout;
}

QGroupBox *group(const QString &title, QLayout *content)
{
    auto *box = new QGroupBox(title);
    box->setLayout(content);
    return box;
}

// The request is posted, not sent, so the layout pass runs once control is back in the event loop;
// the queue owns the event.
void install(QWidget *owner, QLayout *layout)
{
    owner->setLayout(layout);
    // A layout filled before it had an owner asks for no layout pass when it gets one, where a
    // layout made on its owner asks as its first part arrives: ask, or a shown owner keeps the
    // sizes of its parts from before.
    QCoreApplication::postEvent(owner, new QEvent(QEvent::LayoutRequest));
}

QWidget *panel(const QString &objectName, QLayout *content)
{
    auto *widget = new QWidget;
    widget->setObjectName(objectName);
    widget->setLayout(content);
    return widget;
}

} // namespace parvelo::layout
