/*
 * Builds the pressable row for one visitor case: a round badge, a column of texts and a chevron.
 * The constructor reads the case and `now` once and turns them into labels, tones and properties.
 * Name and subject go through a label that refits its text at each new width, so its height
 * follows the width the layout offers. The badge paints its own disc and leaves the number or sign
 * on top to the label underneath it.
 */
#include "ui/visitors/visitor_case_card.h"

#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/flow_layout.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QStringList>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_case_card {
namespace {

constexpr int kBadgeSize = 40;
constexpr int kNameLines = 2;
constexpr int kSubjectLines = 2;

/// `colour` washed out with the surface white: the pale fill behind a dark mark.
QColor pale(ColourRole role)
{
    const QColor colour = paletteColour(role);
    // Each channel keeps 18 parts of the colour and takes 82 parts of 255. A channel of 0 becomes
    // 209 and one of 255 stays 255, so the result can't leave the valid range.
    const auto mix = [](int part) { return (part * 18 + 255 * 82) / 100; };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

/// The lines `text` takes at `width`, at most `maxLines`, the last one cut with an ellipsis
/// when more would follow. A word longer than the width breaks where it must.
QStringList fittedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QString flat = text;
    // One character replaces one, and afterwards the only line breaks in the shown text are those
    // the fitting adds.
    flat.replace(u'\n', u' ');
    QStringList lines;
    if (flat.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before `textLength()` is read, since it decides how many
        // characters the line takes.
        line.setLineWidth(width);
        const int start = line.textStart();
        const int end = start + line.textLength();
        // The last permitted line is elided from its start to the end of the whole text, not just
        // its own part; otherwise it would fit and show no ellipsis. With two lines of 20
        // characters and a text of 50, the second line ends at 40, so characters 20 to 49 go to
        // the elision.
        if (lines.size() == maxLines - 1 && end < flat.size()) {
            lines.append(QFontMetrics(font).elidedText(flat.mid(start), Qt::ElideRight, width));
            break;
        }
        // Trimming drops the space at which the line wrapped.
        lines.append(flat.mid(start, line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

/// Text of a document in at most `maxLines` lines of the width it is given, cut with an
/// ellipsis: a long unbroken name never widens the list past the window.
class FittedText final : public QLabel
{
public:
    FittedText(const QString &text, int maxLines)
        : _full(text)
        , _maxLines(maxLines)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        // The horizontal policy lets a layout disregard the hinted width, and the height-for-width
        // flag makes it ask for the height again at the width it really gives.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // `text()` holds only the fitted lines, so the uncut text is kept as a property.
        setProperty("fullText", text);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const auto lines = linesFor(width).size();
        // An empty text or a width of zero yields no lines but still takes the height of one.
        return int(std::max<qsizetype>(lines, 1)) * fontMetrics().lineSpacing();
    }
    QSize sizeHint() const override
    {
        // The preferred width is that of the text on one line, capped at 480: a text 900 wide asks
        // for 480 and the height it needs there.
        const int width = std::min(fontMetrics().horizontalAdvance(_full), 480);
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().lineSpacing()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Word wrap is off, so the joined line breaks are exactly where the label breaks.
        setText(linesFor(event->size().width()).join(u'\n'));
    }

private:
    // A layout asks for the height at one width again and again while it settles; laying the
    // text out for each answer was most of what a page of cards cost.
    const QStringList &linesFor(int width) const
    {
        // The font is part of the key because the card sets bold after construction. The starting
        // width of -1 makes the first real request compute. The returned list is the cache itself
        // and changes with the next request at another width or font.
        if (width != _fittedWidth || font() != _fittedFont) {
            _fitted = fittedLines(_full, font(), width, _maxLines);
            _fittedWidth = width;
            _fittedFont = font();
        }
        return _fitted;
    }

    QString _full;
    int _maxLines;
    mutable QStringList _fitted;
    mutable int _fittedWidth = -1;
    mutable QFont _fittedFont;
};

/// The round mark in front of a case: its token number, else a check for a resolved case
/// and a person for any other.
class CaseBadge final : public QLabel
{
public:
    explicit CaseBadge(const VisitorCase &visitorCase)
        : _resolved(visitorCase.draft.status == VisitorCaseStatus::resolved)
    {
        setObjectName(u"visitorCaseBadge"_s);
        setFixedSize(kBadgeSize, kBadgeSize);
        setAlignment(Qt::AlignCenter);
        setTextFormat(Qt::PlainText);
        const QColor ink = paletteColour(_resolved ? ColourRole::Success : ColourRole::Accent);
        // A number below 1 means there is no token to show. Token 7 on a resolved case shows 7 in
        // the success colour, while 0 on the same case shows the check.
        if (visitorCase.tokenNumber >= 1) {
            setText(QString::number(visitorCase.tokenNumber));
            setProperty("sign", u"token"_s);
            QFont bold = font();
            bold.setBold(true);
            setFont(bold);
            setTone(this, _resolved ? ColourRole::Success : ColourRole::Accent);
        } else {
            setPixmap(
                signPixmap(_resolved ? Sign::Check : Sign::PersonOutline, ink, kBadgeSize / 2));
            setProperty("sign", _resolved ? u"check"_s : u"person"_s);
        }
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before the label's own painting starts, as a
            // widget can have only one active painter at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(_resolved ? pale(ColourRole::Success)
                                       : paletteColour(ColourRole::AccentContainer));
            // The half-pixel inset keeps the smoothed edge of the circle inside the widget.
            painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        QLabel::paintEvent(event);
    }

private:
    bool _resolved;
};

// The label is created without a parent; the layout it is put into takes it over.
QLabel *smallItem(const QString &text, const QString &objectName, ColourRole tone)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    setTone(label, tone);
    return label;
}

} // namespace
} // namespace visitor_case_card

namespace case_card = visitor_case_card;

VisitorCaseCard::VisitorCaseCard(VisitorCase visitorCase, const QDateTime &now, QWidget *parent)
    : PressableCard(parent)
    , _case(std::move(visitorCase))
{
    setObjectName(u"visitorCaseCard"_s);
    setProperty("caseId", _case.id);
    setSurface(this, SurfaceLook::FocusCard);
    // The parameter has been moved from, so everything below reads `_case`.
    const VisitorCaseDraft &draft = _case.draft;
    setAccessibleName(draft.visitorName);
    setAccessibleDescription(draft.subject);

    auto *name = new case_card::FittedText(draft.visitorName, case_card::kNameLines);
    name->setObjectName(u"visitorCaseName"_s);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto *subject = new case_card::FittedText(draft.subject, case_card::kSubjectLines);
    subject->setObjectName(u"visitorCaseSubject"_s);
    setTone(subject, ColourRole::SecondaryText);

    const bool resolved = draft.status == VisitorCaseStatus::resolved;
    auto *items = new FlowLayout(nullptr, 12, 2);
    items->setContentsMargins(0, 0, 0, 0);
    items->addWidget(
        case_card::smallItem(_case.referenceId, u"visitorCaseReference"_s, ColourRole::MutedText));
    items->addWidget(case_card::smallItem(visitorCaseStatusLabel(draft.status),
                                          u"visitorCaseStatus"_s,
                                          resolved ? ColourRole::Success : ColourRole::Accent));
    if (draft.reminderPriority == VisitorCaseSchema::importantPriority)
        items->addWidget(case_card::smallItem(u"★ महत्वपूर्ण"_s, u"visitorCaseImportant"_s,
                                              ColourRole::QueueSkippedText));

    // Stays null for a case without a due time and is passed to the column like that.
    QLabel *due = nullptr;
    if (draft.dueAt) {
        // One answer decides wording, tone and property, so the three can't disagree.
        const bool isDue = _case.isDue(now);
        due = case_card::smallItem(
            (isDue ? u"देय: "_s : u"फॉलो-अप: "_s) + visitorCaseTime(*draft.dueAt),
            u"visitorCaseDue"_s, isDue ? ColourRole::Danger : ColourRole::MutedText);
        due->setProperty("due", isDue);
    }

    auto *chevron = new QLabel;
    chevron->setObjectName(u"visitorCaseChevron"_s);
    chevron->setPixmap(signPixmap(Sign::ChevronRight, paletteColour(ColourRole::MutedText), 20));

    // The text column alone takes spare width; the badge stays level with the name when the texts
    // grow, while the chevron remains centred.
    layout::set(this,
                layout::row({layout::Item(new case_card::CaseBadge(_case)).aligned(Qt::AlignTop),
                             layout::Item(layout::column({name, subject, items, due},
                                                         {.spacing = 3, .margins = QMargins()}))
                                 .stretched(1),
                             layout::Item(chevron).aligned(Qt::AlignVCenter)},
                            {.spacing = 12, .margins = QMargins(14, 10, 10, 10)}));
}

} // namespace parvelo
