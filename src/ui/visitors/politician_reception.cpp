/*
 * Lays out the reception page once and afterwards redraws it from the controller's state. A press
 * goes either straight to the controller or through a coroutine that first asks the user something
 * or opens another page; the controller answers with its changed signal, and _render reads the
 * state afresh. Cards whose visit still compares equal survive a render, and a long list is filled
 * over several passes through _nextFill. The coroutines may outlive the page, so after a wait they
 * test a QPointer before touching it again.
 */
#include "ui/visitors/politician_reception.h"

#include "models/business/business_clock.h"
#include "models/visitors/visitor_case.h"
#include "platform/async/detach.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/visitors/cases/visitor_case_editor_screen.h"
#include "ui/visitors/politician_visit_card.h"
#include "ui/visitors/visitor_booking_form.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/window/out_of_sight_watch.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLayoutItem>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace politician_reception {
namespace {

// Counted in UTF-16 units, as QString::size() counts: a character outside the Basic Multilingual
// Plane takes two of the 200.
constexpr qsizetype kCaseSubjectLength = 200;
// Handed to both the case editor and the visitor form. The controller keeps its own constant with
// the same text for announcements, so a change here does not reach the spoken calls.
const QString kCategory = u"Politician"_s;

/// Out of the screen at once, deleted later: the card whose button led here may still be
/// inside its signal.
void discard(QWidget *widget)
{
    widget->hide();
    // Without a parent the widget is no longer found among the page's children while it waits for
    // the event loop, so a new part with the same object name is not confused with it.
    widget->setParent(nullptr);
    widget->deleteLater();
}

/// Takes every part out of `column`; the parts in `kept` stay for the caller to put back,
/// the rest go.
void clearColumn(QVBoxLayout *column, const QList<PoliticianVisitCard *> &kept = {})
{
    // takeAt(0) hands over the first item and moves the rest up, so the loop ends with null once
    // the column is empty; a column empty from the start is left as it is.
    while (QLayoutItem *item = column->takeAt(0)) {
        QWidget *widget = item->widget();
        // The cast gives null for a null widget and for one of another class. Message cards, notes
        // and loading bars therefore never count as kept, and a null entry in `kept`, as on the
        // first render, matches nothing.
        auto *card = qobject_cast<PoliticianVisitCard *>(widget);
        if (widget && !(card && kept.contains(card)))
            discard(widget);
        // takeAt() passes the item to the caller, and deleting it leaves its widget alive. A kept
        // card stays a child of the page without a place in the layout until it is added again or
        // discarded.
        delete item;
    }
}

// The card is returned without a parent; the layout it is added to gives it one. The text line is
// named after the card: “politicianReceptionPageError” gets a line
// “politicianReceptionPageErrorText”.
QFrame *messageCard(const QString &text, const QString &objectName)
{
    auto *card = new QFrame;
    card->setObjectName(objectName);
    setSurface(card, SurfaceLook::Card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->addWidget(wrappedLine(text, objectName + u"Text"_s));
    return card;
}

} // namespace
} // namespace politician_reception

namespace reception = politician_reception;

// A reason that fits, an empty one included, comes back unchanged; a longer one is cut from the
// end, with no mark to show it.
QString PoliticianReception::caseSubject(const QString &reason)
{
    if (reason.size() <= reception::kCaseSubjectLength)
        return reason;
    qsizetype length = reception::kCaseSubjectLength;
    // For a reason of 250 units this looks at index 199. A high surrogate there has its other half
    // at index 200, outside the cut, so 199 units are returned instead of 200. The index is in
    // range because the reason has at least 201 units here.
    if (reason.at(length - 1).isHighSurrogate())
        --length;
    return reason.left(length);
}

// The order of the steps counts: the sight watch comes before the controller, whose setup refers
// to it, and the controller comes before the widgets, whose signals are connected to it.
PoliticianReception::PoliticianReception(PoliticianReceptionSetup setup, QString businessName,
                                         bool withBack, QWidget *parent)
    : QWidget(parent)
{
    // A reception out of sight must not call anyone; a window that only lost the focus still
    // may.
    auto *sight = new OutOfSightWatch(this, [this] { _controller->cancelAnnouncement(); });
    // Must be set before the setup is moved away on the next line. The controller asks it each
    // time just before a name is spoken.
    setup.inSight = [sight] { return sight->inSight(); };
    // As a child object the controller outlives this class's own members: QWidget's destructor
    // deletes it after they are gone, which is why the destructor here cuts the connections first.
    _controller = new PoliticianReceptionController(std::move(setup), this);
    setObjectName(u"politicianReception"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"politicianReceptionScroll"_s);
    // The content takes the width of the viewport, so long lines wrap instead of running out
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->setSpacing(0);
    // Pushed over the home it needs its own way back; inside the console it has none.
    QHBoxLayout *barRow = nullptr;
    // The bar goes into the outer layout above the scroll area and so stays put while the list
    // moves. A barRow that is not null later tells that the title is already shown and the refresh
    // button belongs in the bar.
    if (withBack) {
        PageBar bar = pageBar(this, u"politicianReception"_s, u"लाइव विजिटर सूची"_s);
        outer->addWidget(bar.bar);
        barRow = bar.row;
    }
    outer->addWidget(scroll);
    auto *content = new QWidget;
    content->setObjectName(u"politicianReceptionContent"_s);
    setSurface(content, SurfaceLook::Page);
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    // Without a bar the page makes its own title row, which is part of the scrolled column. Either
    // way _refresh is set, as _render writes to it without a test.
    if (barRow) {
        _refresh = barIconButton(u"politicianReceptionRefresh"_s, Sign::Refresh, u"रीफ्रेश"_s);
        barRow->addWidget(_refresh);
    } else {
        auto *titleRow = new QHBoxLayout;
        auto *title = new QLabel(u"लाइव विजिटर सूची"_s);
        title->setObjectName(u"politicianReceptionTitle"_s);
        title->setTextFormat(Qt::PlainText);
        setTitleFont(*title, 1.2);
        titleRow->addWidget(title, 1);
        _refresh = new QPushButton(signIcon(Sign::Refresh, paletteColour(ColourRole::Accent)), {});
        _refresh->setObjectName(u"politicianReceptionRefresh"_s);
        _refresh->setToolTip(u"रीफ्रेश"_s);
        _refresh->setAccessibleName(u"रीफ्रेश"_s);
        setButtonLook(_refresh, ButtonLook::Round);
        titleRow->addWidget(_refresh);
        column->addLayout(titleRow);
    }
    // A refresh is the shown day bound anew: the session, the visitor inside and the list are read
    // again from the first page, while the day and the filter stay.
    connect(_refresh, &QPushButton::clicked, _controller, &PoliticianReceptionController::bindDay);

    _businessName = wrappedLine(businessName, u"politicianReceptionBusiness"_s);
    setTitleFont(*_businessName, 1.4);
    column->addWidget(_businessName);
    column->addWidget(
        wrappedLine(u"मिलने का कारण देखकर जिसे चाहें चुनें। हर मुलाकात के बाद अगला विजिटर आप स्वयं बुलाएँ।"_s,
                    u"politicianReceptionHint"_s, ColourRole::SecondaryText));

    auto *dateRow = new QHBoxLayout;
    _dateButton
        = new QPushButton(signIcon(Sign::CalendarCheck, paletteColour(ColourRole::Accent)), {});
    _dateButton->setObjectName(u"politicianReceptionDate"_s);
    setButtonLook(_dateButton, ButtonLook::Outlined);
    // A signal handler cannot wait for a coroutine, so it is started and let go. The coroutine
    // makes its own checks and does not rely on the button having been enabled.
    connect(_dateButton, &QPushButton::clicked, this, [this] { detach(_chooseDate()); });
    dateRow->addWidget(_dateButton);
    _todayButton = new QPushButton(u"आज की सूची"_s);
    _todayButton->setObjectName(u"politicianReceptionToday"_s);
    setButtonLook(_todayButton, ButtonLook::Outlined);
    connect(_todayButton, &QPushButton::clicked, _controller,
            &PoliticianReceptionController::showToday);
    dateRow->addWidget(_todayButton);
    dateRow->addStretch(1);
    column->addLayout(dateRow);

    _pastNote = wrappedLine(u"इस दिन का रिकॉर्ड देख रहे हैं। बुलाने के लिए आज की सूची खोलें।"_s,
                            u"politicianReceptionPastNote"_s, ColourRole::MutedText);
    column->addWidget(_pastNote);
    _noControlNote = wrappedLine(u"आप विजिटर रजिस्टर कर सकते हैं। बुलाने या प्रवेश रोकने की "
                                 u"अनुमति संचालक तय करेंगे।"_s,
                                 u"politicianReceptionNoControlNote"_s, ColourRole::MutedText);
    column->addWidget(_noControlNote);

    // This column and _listColumn are emptied and filled again by the render methods; the widgets
    // around them are made once and only change their text, state or visibility.
    _currentColumn = new QVBoxLayout;
    _currentColumn->setSpacing(6);
    column->addLayout(_currentColumn);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const Filter &filter : filters()) {
        auto *chip = new QPushButton(filter.label);
        chip->setObjectName(u"politicianReceptionFilter_"_s + filter.key);
        // _render reads the key back from this property to mark the chosen chip; the click handler
        // carries its own copy.
        chip->setProperty("filter", filter.key);
        setButtonLook(chip, ButtonLook::Chip);
        connect(chip, &QPushButton::clicked, this,
                [this, key = filter.key] { _controller->chooseFilter(key); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    _listColumn = new QVBoxLayout;
    _listColumn->setSpacing(8);
    column->addLayout(_listColumn);

    auto *pager = new QHBoxLayout;
    _previous = new QPushButton(u"पिछले विजिटर"_s);
    _previous->setObjectName(u"politicianReceptionPrevious"_s);
    setButtonLook(_previous, ButtonLook::Outlined);
    connect(_previous, &QPushButton::clicked, _controller,
            &PoliticianReceptionController::previousPage);
    _pageNumber = new QLabel;
    _pageNumber->setObjectName(u"politicianReceptionPage"_s);
    _pageNumber->setTextFormat(Qt::PlainText);
    _next = new QPushButton(u"अगले विजिटर"_s);
    _next->setObjectName(u"politicianReceptionNext"_s);
    setButtonLook(_next, ButtonLook::Outlined);
    connect(_next, &QPushButton::clicked, _controller, &PoliticianReceptionController::nextPage);
    pager->addWidget(_previous);
    pager->addStretch(1);
    pager->addWidget(_pageNumber);
    pager->addStretch(1);
    pager->addWidget(_next);
    column->addLayout(pager);
    column->addStretch(1);

    // The desktop's form of the floating button: always in reach at the page's corner.
    _addButton = new QPushButton(signIcon(Sign::PersonAdd, paletteColour(ColourRole::OnAccent)),
                                 u"नया विजिटर"_s);
    _addButton->setObjectName(u"politicianReceptionAdd"_s);
    setButtonLook(_addButton, ButtonLook::Primary);
    _addButton->setMinimumHeight(40);
    connect(_addButton, &QPushButton::clicked, this, [this] { detach(_add()); });
    auto *addRow = new QHBoxLayout;
    addRow->setContentsMargins(16, 8, 16, 12);
    addRow->addStretch(1);
    addRow->addWidget(_addButton);
    // Placed below the scroll area in the outer layout, so scrolling the list does not move the
    // button.
    outer->addLayout(addRow);

    // Connected after all the widgets exist, because _render writes to them without testing for
    // null.
    connect(_controller, &PoliticianReceptionController::changed, this,
            &PoliticianReception::_render);
    connect(_controller, &PoliticianReceptionController::notice, this,
            [this](const QString &text, bool error) {
                showSnackBar(this, text, error ? SnackBarKind::Error : SnackBarKind::Info);
            });
    pressButtonsWithEnter(this);
    // The controller bound its day while it was being constructed, before anything was connected
    // to it, so the first state has to be drawn by hand.
    _render();
}

// The disconnect covers connections that end at this object: the render and the notices. A signal
// arriving after this body would otherwise run on members already destroyed.
PoliticianReception::~PoliticianReception()
{
    // The controller's late answers must not reach a half-destroyed view.
    disconnect(_controller, nullptr, this, nullptr);
}

// The name goes straight to its label, since _render does not write it. The right goes through the
// controller, which signals a render if the value differs from the one it holds. The method hides
// QWidget::update() for calls made on this class.
void PoliticianReception::update(bool mayControl, const QString &businessName)
{
    _businessName->setText(businessName);
    _controller->setMayControl(mayControl);
}

// Runs on every changed signal, and a single action emits several, so it must stay cheap and give
// the same page for the same state. It takes what it shows from the controller and never changes
// the controller.
void PoliticianReception::_render()
{
    const PoliticianReceptionController &c = *_controller;
    const bool today = c.today();
    const bool busy = c.busy();
    // The controller's bindDay() does not look at busy itself, so the disabled button is what
    // holds a refresh back while an action runs.
    _refresh->setEnabled(!busy);
    _dateButton->setText(c.shownDate().toString(u"dd/MM/yyyy"_s));
    _dateButton->setEnabled(!busy);
    _todayButton->setVisible(!today);
    _todayButton->setEnabled(!busy);
    _pastNote->setVisible(!today);
    _noControlNote->setVisible(!c.mayControl());
    for (QPushButton *chip : std::as_const(_chips)) {
        setChosen(chip, chip->property("filter").toString() == c.filter());
        chip->setEnabled(!busy);
    }
    _previous->setEnabled(!busy && c.hasPreviousPage());
    _pageNumber->setText(u"पेज "_s + QString::number(c.pageNumber()));
    _next->setEnabled(!busy && c.hasNextPage());
    _addButton->setEnabled(!busy);
    _renderCurrent();
    _renderList();
}

// Shows the first that applies: an error, a loading bar, a note that nobody is inside, or the
// heading with the visitor's card. The old card is set aside in `previous` while the column is
// emptied, and it either returns as _currentCard or is discarded.
void PoliticianReception::_renderCurrent()
{
    // The card of a visit that did not change is kept: most renders only change what it offers.
    PoliticianVisitCard *previous = _currentCard;
    // Cleared before the early returns, so that currentCard() gives null whenever an error, the
    // loading bar or the note is shown.
    _currentCard = nullptr;
    reception::clearColumn(_currentColumn, {previous});
    const PoliticianReceptionController &c = *_controller;
    // Runs on each way out and reads _currentCard as it stands then: a card put back is spared,
    // and one replaced or no longer wanted goes.
    const auto dropPrevious = qScopeGuard([&] {
        if (previous && previous != _currentCard)
            reception::discard(previous);
    });
    if (c.sessionError()) {
        _currentColumn->addWidget(
            reception::messageCard(*c.sessionError(), u"politicianReceptionSessionError"_s));
        return;
    }
    const std::optional<PoliticianVisit> &current = c.current();
    // Loading also covers the gap between two reads: the session already names a visitor, but that
    // visit has not arrived. Without the second half of the test the page would say for a moment
    // that nobody is inside.
    if (!c.sessionLoaded() || (!c.currentVisitId().isEmpty() && !current)) {
        auto *loading = new QProgressBar;
        loading->setObjectName(u"politicianReceptionSessionLoading"_s);
        // An empty range turns the bar into a busy indicator with no percentage.
        loading->setRange(0, 0);
        loading->setTextVisible(false);
        loading->setMaximumHeight(4);
        _currentColumn->addWidget(loading);
        return;
    }
    // The session and the visit are followed separately, so the session may still name a visitor
    // whose visit has already left the called status. That visitor gets no card here.
    if (!current || current->status != PoliticianVisitStatus::called) {
        _currentColumn->addWidget(wrappedLine(u"अभी किसी विजिटर को अंदर नहीं बुलाया गया है।"_s,
                                              u"politicianReceptionNobodyInside"_s,
                                              ColourRole::SecondaryText));
        return;
    }
    auto *heading = new QLabel(u"अभी अंदर बुलाया गया"_s);
    heading->setObjectName(u"politicianReceptionInsideHeading"_s);
    heading->setTextFormat(Qt::PlainText);
    setTitleFont(*heading, 1.1);
    _currentColumn->addWidget(heading);
    // The whole visit must be equal, not just its id: the card's handlers hold a copy of the
    // visit, revision included, and a reused card would send the old one with the next action.
    if (previous && previous->visit() == *current) {
        // Calling is never offered on this card, as its visitor is already inside.
        previous->setRights(_rights(*current, false));
        _currentCard = previous;
    } else {
        _currentCard = _card(*current, false);
    }
    _currentColumn->addWidget(_currentCard);
}

// Rebuilds the column in the page's order, taking old cards by visit id. A reused card leaves
// `previous`, and the scope guard discards whatever remains there, on the early returns too.
// _nextFill calls this method again for the rest of the page; it starts from the first visit each
// time and finds the cards already made.
void PoliticianReception::_renderList()
{
    // Cards of visits that did not change are kept and only offered anew: a change of rights
    // (an action starting or ending) must not build the whole page again.
    QHash<QString, PoliticianVisitCard *> previous;
    for (PoliticianVisitCard *card : std::as_const(_listCards))
        previous.insert(card->visit().id, card);
    reception::clearColumn(_listColumn, _listCards);
    // Emptied after clearColumn has read it as the list of cards to keep; from here `previous`
    // alone knows the old cards.
    _listCards.clear();
    const PoliticianReceptionController &c = *_controller;
    const auto dropUnused = qScopeGuard([&] {
        for (PoliticianVisitCard *card : std::as_const(previous))
            reception::discard(card);
    });
    if (c.pageError()) {
        _listColumn->addWidget(
            reception::messageCard(*c.pageError(), u"politicianReceptionPageError"_s));
        return;
    }
    if (!c.page()) {
        auto *loading = busyIndicator();
        loading->setObjectName(u"politicianReceptionPageLoading"_s);
        _listColumn->addWidget(loading, 0, Qt::AlignHCenter);
        return;
    }
    const bool callingAllowed = c.callingAllowed();
    const QString &inside = c.currentVisitId();
    // A page's cards are made a few at a time, each batch on its own pass of the event loop:
    // fifty at once would hold the counter's screen still for a good part of a second.
    QElapsedTimer spent;
    spent.start();
    _filling = false;
    for (const PoliticianVisit &visit : c.page()->visits) {
        // The visitor inside has a card of their own above the list. If they had one here until
        // now, it stays in `previous` and is discarded. An empty id means that nobody is named, so
        // nothing is skipped.
        if (!inside.isEmpty() && visit.id == inside)
            continue;
        PoliticianVisitCard *card = previous.value(visit.id);
        // A card whose visit has changed fails this test, stays in `previous` and is discarded at
        // the end, while a new card takes its place.
        if (card && card->visit() == visit) {
            previous.remove(visit.id);
            card->setRights(_rights(visit, callingAllowed));
        } else if (!_listCards.isEmpty() && spent.elapsed() >= kCardBatchMs) {
            // The time limit stops the making of cards, not their reuse, and the first card of the
            // list is made whatever the time. With 50 new visits, if card 1 takes 2 ms, the loop
            // stops at visit 2; the next pass reuses card 1 and goes on from there.
            _filling = true;
            break;
        } else {
            card = _card(visit, callingAllowed);
        }
        _listColumn->addWidget(card);
        _listCards.append(card);
    }
    if (_filling)
        _nextFill.ask();
    // Also reached when the page's one visit is that of the visitor inside. It cannot happen while
    // filling, since the loop stops early only with a card in the list.
    if (_listCards.isEmpty()) {
        _listColumn->addWidget(wrappedLine(u"इस सूची में अभी कोई विजिटर नहीं है।"_s,
                                           u"politicianReceptionEmpty"_s, ColourRole::MutedText));
    }
}

// Works the rights out afresh on each render, so a kept card follows a change of busy, day or
// control without being rebuilt. The caller passes `callingAllowed`: the controller's answer for
// the list, false for the visitor inside.
PoliticianVisitCardRights PoliticianReception::_rights(const PoliticianVisit &visit,
                                                       bool callingAllowed) const
{
    PoliticianVisitCardRights rights;
    const PoliticianReceptionController &c = *_controller;
    rights.mayControl = c.mayControl();
    rights.shownDayIsToday = c.today();
    rights.busy = c.busy();
    rights.callingAllowed = callingAllowed;
    // Only the visitor inside is called again, and only by whoever may act on the card.
    rights.repeatOffered
        = visit.status == PoliticianVisitStatus::called && c.mayControl() && c.today() && !c.busy();
    // Neither the day nor the visit's status counts here: the owner may open a case from a past
    // day's visit as well.
    rights.caseOffered = c.owner() && !c.busy();
    return rights;
}

// The handlers capture the visit by value, because the controller replaces its page while cards
// live on. The card has no parent until the caller adds it to a column.
PoliticianVisitCard *PoliticianReception::_card(const PoliticianVisit &visit, bool callingAllowed)
{
    auto *card = new PoliticianVisitCard(visit, _rights(visit, callingAllowed));
    connect(card, &PoliticianVisitCard::actionRequested, this,
            [this, visit](PoliticianVisitAction action) { detach(_change(visit, action)); });
    // No visit is passed along: the controller repeats the call of whoever it holds as current at
    // that moment.
    connect(card, &PoliticianVisitCard::repeatRequested, _controller,
            [controller = _controller] { detach(controller->repeat()); });
    connect(card, &PoliticianVisitCard::caseRequested, this,
            [this, visit] { detach(_case(visit)); });
    connect(card, &PoliticianVisitCard::detailsRequested, this,
            [this, visit] { detach(_details(visit)); });
    return card;
}

// The visit is taken by value so that it lives in the coroutine: the card whose handler started
// this may be discarded during the wait.
QCoro::Task<> PoliticianReception::_change(PoliticianVisit visit, PoliticianVisitAction action)
{
    const QPointer<PoliticianReception> guard(this);
    // Asked before the prompt, so that no question is put about a change that would be refused.
    // The controller asks again in change(), since the state may move on while the prompt is open.
    if (!_controller->mayChange(visit, action))
        co_return;
    if (action == PoliticianVisitAction::decline) {
        Prompt prompt;
        prompt.objectName = u"politicianVisitDeclinePrompt"_s;
        prompt.title = u"आज मुलाकात की अनुमति नहीं देनी है?"_s;
        prompt.text = visit.name + u" को “प्रवेश नहीं देना” सूची में रखा जाएगा।"_s;
        prompt.accept = {u"हाँ, आज नहीं बुलाना"_s, u"politicianVisitDeclineYes"_s};
        prompt.cancel = {u"वापस"_s, u"politicianVisitDeclineNo"_s};
        prompt.enterCancels = true;
        auto asking = confirm(this, prompt);
        const bool yes = co_await asking;
        // `guard` is tested before _controller is read, as that member is gone together with the
        // page. Access and control are looked at again because either may be withdrawn while the
        // question stands.
        if (!yes || !guard || !_controller->hasAccess() || !_controller->mayControl())
            co_return;
    }
    auto changing = _controller->change(std::move(visit), action);
    // Nothing of the page is used after this wait, so no further test of `guard` is needed.
    co_await changing;
}

// Any call being spoken is stopped, and the stop waited for, before the editor opens.
QCoro::Task<> PoliticianReception::_case(PoliticianVisit visit)
{
    if (!_controller->owner() || _controller->busy() || !_controller->hasAccess())
        co_return;
    const QPointer<PoliticianReception> guard(this);
    auto quieting = _controller->quiet();
    co_await quieting;
    if (!guard)
        co_return;
    VisitorCaseEditorValues values;
    values.visitId = visit.id;
    values.visitorName = visit.name;
    values.visitorPhone = visit.phone;
    values.visitorAddress = visit.address;
    // The description takes the whole reason and the subject its shortened form: a reason of 250
    // units is kept in full here and cut to 200, or 199, below.
    values.visitorDescription = visit.reason;
    values.visitorSubject = caseSubject(visit.reason);
    auto editing = showVisitorCaseEditor(this, _controller->session(), _controller->businessId(),
                                         reception::kCategory, values);
    co_await editing;
}

QCoro::Task<> PoliticianReception::_add()
{
    if (_controller->busy())
        co_return;
    const QPointer<PoliticianReception> guard(this);
    auto quieting = _controller->quiet();
    co_await quieting;
    if (!guard || !_controller->hasAccess())
        co_return;
    // With no navigator above the page nothing opens, though a call being spoken has been stopped
    // by then.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The new visit shows up through the live page; the form's own answer is not needed.
    auto *form = new VisitorBookingForm(_controller->session(), _controller->businessId(),
                                        StaffBookingKind::walkIn, reception::kCategory);
    auto registering = navigator->pushForResult<bool>(form);
    form->setFocus(Qt::OtherFocusReason);
    co_await registering;
}

QCoro::Task<> PoliticianReception::_details(PoliticianVisit visit)
{
    // Read once, as the prompt opens: a permission that arrives or goes later does not change a
    // prompt already shown. Without it neither the name nor any other detail of the visit is put
    // into the prompt.
    const bool allowed = _controller->detailsAllowed();
    Prompt prompt;
    prompt.objectName = u"politicianVisitDetailsPrompt"_s;
    prompt.accept = {u"बंद करें"_s, u"politicianVisitDetailsClose"_s};
    prompt.titleName = u"politicianVisitDetailsTitle"_s;
    prompt.textName = u"politicianVisitDetailsText"_s;
    if (allowed) {
        prompt.title = visit.name;
        prompt.text = visit.reason + u"\n\nमोबाइल: "_s + visit.phone + u"\nपता: "_s + visit.address;
    } else {
        prompt.title = u"विजिटर विवरण"_s;
        prompt.text = u"निजी विवरण की अनुमति की पुष्टि नहीं हुई है। अनुमति उपलब्ध होने पर विवरण "
                      u"दिखेगा।"_s;
    }
    auto showing = showTextPrompt(this, prompt);
    co_await showing;
}

QCoro::Task<> PoliticianReception::_chooseDate()
{
    if (_controller->busy())
        co_return;
    const QPointer<PoliticianReception> guard(this);
    const Timestamp now = _controller->session().clock.now();
    auto picking
        = showDatePicker(this, _controller->shownDate(), QDate(2020, 1, 1), businessDate(now, 1));
    // Empty when no day was picked, and then the shown day stays as it is.
    const std::optional<QDate> picked = co_await picking;
    if (!guard || !picked)
        co_return;
    // showDay() itself refuses while busy, so a change begun while the picker was open is not
    // disturbed.
    _controller->showDay(*picked);
}

} // namespace parvelo
