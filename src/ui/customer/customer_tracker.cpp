/*
 * Finds today's live queues for a place and category, and starts a booking from one of them. A new
 * choice in one picker clears the later ones and opens the next; the last one calls
 * _performSearch(), whose live query reports each change to _refresh(). _refresh() draws the
 * widget from State, picks one results page and leaves the cards to _showCards(), which builds
 * them in batches as the list scrolls. Two generation numbers tell when the cards belong to an
 * older search. The dialog handlers are coroutines that can outlast the widget, so they test a
 * QPointer after waiting, before they touch the state.
 */
#include "ui/customer/customer_tracker.h"

#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/business/location_directory.h"
#include "models/customer/tracker_queue.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/url/url_opener.h"
#include "services/customer/customer_tracker_source.h"
#include "ui/customer/customer_booking_dialog.h"
#include "ui/customer/customer_booking_steps.h"
#include "ui/customer/live_queue_card.h"
#include "ui/customer/tracker_error_panel.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/searchable_list_dialog.h"
#include "ui/widgets/forms/picker_field.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kTrackerMessageTime {4};

/// Cards built at a time: about two screens of them.
constexpr size_t kCardBatch = 8;

} // namespace

struct CustomerTracker::State
{
    State(CustomerScreenDeps screenDeps, Record recordBooking)
        : deps(std::move(screenDeps))
        , record(std::move(recordBooking))
        , source(deps.session.firestore)
    { }

    // Declared before `source`, which is built from its session: members are initialised in the
    // order of their declaration.
    CustomerScreenDeps deps;
    Record record;
    FirestoreCustomerTrackerSource source;
    QString dateKey;
    bool active = true;
    // Set by a search and cleared when a choice changes. It stays set while the finder is
    // inactive, although the query itself is dropped then, and tells setActive() to search again.
    bool searched = false;
    // The four choices fill from the top: a later one is set only while those before it are. Code
    // that has checked `tehsil` therefore reads `state` and `district` unchecked, and whoever
    // changes a choice must clear the later ones.
    std::optional<QString> state;
    std::optional<QString> district;
    std::optional<QString> tehsil;
    std::optional<QString> category;
    std::unique_ptr<LiveQuery<FirestoreCustomerTrackerSource::QueueList>> search;
    /// Grows with every search, reset and deactivation: the cards of one search are never
    /// those of another.
    quint64 searchGeneration = 0;
    // The value of `searchGeneration` for which `cards` was last cleared. When the two differ,
    // _refresh() drops the cards before it shows anything new.
    quint64 cardGeneration = 0;
    /// How many of the listed queues have cards; more are built as the list scrolls.
    size_t cardsWanted = kCardBatch;
    // True when the last answer listed more queues than have cards.
    bool moreCards = false;
    Timer *dateTimer = nullptr;

    QWidget *content = nullptr;
    PickerField *statePicker = nullptr;
    PickerField *districtPicker = nullptr;
    PickerField *tehsilPicker = nullptr;
    PickerField *categoryPicker = nullptr;
    QLabel *dateLine = nullptr;
    QPushButton *refresh = nullptr;
    QLabel *cachedNotice = nullptr;
    PageStates *results = nullptr;
    TrackerErrorPanel *error = nullptr;
    QScrollArea *list = nullptr;
    QVBoxLayout *cardColumn = nullptr;
    // Keyed by queue id. The widgets belong to their Qt parent once placed, so the map holds
    // QPointers and its readers allow for a null one.
    std::map<QString, QPointer<LiveQueueCard>> cards;
};

CustomerTracker::CustomerTracker(CustomerScreenDeps deps, Record record, QWidget *parent)
    : QWidget(parent)
    , _state(std::make_unique<State>(std::move(deps), std::move(record)))
{
    setObjectName(u"customerTracker"_s);
    _state->dateKey = queueDateKey(businessDate(_state->deps.session.clock.now()));
    _buildSelectors();
    _buildResults();

    // The desktop's nearest thing to a resume: the window becomes active again, perhaps
    // after the computer slept through midnight.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        _refreshDate();
                });
    }
    _scheduleDateRefresh();
    _refresh();
}

// The cards are deleted at once rather than through deleteLater(): left to ~QWidget(), they would
// go only after `_state`, and the source in it, had been destroyed.
CustomerTracker::~CustomerTracker()
{
    // The cards listen through the finder's source: they go before it does.
    for (auto &[id, card] : _state->cards)
        delete card.data();
    _state->cards.clear();
    _state->search.reset();
}

void CustomerTracker::setActive(bool active)
{
    if (active == _state->active)
        return;
    // Set before the search below, because _performSearch() returns at once while the finder is
    // inactive.
    _state->active = active;
    if (active) {
        if (_state->searched)
            _performSearch();
        _refresh();
        return;
    }
    // The choices and the searched flag stay, so the search comes back with the tab.
    ++_state->searchGeneration;
    LiveQuery<FirestoreCustomerTrackerSource::QueueList>::retire(std::move(_state->search));
    _refresh();
}

bool CustomerTracker::isActive() const
{
    return _state->active;
}

QString CustomerTracker::dateKey() const
{
    return _state->dateKey;
}

// Has to run before _buildResults(), which puts these widgets into the layout; until then they
// have no parent.
void CustomerTracker::_buildSelectors()
{
    State &s = *_state;
    const auto picker = [this](const QString &objectName, const QString &placeholder) {
        auto *field = new PickerField(QIcon(), placeholder);
        field->setObjectName(objectName);
        field->setMinimumHeight(40);
        setFieldLook(field);
        return field;
    };
    s.statePicker = picker(u"trackerState"_s, u"Select State"_s);
    s.districtPicker = picker(u"trackerDistrict"_s, u"Select District"_s);
    s.tehsilPicker = picker(u"trackerTehsil"_s, u"Select Tehsil"_s);
    s.categoryPicker = picker(u"trackerCategory"_s, u"Select Category"_s);
    connect(s.statePicker, &QPushButton::clicked, this, [this] { detach(_onStateTapped()); });
    connect(s.districtPicker, &QPushButton::clicked, this, [this] { detach(_onDistrictTapped()); });
    connect(s.tehsilPicker, &QPushButton::clicked, this, [this] { detach(_onTehsilTapped()); });
    connect(s.categoryPicker, &QPushButton::clicked, this, [this] { detach(_onCategoryTapped()); });

    s.dateLine = new QLabel;
    s.dateLine->setObjectName(u"trackerDate"_s);
    setTone(s.dateLine, ColourRole::MutedText);
    s.refresh = new QPushButton;
    s.refresh->setObjectName(u"trackerRefresh"_s);
    s.refresh->setIcon(signIcon(Sign::Refresh, paletteColour(ColourRole::CustomerAccent)));
    s.refresh->setToolTip(u"Refresh clinics"_s);
    s.refresh->setAccessibleName(u"Refresh clinics"_s);
    setButtonLook(s.refresh, ButtonLook::BareIcon);
    s.refresh->setAutoDefault(true);
    connect(s.refresh, &QPushButton::clicked, this, [this] { _performSearch(); });

    s.cachedNotice = wrappedLine(u"Cached or offline results. Waiting for a server update."_s,
                                 u"trackerCachedNotice"_s, ColourRole::Attention);
}

void CustomerTracker::_buildResults()
{
    State &s = *_state;
    s.results = new PageStates({.loadingPage = u"trackerLoading"_s,
                                .loadingIndicator = u"trackerLoadingIndicator"_s,
                                .messagePage = u"trackerMessagePage"_s,
                                .message = u"trackerMessage"_s});
    s.results->setObjectName(u"trackerResults"_s);
    s.error = new TrackerErrorPanel;
    connect(s.error, &TrackerErrorPanel::retryRequested, this, [this] { _performSearch(); });
    s.results->addPage(s.error);

    auto *cards = new QWidget;
    cards->setObjectName(u"trackerCards"_s);
    // The stretch stays the last item. _showCards() inserts its cards at 0, 1, 2 and so on, in
    // front of it, so that a short list keeps to the top.
    s.cardColumn
        = layout::column({layout::stretch(1)}, {.spacing = 12, .margins = QMargins(0, 0, 4, 0)});
    cards->setLayout(s.cardColumn);
    s.list = new QScrollArea;
    s.list->setObjectName(u"trackerList"_s);
    s.list->setWidgetResizable(true);
    s.list->setFrameShape(QFrame::NoFrame);
    s.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    s.list->setWidget(cards);
    // Checked once the scroll or the layout has settled, never inside the layout's own pass.
    const auto nearTheEnd = [this] {
        QMetaObject::invokeMethod(
            this, [this] { _buildMoreCardsWhenNearTheEnd(); }, Qt::QueuedConnection);
    };
    // Both signals are needed: the value changes when the user scrolls, the range when cards are
    // added or the window is resized without any scrolling.
    connect(s.list->verticalScrollBar(), &QScrollBar::valueChanged, this, nearTheEnd);
    connect(s.list->verticalScrollBar(), &QScrollBar::rangeChanged, this, nearTheEnd);
    s.results->addPage(s.list);

    auto *selectors
        = layout::panel(u"trackerSelectors"_s,
                        layout::column({layout::row({s.statePicker, s.districtPicker}),
                                        layout::row({s.tehsilPicker, s.categoryPicker})},
                                       {.spacing = 8, .margins = QMargins(12, 12, 12, 12)}));
    setSurface(selectors, SurfaceLook::FramedPanel);

    s.content = layout::panel(
        u"trackerContent"_s,
        layout::column({selectors, layout::row({s.dateLine, s.refresh, layout::stretch(1)}),
                        s.cachedNotice, layout::Item(s.results).stretched(1)},
                       {.spacing = 8, .margins = QMargins()}));
    layout::set(this,
                layout::column({s.content}, {.spacing = 0, .margins = QMargins(12, 12, 12, 12)}));
}

QCoro::Task<std::optional<QString>> CustomerTracker::_showSearchableDialog(QString title,
                                                                           QStringList items)
{
    auto choosing = showSearchableListDialog(this, std::move(title), std::move(items));
    std::optional<QString> chosen = co_await choosing;
    co_return chosen;
}

// The first link of a chain: state, district, tehsil, category, search. It goes on only after a
// new choice; closing a dialog or choosing the same value again stops it there and leaves the
// current search alone. Nothing is touched after the last co_await, when the finder may be gone.
QCoro::Task<> CustomerTracker::_onStateTapped()
{
    const QPointer<CustomerTracker> guard(this);
    QStringList states;
    for (const LocationState &state : locationDirectory().states())
        states.append(state.name);
    auto choosing = _showSearchableDialog(u"Select State"_s, states);
    const std::optional<QString> chosen = co_await choosing;
    // The guard is tested first, because `_state` must not be read once the finder has been
    // destroyed behind the open dialog.
    if (!guard || !chosen || chosen == _state->state)
        co_return;
    _state->state = chosen;
    _state->district.reset();
    _state->tehsil.reset();
    _state->category.reset();
    _resetSearch();
    _refresh();
    auto next = _onDistrictTapped();
    co_await next;
}

QCoro::Task<> CustomerTracker::_onDistrictTapped()
{
    const QPointer<CustomerTracker> guard(this);
    // Looked up by name again, since this runs both from a click and from _onStateTapped().
    // Without a state, or with a name the directory does not have, no dialog opens.
    const LocationState *state
        = _state->state ? locationDirectory().state(*_state->state) : nullptr;
    if (!state)
        co_return;
    QStringList districts;
    for (const LocationDistrict &district : state->districts)
        districts.append(district.name);
    auto choosing = _showSearchableDialog(u"Select District"_s, districts);
    const std::optional<QString> chosen = co_await choosing;
    if (!guard || !chosen || chosen == _state->district)
        co_return;
    // The state stays; the tehsil and category belonged to the old district and go.
    _state->district = chosen;
    _state->tehsil.reset();
    _state->category.reset();
    _resetSearch();
    _refresh();
    auto next = _onTehsilTapped();
    co_await next;
}

QCoro::Task<> CustomerTracker::_onTehsilTapped()
{
    const QPointer<CustomerTracker> guard(this);
    const LocationState *state
        = _state->state ? locationDirectory().state(*_state->state) : nullptr;
    // Needs both steps of the lookup: a missing state or district gives null, and the handler ends
    // without a dialog.
    const LocationDistrict *district
        = state && _state->district ? state->district(*_state->district) : nullptr;
    if (!district)
        co_return;
    auto choosing = _showSearchableDialog(u"Select Tehsil"_s, district->tehsils);
    const std::optional<QString> chosen = co_await choosing;
    if (!guard || !chosen || chosen == _state->tehsil)
        co_return;
    _state->tehsil = chosen;
    _state->category.reset();
    _resetSearch();
    _refresh();
    auto next = _onCategoryTapped();
    co_await next;
}

QCoro::Task<> CustomerTracker::_onCategoryTapped()
{
    const QPointer<CustomerTracker> guard(this);
    // A chosen tehsil implies a state and a district, so this one check is enough.
    if (!_state->tehsil)
        co_return;
    QStringList categories;
    for (QStringView category : TrackerFilter::categoryChoices)
        categories.append(category.toString());
    auto choosing = _showSearchableDialog(u"Select Category"_s, categories);
    const std::optional<QString> chosen = co_await choosing;
    if (!guard || !chosen || chosen == _state->category)
        co_return;
    _state->category = chosen;
    _resetSearch();
    // The last choice starts the search instead of opening another picker; _performSearch() also
    // redraws.
    _performSearch();
}

// Drops the query and raises the generation but draws nothing, so the old cards stay on the screen
// until the caller goes on to _refresh() or _performSearch().
void CustomerTracker::_resetSearch()
{
    ++_state->searchGeneration;
    LiveQuery<FirestoreCustomerTrackerSource::QueueList>::retire(std::move(_state->search));
    _state->searched = false;
}

// Also serves the refresh button, the error panel's retry, a new business date and the return to
// the tab. It does nothing until all choices are made, and starts from nothing each time: cards of
// the previous search are not carried over, even for the same filter.
void CustomerTracker::_performSearch()
{
    State &s = *_state;
    if (!s.active || !s.tehsil || !s.category)
        return;
    _resetSearch();
    // Read anew, so that a search started just after midnight asks for the new day even if the
    // date timer has not fired yet.
    s.dateKey = queueDateKey(businessDate(s.deps.session.clock.now()));
    s.searched = true;
    const TrackerFilter filter {*s.state, *s.district, *s.tehsil, *s.category};
    // Stored before it is started, because the callback leads to _refresh(), which reads the query
    // from `search`.
    s.search = s.source.queues(filter, s.dateKey, s.deps.session.timers, [this] { _refresh(); });
    s.search->start();
    _refresh();
}

// Creates the timer on the first call and afterwards only restarts it, so that at most one wait is
// pending however often the window becomes active.
void CustomerTracker::_scheduleDateRefresh()
{
    if (!_state->dateTimer) {
        _state->dateTimer = _state->deps.session.timers.createTimer(this);
        _state->dateTimer->setSingleShot(true);
        connect(_state->dateTimer, &Timer::timeout, this, &CustomerTracker::_refreshDate);
    }
    _state->dateTimer->stop();
    // Rounded up: with 0.4 ms left it waits 1 ms. Rounded down it would wait 0 ms, find the old
    // date and start over.
    _state->dateTimer->start(std::chrono::ceil<std::chrono::milliseconds>(
        untilNextBusinessDate(_state->deps.session.clock.now())));
}

void CustomerTracker::_refreshDate()
{
    State &s = *_state;
    // A timer that fires early finds the same day and simply waits again for the rest.
    const QString today = queueDateKey(businessDate(s.deps.session.clock.now()));
    if (today != s.dateKey) {
        s.dateKey = today;
        // While inactive only the date changes here; setActive() searches again when the finder
        // comes back.
        if (s.searched && s.active)
            _performSearch();
        _refresh();
    }
    // Needed even when the day is the same, because the timer is single-shot, and a wait begun
    // before the computer slept may no longer match the clock.
    _scheduleDateRefresh();
}

// Takes the cards out of the layout now and leaves the deletion to the event loop, so that a card
// in the middle of handling an event is not destroyed under it.
void CustomerTracker::_clearCards()
{
    for (auto &[id, card] : _state->cards) {
        if (card) {
            _state->cardColumn->removeWidget(card);
            card->hide();
            card->deleteLater();
        }
    }
    _state->cards.clear();
}

// Can be called at any time and any number of times, as it draws from State alone. The early
// returns below settle on one results page, in this order: the prompt, loading, the error, the
// empty answer, the list.
void CustomerTracker::_refresh()
{
    State &s = *_state;
    s.content->setVisible(s.active);

    const auto show = [](PickerField *picker, const std::optional<QString> &value, bool enabled) {
        picker->setValue(value);
        picker->setEnabled(enabled);
    };
    show(s.statePicker, s.state, true);
    // A picker opens up when the choice before it has been made.
    show(s.districtPicker, s.district, s.state.has_value());
    show(s.tehsilPicker, s.tehsil, s.district.has_value());
    show(s.categoryPicker, s.category, s.tehsil.has_value());
    s.dateLine->setText(u"Business date: "_s + s.dateKey + u" (India time)"_s);
    s.refresh->setEnabled(s.searched);

    const LiveQuery<FirestoreCustomerTrackerSource::QueueList> *search = s.search.get();
    const LivePhase phase = search ? search->phase() : LivePhase::loading;
    // Null while loading and after a failure without a usable value. A query that has ended still
    // counts, so its last answer stays on the screen.
    const FirestoreCustomerTrackerSource::QueueList *snapshot
        = search && (phase == LivePhase::ready || phase == LivePhase::ended) ? search->value()
                                                                             : nullptr;
    s.cachedNotice->setVisible(snapshot && !snapshot->confirmed());

    // A new search, or one with no answer to show, starts again with an empty list and a first
    // batch of 8 cards.
    if (s.cardGeneration != s.searchGeneration || !snapshot) {
        _clearCards();
        s.cardGeneration = s.searchGeneration;
        s.cardsWanted = kCardBatch;
        s.moreCards = false;
    }
    if (!s.searched || !search) {
        s.results->showMessage(
            u"Select State, District, Tehsil, and\nCategory above to search queues"_s);
        return;
    }
    // Tested before the missing snapshot, because a loading query has none either and would be
    // shown as an error.
    if (phase == LivePhase::loading) {
        s.results->showLoading();
        return;
    }
    if (!snapshot) {
        s.error->setError(search->error());
        s.results->showPage(s.error);
        return;
    }
    if (snapshot->items.empty()) {
        // An empty answer from the server means that there are no queues; an empty one from the
        // cache only means that none are known here.
        s.results->showMessage(
            snapshot->confirmed()
                ? u"No active live queues found for this category."_s
                : u"No cached queues. Connect to the internet to check availability."_s);
        return;
    }

    _showCards(*snapshot);
    s.results->showPage(s.list);
}

// Called for each new answer and each further batch. Cards are matched by queue id, so those
// already built keep their widgets and listeners and just receive the new queue data.
void CustomerTracker::_showCards(const FirestoreCustomerTrackerSource::QueueList &snapshot)
{
    State &s = *_state;
    // One card per queue, kept while the same search keeps listing it, in the answer's order.
    // Only the first ones are built, and more as the list scrolls towards its end: a card is a
    // dozen styled widgets and a listener of its own.
    const size_t built = std::min(snapshot.items.size(), s.cardsWanted);
    std::map<QString, QPointer<LiveQueueCard>> kept;
    const QString fallbackAddress = *s.tehsil + u", "_s + *s.district;
    for (size_t i = 0; i < built; ++i) {
        const TrackerQueue &queue = snapshot.items[i];
        QPointer<LiveQueueCard> card;
        if (auto found = s.cards.find(queue.id); found != s.cards.end() && found->second) {
            card = found->second;
            // Taken out of the old map, so that what remains there afterwards is what the answer
            // no longer lists.
            s.cards.erase(found);
            card->setQueue(queue);
            card->setSearchConfirmed(snapshot.confirmed());
        } else {
            // The callback keeps a copy of the id, not of the reference `queue`, which points into
            // a snapshot that a later answer may replace.
            card = new LiveQueueCard(queue, s.source, s.deps.session.timers,
                                     s.deps.session.urlOpener, snapshot.confirmed(),
                                     fallbackAddress, [this, id = queue.id] { _book(id); });
        }
        // A kept card leaves its old place, so that it can go back in at its new index; for a new
        // card this does nothing.
        s.cardColumn->removeWidget(card);
        kept.emplace(queue.id, card);
    }
    // Deletes the cards not taken over above. With the kept ones already out of the layout, just
    // the stretch is left in it, and the indexes of the loop below are right.
    _clearCards();
    s.cards = std::move(kept);
    for (size_t i = 0; i < built; ++i) {
        if (const QPointer<LiveQueueCard> &card = s.cards[snapshot.items[i].id])
            s.cardColumn->insertWidget(int(i), card);
    }
    s.moreCards = built < snapshot.items.size();
    // A list that does not fill the view yet has no scrolling to wait for.
    if (s.moreCards) {
        // Queued, because the scroll bar's range is still the old one until the new cards have
        // been laid out.
        QMetaObject::invokeMethod(
            this, [this] { _buildMoreCardsWhenNearTheEnd(); }, Qt::QueuedConnection);
    }
}

// Arrives through queued calls, so the search may have been reset or another page shown since; the
// checks cover that. "Near the end" is within one view's height of it: with a maximum of 1200 and
// a view of 400, from 800 on. A list too short to scroll has value and maximum 0 and passes at
// once, batch after batch, until the view is filled.
void CustomerTracker::_buildMoreCardsWhenNearTheEnd()
{
    State &s = *_state;
    const QScrollBar *bar = s.list->verticalScrollBar();
    if (!s.moreCards || !s.search || !s.search->value() || s.results->currentPage() != s.list
        || bar->value() < bar->maximum() - s.list->viewport()->height())
        return;
    // Shows the same answer again with a higher limit, so the cards already there are kept and the
    // next ones are added.
    s.cardsWanted += kCardBatch;
    _showCards(*s.search->value());
}

// Looks the card up when the button is pressed, so the booking uses the queue data as last
// updated, and a card that has gone since does nothing.
void CustomerTracker::_book(const QString &queueId)
{
    const auto found = _state->cards.find(queueId);
    if (found == _state->cards.end() || !found->second)
        return;
    const TrackerQueue &queue = found->second->queue();
    detach(_showCustomerBookingDialog(queue.businessId, queue.businessName, queue.category));
}

// The parameters are taken by value because the caller passes strings of a card that may be
// deleted while a dialog is open.
QCoro::Task<> CustomerTracker::_showCustomerBookingDialog(QString businessId, QString businessName,
                                                          QString category)
{
    const QPointer<CustomerTracker> guard(this);
    // Copies: the finder may go while a dialog is open.
    const CustomerScreenDeps deps = _state->deps;
    const Record record = _state->record;
    const QString dateKey = _state->dateKey;
    QWidget *finder = this;
    const SessionContext &session = deps.session;
    // This category takes no booking here; the customer just gets a message, and no sign-in is
    // needed for it.
    if (BusinessCategory::isPolitician(Value(category))) {
        showSnackBar(finder,
                     u"मुलाकात के लिए कार्यालय में विजिटर रजिस्ट्रेशन कराएँ। बुलाने की अनुमति "
                     u"कार्यालय तय करेगा।"_s,
                     SnackBarKind::Info, kTrackerMessageTime);
        co_return;
    }
    const std::optional<AuthUser> user = session.auth.currentUser();
    if (!user)
        co_return;
    // Remembered because the account can change while a dialog is open. It is compared again after
    // the payment choice and before the booking is recorded, so that a booking does not land in
    // another account's list.
    const QString uid = user->uid;

    const QString normalized = BusinessCategory::normalize(Value(category));
    // Only these two categories ask how to pay; the others go straight to the booking dialog.
    if (normalized == u"Clinic"_s || normalized == u"Hospital"_s) {
        auto choosing = choosePayment(finder);
        const std::optional<PaymentChoice> choice = co_await choosing;
        if (!guard || !choice || deps.session.auth.currentUid() != uid)
            co_return;
        if (*choice == PaymentChoice::online) {
            auto opening = attempt(
                deps.session.urlOpener.open(payPageUrl(deps.paySite(), businessId, dateKey)));
            const Outcome<bool> opened = co_await opening;
            if (!guard)
                co_return;
            // An attempt that failed and an opener that answered false are treated alike: the page
            // did not open.
            if (opened && opened.value()) {
                showSnackBar(finder,
                             u"टोकन और रसीद ब्राउज़र में मिलेंगे। ऐप में बुकिंग जोड़ने के लिए उसका "
                             u"बुकिंग कोड और बुकिंग वाले मोबाइल का OTP इस्तेमाल करें।"_s,
                             SnackBarKind::Info, kTrackerMessageTime);
            } else {
                showSnackBar(finder, u"भुगतान पेज नहीं खुला। इंटरनेट जाँचकर फिर प्रयास करें।"_s,
                             SnackBarKind::Error, kTrackerMessageTime);
            }
            // The online way ends here: the booking is made in the browser, so there is no receipt
            // to record.
            co_return;
        }
    }

    // Prefills the dialog without the country code: "+9155555" becomes "55555". An account without
    // a phone number gives an empty field.
    QString initialPhone = user->phoneNumber.value_or(QString());
    if (const qsizetype at = initialPhone.indexOf(u"+91"_s); at >= 0)
        initialPhone.remove(at, 3);
    // The closure carries its own session, account and business id and does not use the finder.
    // The account is the one that opened the dialog, whoever is signed in when the booking is
    // sent.
    CustomerBookingDialog::Book book = [session = deps.session, storage = &deps.secureStorage, uid,
                                        businessId](QDate date, ValueMap fields) {
        return bookFor(session, storage, uid, businessId, date, std::move(fields));
    };
    auto dialog = showCustomerBookingDialog(finder, std::move(book), session.clock, businessName,
                                            initialPhone, category);
    const std::optional<CustomerBookingResult> result = co_await dialog;
    if (!guard || !result)
        co_return;
    // With another account signed in by now, the booking is not recorded, but the message below
    // still tells that the request was sent.
    if (deps.session.auth.currentUid() == uid) {
        record(CustomerBookingReceipt(uid, businessId, businessName, result->date,
                                      result->tokenNumber));
    }
    showSnackBar(finder,
                 u"Booking request #"_s + QString::number(result->tokenNumber) + u" for "_s
                     + queueDateKey(result->date)
                     + u" was sent. The clinic must confirm it before you join the queue."_s,
                 SnackBarKind::Success, kTrackerMessageTime);
}

} // namespace parvelo
