/*
 * Measures and paints one row of the counter's list. The token, subtitle and returned flag are
 * read from the model through its roles, so painting never touches a referral itself. The two
 * static functions turn a referral into the texts. Painting goes from background to badge, then
 * sign, texts and divider, and the texts get the width left between the badge and the sign.
 */
#include "ui/diagnostics/diagnostic_referral_summary.h"

#include "models/diagnostics/diagnostic_counter_list.h"
#include "ui/diagnostics/diagnostic_referral_rows.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/row_paint.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kPadding = 10;
constexpr int kAvatar = 40;
constexpr int kTrailing = 22;
constexpr int kGap = 12;

} // namespace

// A referral without a name gives an empty string.
QString DiagnosticReferralSummary::patientName(const DiagnosticReferral &referral)
{
    return referral.patient()[u"name"].toText().value_or(QString());
}

QString DiagnosticReferralSummary::subtitle(const DiagnosticReferral &referral)
{
    return QString::number(referral.tests().size()) + u" टेस्ट · "_s + counterStatusText(referral);
}

QSize DiagnosticReferralSummary::sizeHint(const QStyleOptionViewItem &option,
                                          const QModelIndex &) const
{
    const QFontMetrics metrics(option.font);
    const int lines = metrics.height() * 2 + 4;
    return {240, std::max(kAvatar, lines) + 2 * kPadding + 1};
}

void DiagnosticReferralSummary::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    // The painter is shared with the view, so its pen, brush and font are put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect area = option.rect;

    // Hover, selection and focus come from the style, so the keyboard's place is always seen.
    paintRowBackground(painter, option);

    // Leading: the token number scaled to fit its round badge.
    const QRect avatar(area.left() + kPadding, area.center().y() - kAvatar / 2, kAvatar, kAvatar);
    painter->setPen(Qt::NoPen);
    painter->setBrush(paletteColour(ColourRole::AccentContainer));
    painter->drawEllipse(avatar);
    const QString token
        = QString::number(index.data(DiagnosticReferralRows::TokenRole).toLongLong());
    QFont tokenFont = option.font;
    tokenFont.setBold(true);
    const int room = kAvatar - 10;
    const int width = QFontMetrics(tokenFont).horizontalAdvance(token);
    // A token 45 pixels wide at 12 points shrinks to 12 * 30 / 45 = 8 points, and none goes below
    // 5. A font sized in pixels reports a point size of -1 and is left alone.
    if (width > room && tokenFont.pointSizeF() > 0)
        tokenFont.setPointSizeF(std::max(5.0, tokenFont.pointSizeF() * room / width));
    painter->setFont(tokenFont);
    painter->setPen(paletteColour(ColourRole::Accent));
    painter->drawText(avatar, Qt::AlignCenter, token);

    // Trailing: the green check of a returned patient, else a chevron.
    const bool returned = index.data(DiagnosticReferralRows::ReturnedRole).toBool();
    const QRect trailing(area.right() - kPadding - kTrailing, area.center().y() - kTrailing / 2,
                         kTrailing, kTrailing);
    const QColor trailingInk
        = returned ? paletteColour(ColourRole::Success) : paletteColour(ColourRole::MutedText);
    painter->drawPixmap(
        trailing, signPixmap(returned ? Sign::Check : Sign::ChevronRight, trailingInk, kTrailing));

    // Title and subtitle between them; the name is cut with an ellipsis, never wrapped.
    const int textLeft = avatar.right() + kGap;
    // A row narrower than its badge and sign leaves a negative width, which is raised to 0.
    paintRowTitles(painter, option, textLeft, std::max(0, trailing.left() - kGap - textLeft),
                   index.data(Qt::DisplayRole).toString(),
                   index.data(DiagnosticReferralRows::SubtitleRole).toString());
    // The thin divider under every tile.
    paintRowDivider(painter, area, kPadding);
    painter->restore();
}

} // namespace parvelo
