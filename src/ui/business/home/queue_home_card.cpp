/*
 * Shows one of three stacked faces for a day's queue: a busy indicator, an error text or the
 * action card. The watch callbacks and the two setters only store what they learn and then call
 * `_refresh`, which alone chooses the face and fills in the card. They may therefore come in any
 * order. A press is passed on as `pressed`.
 */
#include "ui/business/home/queue_home_card.h"

#include "models/queue/queue_schema.h"
#include "services/business/business_home_controller.h"
#include "ui/theme/look.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

HomeActionCard::Look lookFor(bool exists)
{
    HomeActionCard::Look look;
    look.ink = ColourRole::OnAccent;
    look.sign = Sign::People;
    look.trailing = Sign::ArrowForward;
    look.prominent = true;
    look.fill = exists ? ColourRole::SuccessFill : ColourRole::Accent;
    look.fillEnd = exists ? ColourRole::MenuReports : ColourRole::AccentBlue;
    return look;
}

} // namespace

QueueHomeCard::QueueHomeCard(Firestore &firestore, QString queueId, QWidget *parent)
    : QWidget(parent)
    , _queueId(std::move(queueId))
    , _stack(new QStackedLayout(this))
{
    setObjectName(u"queueHomeCard"_s);
    _stack->setContentsMargins(0, 0, 0, 0);

    _progress = new QWidget;
    QProgressBar *indicator = busyIndicator();
    indicator->setObjectName(u"queueCardProgress"_s);
    layout::set(_progress, layout::column({layout::Item(indicator).aligned(Qt::AlignCenter)}));
    _stack->addWidget(_progress);

    _error
        = new QLabel(u"Could not load the queue. Check your connection and reopen this screen."_s);
    _error->setObjectName(u"queueCardError"_s);
    _error->setWordWrap(true);
    _error->setAlignment(Qt::AlignCenter);
    setTone(_error, ColourRole::Danger);
    _stack->addWidget(_error);

    // The look is a placeholder; `_refresh` sets the real one before it brings the card to the
    // front.
    _card = new HomeActionCard(lookFor(false));
    _card->setObjectName(u"queueCard"_s);
    connect(_card, &QAbstractButton::clicked, this, &QueueHomeCard::pressed);
    _stack->addWidget(_card);
    setFocusProxy(_card);

    // The callbacks hold a guarded pointer and do nothing once the card has been destroyed.
    const QPointer<QueueHomeCard> self(this);
    _queue = watchQueueDay(
        firestore, _queueId,
        [self](const QueueDayState &state) {
            if (!self)
                return;
            self->_delivered = true;
            self->_exists = state.exists;
            self->_status = state.status;
            self->_refresh();
        },
        [self] {
            if (!self)
                return;
            self->_failed = true;
            self->_refresh();
        });
    _refresh();
}

void QueueHomeCard::setOpening(bool opening)
{
    _opening = opening;
    _refresh();
}

void QueueHomeCard::setCanControlQueue(bool canControlQueue)
{
    _canControlQueue = canControlQueue;
    _refresh();
}

void QueueHomeCard::_refresh()
{
    // Tested first and never reset, so an error also replaces a card that was already showing
    // data.
    if (_failed) {
        // The listener has stopped; only a new home listens again.
        _stack->setCurrentWidget(_error);
        return;
    }
    // Until the first delivery `_exists` is false only by default; without this check the card
    // would offer to start a queue that may already exist.
    if (!_delivered) {
        _stack->setCurrentWidget(_progress);
        return;
    }
    _card->setLook(lookFor(_exists));
    if (_opening)
        _card->setTitle(u"Opening Queue..."_s);
    else
        _card->setTitle(_exists ? u"Go to Live Queue"_s : u"Start Today's Queue"_s);
    // The status counts only for an existing document. Any status other than active is put into
    // the text as it stands: "closed" would read "Queue is closed, open dashboard".
    if (!_exists)
        _card->setSubtitle(u"Activate token system for your business"_s);
    else if (_status == QueueStatus::active)
        _card->setSubtitle(u"Tokens are active, open dashboard"_s);
    else
        _card->setSubtitle(u"Queue is "_s + _status + u", open dashboard"_s);
    // Without queue rights an existing queue can still be opened (false || false disables, true ||
    // false enables), while `_opening` blocks the press in both cases, so a second one cannot
    // follow during the start.
    _card->setEnabled(!_opening && (_exists || _canControlQueue));
    _stack->setCurrentWidget(_card);
}

} // namespace parvelo
