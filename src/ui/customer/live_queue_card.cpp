/*
 * Builds one card's widgets once and afterwards only refills them. Three inputs decide what it
 * shows: the queue record, whether the search result is confirmed, and the live summary document.
 * A change to any of them ends in the same redraw, which reads all three again. Booking passes
 * through one test of confirmation, used for the button's state and again on the click. Retry
 * restarts the existing live document rather than creating another.
 */
#include "ui/customer/live_queue_card.h"

#include "models/queue/token_schema.h"
#include "platform/async/detach.h"
#include "ui/booking/patient/intake_field_parts.h"
#include "ui/customer/customer_link_actions.h"
#include "ui/customer/tracker_error_panel.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr qint64 kWaitingLimit = 1'000'000'000;

QLabel *queueCardText(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    // Names and addresses come from the business's own documents.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The caller passes in the value label and keeps its pointer, so a redraw can change the number
// without rebuilding the column.
QWidget *queueCountColumn(const QString &caption, QLabel *value)
{
    auto *title = new QLabel(caption);
    title->setTextFormat(Qt::PlainText);
    setTone(title, ColourRole::MutedText);
    setTitleFont(*value, 1.4);
    return layout::panel({}, layout::column({title, value}, {.spacing = 2, .margins = QMargins()}));
}

} // namespace

// The parameter `queue` is moved from in the initialiser list, so the body must read `_queue`.
// `_live` stays null until the end of the body.
LiveQueueCard::LiveQueueCard(TrackerQueue queue, const FirestoreCustomerTrackerSource &source,
                             TimerFactory &timers, UrlOpener &urlOpener, bool searchConfirmed,
                             QString fallbackAddress, std::function<void()> book, QWidget *parent)
    : QFrame(parent)
    , _queue(std::move(queue))
    , _source(source)
    , _timers(timers)
    , _urlOpener(urlOpener)
    , _searchConfirmed(searchConfirmed)
    , _fallbackAddress(std::move(fallbackAddress))
    , _book(std::move(book))
    , _name(queueCardText(u"liveQueueName"_s))
    , _category(queueCardText(u"liveQueueCategory"_s))
    , _address(queueCardText(u"liveQueueAddress"_s))
    , _directions(new QPushButton(u"Directions"_s))
    , _error(new TrackerErrorPanel)
    , _progress(busyIndicator())
    , _notice(new QLabel(u"Cached or pending data; live counts are not confirmed."_s))
    , _current(new QLabel)
    , _waiting(new QLabel)
    , _bookButton(new QPushButton(u"Book Your Token"_s))
{
    setObjectName(u"liveQueueCard-"_s + _queue.id);
    setSurface(this, SurfaceLook::Card);
    setTitleFont(*_name, 1.25);
    setTone(_category, ColourRole::MutedText);

    _directions->setObjectName(u"liveQueueDirections"_s);
    _directions->setIcon(signIcon(Sign::ArrowForward, paletteColour(ColourRole::Accent)));
    setButtonLook(_directions, ButtonLook::Link);
    // The address is read at the click, not captured here, so directions follow the latest
    // setQueue(). The fallback address is never used for them.
    connect(_directions, &QPushButton::clicked, this,
            [this] { detach(openClinicDirections(this, _urlOpener, _queue.address)); });

    _progress->setObjectName(u"liveQueueProgress"_s);
    _notice->setObjectName(u"liveQueueNotice"_s);
    _notice->setWordWrap(true);
    setTone(_notice, ColourRole::Attention);
    _current->setObjectName(u"current-"_s + _queue.id);
    _waiting->setObjectName(u"waiting-"_s + _queue.id);
    _countsPanel = layout::panel(
        u"liveQueueCounts"_s,
        layout::column(
            {_notice,
             layout::row({queueCountColumn(u"Current Token"_s, _current),
                          queueCountColumn(u"Waiting (excluding current)"_s, _waiting)})},
            {.spacing = 6, .margins = QMargins()}));

    _bookButton->setObjectName(u"liveQueueBook"_s);
    _bookButton->setIcon(signIcon(Sign::CalendarCheck, paletteColour(ColourRole::OnAccent)));
    setButtonLook(_bookButton, ButtonLook::Primary, ColourRole::CustomerAccent);
    _bookButton->setMinimumHeight(36);
    _bookButton->setAutoDefault(true);
    // Confirmation is tested again at the click, and an empty `_book` is skipped because calling
    // an empty std::function throws.
    connect(_bookButton, &QPushButton::clicked, this, [this] {
        if (isLive() && _book)
            _book();
    });

    connect(_error, &TrackerErrorPanel::retryRequested, this, &LiveQueueCard::_listen);

    layout::set(this,
                layout::column({_name, _category, _address,
                                layout::Item(_directions).aligned(Qt::AlignLeft), intakeDivider(),
                                _error, _progress, _countsPanel, _bookButton},
                               {.spacing = 6, .margins = QMargins(16, 14, 16, 14)}));

    // Created after all the widgets, because its callback runs _refresh(), which writes to them.
    // _listen() must follow, as both it and _refresh() dereference `_live` without a null test.
    _live = _source.waitingTokens(_queue.id, _timers, [this] { _refresh(); });
    _listen();
}

LiveQueueCard::~LiveQueueCard() = default;

// Only a summary of exactly one map that has `summaryWaiting` is read; anything else gives the
// default of no token and 0 waiting. The stored waiting figure includes the token being served, so
// that one is taken off: current 12 with waiting 5 shows 4, while waiting 5 with no current token
// shows 5.
LiveQueueCard::Counts
LiveQueueCard::counts(const FirestoreCustomerTrackerSource::WaitingSummary &summary)
{
    if (summary.items.size() != 1 || !summary.items.front().isMap()
        || !summary.items.front().contains(u"summaryWaiting"))
        return {};
    const Value &item = summary.items.front();
    Counts counts;
    // The number is wrapped under `tokenNumber` so that tokenNumberOf() can apply its own rule for
    // a valid token to it.
    counts.currentToken
        = tokenNumberOf(Value(ValueMap {{u"tokenNumber"_s, item[u"summaryCurrent"]}}));
    qint64 waiting = item[u"summaryWaiting"].isInt() ? *item[u"summaryWaiting"].toInt() : 0;
    // Without the test for more than 0, a served token with waiting 0 would give -1.
    if (counts.currentToken && waiting > 0)
        waiting -= 1;
    // A negative stored count, such as -3, becomes 0, and a huge one stops at the limit.
    counts.waiting = std::clamp<qint64>(waiting, 0, kWaitingLimit);
    return counts;
}

// The live document and the object names keep the id given at construction, so the new record must
// be of the same queue. Only the texts and the address change here.
void LiveQueueCard::setQueue(TrackerQueue queue)
{
    _queue = std::move(queue);
    _refresh();
}

void LiveQueueCard::setSearchConfirmed(bool confirmed)
{
    _searchConfirmed = confirmed;
    _refresh();
}

// Tolerates a null `_live`, treating it as still loading. An ended listening still counts as long
// as its last summary is confirmed, but a failed one does not, even if it holds a value.
bool LiveQueueCard::isLive() const
{
    const auto *summary = _live ? _live->value() : nullptr;
    const LivePhase phase = _live ? _live->phase() : LivePhase::loading;
    return _searchConfirmed && summary && summary->confirmed()
        && (phase == LivePhase::ready || phase == LivePhase::ended);
}

void LiveQueueCard::_listen()
{
    // A restart forgets the last answer and drops whatever the earlier listening still sends.
    _live->start();
    // Redraws at once, so the restarted state shows without waiting for the document's first
    // callback.
    _refresh();
}

// Exactly one of the error panel, the progress bar and the counts is visible after each call,
// since the three conditions exclude one another.
void LiveQueueCard::_refresh()
{
    _name->setText(_queue.businessName);
    _category->setText(_queue.category);
    _address->setText(_queue.address.isEmpty() ? _fallbackAddress : _queue.address);
    // Hidden when the queue has no address of its own, even while the fallback text is shown
    // above.
    _directions->setVisible(!_queue.address.trimmed().isEmpty());

    const LivePhase phase = _live->phase();
    const auto *summary = _live->value();
    const bool showsCounts = summary && (phase == LivePhase::ready || phase == LivePhase::ended);
    const bool loading = !showsCounts && phase == LivePhase::loading;
    _error->setVisible(!showsCounts && !loading);
    if (!showsCounts && !loading)
        _error->setError(_live->error());
    _progress->setVisible(loading);
    _countsPanel->setVisible(showsCounts);
    if (showsCounts) {
        const Counts shown = counts(*summary);
        // Counts can be shown before they are confirmed; the notice then marks them, whether the
        // search result or the summary is the unconfirmed part.
        _notice->setVisible(!isLive());
        _current->setText(shown.currentToken ? QString::number(*shown.currentToken) : u"-"_s);
        _waiting->setText(QString::number(shown.waiting) + u" People"_s);
    }
    // Set outside the branch above, so the button is also switched off while loading or after an
    // error.
    _bookButton->setEnabled(isLive());
}

} // namespace parvelo
