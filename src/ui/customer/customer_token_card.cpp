/*
 * Shows one booking receipt as a card and follows its place in the clinic's queue. _listen()
 * starts a watch and a time limit; an event or the timeout goes through _answered(), directly or
 * by way of an outside queue, to _take(), which stores the answer and calls _refresh(). An answer
 * without an update means failure. _generation separates the current watch from earlier ones, and
 * _update with _failed decides between loading, showing and failed. Whoever sets an answer queue
 * must later call showWaitingAnswer(), or the card keeps its old look.
 */
#include "ui/customer/customer_token_card.h"

#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/customer/customer_token_source.h"
#include "ui/customer/customer_button.h"
#include "ui/customer/customer_link_actions.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Compared with the text that label() returns, so both must stay identical; otherwise no card
// would ever show the customer's turn.
const QString kTokenCardYourTurn = u"Your turn"_s;

// A status outside the four known ones, an empty one included, gets the advice to ask the clinic;
// for an empty one _refresh() hides the line anyway.
QString tokenQueueLine(const QString &status)
{
    if (status == u"active")
        return u"Queue open"_s;
    if (status == u"paused")
        return u"Queue paused"_s;
    if (status == u"closed")
        return u"Queue closed"_s;
    if (status == u"scheduled")
        return u"Queue scheduled"_s;
    return u"Check queue availability with the clinic"_s;
}

QPushButton *tokenCardButton(const QString &objectName, const QString &text)
{
    return customerButton(objectName, text, ButtonLook::Outlined);
}

} // namespace

// Fills the receipt's fixed texts and starts following it at once. An empty `isCurrent` means the
// card always counts as current; an empty `onOpen` makes "View details" do nothing.
CustomerTokenCard::CustomerTokenCard(Deps deps, CustomerBookingReceipt receipt, bool isToday,
                                     std::function<void()> onOpen, IsCurrent isCurrent,
                                     QWidget *parent)
    : QFrame(parent)
    , _deps(deps)
    , _receipt(std::move(receipt))
    , _isToday(isToday)
    , _onOpen(std::move(onOpen))
    , _isCurrent(std::move(isCurrent))
{
    setObjectName(u"customerTokenCard"_s);
    setSurface(this, SurfaceLook::Card);

    _icon = new QLabel;
    _icon->setObjectName(u"tokenCardIcon"_s);
    _icon->setPixmap(signPixmap(Sign::MedicalServices, paletteColour(ColourRole::Accent), 28));
    _business = new QLabel;
    _business->setObjectName(u"tokenCardBusiness"_s);
    // QLabel guesses the format by default; plain text keeps a business name that contains markup
    // from being rendered as such.
    _business->setTextFormat(Qt::PlainText);
    _business->setWordWrap(true);
    setTitleFont(*_business, 1.1);
    _date = wrappedLine({}, u"tokenCardDate"_s, ColourRole::SecondaryText);
    _number = new QLabel;
    _number->setObjectName(u"tokenCardNumber"_s);
    _number->setTextFormat(Qt::PlainText);
    setTitleFont(*_number, 1.8);

    auto *failedText = wrappedLine(u"Live status unavailable. Check with the clinic."_s,
                                   u"tokenCardFailed"_s, ColourRole::Danger);
    auto *retry = tokenCardButton(u"tokenCardRetry"_s, u"Retry status"_s);
    connect(retry, &QPushButton::clicked, this, [this] { _listen(); });
    _failedPanel
        = layout::panel(u"tokenCardFailedPanel"_s,
                        layout::column({failedText, layout::Item(retry).aligned(Qt::AlignLeft)},
                                       {.margins = QMargins()}));
    _loading = busyIndicator();
    _loading->setObjectName(u"tokenCardLoading"_s);

    _chipIcon = new QLabel;
    _chipIcon->setObjectName(u"tokenCardChipIcon"_s);
    _chip = new QLabel;
    _chip->setObjectName(u"tokenCardChip"_s);
    _chip->setTextFormat(Qt::PlainText);
    _chipPanel
        = layout::panel(u"tokenCardChipPanel"_s, layout::row({_chipIcon, _chip}, {.spacing = 6}));
    setSurface(_chipPanel, SurfaceLook::Pill);
    _queueLine = wrappedLine({}, u"tokenCardQueue"_s);
    _currentLine = wrappedLine({}, u"tokenCardCurrent"_s);
    _offlineLine = wrappedLine(u"Offline or pending update. Live status is not confirmed."_s,
                               u"tokenCardOffline"_s, ColourRole::Attention);
    _requestLine = wrappedLine(u"This is a booking request. The clinic must accept it before you "
                               u"join the queue. Show this reference at the counter."_s,
                               u"tokenCardRequest"_s, ColourRole::SecondaryText);
    _turnLine = wrappedLine(u"Please report to the clinic desk now."_s, u"tokenCardTurn"_s,
                            ColourRole::Success);
    _addressLine = wrappedLine({}, u"tokenCardAddress"_s, ColourRole::SecondaryText);

    auto *details = tokenCardButton(u"tokenCardDetails"_s, u"View details"_s);
    connect(details, &QPushButton::clicked, this, [this] {
        if (!_isCurrent || _isCurrent())
            if (_onOpen)
                _onOpen();
    });
    auto *copy = tokenCardButton(u"tokenCardCopy"_s, u"Copy token"_s);
    connect(copy, &QPushButton::clicked, this, [this] { _copy(); });
    _directionsButton = tokenCardButton(u"tokenCardDirections"_s, u"Directions"_s);
    connect(_directionsButton, &QPushButton::clicked, this, [this] { _directions(); });

    _statusPanel = layout::panel(
        u"tokenCardStatus"_s,
        layout::column({_failedPanel, _loading, layout::Item(_chipPanel).aligned(Qt::AlignLeft),
                        _queueLine, _currentLine, _offlineLine, _requestLine, _turnLine,
                        _addressLine},
                       {.spacing = 8, .margins = QMargins()}));
    layout::set(
        this,
        layout::column(
            {layout::row({layout::Item(_icon).aligned(Qt::AlignTop),
                          layout::column({_business, _date}, {.spacing = 2}), layout::stretch(1),
                          layout::Item(_number).aligned(Qt::AlignTop | Qt::AlignRight)},
                         {.spacing = 12}),
             _statusPanel,
             layout::row({details, copy, _directionsButton, layout::stretch(1)}, {.spacing = 8})},
            {.spacing = 8, .margins = QMargins(16, 14, 16, 14)}));

    _showReceipt();
    // Must exist before _listen(), which stops and starts it.
    _timer = _deps.timers.createTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &Timer::timeout, this, [this] {
        if (!_update)
            _fail();
    });
    _listen();
}

// Raising the generation turns an event that arrives during teardown into a stale one, and the
// watch is dropped while the other members still exist.
CustomerTokenCard::~CustomerTokenCard()
{
    ++_generation;
    _subscription = {};
}

void CustomerTokenCard::_showReceipt()
{
    _business->setText(_receipt.businessName().isEmpty() ? u"Clinic"_s : _receipt.businessName());
    _date->setText(_receipt.dateKey() + u" · India time"_s);
    _number->setText(u"#"_s + QString::number(_receipt.tokenNumber()));
}

// Starts over even for an equal receipt: the shown status is discarded and the card returns to
// loading until the new watch answers.
void CustomerTokenCard::rebind(CustomerBookingReceipt receipt, bool isToday,
                               std::function<void()> onOpen)
{
    _receipt = std::move(receipt);
    _isToday = isToday;
    _onOpen = std::move(onOpen);
    _showReceipt();
    _listen();
}

// The day changes only how the held answer is read, so the card is redrawn without a new watch.
void CustomerTokenCard::setForToday(bool isToday)
{
    if (_isToday == isToday)
        return;
    _isToday = isToday;
    _refresh();
}

CustomerTokenCard::State CustomerTokenCard::state() const
{
    if (_failed)
        return State::failed;
    return _update ? State::showing : State::loading;
}

// Needs today's booking, an update that is live and the matching label. A saved status that says
// "Your turn" does not count, because the queue may have moved on.
bool CustomerTokenCard::isCustomersTurn() const
{
    return _isToday && _update && !_failed && _update->live
        && _update->label(_receipt.tokenNumber()) == kTokenCardYourTurn;
}

// Drops the old watch and everything learnt from it, then waits afresh. Used for the first start,
// "Retry status" and a new receipt.
void CustomerTokenCard::_listen()
{
    _subscription = {};
    _timer->stop();
    // Each callback carries the number of its own watch. If the last watch had 4, this one gets 5,
    // and a late event still carrying 4 is ignored by _onEvent().
    const std::uint64_t generation = ++_generation;
    _update.reset();
    _failed = false;
    // The card may still stand in the answer queue; with nothing waiting, its turn there passes
    // without effect.
    _waitingAnswer.reset();
    // Started before watch(), so that an event delivered during that call can stop the timer.
    // Started afterwards, it would run on although the answer had come.
    _timer->start(firstAnswerLimit);
    try {
        const QPointer<CustomerTokenCard> card(this);
        _subscription
            = _deps.source.watch(_receipt, [card, generation](const CustomerTokenEvent &event) {
                  if (card)
                      card->_onEvent(generation, event);
              });
    } catch (const std::exception &) {
        // Another account, or a receipt that cannot be followed: nothing to wait for.
        _timer->stop();
        _failed = true;
    }
    _refresh();
}

// Any event of the current watch ends the time limit, which therefore covers only the first
// answer. Later silence is not treated as a failure.
void CustomerTokenCard::_onEvent(std::uint64_t generation, const CustomerTokenEvent &event)
{
    if (generation != _generation)
        return;
    _timer->stop();
    _answered(event.update);
}

void CustomerTokenCard::_fail()
{
    _answered(std::nullopt);
}

// With a queue set, answers wait until showWaitingAnswer() is called, which lets the owner spread
// the redrawing of many cards. An empty queue makes them take effect at once.
void CustomerTokenCard::setAnswerQueue(AnswerQueue queue)
{
    _answerQueue = std::move(queue);
}

// The waiting answer is an optional inside an optional: the outer one tells that something waits,
// the inner one is empty for a failure. If update A and then B arrive before the card's turn, the
// queue is called once and B is shown.
void CustomerTokenCard::_answered(std::optional<CustomerTokenUpdate> update)
{
    if (!_answerQueue) {
        _take(std::move(update));
        return;
    }
    // Only the latest answer counts; the queue hears of the card once.
    const bool queued = _waitingAnswer.has_value();
    _waitingAnswer.emplace(std::move(update));
    if (!queued)
        _answerQueue(this);
}

void CustomerTokenCard::showWaitingAnswer()
{
    if (!_waitingAnswer)
        return;
    // Taken out and cleared before it is shown, so an answer that comes later is announced to the
    // queue again.
    std::optional<CustomerTokenUpdate> update = std::move(*_waitingAnswer);
    _waitingAnswer.reset();
    _take(std::move(update));
}

// A failure replaces an earlier good update, so the card does not go on showing an old status
// beside the error.
void CustomerTokenCard::_take(std::optional<CustomerTokenUpdate> update)
{
    _update = std::move(update);
    _failed = !_update;
    _refresh();
}

// Redraws the card from the receipt, the day and the last answer. Visibility and the card's look
// are touched only when they differ from what is drawn, because both are costly.
void CustomerTokenCard::_refresh()
{
    const bool showing = !_failed && _update.has_value();
    const bool turn = isCustomersTurn();

    QString label;
    if (showing) {
        label = _update->label(_receipt.tokenNumber());
        // On a day other than today the label must not call the customer to the desk, so "Your
        // turn" becomes "Waiting". When the update is not live, the chip then reads "Saved status:
        // Waiting".
        if (!_isToday && label == kTokenCardYourTurn)
            label = u"Waiting"_s;
        _chip->setText(_update->live ? label : u"Saved status: "_s + label);
        _chipIcon->setPixmap(
            signPixmap(turn ? Sign::Bell : Sign::CalendarCheck,
                       paletteColour(turn ? ColourRole::Success : ColourRole::Accent), 18));
        _queueLine->setText(tokenQueueLine(_update->queueStatus));
        _currentLine->setText(u"Current token: "_s + QString::number(_update->currentToken));
        _addressLine->setText(_update->address);
    }
    // Each line with whether it should show. The current token needs an active queue and a number
    // above 0: 12 in an active queue gives "Current token: 12", while 0 or a paused queue hides
    // the line.
    const std::pair<QWidget *, bool> shown[] = {
        {_failedPanel, _failed},
        {_loading, !_failed && !_update},
        {_chipPanel, showing},
        {_queueLine, showing && !_update->queueStatus.isEmpty()},
        {_currentLine, showing && _update->currentToken > 0 && _update->queueStatus == u"active"},
        {_offlineLine, showing && !_update->live},
        {_requestLine, showing && _update->tokenStatus == u"pending_approval"},
        {_turnLine, turn},
        {_addressLine, showing && !_update->address.isEmpty()},
    };
    // Showing a widget inside shown ones lays out every shown ancestor at once: the whole
    // dashboard, line by line and card by card. The lines change while their box is hidden,
    // and the box is shown once.
    const bool changes = std::any_of(std::begin(shown), std::end(shown), [](const auto &line) {
        // isHidden() reports the widget's own setting even when an ancestor is hidden, where
        // isVisible() would be false for all of them. Hidden equal to wanted means the line must
        // change.
        return line.first->isHidden() == line.second;
    });
    if (changes) {
        // Remembers the box's own setting so that it is restored rather than forced to visible.
        const bool boxShown = !_statusPanel->isHidden();
        _statusPanel->hide();
        for (const auto &[widget, visible] : shown)
            widget->setVisible(visible);
        _statusPanel->setVisible(boxShown);
    }
    // Needs more than blanks in the address. A saved status will do, since the address does not
    // depend on the queue being live.
    const bool directions = _update && !_update->address.trimmed().isEmpty();
    if (_directionsButton->isHidden() == directions)
        _directionsButton->setVisible(directions);

    // A new look repolishes the card and everything in it: only when the turn changes.
    if (_turnDrawn == turn)
        return;
    _turnDrawn = turn;
    // The customer's turn rings the card and its number in green.
    if (turn) {
        setAccentedSurface(this, SurfaceLook::OutlinedBox, ColourRole::Success);
        setTone(_number, ColourRole::Success);
    } else {
        setSurface(this, SurfaceLook::Card);
        clearTone(_number);
    }
    setLook(this, "customerTurn", turn ? u"true"_s : u"false"_s);
}

// Copies the name, token number and day as three lines, such as "Token #7" for the second.
void CustomerTokenCard::_copy()
{
    if (_isCurrent && !_isCurrent())
        return;
    const QString text = _receipt.businessName() + u"\nToken #"_s
        + QString::number(_receipt.tokenNumber()) + u"\n"_s + _receipt.dateKey()
        + u" (India time)"_s;
    QGuiApplication::clipboard()->setText(text);
    // Asked again after the write: the text stays on the clipboard, but a card that is no longer
    // current shows no snack bar.
    if (_isCurrent && !_isCurrent())
        return;
    showSnackBar(this, u"Booking reference copied."_s, SnackBarKind::Info, std::chrono::seconds(4));
}

// Does nothing before the first update or after a failure, as the address comes from the update
// and not from the receipt.
void CustomerTokenCard::_directions()
{
    if (!_update || (_isCurrent && !_isCurrent()))
        return;
    detach(openClinicDirections(this, _deps.urlOpener, _update->address));
}

} // namespace parvelo
