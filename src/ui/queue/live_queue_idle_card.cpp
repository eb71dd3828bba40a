#include "ui/queue/live_queue_idle_card.h"

#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

LiveQueueIdleCard::LiveQueueIdleCard(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"liveQueueIdleCard"_s);
    setStyleSheet(cardStyle(objectName()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto *caption = new QLabel(u"TODAY'S QUEUE"_s);
    caption->setObjectName(u"liveQueueIdleCaption"_s);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(textStyle(ColourRole::MutedText));
    column->addWidget(caption);
    _status = new QLabel;
    _status->setObjectName(u"liveQueueIdleStatus"_s);
    _status->setAlignment(Qt::AlignCenter);
    setTitleFont(*_status, 2.0);
    column->addWidget(_status);
    _line = new QLabel;
    _line->setObjectName(u"liveQueueIdleLine"_s);
    _line->setAlignment(Qt::AlignCenter);
    _line->setWordWrap(true);
    _line->setStyleSheet(textStyle(ColourRole::MutedText));
    column->addWidget(_line);
    _callNext = new QPushButton;
    _callNext->setObjectName(u"liveQueueCallNext"_s);
    _callNext->setStyleSheet(primaryButtonStyle(ColourRole::QueueActive));
    _callNext->setMinimumHeight(44);
    _callNext->setAutoDefault(true);
    _callNext->setCursor(Qt::PointingHandCursor);
    _callNext->setIcon(signIcon(Sign::Campaign, paletteColour(ColourRole::OnAccent)));
    connect(_callNext, &QPushButton::clicked, this, &LiveQueueIdleCard::callNextPressed);
    column->addWidget(_callNext);
}

void LiveQueueIdleCard::setValues(const Values &values)
{
    QString word;
    if (values.paused)
        word = u"Paused"_s;
    else if (values.hasWaiting)
        word = u"Ready"_s;
    else
        word = values.clinical ? u"No current patient"_s : u"कोई वर्तमान विजिटर नहीं"_s;
    _status->setText(word);
    restyle(_status, textStyle(values.active ? ColourRole::QueueActive : ColourRole::DisabledText));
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
    _line->setVisible(!line.isEmpty());
    _callNext->setText(values.clinical ? u"Call Next Patient"_s : u"अगले विजिटर को बुलाएँ"_s);
    _callNext->setVisible(values.hasWaiting && values.canControlQueue && values.active);
    _callNext->setEnabled(!values.queueBusy);
}

} // namespace parvelo
