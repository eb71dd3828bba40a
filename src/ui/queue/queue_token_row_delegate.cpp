/*
 * Decides which controls a token row offers, computes where everything in the row goes, and paints
 * it. controls() chooses the actions from the token and the context, layoutRow() turns them and
 * the texts into rectangles and a height, and paint() and sizeHint() both build on that layout.
 * The list's hit testing calls layoutRow() too, so what is drawn, measured and clicked agrees as
 * long as all of them pass the same row width, token and font. Heights are cached by token number
 * and reused while the token compares equal.
 */
#include "ui/queue/queue_token_row_delegate.h"

#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "ui/queue/queue_token_rows.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kPadding = 10;
constexpr int kBadge = 44;
constexpr int kControl = 32;
constexpr int kGap = 6;
// This label and the next are measured in layoutRow() and drawn in paint(), so both must use the
// same string for the button to fit its text.
const QString kPaymentsLabel = u"₹ भुगतान / बकाया"_s;
const QString kTestCounterLabel = u"टेस्ट पर्चा / टेस्ट पूरे—वापस कतार में"_s;

// Reads a field that may be stored as text or as a number. Anything else, a missing value
// included, gives an empty string, which callers take as "not filled in".
QString text(const Value &value)
{
    if (value.isText())
        return value.text();
    if (value.isInt())
        return QString::number(*value.toInt());
    if (value.isDouble())
        return QString::number(value.toDouble().value_or(0));
    return {};
}

QFont bold(const QFont &font)
{
    QFont heavier = font;
    heavier.setBold(true);
    return heavier;
}

QFont small(const QFont &font)
{
    QFont smaller = font;
    // A 10 pt font becomes 8.5 pt. pointSizeF() is -1 for a font sized in pixels, and scaling that
    // would be invalid, so such a font falls back to 8 pt.
    smaller.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 8);
    return smaller;
}

// Payments and the test counter are painted as labelled buttons, and the last three actions never
// come from controls(), so the fallback sign is not drawn. Leaving out a default lets the compiler
// point out a newly added action.
Sign signOf(QueueRowAction action)
{
    switch (action) {
    case QueueRowAction::recall:
        return Sign::Campaign;
    case QueueRowAction::complete:
        return Sign::Check;
    case QueueRowAction::cancel:
        return Sign::Close;
    case QueueRowAction::phone:
        return Sign::Phone;
    case QueueRowAction::whatsApp:
        return Sign::Chat;
    case QueueRowAction::editDetails:
        return Sign::Edit;
    case QueueRowAction::visitorCase:
        return Sign::Clipboard;
    case QueueRowAction::visitorSlip:
    case QueueRowAction::prescription:
        return Sign::Print;
    case QueueRowAction::payments:
    case QueueRowAction::testCounter:
    case QueueRowAction::testOrder:
    case QueueRowAction::skip:
    case QueueRowAction::next:
        break;
    }
    return Sign::Payments;
}

// Ink for an enabled control; paint() uses the disabled text colour instead when the control is
// off.
ColourRole inkOf(QueueRowAction action)
{
    switch (action) {
    case QueueRowAction::complete:
    case QueueRowAction::phone:
    case QueueRowAction::whatsApp:
        return ColourRole::QueueActive;
    case QueueRowAction::cancel:
    case QueueRowAction::payments:
        return ColourRole::Danger;
    case QueueRowAction::visitorCase:
        return ColourRole::MenuPeople;
    case QueueRowAction::testCounter:
        return ColourRole::QueueSkippedText;
    default:
        return ColourRole::Accent;
    }
}

// Painting a sign is cheap once; a screen of rows asks for the same few dozen times a frame.
const QPixmap &cachedSign(Sign sign, const QColor &ink, int size)
{
    // Keyed by sign, colour and size, so a palette change leads to new entries instead of stale
    // pictures. The returned reference may not outlive the next insert, which can move the
    // entries; paint() draws from it at once.
    static QHash<QString, QPixmap> cache;
    const QString key = u"%1/%2/%3"_s.arg(int(sign)).arg(ink.rgba()).arg(size);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.insert(key, signPixmap(sign, ink, size));
    return *found;
}

// Mixes the colour with white; `percent` is the share of the colour. At 15 a channel of 0 becomes
// 255 * 85 / 100 = 216, and one of 255 stays 255.
QColor wash(const QColor &colour, int percent)
{
    const auto mix = [&](int part) { return (part * percent + 255 * (100 - percent)) / 100; };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

} // namespace

// Lists the actions a row shows, left to right, each with whether it may be pressed. The order
// here is the order on screen, except that layoutRow() gives the test counter a line of its own.
std::vector<std::pair<QueueRowAction, bool>>
QueueTokenRowDelegate::controls(const TokenDocument &token) const
{
    const bool skipped = token.hasStatus(TokenStatus::skipped);
    const bool awaiting = token.isAwaitingTests();
    const bool active = _context.status == QueueStatus::active;
    // Completing or cancelling a skipped token works while the queue is active or paused. Recall,
    // below, needs it active: in a paused queue the row shows recall disabled next to enabled
    // complete and cancel.
    const bool rowsEnabled
        = !_context.queueBusy && (active || _context.status == QueueStatus::paused);
    const bool hasPhone = !text(token.customerPhone()).isEmpty();
    std::vector<std::pair<QueueRowAction, bool>> shown;
    if (!_context.visitorWorkflow && _context.canManagePayments)
        shown.emplace_back(QueueRowAction::payments, true);
    // A skipped token that is out for tests gets none of these three; it shows the test counter
    // button further down instead.
    if (_context.canControlQueue && skipped && !awaiting) {
        shown.emplace_back(QueueRowAction::recall, !_context.queueBusy && active);
        shown.emplace_back(QueueRowAction::complete, rowsEnabled);
        shown.emplace_back(QueueRowAction::cancel, rowsEnabled);
    }
    if (_context.owner && hasPhone) {
        shown.emplace_back(QueueRowAction::phone, true);
        shown.emplace_back(QueueRowAction::whatsApp, true);
    }
    if (_context.owner && _context.clinical)
        shown.emplace_back(QueueRowAction::editDetails, true);
    if (_context.owner && _context.visitorWorkflow)
        shown.emplace_back(QueueRowAction::visitorCase, true);
    if (_context.visitorWorkflow)
        shown.emplace_back(QueueRowAction::visitorSlip, true);
    if (_context.owner && _context.clinical && !awaiting)
        shown.emplace_back(QueueRowAction::prescription, true);
    if (awaiting)
        shown.emplace_back(QueueRowAction::testCounter, true);
    return shown;
}

// Empty for the actions that controls() never lists.
QString QueueTokenRowDelegate::toolTip(QueueRowAction action)
{
    switch (action) {
    case QueueRowAction::payments:
        return u"भुगतान / बकाया"_s;
    case QueueRowAction::recall:
        return u"Recall"_s;
    case QueueRowAction::complete:
        return u"Complete"_s;
    case QueueRowAction::cancel:
        return u"Cancel"_s;
    case QueueRowAction::phone:
        return u"Call"_s;
    case QueueRowAction::whatsApp:
        return u"WhatsApp"_s;
    case QueueRowAction::editDetails:
        return u"Edit details"_s;
    case QueueRowAction::visitorCase:
        return u"समस्या / काम / रिमाइंडर"_s;
    case QueueRowAction::visitorSlip:
        return u"विजिटर टोकन प्रिंट"_s;
    case QueueRowAction::prescription:
        return u"Prescription"_s;
    case QueueRowAction::testCounter:
        return kTestCounterLabel;
    case QueueRowAction::testOrder:
    case QueueRowAction::skip:
    case QueueRowAction::next:
        break;
    }
    return {};
}

QString QueueTokenRowDelegate::detailLine(const TokenDocument &token)
{
    QStringList items;
    // Drops empty values together with their prefix and suffix, so no bare "BP: " appears.
    const auto add = [&](const QString &prefix, const QString &value, const QString &suffix = {}) {
        if (!value.isEmpty())
            items << prefix + value + suffix;
    };
    add(u"📞 "_s, text(token.customerPhone()));
    add(u"Age: "_s, text(token.age()));
    add(u"Gender: "_s, text(token.gender()));
    add(u"Weight: "_s, text(token.weight()), u" KG"_s);
    add(u"BP: "_s, text(token.bp()));
    // Holds the remaining fields in display order. Unlike those above, their texts are trimmed, so
    // a value of spaces counts as empty.
    const std::pair<const Value &, QString> vitals[] = {
        {token.address(), u"Address"_s}, {token.pulse(), u"Pulse (bpm)"_s},
        {token.spo2(), u"SpO2 (%)"_s},   {token.bloodSugar(), u"Blood sugar (mg/dL)"_s},
        {token.rbs(), u"RBS (mg/dL)"_s},
    };
    for (const auto &[value, label] : vitals)
        add(label + u": "_s, text(value).trimmed());
    // At most one note is shown, the first that applies: out for tests, back from tests, skipped
    // by, added by. A skipped token without a recorded person falls through to "Added by".
    QString note;
    if (token.isAwaitingTests())
        note = u"टेस्ट के लिए भेजा गया"_s;
    else if (token.diagnosticStatus() == u"returned")
        note = u"टेस्ट पूरे — वापस कतार में"_s;
    else if (const auto actionBy = token.actionBy();
             token.hasStatus(TokenStatus::skipped) && actionBy)
        note = u"Skipped by: "_s + text(*actionBy);
    else if (const auto addedBy = token.addedBy())
        note = u"Added by: "_s + text(*addedBy);
    if (!note.isEmpty())
        items << u"👤 "_s + note;
    return items.join(u"  •  "_s);
}

// Works from top to bottom, with `y` as the next free line: name and tags, phone, control strip,
// test counter, details. Only the position and width of `rect` matter; the height is a result.
// paint(), sizeHint() and the list's hit testing depend on it giving the same answer for the same
// input.
QueueTokenRowDelegate::RowLayout QueueTokenRowDelegate::layoutRow(const QRect &rect,
                                                                  const TokenDocument &token,
                                                                  const QFont &font) const
{
    RowLayout layout;
    layout.card = rect.adjusted(8, 4, -8, -4);
    layout.badge
        = QRect(layout.card.left() + kPadding, layout.card.top() + kPadding, kBadge, kBadge);
    // right() is the last pixel inside a QRect, hence the + 1. For a row 400 wide at x = 0 the
    // card covers 8 to 391 and the badge 18 to 61, so the text starts at 74 and has 391 - 10 - 74
    // = 307 pixels.
    const int left = layout.badge.right() + 1 + 12;
    // The floor of 40 keeps the width positive when the list is very narrow or has no width yet.
    const int width = std::max(40, layout.card.right() - kPadding - left);
    int y = layout.card.top() + kPadding;

    const QFontMetrics nameMetrics(bold(font));
    const QFontMetrics tagMetrics(small(font));
    const QFontMetrics metrics(font);
    const bool skipped = token.hasStatus(TokenStatus::skipped);
    if (skipped) {
        layout.tags.push_back({token.isAwaitingTests() ? u"टेस्ट जारी"_s : u"SKIPPED"_s,
                               paletteColour(ColourRole::QueueSkipped),
                               {}});
    }
    if (!_context.visitorWorkflow && token.paymentStatus() == u"unpaid")
        layout.tags.push_back({u"रसीद में भुगतान जाँचें"_s, paletteColour(ColourRole::Danger), {}});
    // Tags are measured before the name, because the name gets the room they leave. They are moved
    // into place once the name's width is known.
    int tagsWidth = 0;
    for (Tag &tag : layout.tags) {
        tag.rect.setSize(
            QSize(tagMetrics.horizontalAdvance(tag.text) + 12, tagMetrics.height() + 2));
        tagsWidth += tag.rect.width() + kGap;
    }
    const Value &storedName = token.customerName();
    const QString name = storedName.isText() ? storedName.text() : u"Unknown"_s;
    // Tags keep their full width and the name gives way, down to 20 pixels; paint() shortens it
    // with an ellipsis.
    const int nameRoom = std::max(20, width - tagsWidth);
    const int nameWidth = std::min(nameRoom, nameMetrics.horizontalAdvance(name) + 2);
    const int lineHeight = std::max(nameMetrics.height(), tagMetrics.height() + 2);
    layout.name = QRect(left, y, nameWidth, lineHeight);
    int tagX = layout.name.right() + 1 + kGap;
    for (Tag &tag : layout.tags) {
        // Centres the tag on the name's line, whose height is that of the taller of the two fonts.
        tag.rect.moveTo(tagX, y + (lineHeight - tag.rect.height()) / 2);
        tagX += tag.rect.width() + kGap;
    }
    y += lineHeight + 2;

    // Without a phone number the line takes no height, and layout.phone stays null, which paint()
    // checks.
    if (!text(token.customerPhone()).isEmpty()) {
        layout.phone = QRect(left, y, width, metrics.height());
        y += metrics.height() + 4;
    }

    // The strip wraps from the right edge, keeping the order of the table.
    std::vector<std::vector<Control>> lines(1);
    int lineWidth = 0;
    const auto controlsShown = controls(token);
    for (const auto &[action, enabled] : controlsShown) {
        // Placed after the strip, on its own line, because its long label would not sit well among
        // round buttons.
        if (action == QueueRowAction::testCounter)
            continue;
        const int controlWidth = action == QueueRowAction::payments
            ? tagMetrics.horizontalAdvance(kPaymentsLabel) + 20
            : kControl;
        // The gap counts only between controls, so the first on a line is accepted even if it is
        // wider than the line. At width 100, two controls of 32 take 32 + 6 + 32 = 70; a third
        // would make 108 and starts a new line.
        if (lineWidth > 0 && lineWidth + kGap + controlWidth > width) {
            lines.emplace_back();
            lineWidth = 0;
        }
        lineWidth += (lineWidth > 0 ? kGap : 0) + controlWidth;
        lines.back().push_back({action, QRect(0, 0, controlWidth, kControl), enabled});
    }
    for (std::vector<Control> &line : lines) {
        // The first line exists even when a row has no strip controls; skipping it keeps such a
        // row from growing by an empty strip.
        if (line.empty())
            continue;
        // Starting at minus one gap cancels the gap counted after the last control: three controls
        // give -6 + 3 * 38 = 108. With text from 74 and 307 wide, the line then starts at 273 and
        // ends flush with the right edge.
        int total = -kGap;
        for (const Control &control : line)
            total += control.rect.width() + kGap;
        int x = left + width - total;
        for (Control &control : line) {
            control.rect.moveTo(x, y);
            x += control.rect.width() + kGap;
            layout.controls.push_back(control);
        }
        y += kControl + kGap;
    }
    if (token.isAwaitingTests()) {
        const int buttonWidth = std::min(width, metrics.horizontalAdvance(kTestCounterLabel) + 24);
        layout.controls.push_back(
            {QueueRowAction::testCounter, QRect(left, y, buttonWidth, kControl), true});
        y += kControl + kGap;
    }

    layout.detailText = detailLine(token);
    if (!layout.detailText.isEmpty()) {
        // The rectangle is far taller than any text needs, so only the width limits the wrapping.
        // paint() must draw with the same width and word wrap flag, or the text would not match
        // the height reserved here.
        const QRect bounds
            = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, layout.detailText);
        layout.details = QRect(left, y, width, bounds.height());
        y += bounds.height();
    }
    // A row with little text is still as tall as its badge. For a row at the top the badge ends at
    // 58, so the card ends at 68 and the least height is 68 + 4 = 72, the 4 being the margin below
    // the card.
    const int bottom = std::max(y, layout.badge.bottom() + 1) + kPadding;
    layout.card.setBottom(bottom - 1);
    layout.height = bottom + 4 - rect.top();
    return layout;
}

// Draws from back to front: card, badge, name, tags, phone, controls, details. Every rectangle
// comes from layoutRow(), so a change in position belongs there and not here.
void QueueTokenRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    // The row data is read through the model's own methods rather than item roles, so with any
    // other model nothing is painted.
    const auto *rows = qobject_cast<const QueueTokenRows *>(index.model());
    if (!rows)
        return;
    const TokenDocument &token = rows->tokenAt(index.row());
    const qint64 number = rows->numberAt(index.row());
    QRect rect = option.rect;
    // The list's hit testing sets the same width, which keeps the painted controls under their
    // click areas.
    rect.setWidth(_rowWidth);
    const RowLayout layout = layoutRow(rect, token, option.font);
    const bool skipped = token.hasStatus(TokenStatus::skipped);
    const bool emergency = token.isEmergency();
    const bool vip = token.isVip();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Being skipped outranks emergency and VIP for the tint, and again for the badge colour below,
    // where emergency comes before VIP.
    const ColourRole tint = skipped ? ColourRole::QueueSkippedTint
        : emergency || vip          ? ColourRole::QueuePriorityTint
                                    : ColourRole::Surface;
    painter->setPen(QPen(paletteColour(option.state & QStyle::State_HasFocus ? ColourRole::FocusRing
                                                                             : ColourRole::Outline),
                         option.state & QStyle::State_HasFocus ? 2 : 1));
    painter->setBrush(paletteColour(tint));
    // Moving in by half a pixel puts a one pixel outline on the pixel centres, so antialiasing
    // does not blur it over two.
    painter->drawRoundedRect(QRectF(layout.card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const ColourRole badgeColour = skipped ? ColourRole::QueueSkipped
        : emergency                        ? ColourRole::QueueEmergency
        : vip                              ? ColourRole::QueueVip
                                           : ColourRole::Accent;
    painter->setPen(Qt::NoPen);
    painter->setBrush(paletteColour(badgeColour));
    painter->drawEllipse(layout.badge);
    QFont badgeFont = bold(option.font);
    if (emergency || vip)
        badgeFont.setPointSizeF(badgeFont.pointSizeF() * 1.4);
    painter->setFont(badgeFont);
    painter->setPen(paletteColour(ColourRole::OnAccent));
    // An emergency or VIP token shows the symbol in place of its number, even when it is skipped
    // and has the skipped colour.
    painter->drawText(layout.badge, Qt::AlignCenter,
                      emergency || vip ? u"🚨"_s : QString::number(number));

    const Value &storedName = token.customerName();
    const QString name = storedName.isText() ? storedName.text() : u"Unknown"_s;
    painter->setFont(bold(option.font));
    painter->setPen(paletteColour(skipped ? ColourRole::QueueSkippedText : ColourRole::Text));
    painter->drawText(
        layout.name, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(bold(option.font)).elidedText(name, Qt::ElideRight, layout.name.width()));

    painter->setFont(small(option.font));
    for (const Tag &tag : layout.tags) {
        painter->setPen(tag.colour);
        painter->setBrush(wash(tag.colour, 15));
        painter->drawRoundedRect(QRectF(tag.rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter->drawText(tag.rect, Qt::AlignCenter, tag.text);
    }

    painter->setFont(option.font);
    if (!layout.phone.isNull()) {
        painter->setPen(paletteColour(ColourRole::MutedText));
        painter->drawText(layout.phone, Qt::AlignLeft | Qt::AlignVCenter,
                          text(token.customerPhone()));
    }

    for (const Control &control : layout.controls) {
        // Both number and action must match, since the same action is drawn in many rows.
        const bool pressed
            = _pressed && _pressed->first == number && _pressed->second == control.action;
        const QColor ink
            = paletteColour(control.enabled ? inkOf(control.action) : ColourRole::DisabledText);
        // Three shapes follow: payments as a filled button with a label, the test counter as an
        // outlined one, and the rest as round icons on a pale wash of their ink.
        if (control.action == QueueRowAction::payments) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(control.enabled ? (pressed ? ink.darker(130) : ink) : wash(ink, 40));
            painter->drawRoundedRect(control.rect, 6, 6);
            painter->setFont(small(option.font));
            painter->setPen(paletteColour(ColourRole::OnAccent));
            painter->drawText(control.rect, Qt::AlignCenter, kPaymentsLabel);
            // Put back at once, because the test counter label is drawn in the row's normal font
            // and was measured with it.
            painter->setFont(option.font);
        } else if (control.action == QueueRowAction::testCounter) {
            painter->setPen(QPen(ink, 1));
            painter->setBrush(pressed ? wash(ink, 30) : paletteColour(ColourRole::Surface));
            painter->drawRoundedRect(QRectF(control.rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            painter->drawText(control.rect, Qt::AlignCenter, kTestCounterLabel);
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(wash(ink, pressed ? 40 : 15));
            painter->drawEllipse(control.rect);
            const int iconSize = 18;
            // center() rounds down for an even size: in a 32 pixel control at 0 it is 15, so the
            // icon starts at 15 - 9 + 1 = 7 and leaves 7 pixels free on either side.
            const QRect icon(control.rect.center().x() - iconSize / 2 + 1,
                             control.rect.center().y() - iconSize / 2 + 1, iconSize, iconSize);
            painter->drawPixmap(icon, cachedSign(signOf(control.action), ink, iconSize));
        }
    }

    if (!layout.details.isNull()) {
        painter->setPen(paletteColour(ColourRole::SecondaryText));
        painter->drawText(layout.details, Qt::TextWordWrap | Qt::AlignLeft, layout.detailText);
    }
    painter->restore();
}

// The view asks for sizes often, and measuring wrapped text is the costly part, so the height is
// remembered for each token number.
QSize QueueTokenRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const auto *rows = qobject_cast<const QueueTokenRows *>(index.model());
    if (!rows)
        return {};
    const qint64 number = rows->numberAt(index.row());
    const TokenDocument &token = rows->tokenAt(index.row());
    const auto found = _heights.constFind(number);
    // A token edited under the same number no longer compares equal and is measured again. Width,
    // font and context are not part of this comparison.
    if (found != _heights.cend() && found->token == token)
        return {_rowWidth, found->height};
    // A height of 0 is enough, as layoutRow() replaces the card's bottom with the one it computes.
    const int height = layoutRow(QRect(0, 0, _rowWidth, 0), token, option.font).height;
    _heights.insert(number, {token, height});
    return {_rowWidth, height};
}

} // namespace parvelo
