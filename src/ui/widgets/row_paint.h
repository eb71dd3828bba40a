#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QPainter;
class QStyleOptionViewItem;

namespace parvelo {

/// The parts that the painted list rows share, so that every list shows hover, focus, its two
/// lines and its dividers alike.

/// The row's hover and selection as the style draws them, and the focus ring when the row has
/// the keyboard's focus, so that its place is always seen.
void paintRowBackground(QPainter *painter, const QStyleOptionViewItem &option);

/// The height of a bold title line over `subtitleLines` subtitle lines in the row's font.
int rowTitlesHeight(const QStyleOptionViewItem &option, int subtitleLines = 1);

/// The bold title over the subtitle in the secondary colour, centred as a block in the row's
/// height between `left` and `left + width`. A subtitle holding "\n" takes a line for each
/// part; every line is cut with an ellipsis, never wrapped.
void paintRowTitles(QPainter *painter, const QStyleOptionViewItem &option, int left, int width,
                    const QString &title, const QString &subtitle);

/// The thin divider along the bottom of `area`, `inset` in from either side.
void paintRowDivider(QPainter *painter, const QRect &area, int inset);

/// The size of a row that opens something: its titles over `subtitleLines` lines and a
/// chevron, padded.
QSize chevronRowSize(const QStyleOptionViewItem &option, int subtitleLines = 1);

/// A whole row that opens something: background, the titles, a chevron at the right and the
/// divider under it.
void paintChevronRow(QPainter *painter, const QStyleOptionViewItem &option, const QString &title,
                     const QString &subtitle);

} // namespace parvelo
