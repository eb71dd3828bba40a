/*
 * Shows a customer's saved bookings as a filtered, paged column of live cards. The constructor
 * builds the fixed widgets once; after that refresh() brings the session's receipts to the screen,
 * and the chips and page buttons just change the filter or page and call it again with the stored
 * date and generation. refresh() sorts the receipts by day, cuts out one page and hands it to
 * _placeCards(), which matches receipts to cards by key and reuses the widgets left over. Answers
 * run the other way: a card reports to _queueAnswer(), and _showAnswers() later lets it lay itself
 * out.
 */
#include "ui/customer/customer_token_list.h"

#include "platform/async/detach.h"
#include "services/customer/customer_booking_session.h"
#include "ui/customer/customer_button.h"
#include "ui/customer/customer_token_card.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// This array, the object names and the empty texts below are indexed by the number of a Filter
// (today 0, upcoming 1, history 2), so their order has to follow the enum.
const QString kChipNames[] = {u"Today"_s, u"Upcoming"_s, u"History"_s};
const QString kChipObjects[]
    = {u"tokensChipToday"_s, u"tokensChipUpcoming"_s, u"tokensChipHistory"_s};
const QString kEmptyTexts[] = {u"No saved tokens for today"_s, u"No upcoming saved tokens"_s,
                               u"No earlier bookings loaded"_s};

QWidget *tokenListCard(const QString &objectName, QLayout *content)
{
    QWidget *panel = layout::panel(objectName, content);
    panel->setAttribute(Qt::WA_StyledBackground);
    setSurface(panel, SurfaceLook::Card);
    return panel;
}

/// Holds a layout while many of its parts change, and lays it out once when it goes. A widget
/// shown inside shown ones lays out every shown widget around it at once: held, that stops at
/// the list, instead of running up to the whole dashboard for each card and line.
class HeldLayout final
{
public:
    // Remembers whether the layout was enabled, so that a hold inside another hold does nothing
    // and the outer one does the single layout at its end. `box` is used unchecked and must not be
    // null.
    explicit HeldLayout(QLayout *box)
        : _box(box)
        , _held(box->isEnabled())
    {
        if (_held)
            _box->setEnabled(false);
    }
    ~HeldLayout()
    {
        if (!_held)
            return;
        // Enabled first, because a disabled layout ignores activate().
        _box->setEnabled(true);
        _box->activate();
    }
    // A copy would enable the layout again while the first holder still counts on it being held.
    HeldLayout(const HeldLayout &) = delete;
    HeldLayout &operator=(const HeldLayout &) = delete;

private:
    QLayout *_box;
    bool _held;
};

// Account "u1", generation 3, queue "q7" and token 12 give "u1:3:q7/12". A new generation changes
// the key of every booking, so no card is then kept as it is; its widgets are rebound instead.
QString cardKey(const QString &uid, std::uint64_t generation, const CustomerBookingReceipt &r)
{
    return uid + u':' + QString::number(generation) + u':' + r.queueId() + u'/'
        + QString::number(r.tokenNumber());
}

} // namespace

CustomerTokenList::CustomerTokenList(Deps deps, QWidget *header, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
{
    setObjectName(u"customerTokenList"_s);

    auto *title = new QLabel(u"My tokens"_s);
    title->setObjectName(u"tokensTitle"_s);
    setTitleFont(*title, 1.2);

    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        auto *chip = new QPushButton;
        chip->setObjectName(kChipObjects[i]);
        setButtonLook(chip, ButtonLook::Chip);
        // Outside a dialog this is off by default, and a focused QPushButton would not answer
        // Return or Enter.
        chip->setAutoDefault(true);
        // The count is bold inside the chip's label; a button's own text cannot be.
        auto *label = new QLabel(chip);
        label->setObjectName(kChipObjects[i] + u"Label"_s);
        label->setTextFormat(Qt::RichText);
        // The label lies over the button, so mouse events have to pass through it to the chip.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *inside = new QHBoxLayout(chip);
        inside->setContentsMargins(12, 4, 12, 4);
        inside->addWidget(label);
        connect(chip, &QPushButton::clicked, this,
                [this, i] { setFilter(static_cast<Filter>(i)); });
        chipRow->addWidget(chip);
        _chips.append(chip);
        _chipLabels.append(label);
    }
    chipRow->addStretch(1);

    _countLine = wrappedLine({}, u"tokensCountLine"_s, ColourRole::SecondaryText);
    _loading = busyIndicator();
    _loading->setObjectName(u"tokensLoading"_s);

    auto *retry = customerButton(u"tokensRetryHistory"_s, u"Retry history"_s, ButtonLook::Outlined);
    connect(retry, &QPushButton::clicked, this, [this] { detach(_deps.bookings.retry()); });
    _errorCard = tokenListCard(
        u"tokensHistoryError"_s,
        layout::column({wrappedLine(u"बुकिंग हिस्ट्री अभी नहीं मिल सकी। इंटरनेट चालू करके दोबारा "
                                    u"कोशिश करें।"_s,
                                    u"tokensHistoryErrorText"_s, ColourRole::Danger),
                        layout::Item(retry).aligned(Qt::AlignLeft)},
                       {.spacing = 8, .margins = QMargins(16, 12, 16, 12)}));

    auto *ticket = new QLabel;
    ticket->setPixmap(signPixmap(Sign::CalendarCheck, paletteColour(ColourRole::Accent), 32));
    _emptyText = wrappedLine({}, u"tokensEmptyText"_s);
    _emptyText->setAlignment(Qt::AlignHCenter);
    // In a button's text a single ampersand marks the shortcut letter; the doubled one shows as a
    // plain "&".
    auto *find
        = customerButton(u"tokensFindClinic"_s, u"Find a clinic && book"_s, ButtonLook::Primary);
    connect(find, &QPushButton::clicked, this, [this] {
        if (_deps.findClinic)
            _deps.findClinic();
    });
    _emptyCard
        = tokenListCard(u"tokensEmpty"_s,
                        layout::column({layout::Item(ticket).aligned(Qt::AlignHCenter), _emptyText,
                                        layout::Item(find).aligned(Qt::AlignHCenter)},
                                       {.spacing = 8, .margins = QMargins(16, 16, 16, 16)}));

    _cardColumn = new QVBoxLayout;
    _cardColumn->setSpacing(12);
    _cardColumn->setContentsMargins(0, 0, 0, 0);

    _previous = customerButton(u"tokensPrevious"_s, u"Previous"_s, ButtonLook::Outlined);
    // Steps from the page shown, not the page asked for. If page 4 was asked for and only pages 0
    // and 1 remain, page 1 is shown and this goes to 0; stepping from 4 would ask for 3, which is
    // limited to 1 again, and the button would seem dead.
    connect(_previous, &QPushButton::clicked, this, [this] { setPage(_shownPage - 1); });
    _next = customerButton(u"tokensNext"_s, u"Next"_s, ButtonLook::Outlined);
    connect(_next, &QPushButton::clicked, this, [this] { setPage(_shownPage + 1); });
    _pageText = new QLabel;
    _pageText->setObjectName(u"tokensPageText"_s);
    _pager = layout::panel(
        u"tokensPager"_s,
        layout::row({_previous, layout::stretch(1), _pageText, layout::stretch(1), _next},
                    {.margins = QMargins()}));

    _note = wrappedLine(u"Open a booking to view its saved prescription, tests and payment "
                        u"details. Queue order may change for urgent cases."_s,
                        u"tokensNote"_s, ColourRole::SecondaryText);
    _moreError = wrappedLine(u"अगली बुकिंग लोड नहीं हो सकीं। फिर कोशिश करें।"_s, u"tokensMoreError"_s,
                             ColourRole::Danger);
    _more = customerButton(u"tokensLoadMore"_s, u"और पुरानी बुकिंग लोड करें"_s, ButtonLook::Outlined);
    connect(_more, &QPushButton::clicked, this, [this] { detach(_deps.bookings.loadMore()); });

    if (header)
        header->setParent(this);
    layout::set(this,
                layout::column({header, title, chipRow, _countLine, _loading, _errorCard,
                                _emptyCard, _cardColumn, _pager, _note, _moreError,
                                layout::Item(_more).aligned(Qt::AlignHCenter), layout::stretch(1)},
                               {.spacing = 12, .margins = QMargins(16, 16, 16, 16)}));
}

CustomerTokenList::~CustomerTokenList() = default;

// The comparison needs the leading zeros of the key: a day written "9" would compare greater than
// "10" and put a past booking under Upcoming.
CustomerTokenList::Filter CustomerTokenList::filterOf(const QString &dateKey, const QString &today)
{
    // Date keys are "yyyy-MM-dd", so comparing the texts compares the days.
    if (dateKey == today)
        return Filter::today;
    return dateKey > today ? Filter::upcoming : Filter::history;
}

// Starts at the first page, since a page number of one chip means nothing under another.
void CustomerTokenList::setFilter(Filter filter)
{
    _filter = filter;
    _page = 0;
    refresh(_today, _cardGeneration);
}

// Checks the lower end only; refresh() knows how many pages there are and limits the upper end.
void CustomerTokenList::setPage(int page)
{
    _page = std::max(0, page);
    refresh(_today, _cardGeneration);
}

QList<CustomerTokenCard *> CustomerTokenList::cards() const
{
    return _order;
}

// The cards are hidden now but deleted from the event loop, so a card whose own click led here
// survives until its handler returns. `_answered` may keep its entries: they are QPointers, which
// turn null with the card and are then skipped by _showAnswers().
void CustomerTokenList::clearCards()
{
    for (CustomerTokenCard *card : std::as_const(_order)) {
        _cardColumn->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    _order.clear();
    _cards.clear();
}

void CustomerTokenList::refresh(const QString &today, std::uint64_t cardGeneration)
{
    const HeldLayout held(layout());
    // Stored before anything is drawn, because _refreshChips() and _placeCards() read both from
    // the members, as do later calls from setFilter() and setPage().
    _today = today;
    _cardGeneration = cardGeneration;
    const CustomerBookingSession &bookings = _deps.bookings;
    const QList<CustomerBookingReceipt> &all = bookings.receipts();
    _refreshChips(all);

    QList<CustomerBookingReceipt> filtered;
    for (const CustomerBookingReceipt &receipt : all)
        if (filterOf(receipt.dateKey(), _today) == _filter)
            filtered.append(receipt);
    const qsizetype count = filtered.size();
    // Rounds up: 20 receipts make (20 + 9) / 10 = 2 pages, 21 make 3, and none make 0.
    _pageCount = static_cast<int>((count + pageSize - 1) / pageSize);
    // No pages is a case of its own because std::clamp needs its upper limit not to lie below the
    // lower one. `_page` keeps the page asked for, so it is shown again once enough receipts are
    // loaded.
    _shownPage = _pageCount == 0 ? 0 : std::clamp(_page, 0, _pageCount - 1);
    const QList<CustomerBookingReceipt> shown
        = filtered.mid(qsizetype(_shownPage) * pageSize, pageSize);

    _countLine->setText(_filter == Filter::today ? _today + u" · India time · Loaded bookings"_s
                                                 : QString::number(count) + u" loaded bookings"_s);
    const bool failed = static_cast<bool>(bookings.error());
    _loading->setVisible(!bookings.loaded() && !failed);
    _errorCard->setVisible(failed);
    _emptyText->setText(kEmptyTexts[int(_filter)]);
    // While the first load still runs, an empty list proves nothing, so the "no bookings" card
    // waits for an answer or a failure. After a failure it can stand together with the error card.
    _emptyCard->setVisible(count == 0 && (bookings.loaded() || failed));
    _placeCards(shown);
    _pager->setVisible(_pageCount > 1);
    _previous->setEnabled(_shownPage > 0);
    _next->setEnabled(_shownPage < _pageCount - 1);
    // With no pages this reads "Page 1 of 0", which is not seen because the pager is hidden below
    // two pages.
    _pageText->setText(u"Page "_s + QString::number(_shownPage + 1) + u" of "_s
                       + QString::number(_pageCount));
    _note->setVisible(count > 0);
    // A failure of the history itself has its own card, which takes the place of this line.
    _moreError->setVisible(bookings.loadMoreError() && !failed);
    _more->setVisible(bookings.hasMore());
    _more->setEnabled(!bookings.loadingMore());
    _more->setText(bookings.loadingMore() ? u"Loading…"_s : u"और पुरानी बुकिंग लोड करें"_s);
}

void CustomerTokenList::_refreshChips(const QList<CustomerBookingReceipt> &receipts)
{
    int counts[3] = {0, 0, 0};
    for (const CustomerBookingReceipt &receipt : receipts)
        ++counts[int(filterOf(receipt.dateKey(), _today))];
    // Until the session has loaded, a dash stands for the count, as a 0 would claim that there are
    // no bookings.
    const bool loaded = _deps.bookings.loaded();
    for (int i = 0; i < 3; ++i) {
        // Rich text of our own words and a number: nothing of a document's reaches the label.
        const QString count = loaded ? QString::number(counts[i]) : u"—"_s;
        _chipLabels[i]->setText(kChipNames[i] + u" <b>"_s + count + u"</b>"_s);
        // The button has no text of its own, so a screen reader needs the name and count given
        // here.
        _chips[i]->setAccessibleName(kChipNames[i] + u' ' + count);
        // The button's size hint does not know the label inside it. The 24 and 8 are the margins
        // set in the constructor, 12 on the left and right and 4 above and below.
        _chips[i]->setMinimumSize(_chipLabels[i]->sizeHint() + QSize(24, 8));
        setChosen(_chips[i], i == int(_filter));
    }
}

// Works in three steps: cards whose key is still on the page stay, the other receipts get a spare
// card or a new one, and spares beyond that are deleted. Going from a page of ten cards to one of
// three other bookings rebinds three and deletes seven.
void CustomerTokenList::_placeCards(const QList<CustomerBookingReceipt> &shown)
{
    QHash<QString, CustomerTokenCard *> kept;
    QList<CustomerTokenCard *> order;
    QList<std::pair<QString, CustomerBookingReceipt>> added;
    for (const CustomerBookingReceipt &receipt : shown) {
        const QString key = cardKey(_deps.uid, _cardGeneration, receipt);
        // take() also removes the entry, so that `_cards` ends up holding just the cards this page
        // does not keep. For an unknown key it gives null, which stays in `kept` as a placeholder
        // until the loop over `added` replaces it.
        CustomerTokenCard *card = _cards.take(key);
        if (card)
            card->setForToday(receipt.dateKey() == _today);
        else
            added.append({key, receipt});
        kept.insert(key, card);
    }
    // What is left belongs to another page, chip or generation, or to a booking no longer
    // listed. Its widgets show the new bookings (with new state and listeners), so that
    // switching pages builds no widgets.
    QList<CustomerTokenCard *> spare = _cards.values();
    for (const auto &entry : std::as_const(added)) {
        // A structured binding cannot be captured by the lambda below on every compiler.
        const QString &key = entry.first;
        const CustomerBookingReceipt &receipt = entry.second;
        const bool isToday = receipt.dateKey() == _today;
        // Holds its own copies of the callback and the receipt, because the card keeps it long
        // after `added` is gone.
        auto open = [openDetails = _deps.openDetails, receipt] {
            if (openDetails)
                openDetails(receipt);
        };
        CustomerTokenCard *card = nullptr;
        if (!spare.isEmpty()) {
            card = spare.takeLast();
            card->rebind(receipt, isToday, std::move(open));
        } else {
            card = new CustomerTokenCard(
                {.source = _deps.source, .timers = _deps.timers, .urlOpener = _deps.urlOpener},
                receipt, isToday, std::move(open), _deps.isCurrent, this);
            // Set when the card is built; a card taken from the spares already has it.
            card->setAnswerQueue([this](CustomerTokenCard *answered) { _queueAnswer(answered); });
        }
        kept.insert(key, card);
    }
    for (CustomerTokenCard *gone : std::as_const(spare)) {
        _cardColumn->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // `kept` is a hash and has no order, so the page's order is read from `shown` again.
    for (const CustomerBookingReceipt &receipt : shown)
        order.append(kept.value(cardKey(_deps.uid, _cardGeneration, receipt)));
    // Placed again in the page's order.
    for (CustomerTokenCard *card : std::as_const(order))
        _cardColumn->removeWidget(card);
    for (CustomerTokenCard *card : std::as_const(order)) {
        _cardColumn->addWidget(card);
        card->show();
    }
    _cards = std::move(kept);
    _order = std::move(order);
}

// A card may be listed twice: showing a card that has no answer waiting does nothing.
void CustomerTokenList::_queueAnswer(CustomerTokenCard *card)
{
    _answered.append(card);
    _answersLater.ask();
}

void CustomerTokenList::_showAnswers()
{
    // The first answers of a page's cards come together after a switch. One card a pass, with
    // the list's layout held while it changes, keeps each pass short: the window takes its
    // input and paints between the cards instead of after all of them.
    const qsizetype count = std::min(_answered.size(), kAnswersPerPass);
    // Taken off the queue before any card is shown, so that an answer arriving meanwhile joins the
    // ones still waiting.
    const QList<QPointer<CustomerTokenCard>> answered = _answered.first(count);
    _answered.remove(0, count);
    if (!_answered.isEmpty())
        _answersLater.ask();
    const HeldLayout held(layout());
    for (const QPointer<CustomerTokenCard> &card : answered) {
        // Null when the card was deleted after it had queued its answer.
        if (card)
            card->showWaitingAnswer();
    }
}

} // namespace parvelo
