/*
 * Lists the saved bills of a date range page by page, filters them by patient name and opens the
 * one chosen. _load() reads pages into _bills, and _refresh() derives everything visible from the
 * fields: _shown is the filtered copy of _bills, and the model's rows mirror _shown. Each change
 * of state therefore ends in _refresh(). Access is tied to the reader session held since
 * construction; when it is lost, the bills are dropped and the body shows the denial. The _loads
 * counter decides whether an answer that arrives late may still change the page.
 */
#include "ui/pharmacy/pharmacy_bill_history_screen.h"

#include "models/business/business_clock.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "services/pharmacy/pharmacy_billing_service.h"
#include "services/pharmacy/pharmacy_reader_controller.h"
#include "ui/pharmacy/pharmacy_message_card.h"
#include "ui/pharmacy/pharmacy_saved_bill_screen.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/date_range_picker_dialog.h"
#include "ui/widgets/forms/search_field.h"
#include "ui/widgets/full_height_list.h"
#include "ui/widgets/layouts/guarded_page_body.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/row_paint.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pharmacy_bill_history_screen {
namespace {

const QString kTitle = u"सेव किए हुए बिल"_s;
const QString kLedger = u"भुगतान / कैश मिलान"_s;
const QString kReload = u"बिल फिर लोड करें"_s;
const QString kRange = u"बिल तारीख: "_s;
const QString kRangeJoin = u" — "_s;
const QString kSearch = u"मरीज का नाम खोजें"_s;
const QString kRetry = u"फिर प्रयास करें"_s;
const QString kLoadMore = u"इस तारीख के और बिल लोड करें"_s;
const QString kToken = u"टोकन "_s;
const QString kDot = u" • "_s;
const QString kCorrected = u"संशोधित बिल"_s;
const QString kBill = u"बिल"_s;
const QString kMoney = u" • ₹ "_s;
const QString kPricesLeft = u" कीमतें बाकी"_s;
const QDate kFirstDay {2020, 1, 1};

constexpr int kSubtitleRole = Qt::UserRole + 1;

/// A bill's row: its title, the two subtitle lines and a chevron, painted as the other lists.
class BillRowPainter final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        paintChevronRow(painter, option, index.data(Qt::DisplayRole).toString(),
                        index.data(kSubtitleRole).toString());
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The 2 matches the two lines that rowSubtitle() joins with a single line break; a third
        // line there needs a change here.
        return chevronRowSize(option, 2);
    }
};

QString rowTitle(const PharmacyBill &bill)
{
    return kToken + QString::number(bill.prescription().tokenNumber()) + kDot
        + bill.prescription().patientName();
}

// A corrected bill with two unpriced medicines reads "date • clinic", then on the second line
// "संशोधित बिल • ₹ total • 2 कीमतें बाकी". kMoney already carries its dot, so none is added before
// it.
QString rowSubtitle(const PharmacyBill &bill)
{
    QString text = pharmacyDateLabel(businessDate(bill.createdAt())) + kDot
        + bill.prescription().clinicName() + u'\n'
        + (bill.correctsBillId().isEmpty() ? kBill : kCorrected) + kMoney
        + formatPharmacyMoney(bill.totalPaise());
    if (bill.unpricedCount() > 0)
        text += kDot + QString::number(bill.unpricedCount()) + kPricesLeft;
    return text;
}

/// The search's match: the patient's name, lower-cased, holds the query.
bool matches(const PharmacyBill &bill, const QString &query)
{
    // Only the name is lower-cased here, so the query must come in lower case already: "ram" finds
    // "Ramesh", while "Ram" would find nothing. An empty query matches each bill.
    return query.isEmpty() || bill.prescription().patientName().toLower().contains(query);
}

} // namespace
} // namespace pharmacy_bill_history_screen

namespace bill_history = pharmacy_bill_history_screen;

const QString PharmacyBillHistoryScreen::deniedText
    = u"बिल देखने के लिए सक्रिय अकाउंट की पुष्टि आवश्यक है।"_s;
const QString PharmacyBillHistoryScreen::loadFailedText
    = u"बिल लोड नहीं हुए। इंटरनेट जाँचकर फिर प्रयास करें।"_s;
const QString PharmacyBillHistoryScreen::noMatchText
    = u"इस तारीख और नाम के लिए लोड किए हुए बिलों में कोई बिल नहीं मिला।"_s;
const QString PharmacyBillHistoryScreen::searchNoteText
    = u"नाम की खोज लोड किए गए बिलों में होती है। सभी परिणाम देखने के लिए और बिल लोड करें।"_s;

PharmacyBillHistoryScreen::PharmacyBillHistoryScreen(PharmacyReaderController &controller,
                                                     const FirestorePharmacyBillingStore &store,
                                                     PharmacyScreenDeps deps, QWidget *parent)
    : QWidget(parent)
    , _controller(&controller)
    , _store(store)
    , _deps(std::move(deps))
    , _session(controller.session())
{
    setObjectName(u"pharmacyBillHistoryScreen"_s);
    // The range starts as a single day, today by the session's clock, and stays so until the
    // operator picks another.
    _from = businessDate(_deps.session.clock.now());
    _to = _from;

    const PageBar bar = pageBar(this, u"pharmacyBillHistory"_s, bill_history::kTitle);
    _ledger
        = barIconButton(u"pharmacyBillHistoryLedger"_s, Sign::PointOfSale, bill_history::kLedger);
    _reload = barIconButton(u"pharmacyBillHistoryReload"_s, Sign::Refresh, bill_history::kReload);
    bar.row->addWidget(_ledger);
    bar.row->addWidget(_reload);
    connect(_ledger, &QPushButton::clicked, this, [this] { detach(_openLedger()); });
    connect(_reload, &QPushButton::clicked, this, [this] { detach(_load()); });

    _range = new QPushButton(signIcon(Sign::CalendarCheck, paletteColour(ColourRole::Accent)), {});
    _range->setObjectName(u"pharmacyBillHistoryRange"_s);
    setButtonLook(_range, ButtonLook::Outlined);
    _range->setMinimumHeight(36);
    connect(_range, &QPushButton::clicked, this, [this] { detach(_dates()); });

    _search = searchField(u"pharmacyBillHistorySearch"_s, bill_history::kSearch);
    // Typing only filters the bills already loaded; it starts no read.
    connect(_search, &QLineEdit::textChanged, this, &PharmacyBillHistoryScreen::_refresh);

    // The retry repeats what failed. With bills on the page the failed read was for a further
    // page, so it continues after them; with none it starts from the first page.
    _errorCard = new PharmacyMessageCard(loadFailedText, bill_history::kRetry,
                                         [this] { detach(_load(!_bills.isEmpty())); });
    _empty = wrappedLine(noMatchText, u"pharmacyBillHistoryEmpty"_s, ColourRole::MutedText);
    _empty->setAlignment(Qt::AlignCenter);

    _rows = new QStandardItemModel(this);
    _billList = new FullHeightList;
    _billList->setObjectName(u"pharmacyBillHistoryRows"_s);
    _billList->setModel(_rows);
    _billList->setItemDelegate(new bill_history::BillRowPainter(_billList));
    connect(_billList, &FullHeightList::opened, this, &PharmacyBillHistoryScreen::_open);

    _progress = busyIndicator();
    _progress->setObjectName(u"pharmacyBillHistoryProgress"_s);
    _loadMore = new QPushButton(bill_history::kLoadMore);
    _loadMore->setObjectName(u"pharmacyBillHistoryLoadMore"_s);
    setButtonLook(_loadMore, ButtonLook::Outlined);
    _loadMore->setMinimumHeight(36);
    connect(_loadMore, &QPushButton::clicked, this, [this] { detach(_load(true)); });
    _searchNote
        = wrappedLine(searchNoteText, u"pharmacyBillHistorySearchNote"_s, ColourRole::MutedText);

    auto *content = new QWidget;
    layout::set(content,
                layout::column(
                    {layout::row({_range, layout::stretch(1)}), _search, _errorCard, _empty,
                     _billList, layout::Item(_progress).aligned(Qt::AlignHCenter),
                     layout::row({_loadMore, layout::stretch(1)}), _searchNote, layout::stretch(1)},
                    {.spacing = 12, .margins = QMargins(16, 12, 16, 16)}));
    _body = new GuardedPageBody(content, u"pharmacyBillHistoryList"_s, deniedText,
                                u"pharmacyBillHistoryDenied"_s);

    layout::set(this,
                layout::column({bar.bar, layout::Item(_body).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    setFocusProxy(_search);

    connect(_controller, &PharmacyReaderController::changed, this,
            &PharmacyBillHistoryScreen::_readerChanged);
    // Drawn once before the load, because _load() returns without drawing anything when access is
    // not given.
    _refresh();
    detach(_load());
}

PharmacyBillHistoryScreen::~PharmacyBillHistoryScreen()
{
    // The child widgets are destroyed by the QWidget base, after this class's own fields are gone.
    // Signals are cut off first so that none reaches _refresh() in between, and advancing the
    // counter makes a load still waiting drop its answer.
    _disposed = true;
    _loads.advance();
    if (_controller)
        disconnect(_controller, nullptr, this, nullptr);
    disconnect(_search, nullptr, this, nullptr);
}

// The controller must still hold the session this page was made with, so bills read under one
// session are not shown under another. _session is tested by itself because two empty sessions
// would compare equal.
bool PharmacyBillHistoryScreen::_allowed() const
{
    return !_disposed && _controller && _controller->accountConfirmedActive() && _session
        && _controller->session() == _session;
}

void PharmacyBillHistoryScreen::_readerChanged()
{
    if (_disposed)
        return;
    if (!_allowed()) {
        // A page under way is dropped; nothing is read again until the operator reloads.
        _loads.advance();
        _bills.clear();
        // The dropped load returns before it reaches its own reset of this flag. Left true, it
        // would make _load() refuse every later call.
        _loading = false;
        _hasMore = false;
    }
    _refresh();
}

void PharmacyBillHistoryScreen::_refresh()
{
    if (_disposed)
        return;
    const bool allowed = _allowed();
    _ledger->setEnabled(allowed);
    _reload->setEnabled(allowed && !_loading);
    // Emptied before the access check, so a denied page keeps no bill that _open() could reach.
    _shown.clear();
    if (!allowed) {
        _rows->clear();
        _body->setDenied(true);
        return;
    }
    _body->setDenied(false);
    _range->setText(bill_history::kRange + pharmacyDateLabel(_from) + bill_history::kRangeJoin
                    + pharmacyDateLabel(_to));
    _range->setEnabled(!_loading);
    // The card can stand above rows, since a failed read of a further page keeps the bills loaded
    // before it.
    _errorCard->setVisible(_error.has_value());
    _errorCard->actionButton()->setEnabled(!_loading);

    // Brought to the form matches() requires: "  Ram " becomes "ram".
    const QString query = _search->text().trimmed().toLower();
    for (const PharmacyBill &bill : std::as_const(_bills)) {
        if (bill_history::matches(bill, query))
            _shown.append(bill);
    }
    _rows->clear();
    // Row n of the model must stay bill n of _shown, because _open() uses the row number as its
    // index.
    for (const PharmacyBill &bill : std::as_const(_shown)) {
        auto *row = new QStandardItem(bill_history::rowTitle(bill));
        const QString subtitle = bill_history::rowSubtitle(bill);
        row->setData(subtitle, bill_history::kSubtitleRole);
        // The delegate paints the subtitle from a private role that assistive tools do not know,
        // so the same text is offered under the standard one.
        row->setData(subtitle, Qt::AccessibleDescriptionRole);
        row->setEditable(false);
        _rows->appendRow(row);
    }
    _billList->setVisible(!_shown.isEmpty());
    _empty->setVisible(!_loading && _shown.isEmpty());
    _progress->setVisible(_loading);
    _loadMore->setVisible(_hasMore && !_loading);
    // Shown as long as unread bills remain, even during a load, because a name missing from the
    // list may still be on a later page.
    _searchNote->setVisible(_hasMore);
}

// With `more` false the list is emptied and read from its first page; with `more` true the next
// page is appended. Only one load runs at a time, and a call made during another returns at once.
QCoro::Task<> PharmacyBillHistoryScreen::_load(bool more)
{
    if (!_allowed() || _loading)
        co_return;
    // Advanced before the guard is made, so that the guard belongs to this load and any earlier
    // one counts as outdated.
    _loads.advance();
    const ScreenGuard guard(this, _loads);
    _loading = true;
    _error.reset();
    if (!more) {
        _bills.clear();
        _hasMore = false;
    }
    _refresh();

    PharmacyBillRange range {.from = _from, .to = _to, .after = std::nullopt};
    // The next page starts after the last loaded bill, not the last shown one. With 20 bills
    // loaded and 3 matching the search, reading continues after the 20th, so the filter cannot
    // shift the paging.
    if (more && !_bills.isEmpty())
        range.after = _bills.last();
    // Dereferencing _session relies on the _allowed() check above, which fails for an empty one.
    auto reading = attempt(_store.loadBills(std::move(range), *_session));
    Outcome<PharmacyBillPage> outcome = co_await reading;
    // A newer load, a lost access or a closed page: this answer changes nothing.
    if (!guard.alive())
        co_return;
    // Access is checked again after the wait, as the guard only notices changes that advanced the
    // counter. On failure _hasMore keeps its value, so a further page can still be asked for.
    if (_allowed()) {
        if (outcome) {
            PharmacyBillPage page = std::move(outcome).value();
            _bills.append(page.bills);
            _hasMore = page.hasMore;
        } else {
            _error = loadFailedText;
        }
    }
    _loading = false;
    _refresh();
}

QCoro::Task<> PharmacyBillHistoryScreen::_dates()
{
    if (!_allowed() || _loading)
        co_return;
    const QPointer<PharmacyBillHistoryScreen> guard(this);
    // Today is worked out when the picker opens, so a page left open past midnight offers the new
    // day as well.
    auto picking = showDateRangePicker(this, {_from, _to}, bill_history::kFirstDay,
                                       businessDate(_deps.session.clock.now()));
    const std::optional<DateRange> picked = co_await picking;
    // The page may have closed or lost its access while the picker was open; a cancelled picker
    // leaves the range as it was.
    if (!guard || !picked || !_allowed())
        co_return;
    _from = picked->first;
    _to = picked->last;
    // Reads from the first page, since bills and paging position of the old range mean nothing in
    // the new one.
    auto loading = _load();
    co_await loading;
}

void PharmacyBillHistoryScreen::_open(const QModelIndex &index)
{
    // The row is checked against _shown, the list it indexes, and access is asked for again at the
    // moment of opening.
    if (!index.isValid() || index.row() >= _shown.size() || !_allowed())
        return;
    Navigator::pushFrom(
        this, new PharmacySavedBillScreen(*_controller, _store, _deps, _shown.at(index.row())));
}

QCoro::Task<> PharmacyBillHistoryScreen::_openLedger()
{
    // openLedger is optional, and an empty std::function would throw when called. The check of
    // access also ensures that _session holds a value for the line below.
    if (!_allowed() || !_deps.openLedger)
        co_return;
    auto opening = _deps.openLedger(this, _session->pharmacyUid);
    co_await opening;
}

} // namespace parvelo
