/*
 * Shows how the queue stands while no token is current, with one button for calling the next. The
 * constructor builds a fixed column without status texts, so setValues has to run before the card
 * says anything useful; it sets text, tone and visibility from one set of values. The card keeps
 * no queue state and moves nothing itself: a click leaves as callNextPressed, and the owner of the
 * card decides what follows.
 */
#include "ui/queue/live_queue_idle_card.h"

#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace parvelo {

LiveQueueIdleCard::LiveQueueIdleCard(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"liveQueueIdleCard"_s);
    setSurface(this, SurfaceLook::Card);
    auto *caption = new QLabel(u"TODAY'S QUEUE"_s);
    caption->setObjectName(u"liveQueueIdleCaption"_s);
    caption->setAlignment(Qt::AlignCenter);
    setTone(caption, ColourRole::MutedText);
    _status = new QLabel;
    _status->setTextFormat(Qt::PlainText);
    _status->setObjectName(u"liveQueueIdleStatus"_s);
    _status->setAlignment(Qt::AlignCenter);
    setTitleFont(*_status, 2.0);
    _line = new QLabel;
    _line->setTextFormat(Qt::PlainText);
    _line->setObjectName(u"liveQueueIdleLine"_s);
    _line->setAlignment(Qt::AlignCenter);
    _line->setWordWrap(true);
    setTone(_line, ColourRole::MutedText);
    _callNext = new QPushButton;
    _callNext->setObjectName(u"liveQueueCallNext"_s);
    setButtonLook(_callNext, ButtonLook::Primary, ColourRole::QueueActive);
    _callNext->setMinimumHeight(44);
    _callNext->setAutoDefault(true);
    _callNext->setCursor(Qt::PointingHandCursor);
    _callNext->setIcon(signIcon(Sign::Campaign, paletteColour(ColourRole::OnAccent)));
    connect(_callNext, &QPushButton::clicked, this, &LiveQueueIdleCard::callNextPressed);

    layout::set(this,
                layout::column({caption, _status, _line, _callNext},
                               {.spacing = 8, .margins = QMargins(16, 16, 16, 16)}));
}

void LiveQueueIdleCard::setValues(const Values &values)
{
    QString word;
    // Pause outranks waiting tokens: with paused and hasWaiting both true the word is "Paused",
    // while hasWaiting alone gives "Ready". The word does not depend on active, which decides its
    // colour below.
    if (values.paused)
        word = u"Paused"_s;
    else if (values.hasWaiting)
        word = u"Ready"_s;
    else
        word = values.clinical ? u"No current patient"_s : u"कोई वर्तमान विजिटर नहीं"_s;
    _status->setText(word);
    setTone(_status, values.active ? ColourRole::QueueActive : ColourRole::DisabledText);
    QString line;
    if (!values.hasWaiting) {
        if (values.clinical)
            line = values.hasSkipped ? u"No waiting patients; skipped patients remain below."_s
                                     : u"No waiting patients."_s;
        else
            line = values.hasSkipped ? u"प्रतीक्षा में कोई विजिटर नहीं; छोड़े गए टोकन नीचे हैं।"_s
                                     : u"प्रतीक्षा में कोई विजिटर नहीं।"_s;
    }
    _line->setText(line);
    // While a token waits the line is empty, and hiding the label keeps it from leaving a gap in
    // the column.
    _line->setVisible(!line.isEmpty());
    _callNext->setText(values.clinical ? u"Call Next Patient"_s : u"अगले विजिटर को बुलाएँ"_s);
    // A button that does not apply is hidden, while one held up by a running change stays in view
    // but disabled, so the card does not jump during a call.
    _callNext->setVisible(values.hasWaiting && values.canControlQueue && values.active);
    _callNext->setEnabled(!values.queueBusy);
}

} // namespace parvelo
