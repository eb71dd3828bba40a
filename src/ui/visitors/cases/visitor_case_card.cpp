/*
 * Lays out one visitor case as a pressable card, all of it in the constructor: a round badge, a
 * column with the name, subject, small items and follow-up time, and a chevron. The card keeps its
 * own copy of the case but not `now`, so a follow-up that falls due later gets the error colour on
 * a card built after that moment. The widgets are made without a parent and receive one through
 * the nested layouts, which end in a column set on the card itself.
 */
#include "ui/visitors/cases/visitor_case_card.h"

#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/cards/fitted_text_label.h"
#include "ui/widgets/layouts/flow_layout.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/layouts/remembering_column.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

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
    // Mixes 18 parts of the colour with 82 parts of white in whole numbers, rounding down: a
    // channel of 0 becomes 209, 100 becomes 227 and 255 stays 255.
    const auto mix = [](int part) { return (part * 18 + 255 * 82) / 100; };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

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
        // Token numbers count from 1; a case without a token carries 0 and falls through to the
        // sign.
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
            // The circle is painted first so that the number or sign lands on top of it. The inner
            // block ends this painter before QLabel opens its own, because a widget takes one
            // active painter at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(_resolved ? pale(ColourRole::Success)
                                       : paletteColour(ColourRole::AccentContainer));
            // Half a pixel in on each side, from 0.5 to 39.5 in the 40 wide badge, so the smoothed
            // edge is not cut off at the widget's border.
            painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        QLabel::paintEvent(event);
    }

private:
    bool _resolved;
};

// Returns a label without a parent: the caller has to put it into a layout, which hands it to the
// card. The font shrinks to nine tenths, so 10 pt text becomes 9 pt.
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
    // Taken from the member, since the parameter was already moved from in the initialiser list.
    const VisitorCaseDraft &draft = _case.draft;
    // Screen readers get the full name and subject, whatever the two-line labels below have room
    // for.
    setAccessibleName(draft.visitorName);
    setAccessibleDescription(draft.subject);

    auto *name = new FittedTextLabel(draft.visitorName, case_card::kNameLines);
    name->setObjectName(u"visitorCaseName"_s);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto *subject = new FittedTextLabel(draft.subject, case_card::kSubjectLines);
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

    // Stays null for a case without a follow-up time and goes into the column below as it is, so
    // layout::column() has to accept a null entry.
    QLabel *due = nullptr;
    if (draft.dueAt) {
        // Asked once, so that the wording, the colour and the "due" property agree with each
        // other.
        const bool isDue = _case.isDue(now);
        due = case_card::smallItem(
            (isDue ? u"देय: "_s : u"फॉलो-अप: "_s) + visitorCaseTime(*draft.dueAt),
            u"visitorCaseDue"_s, isDue ? ColourRole::Danger : ColourRole::MutedText);
        due->setProperty("due", isDue);
    }

    auto *chevron = new QLabel;
    chevron->setObjectName(u"visitorCaseChevron"_s);
    chevron->setPixmap(signPixmap(Sign::ChevronRight, paletteColour(ColourRole::MutedText), 20));

    // The row sits in a column that remembers its heights: a page of cards is asked for them
    // at more than one width whenever the page changes.
    auto *outer = new RememberingColumn(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(
        layout::row({layout::Item(new case_card::CaseBadge(_case)).aligned(Qt::AlignTop),
                     layout::Item(layout::column({name, subject, items, due},
                                                 {.spacing = 3, .margins = QMargins()}))
                         .stretched(1),
                     layout::Item(chevron).aligned(Qt::AlignVCenter)},
                    {.spacing = 12, .margins = QMargins(14, 10, 10, 10)}));
}

} // namespace parvelo
