#pragma once

#include "platform/value.h"
#include "ui/queue/queue_token_rows.h"

#include <QColor>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace parvelo {

/// Paints a token row of the console with its tags, details and action strip. No widget per
/// row: the view asks layoutRow() where each control lies to turn clicks and tooltips into
/// row operations.
class QueueTokenRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    struct Control
    {
        QueueRowAction action;
        QRect rect;
        bool enabled = true;
    };

    struct Tag
    {
        QString text;
        QColor colour;
        QRect rect;
    };

    /// Where everything of one row lies, in the coordinates of the row's rectangle.
    struct RowLayout
    {
        QRect card;
        QRect badge;
        QRect name;
        std::vector<Tag> tags;
        QRect phone;
        std::vector<Control> controls;
        QRect details;
        QString detailText;
        int height = 0;
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    void setContext(const QueueRowContext &context)
    {
        if (changesRowShape(_context, context))
            _heights.clear();
        _context = context;
    }
    /// Whether rows laid out in `before` may differ in height in `after`. A busy queue and the
    /// queue's status only enable or disable controls; every call toggles the first.
    static bool changesRowShape(const QueueRowContext &before, const QueueRowContext &after)
    {
        QueueRowContext shape = after;
        shape.queueBusy = before.queueBusy;
        shape.status = before.status;
        return !(shape == before);
    }
    /// Rows wrap their strip and details to this width: the view's, which the list's own
    /// layout does not pass on when it asks for a row's height.
    void setRowWidth(int width)
    {
        if (width != _rowWidth)
            _heights.clear();
        _rowWidth = width;
    }
    int rowWidth() const { return _rowWidth; }
    const QueueRowContext &context() const { return _context; }
    /// The control held down under the mouse, drawn pressed.
    void setPressed(std::optional<std::pair<qint64, QueueRowAction>> pressed)
    {
        _pressed = pressed;
    }

    RowLayout layoutRow(const QRect &rect, const TokenDocument &token, const QFont &font) const;

    /// The controls the row of `token` shows, in order, with whether each may be pressed now.
    std::vector<std::pair<QueueRowAction, bool>> controls(const TokenDocument &token) const;
    static QString toolTip(QueueRowAction action);
    /// The line under a row: phone, age, vitals and who last acted.
    static QString detailLine(const TokenDocument &token);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Measured
    {
        TokenDocument token;
        int height = 0;
    };

    QueueRowContext _context;
    int _rowWidth = 400;
    // A snapshot lays the whole list out again; measuring text is the expensive part, and
    // all but a row or two come back unchanged.
    mutable QHash<qint64, Measured> _heights;
    std::optional<std::pair<qint64, QueueRowAction>> _pressed;
};

} // namespace parvelo
