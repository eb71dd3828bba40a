/*
 * Draws each report row as a rounded card directly with the painter. paint() reads the row from
 * ReportRowsModel itself, not through item roles, then places the badge, the name and the subtitle
 * lines from the top down with a running y. cardHeight() adds up the same constants and line
 * heights that paint() spends, so the two have to change together. The texts come from
 * subtitleLines() and badgeText(), which need no painter.
 */
#include "ui/reports/report_row_delegate.h"

#include "models/reports/report_row.h"
#include "ui/reports/report_rows_model.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Logical pixels. The text starts padding, badge and gap from the card's left edge: 12 + 40 + 12 =
// 64.
constexpr int kCardMargin = 4;
constexpr int kCardPadding = 12;
constexpr int kCardBadge = 40;
constexpr int kCardGap = 12;
constexpr int kCardTitleGap = 4;

QFont cardBold(const QFont &font)
{
    QFont heavier = font;
    heavier.setBold(true);
    return heavier;
}

QString cardDayKey(QDate day)
{
    return day.toString(u"yyyy-MM-dd"_s);
}

/// `text` wrapped to `width` on at most two lines, the second cut with an ellipsis.
QStringList cardTitleLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    // Stays -1 while the text fits on one line, so no second line is added then.
    int secondStart = -1;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With one line kept, only the start of the next matters: the loop ends here however long
        // the text is.
        if (lines.size() == 1) {
            secondStart = line.textStart();
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (secondStart >= 0) {
        // Elides all the text from the second line's start, not just what would fit on that line,
        // so the ellipsis appears whenever a third line would have been needed.
        const QFontMetrics metrics(font);
        lines << metrics.elidedText(text.mid(secondStart).trimmed(), Qt::ElideRight, width);
    }
    return lines;
}

const QPixmap &cardClipboardSign(const QColor &ink, int size)
{
    // Drawn once: a screen of booking requests asks for it on every frame.
    static QPixmap cached;
    // One picture is kept, for the last ink and size asked for; a change of either, as with
    // another palette, draws it again and replaces it.
    static QRgb cachedInk = 0;
    static int cachedSize = 0;
    if (cached.isNull() || cachedInk != ink.rgba() || cachedSize != size) {
        cached = signPixmap(Sign::Clipboard, ink, size);
        cachedInk = ink.rgba();
        cachedSize = size;
    }
    return cached;
}

} // namespace

// cardHeight() reserves room for exactly three of these lines, so a fourth needs room there too.
QStringList ReportRowDelegate::subtitleLines(const ReportRow &row)
{
    return {row.phone() + u" · "_s + cardDayKey(row.day()),
            row.statusLabel() + u" · "_s + row.paymentLabel(),
            row.amount().displayText() + u" · "_s + row.amountSourceLabel()};
}

QString ReportRowDelegate::badgeText(const ReportRow &row)
{
    if (!row.isIssued())
        return {};
    const std::optional<qint64> number = row.tokenNumber();
    return number ? QString::number(*number) : u"?"_s;
}

// With a bold line of 20 and a plain line of 18: 8 + 24 + 40 + 4 + 54 = 130. Two title lines are
// counted whatever the name's length.
int ReportRowDelegate::cardHeight(const QFont &font)
{
    const int title = QFontMetrics(cardBold(font)).lineSpacing();
    const int line = QFontMetrics(font).lineSpacing();
    return 2 * kCardMargin + 2 * kCardPadding + 2 * title + kCardTitleGap + 3 * line;
}

QSize ReportRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The index plays no part in the height, which is what lets the list treat its items as
    // uniform.
    return {option.rect.width(), cardHeight(option.font)};
}

void ReportRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    // Any other model, a proxy included, paints nothing. The row is checked here because rowAt()
    // does no check of its own.
    const auto *model = qobject_cast<const ReportRowsModel *>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const ReportRow &row = model->rowAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The margin is taken above and below, so two neighbouring cards stand 8 pixels apart.
    const QRect card = option.rect.adjusted(0, kCardMargin, -1, -kCardMargin);
    // The ring shows only in the active window; painting without a widget has no window to ask, so
    // focus alone is enough there.
    const bool focused = (option.state & QStyle::State_HasFocus)
        && (option.state & QStyle::State_Active || option.widget == nullptr);
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setPen(QPen(paletteColour(focused ? ColourRole::FocusRing : ColourRole::Outline),
                         focused ? 2 : 1));
    painter->setBrush(paletteColour(hovered ? ColourRole::PageTint : ColourRole::Surface));
    // The half-pixel inset puts a one-pixel outline on whole pixels; without it antialiasing would
    // smear the line over two.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const QRect badge(card.left() + kCardPadding, card.top() + kCardPadding, kCardBadge,
                      kCardBadge);
    if (row.isIssued()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(paletteColour(ColourRole::AccentContainer));
        painter->drawEllipse(badge);
        QFont number = cardBold(option.font);
        const QString text = badgeText(row);
        // Long numbers shrink into the circle instead of spilling out of it.
        const int room = kCardBadge - 8;
        const int wide = QFontMetrics(number).horizontalAdvance(text);
        // A 12 pt number 48 wide in the room of 32 becomes 12 * 32 / 48 = 8 pt, and never less
        // than 5 pt. A font sized in pixels reports a point size of -1 and is left as it is.
        if (wide > room && number.pointSizeF() > 0)
            number.setPointSizeF(std::max(5.0, number.pointSizeF() * room / wide));
        painter->setFont(number);
        painter->setPen(paletteColour(ColourRole::Accent));
        painter->drawText(badge, Qt::AlignCenter, text);
    } else {
        const int size = kCardBadge - 12;
        // QRect::center() rounds down, to 19 in a badge of 40; the added 1 gives 19 - 14 + 1 = 6,
        // an even border of 6 around the sign of 28.
        painter->drawPixmap(badge.center().x() - size / 2 + 1, badge.center().y() - size / 2 + 1,
                            cardClipboardSign(paletteColour(ColourRole::MenuReports), size));
    }

    const int left = badge.right() + 1 + kCardGap;
    // The floor of 10 keeps the width positive for wrapping and eliding when the list is very
    // narrow.
    const int width = std::max(10, card.right() - kCardPadding - left);
    int y = card.top() + kCardPadding;
    const QFont titleFont = cardBold(option.font);
    const QFontMetrics titleMetrics(titleFont);
    painter->setFont(titleFont);
    painter->setPen(paletteColour(ColourRole::Text));
    // y moves on only for lines drawn, so a one-line name pulls the subtitle up and the spare
    // height stays at the card's bottom.
    for (const QString &line : cardTitleLines(row.name(), titleFont, width)) {
        painter->drawText(QRect(left, y, width, titleMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleMetrics.lineSpacing();
    }
    y += kCardTitleGap;

    const QFontMetrics metrics(option.font);
    painter->setFont(option.font);
    painter->setPen(paletteColour(ColourRole::MutedText));
    for (const QString &line : subtitleLines(row)) {
        painter->drawText(QRect(left, y, width, metrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(line, Qt::ElideRight, width));
        y += metrics.lineSpacing();
    }
    painter->restore();
}

} // namespace parvelo
