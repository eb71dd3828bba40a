#pragma once

#include <QStyledItemDelegate>

class QTextLayout;

namespace parvelo {

class ReportRow;

/// Paints one token of the report as a card: the token number in a circle (a clipboard for a
/// booking request), the name on at most two lines, then phone and day, status and payment,
/// amount and where it came from. No widget per row: a report may show ten thousand.
///
/// Every card has the same height, two lines kept for the name, so that the list lays out
/// any number of rows without measuring them.
class ReportRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    /// The three lines under the name, as the card shows them.
    static QStringList subtitleLines(const ReportRow &row);
    /// What the circle holds: the token number, "?" without one; empty for a booking request,
    /// which shows a clipboard instead.
    static QString badgeText(const ReportRow &row);

    /// The height of every card for `font`.
    static int cardHeight(const QFont &font);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace parvelo
