#pragma once

// Whole types: a tree's rows and columns are passed on as the QLayout they are.
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <Qt>

#include <initializer_list>
#include <optional>
#include <variant>

class QGroupBox;

// A screen's shape written as one tree, the way it reads on the screen:
//
//     layout::set(this, layout::column({title, form, layout::row({layout::stretch(), _cancel,
//                                       _save})}, {.margins = QMargins(24, 20, 24, 16)}));
//
// The widgets are made, named and connected first; the tree then only places them. A null
// widget or layout leaves no gap, so a part that only some businesses have is written in place
// as `politician ? _visitorSwitch : nullptr`.
namespace parvelo::layout {

/// The spacing between a box's entries and the margins around them; the style's when not given.
struct Box
{
    // Initialised, so that a box may name either alone.
    std::optional<int> spacing = std::nullopt;
    std::optional<QMargins> margins = std::nullopt;
};

/// One entry of a row or a column.
struct Item
{
    struct Stretch
    {
        int factor = 0;
    };
    struct Spacing
    {
        int pixels = 0;
    };

    Item(QWidget *widget)
        : part(widget)
    { } // NOLINT(google-explicit-constructor)
    Item(QLayout *layout)
        : part(layout)
    { } // NOLINT(google-explicit-constructor)
    Item(Stretch room)
        : part(room)
    { } // NOLINT(google-explicit-constructor)
    Item(Spacing gap)
        : part(gap)
    { } // NOLINT(google-explicit-constructor)

    /// The entry's share of the room left over.
    Item stretched(int share) const
    {
        Item item = *this;
        item.factor = share;
        return item;
    }
    /// Where a widget sits in its cell when the cell is larger.
    Item aligned(Qt::Alignment where) const
    {
        Item item = *this;
        item.alignment = where;
        return item;
    }

    std::variant<QWidget *, QLayout *, Stretch, Spacing> part;
    int factor = 0;
    Qt::Alignment alignment;
};

/// Room that grows with the box: pushes what follows to the far end. As addStretch(), a share of
/// 0 still gives way to a part that wants to grow.
Item stretch(int factor = 0);
/// A fixed gap.
Item spacing(int pixels);

/// Entries one under the other.
QVBoxLayout *column(std::initializer_list<Item> items, Box box = {});
/// Entries side by side.
QHBoxLayout *row(std::initializer_list<Item> items, Box box = {});

/// A row of a form: its caption and its field. A row whose field is null is left out.
struct FormRow
{
    QString caption;
    Item field;
};
/// Captions beside their fields.
QFormLayout *form(std::initializer_list<FormRow> rows, Box box = {});

/// Entries in cells, a list per row; a null entry leaves its cell empty.
QGridLayout *grid(std::initializer_list<std::initializer_list<Item>> rows, Box box = {});

/// `content` in a framed box titled `title`.
QGroupBox *group(const QString &title, QLayout *content);

/// `content` as the layout of a new plain widget named `objectName`, for a part that is shown,
/// hidden or styled as one.
QWidget *panel(const QString &objectName, QLayout *content);

/// Makes `layout` the layout of `owner`, and returns it.
template<typename Layout>
Layout *set(QWidget *owner, Layout *layout)
{
    owner->setLayout(layout);
    return layout;
}

} // namespace parvelo::layout
