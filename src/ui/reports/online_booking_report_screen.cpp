/*
 * Shows one business day's online bookings, fetched page by page through the function in the deps.
 * _load() is where records, cursor and error change; _refresh() then redraws all widgets from
 * those members, once when a load starts and once when it ends. The refresh button and a newly
 * picked date start again from the first page, while the next-page button sends the kept cursor
 * and merges the reply into the records. _loading turns away a second load, and the generation
 * lets a load that outlives the screen stop before it touches a member.
 */
#include "ui/reports/online_booking_report_screen.h"

#include "models/billing/billing.h"
#include "models/business/business_clock.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "ui/reports/online_booking_card.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The picker's range: from this day up to 30 days after the current business day, so bookings for
// coming days can be looked up too.
const QDate kFirstDay(2020, 1, 1);
constexpr int kDaysAhead = 30;

/// What the page says after a failed load: the back end's own message, the text of the
/// reply's check that failed, or the general text.
QString loadErrorText(const std::exception_ptr &failure)
{
    if (auto refusal = failureAs<SecureApiException>(failure))
        return refusal->message();
    if (auto malformed = failureAs<FormatError>(failure))
        return malformed->message();
    return OnlineBookingText::loadFailed;
}

QLabel *line(const QString &name, const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The order matters: _date reads the clock from the _deps member, so _deps must stay declared
// before _date, and _build() must run before _refresh(), which writes to the widgets without
// checking them for null. The first load is detached because a constructor cannot wait for it.
OnlineBookingReportScreen::OnlineBookingReportScreen(OnlineBookingReportDeps deps,
                                                     QString businessId, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _businessId(std::move(businessId))
    , _date(businessDate(_deps.clock.now()))
{
    setObjectName(u"onlineBookingReportScreen"_s);
    _build();
    _refresh();
    detach(_load());
}

OnlineBookingReportScreen::~OnlineBookingReportScreen()
{
    // A load still waiting drops its answer.
    _generation.advance();
}

// Runs in two halves around the one wait. The first marks the screen busy and redraws it; the
// second stores the page or the error and redraws again. Failures are turned into _error rather
// than thrown, which lets the buttons detach the task without looking at its result.
QCoro::Task<> OnlineBookingReportScreen::_load(bool more)
{
    // The flag is set before the first wait, so a second click that arrives while the reply is
    // pending ends here.
    if (_loading)
        co_return;
    _generation.advance();
    const ScreenGuard guard(this, _generation);
    _loading = true;
    _error.reset();
    // A first page drops the old records before the redraw, which brings up the loading page. A
    // further page keeps the records and the cursor, so after a failed call the list is still
    // there and the same page can be asked for again.
    if (!more) {
        _records.clear();
        _cursor.reset();
    }
    _refresh();

    // Both ends of the range are the same day. _date cannot move during the wait, since
    // _chooseDate() leaves it alone while a load runs.
    const QString day = queueDateKey(_date);
    ValueMap payload {{u"businessId"_s, _businessId}, {u"dateFrom"_s, day}, {u"dateTo"_s, day}};
    // Without a cursor, even a call with `more` asks for the first page, but its records are
    // merged into those already held.
    if (more && _cursor)
        payload.insert(u"cursor"_s, *_cursor);

    std::optional<OnlineBookingPage> page;
    std::exception_ptr failure;
    // One try for the call and the reading of its reply: a refusal and a reply that fails its
    // checks both end as the page's one error text, and nothing of the page is kept.
    try {
        auto asking = _deps.patientBooking(std::move(payload));
        const ValueMap reply = co_await asking;
        page = readOnlineBookingPage(reply);
        // Held, not handled: the page is checked first, and loadErrorText() has a text for any
        // failure.
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have been destroyed during the wait. The guard is a local of the coroutine,
    // so it can be asked before any member is read.
    if (!guard.alive())
        co_return;
    // Set only when the whole reply was read; after any failure above, the records stay as they
    // were.
    if (page) {
        mergeOnlineBookingRecords(_records, page->records);
        // A cursor that cannot be read fails the load but keeps the page's records and the
        // old cursor, so the same page can be asked for again.
        try {
            // On a first page the old cursor is already empty, so after a failure here the
            // next-page button stays hidden and the refresh button is the way to ask again.
            _cursor = readOnlineBookingCursor(page->nextCursor);
            // Held like the load's own failure, for the same one error text.
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        _error = loadErrorText(failure);
    // Cleared before the redraw, because _refresh() enables the buttons from this flag.
    _loading = false;
    _refresh();
}

QCoro::Task<> OnlineBookingReportScreen::_chooseDate()
{
    // The screen can go away while the picker is open, and this pointer then turns null.
    const QPointer<OnlineBookingReportScreen> screen(this);
    auto picking
        = showDatePicker(this, _date, kFirstDay, businessDate(_deps.clock.now(), kDaysAhead));
    const std::optional<QDate> picked = co_await picking;
    // The pointer is tested first, since _loading is a member of the screen. A cancelled picker
    // gives no date, and a load begun in the meantime keeps its day, so the date shown still
    // matches the records on their way.
    if (!screen || !picked || _loading)
        co_return;
    // Picking the day already shown is not a special case: it loads that day afresh.
    _date = *picked;
    auto loading = _load();
    co_await loading;
}

void OnlineBookingReportScreen::_build()
{
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);

    const PageBar bar = pageBar(this, u"onlineBookingReport"_s, u"ऑनलाइन बुकिंग और भुगतान"_s);
    _refreshButton = new QPushButton;
    _refreshButton->setObjectName(u"onlineBookingRefresh"_s);
    _refreshButton->setIcon(signIcon(Sign::Refresh, paletteColour(ColourRole::OnAccent)));
    _refreshButton->setToolTip(u"रीफ्रेश"_s);
    _refreshButton->setAccessibleName(u"रीफ्रेश"_s);
    setButtonLook(_refreshButton, ButtonLook::Primary);
    _refreshButton->setMinimumSize(40, 36);
    _refreshButton->setAutoDefault(true);
    connect(_refreshButton, &QPushButton::clicked, this, [this] { detach(_load()); });
    // The bar's row is the bar's own: its button follows the title.
    bar.row->addWidget(_refreshButton);

    _dateButton = new QPushButton;
    _dateButton->setObjectName(u"onlineBookingDate"_s);
    _dateButton->setIcon(signIcon(Sign::CalendarCheck, paletteColour(ColourRole::Accent)));
    setButtonLook(_dateButton, ButtonLook::Outlined);
    _dateButton->setAutoDefault(true);
    _dateButton->setMinimumHeight(36);
    connect(_dateButton, &QPushButton::clicked, this, [this] { detach(_chooseDate()); });
    QWidget *totals = _buildTotals();

    _pages = new PageStates({.loadingPage = u"onlineBookingLoading"_s,
                             .loadingIndicator = u"onlineBookingLoadingIndicator"_s,
                             .messagePage = u"onlineBookingErrorPage"_s,
                             .message = u"onlineBookingErrorText"_s,
                             .retryButton = {},
                             .messageColour = ColourRole::Danger});
    _listPage = _buildList();
    _pages->addPage(_listPage);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"onlineBookingScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, and with no horizontal scroll bar long lines wrap
    // instead of running out sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(
        layout::panel(u"onlineBookingColumn"_s,
                      layout::column({layout::Item(_dateButton).aligned(Qt::AlignLeft), totals,
                                      _pages, layout::stretch()},
                                     {.spacing = 12, .margins = QMargins(16, 16, 16, 16)})));

    layout::set(this,
                layout::column({bar.bar, layout::Item(scroll).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    // Giving the screen focus puts it on the date button.
    setFocusProxy(_dateButton);
}

// Makes the labels empty; _refresh() fills them. The bank note is a fixed text, so no member keeps
// it.
QWidget *OnlineBookingReportScreen::_buildTotals()
{
    _tokens = line(u"onlineBookingTokens"_s);
    setTitleFont(*_tokens, 1.4);
    _fees = line(u"onlineBookingFees"_s);
    _due = line(u"onlineBookingDue"_s);
    _coverage = line(u"onlineBookingCoverage"_s);
    setTone(_coverage, ColourRole::MutedText);
    QLabel *bank = line(u"onlineBookingBankNote"_s,
                        u"देय राशि बैंक में जमा होने की पुष्टि नहीं है। सर्विस चार्ज अलग है; "
                        u"Razorpay शुल्क उससे कटता है।"_s);
    setTone(bank, ColourRole::MutedText);

    auto *card = new QFrame;
    card->setObjectName(u"onlineBookingTotals"_s);
    card->setAttribute(Qt::WA_StyledBackground);
    setSurface(card, SurfaceLook::Card);
    layout::set(card,
                layout::column({_tokens, _fees, _due, layout::spacing(8), _coverage, bank},
                               {.spacing = 4, .margins = QMargins(16, 16, 16, 16)}));
    return card;
}

QWidget *OnlineBookingReportScreen::_buildList()
{
    _moreBusy = new BusyBar;
    _moreBusy->setObjectName(u"onlineBookingBusy"_s);
    // In Qt a range of 0 to 0 stands for work with no known end.
    _moreBusy->setRange(0, 0);
    _moreBusy->setTextVisible(false);
    _errorLine = line(u"onlineBookingError"_s);
    setTone(_errorLine, ColourRole::Danger);
    _errorLine->setContentsMargins(12, 12, 12, 12);
    _empty = line(u"onlineBookingEmpty"_s, OnlineBookingText::noRecords);
    _empty->setContentsMargins(16, 16, 16, 16);
    // Starts empty; _showCards() adds the cards, which keeps them between the lines above and the
    // next-page button.
    _cardColumn = layout::column({}, {.spacing = 8, .margins = std::nullopt});
    _nextPage = new QPushButton(OnlineBookingText::nextPage);
    _nextPage->setObjectName(u"onlineBookingNextPage"_s);
    setButtonLook(_nextPage, ButtonLook::Outlined);
    _nextPage->setAutoDefault(true);
    _nextPage->setMinimumHeight(36);
    connect(_nextPage, &QPushButton::clicked, this, [this] { detach(_load(true)); });
    // Spare height goes below the list, never into the cards or the lines above them.
    return layout::panel(
        u"onlineBookingList"_s,
        layout::column({_moreBusy, _errorLine, _empty, _cardColumn,
                        layout::Item(_nextPage).aligned(Qt::AlignHCenter), layout::stretch(1)},
                       {.spacing = 8, .margins = QMargins()}));
}

// Derives every text and visibility from the members, so it can be called at any time after
// _build(). With no records, loading or an error takes over the whole page. With 100 records held
// and the next page loading, the list stays up and only the busy bar appears above it.
void OnlineBookingReportScreen::_refresh()
{
    _refreshButton->setEnabled(!_loading);
    _dateButton->setEnabled(!_loading);
    _dateButton->setText(queueDateKey(_date));

    // Adds up the fetched records alone. While a cursor is left these are partial sums, which is
    // what the coverage line tells the reader.
    const OnlineBookingTotals totals = onlineBookingTotals(_records);
    _tokens->setText(u"ऑनलाइन टोकन: "_s + QString::number(totals.onlineTokens));
    _fees->setText(u"परामर्श शुल्क: ₹ "_s + paymentMoney(totals.consultationPaise));
    _due->setText(u"क्लिनिक को देय: ₹ "_s + paymentMoney(totals.clinicDuePaise));
    _coverage->setText(_cursor ? u"अभी लाए गए रिकॉर्ड का जोड़; शेष के लिए अगला पेज खोलें।"_s
                               : u"नीचे लाए गए रिकॉर्ड का जोड़।"_s);

    // Runs whichever page is shown, so cards of dropped records go away behind the loading page as
    // well.
    _showCards();
    if (_records.empty() && _loading) {
        _pages->showLoading();
    } else if (_records.empty() && _error) {
        _pages->showMessage(*_error);
    } else {
        _moreBusy->setVisible(_loading);
        _errorLine->setText(_error.value_or(QString()));
        _errorLine->setVisible(_error.has_value());
        // Reached with no records only when a load ended well, which means the day has no
        // bookings.
        _empty->setVisible(!_loading && !_error && _records.empty());
        _nextPage->setVisible(_cursor.has_value());
        _nextPage->setEnabled(!_loading);
        _pages->showPage(_listPage);
    }
}

// With 3 cards and 5 records, cards 0 to 2 are refilled and two new ones are added. A reload
// empties the records first, so all cards go and their open state goes with them.
void OnlineBookingReportScreen::_showCards()
{
    // Records only grow in place or start again empty, so the cards follow them by position
    // and an open card stays open when a later page brings its payment again.
    if (_records.size() < _cards.size()) {
        for (std::size_t at = _records.size(); at < _cards.size(); ++at) {
            // deleteLater() waits for the event loop, so the card is hidden at once to leave the
            // layout without a delay.
            _cards[at]->hide();
            _cards[at]->deleteLater();
        }
        // Drops the pointers now, before the cards behind them are deleted.
        _cards.resize(_records.size());
    }
    for (std::size_t at = 0; at < _records.size(); ++at) {
        if (at < _cards.size()) {
            _cards[at]->showItem(_records[at].item);
        } else {
            auto *card = new OnlineBookingCard(_records[at].item);
            // The layout hands the card to the widget tree, which owns it; _cards only points to
            // it.
            _cardColumn->addWidget(card);
            _cards.push_back(card);
        }
    }
}

} // namespace parvelo
