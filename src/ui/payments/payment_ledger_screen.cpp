/*
 * Loads, shows and settles a business's payment receipts, for one account or for one business day.
 * Permission values enter through _onPermission(), which starts _load() or wipes the page. The
 * coroutines for loading, recording and fee settling write their results into the members, and
 * _refresh() carries those members over to the widgets. A step that goes on after a wait first
 * checks that the screen still exists and _current() holds; the loading and fee steps check the
 * generation too. _busy turns away a new load, record or fee step while one is under way.
 */
#include "ui/payments/payment_ledger_screen.h"

#include "models/business/business_clock.h"
#include "models/payments/ledger_cash_count.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/payments/ledger_account_section.h"
#include "ui/payments/ledger_cash_count_card.h"
#include "ui/payments/ledger_receipt_card.h"
#include "ui/payments/ledger_receipt_dialog.h"
#include "ui/payments/ledger_receipt_printing.h"
#include "ui/payments/payment_entry_dialog.h"
#include "ui/payments/payment_permission.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// 24 × 60 × 60 seconds. India Standard Time has no daylight saving, so one day's start plus this
// is the next day's start.
constexpr std::chrono::seconds kBusinessDay {86'400};

/// The first day the day view offers.
const QDate kFirstLedgerDay(2020, 1, 1);

/// The account of a refund taken from the day view, which has no account of its own: the
/// entry names it. A kind or id that is not a text fails as a malformed identity.
PaymentTarget refundTarget(const QString &ownerId, const PaymentReceipt &receipt)
{
    const Value &data = receipt.data();
    // The owner comes from the screen and the other four fields from the entry, so a refund stays
    // in the ledger that is open whatever owner the entry may name.
    ValueMap payload {{u"ownerId"_s, ownerId},
                      {u"kind"_s, data[u"kind"]},
                      {u"businessId"_s, data[u"businessId"]},
                      {u"sourceId"_s, data[u"sourceId"]},
                      {u"parentId"_s, data[u"parentId"]}};
    return PaymentTarget::fromPayload(Value(std::move(payload)));
}

} // namespace

// Members are initialised in the order the header declares them: _service and _day both read
// _deps, which therefore has to stay declared before them. In the body the order matters too: the
// widgets must exist before _refresh() touches them, and _uid must be known before a permission
// value can start a load.
PaymentLedgerScreen::PaymentLedgerScreen(PaymentLedgerDeps deps, QString ownerId, bool pharmacy,
                                         std::optional<PaymentTarget> target, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _ownerId(std::move(ownerId))
    , _pharmacy(pharmacy)
    , _target(std::move(target))
    , _service(_deps.services())
    , _permission(new PaymentPermission(this))
    , _day(_today())
{
    setObjectName(u"paymentLedgerScreen"_s);
    // Copied out so that the saver lambda owns its lookup and does not reach through the screen
    // for it.
    const DocumentsFolderLookup documents = _deps.documentsFolder;
    _receiptPrinting = new LedgerReceiptPrinting(
        LedgerReceiptDeps {.service = _service,
                           .permission = _permission,
                           .timers = _deps.timers,
                           .clock = _deps.clock,
                           .saver = [documents]() -> std::unique_ptr<ReportExportPlatform> {
                               return std::make_unique<NativeReportExport>(documents);
                           },
                           .isCurrent = [this] { return _current(); },
                           .loads = _generation},
        this);
    _build();
    _refresh();

    // Fixes the user the page belongs to. _current() compares against it from here on; if nobody
    // is signed in it stays empty and no load, payment or refund gets past its first line.
    _uid = _service->currentUid();
    try {
        // Values arrive later on the event loop, by when the page is on its navigator.
        _access = _service->watchAccess(_ownerId, _pharmacy,
                                        [this](bool allowed) { _onPermission(allowed); });
        // The page opens whatever happens here: with nobody signed in, or any other failure to
        // follow the access, it stays at the permission text.
    } catch (...) {
        // Takes the same path as a permission that is withdrawn, so the page ends up empty, not
        // busy and on the permission text.
        _onPermission(false);
    }
}

PaymentLedgerScreen::~PaymentLedgerScreen()
{
    // Raised first, so that steps still waiting find their guard dead when they resume; the access
    // is cancelled after it because its callback holds this screen's pointer.
    _generation.advance();
    _access.cancel();
}

bool PaymentLedgerScreen::printing() const
{
    return _receiptPrinting->printing();
}

QDate PaymentLedgerScreen::_today() const
{
    // The date in the business's calendar, not the device's. It is asked again when the calendar
    // opens, so a page left open past the end of a day offers the new day while _day stays the one
    // shown.
    return businessDate(_deps.clock.now());
}

std::pair<Timestamp, Timestamp> PaymentLedgerScreen::dayWindow(QDate day)
{
    const Timestamp start = businessDayStart(day);
    // For 5 March the pair is the start of 5 March and the start of 6 March.
    return {start, start + kBusinessDay};
}

QString PaymentLedgerScreen::dayText(QDate day)
{
    return u"%1/%2/%3 (IST)"_s.arg(day.day()).arg(day.month()).arg(day.year());
}

// Works on what is already loaded and keeps its order. An account page ignores the counter, and a
// day view without a chosen counter gives the whole list.
std::vector<PaymentReceipt> PaymentLedgerScreen::shownReceipts() const
{
    if (_target || !_counter)
        return _receipts;
    std::vector<PaymentReceipt> shown;
    std::copy_if(_receipts.begin(), _receipts.end(), std::back_inserter(shown),
                 [this](const PaymentReceipt &receipt) {
                     return ledgerReceiptAtCounter(receipt, _counter);
                 });
    return shown;
}

// The permission alone is not enough: another user may have signed in while the last value for the
// first one still says allowed. After a wait this may be called only once the screen is known to
// exist.
bool PaymentLedgerScreen::_current() const
{
    return BusinessAccessScope::isScreenOpen(this) && _permission->value() && _uid
        && _service->currentUid() == _uid;
}

// Empties the data but not the widgets: the cards go when the next _refresh() finds the list
// shorter than the column. The chosen day is kept, so a permission that comes back loads the same
// day again.
void PaymentLedgerScreen::_clearLoaded()
{
    _account.reset();
    _accountError.reset();
    _receipts.clear();
    _cursor.reset();
    _more = false;
    _counter.reset();
    _error.reset();
}

void PaymentLedgerScreen::_onPermission(bool allowed)
{
    // The old value tells a grant from a repeat: false then true starts a load, while true then
    // true merely repaints and leaves the loaded list alone.
    const bool before = _permission->value();
    _permission->setValue(allowed);
    if (!allowed) {
        // Whatever is still loading belongs to a permission that is gone.
        _generation.advance();
        // The step just dropped leaves without clearing this flag, so it is cleared here;
        // otherwise the load after a new grant would be turned away.
        _busy = false;
        _clearLoaded();
        _refresh();
        return;
    }
    _refresh();
    if (!before)
        detach(_load());
}

// Reads in two stages, the account and then a page of receipts, and checks after each wait that
// the result is still wanted. With `more` the account is left as it is and the new receipts are
// added behind the old ones.
QCoro::Task<> PaymentLedgerScreen::_load(bool more)
{
    if (!_current() || _busy)
        co_return;
    // Raised before the guard is made: the guard then stands for this load, and anything holding
    // an older generation stops, including the later steps of a receipt print.
    _generation.advance();
    const QPointer<PaymentLedgerScreen> screen(this);
    const ScreenGuard guard(this, _generation);
    // The guard is asked first, because `screen` may be null once the page is gone and is
    // dereferenced right after.
    const auto stillOurs = [screen, guard] { return guard.alive() && screen->_current(); };
    _busy = true;
    _error.reset();
    // A fresh load empties everything before it reads, so a failure leaves an error line over an
    // empty list and not old receipts that look current. The counter choice goes as well.
    if (!more) {
        _receipts.clear();
        _cursor.reset();
        _more = false;
        _account.reset();
        _accountError.reset();
        _counter.reset();
    }
    _refresh();

    // A reference of its own keeps the service alive through the waits, even if the screen is
    // destroyed meanwhile.
    const std::shared_ptr<PaymentLedgerService> service = _service;
    if (_target && !more) {
        auto loading = attempt(service->load(*_target));
        Outcome<PaymentAccountView> loaded = co_await loading;
        // A step overtaken by a newer generation does not touch _busy: the flag now belongs to
        // whoever raised the generation.
        if (!stillOurs())
            co_return;
        // A failed account does not end the load. Its error has a line of its own, and the
        // receipts are still read below.
        if (loaded)
            _account = std::move(loaded).value();
        else
            _accountError = paymentError(loaded.error());
    }

    // An account page asks by account id with no time limits; the day view asks by the window of
    // _day instead.
    PaymentReceiptQuery query;
    query.ownerId = _ownerId;
    if (_target) {
        query.accountId = _target->accountId();
    } else {
        const auto [start, end] = dayWindow(_day);
        query.start = start;
        query.end = end;
    }
    if (more)
        query.cursor = _cursor;
    auto reading = attempt(service->receipts(std::move(query)));
    Outcome<PaymentReceiptPage> read = co_await reading;
    if (!stillOurs())
        co_return;
    if (read) {
        PaymentReceiptPage page = std::move(read).value();
        // Appending serves both cases, as a fresh load has emptied the list: 0 + 100 gives 100,
        // and a further page of 40 gives 140.
        _receipts.insert(_receipts.end(), std::make_move_iterator(page.receipts.begin()),
                         std::make_move_iterator(page.receipts.end()));
        if (page.cursor)
            _cursor = std::move(page.cursor);
        _more = page.more;
    } else {
        // When a further page fails, the list, the cursor and _more are untouched, so pressing the
        // button again asks for the same page.
        _error = paymentError(read.error());
    }
    _busy = false;
    _refresh();
}

// Serves the account's payment button, which passes nothing, and the refund button of a receipt,
// which passes that receipt. Both end in the same entry form.
QCoro::Task<> PaymentLedgerScreen::_record(std::optional<PaymentReceipt> refunded)
{
    if (!_current() || _busy)
        co_return;
    // A refund cannot itself be refunded, and online payments are not refunded from here.
    if (refunded && (refunded->isRefund() || refunded->method() == kOnlinePaymentMethod))
        co_return;
    // A new payment needs a loaded account that can collect and still owes something: a balance of
    // 0 paise starts nothing.
    if (!refunded && !(_account && _account->canCollect() && _account->balancePaise() > 0))
        co_return;
    // On an account page a refund goes to the page's own account; the identity stored in the entry
    // is used just for the day view.
    std::optional<PaymentTarget> target = _target;
    if (!target) {
        if (!refunded)
            co_return;
        // Not awaited, so attempt() does not apply: the entry's stored kind and ids either make a
        // target or the press starts nothing, whatever reading them threw.
        try {
            target = refundTarget(_ownerId, *refunded);
            // The entry is stored data of any shape: every failure to read it is a bad identity.
        } catch (...) {
            _error = PaymentText::badIdentity;
            _refresh();
            co_return;
        }
    }

    const QPointer<PaymentLedgerScreen> screen(this);
    // Read before the call below, which moves `refunded` away.
    const bool refund = refunded.has_value();
    const bool consultation = target->kind() == PaymentKind::consultation;
    auto entering = showPaymentEntryDialog(this, _service, *target, _permission,
                                           std::move(refunded), _target ? _account : std::nullopt);
    const std::optional<PaymentReceipt> recorded = co_await entering;
    // The generation is not asked here: _busy stays off while the form is open, so a refresh in
    // that time is allowed and must not swallow the outcome of the form.
    if (!screen || !_current())
        co_return;
    // Reloads even when the form gave no receipt, and is not awaited, so the message below does
    // not wait for the read.
    detach(_load());
    if (!recorded)
        co_return;
    // The refund is tested first, so a refund on a consultation gets the refund text and not the
    // one about the token receipt.
    showSnackBar(this,
                 refund             ? u"वापसी दर्ज हो गई है। भुगतान का जोड़ अपडेट हो गया है।"_s
                     : consultation ? u"भुगतान दर्ज हो गया है। मरीज को टोकन वाली संयुक्त रसीद दें।"_s
                                    : u"भुगतान दर्ज हो गया है।"_s,
                 SnackBarKind::Success);
}

QCoro::Task<> PaymentLedgerScreen::_finalizeFee()
{
    if (!_current() || _busy || !_target || !_account || !_account->needsFeeFinalization())
        co_return;
    const QPointer<PaymentLedgerScreen> screen(this);
    // Takes the generation as it stands without raising it. _busy keeps loads away meanwhile, so
    // losing the permission or closing the screen is what ends this step early.
    const ScreenGuard guard(this, _generation);
    const std::function<bool()> stillOurs
        = [screen, guard] { return guard.alive() && screen->_current(); };
    _busy = true;
    _error.reset();
    _refresh();

    // Both are copied before the first wait, since a lost permission empties _account while the
    // patient dialog is open.
    const PaymentTarget target = *_target;
    const Value token = _account->tokenView().value_or(Value());
    std::exception_ptr failure;
    std::optional<PaymentAccountView> settled;
    // Tells a failure in the patient's choice from one after the fee request was begun; the two
    // are handled differently below.
    bool sent = false;
    // One try for the patient's choice and the finalisation after it, with the page checked
    // between them: either failure ends as the page's one error line.
    try {
        auto choosing = _deps.choosePatient(this, target.businessId(), token, stillOurs);
        const std::optional<QString> patientId = co_await choosing;
        // Without a patient id nothing is sent: the code falls through to the end, which clears
        // _busy and shows no error.
        if (patientId && stillOurs()) {
            // Set before the call, so that a failure thrown by the call itself counts as sent too.
            sent = true;
            auto finalizing = _service->finalizeConsultationFee(target, *patientId);
            settled = co_await finalizing;
        }
        // Held, not handled: the page is checked first, and paymentError() has a text for any
        // failure.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillOurs())
        co_return;
    if (failure && sent) {
        // The fee may be settled even though the account read back cannot be shown (online
        // money now held for review): the page shows the account as it stands now instead of
        // the one before the choice, with the error line where the account does not say it.
        const QString text = paymentError(failure);
        // Must be off before _load(), which returns at once while the page is busy.
        _busy = false;
        // The load starts a generation of its own; this screen is checked after it again.
        auto reloading = _load();
        co_await reloading;
        // The guard cannot be used any more, as the load has raised the generation past it; the
        // screen and _current() are tested directly.
        if (!screen || !_current())
            co_return;
        // Set after the load because the load clears _error. If reading the account failed with
        // the same text, that line already says it and it is not shown twice.
        if (_accountError != text) {
            _error = text;
            _refresh();
        }
        co_return;
    } else if (failure) {
        // Nothing was sent, so the account on the page still holds and no reload is needed.
        _error = paymentError(failure);
    } else if (settled) {
        _account = std::move(settled);
    }
    _busy = false;
    _refresh();
}

QCoro::Task<> PaymentLedgerScreen::_pickDay()
{
    if (_busy)
        co_return;
    const QPointer<PaymentLedgerScreen> screen(this);
    // The range ends at today's business date, so a future day cannot be chosen.
    auto picking = showDatePicker(this, _day, kFirstLedgerDay, _today());
    const std::optional<QDate> picked = co_await picking;
    // Cancelling leaves the day, the cash count and the list as they were.
    if (!screen || !picked || !_current())
        co_return;
    _day = *picked;
    // The count goes with the old day and must not be set against the receipts of the new one.
    _cashCount->clearCount();
    if (_busy) {
        // A refresh started while the calendar was open reads the day that was shown.
        _generation.advance();
        // Lets the _load() below through; the older read is already dropped by the raised
        // generation.
        _busy = false;
    }
    auto loading = _load();
    co_await loading;
}

// Filters the loaded receipts again without asking the service. Choosing the counter already in
// use does nothing, so the cards are not remade for it.
void PaymentLedgerScreen::_chooseCounter(std::optional<QString> counter)
{
    if (_target || _counter == counter)
        return;
    _counter = std::move(counter);
    _rebuildCards();
    _refresh();
}

// The receipt is taken by value because the list, and the card that was pressed, may be replaced
// while the dialog is open.
QCoro::Task<> PaymentLedgerScreen::_receipt(PaymentReceipt receipt)
{
    auto showing = showLedgerReceipt(*_receiptPrinting, std::move(receipt));
    co_await showing;
}

QCoro::Task<> PaymentLedgerScreen::_combinedReceipt(PaymentTarget target)
{
    auto showing = showCombinedReceipt(*_receiptPrinting, std::move(target));
    co_await showing;
}

// Makes the day button and cash count for the day view, or the account section for an account
// page. The pointers of the other kind stay null, and _refresh() tests them before use.
void PaymentLedgerScreen::_build()
{
    setSurface(this, SurfaceLook::Page);
    const PageBar bar
        = pageBar(this, u"ledger"_s, _target ? u"भुगतान / बकाया"_s : u"भुगतान / कैश मिलान"_s);
    _refreshButton = new QPushButton;
    _refreshButton->setObjectName(u"ledgerRefresh"_s);
    _refreshButton->setIcon(signIcon(Sign::Refresh, paletteColour(ColourRole::OnAccent)));
    _refreshButton->setToolTip(u"रसीदें रीफ्रेश करें"_s);
    _refreshButton->setAccessibleName(_refreshButton->toolTip());
    setButtonLook(_refreshButton, ButtonLook::Primary);
    _refreshButton->setMinimumSize(40, 36);
    // Makes Enter press the focused button as Space does; Qt leaves this off for buttons outside a
    // QDialog.
    _refreshButton->setAutoDefault(true);
    connect(_refreshButton, &QPushButton::clicked, this, [this] { detach(_load()); });
    bar.row->addWidget(_refreshButton);

    _denied = new QLabel(permissionText);
    _denied->setTextFormat(Qt::PlainText);
    _denied->setObjectName(u"ledgerPermissionText"_s);
    _denied->setAlignment(Qt::AlignCenter);
    _denied->setWordWrap(true);
    _denied->setMargin(24);

    if (!_target) {
        _dayButton = new QPushButton;
        _dayButton->setObjectName(u"ledgerDayButton"_s);
        _dayButton->setIcon(signIcon(Sign::CalendarCheck, paletteColour(ColourRole::Text)));
        setButtonLook(_dayButton, ButtonLook::Outlined);
        _dayButton->setMinimumHeight(36);
        connect(_dayButton, &QPushButton::clicked, this, [this] { detach(_pickDay()); });
        _cashCount = new LedgerCashCountCard;
        connect(_cashCount, &LedgerCashCountCard::counterChosen, this,
                [this](std::optional<QString> counter) { _chooseCounter(std::move(counter)); });
    } else {
        _accountSection = new LedgerAccountSection;
        connect(_accountSection, &LedgerAccountSection::recordPressed, this,
                [this] { detach(_record()); });
        connect(_accountSection, &LedgerAccountSection::finalizePressed, this,
                [this] { detach(_finalizeFee()); });
        connect(_accountSection, &LedgerAccountSection::combinedReceiptPressed, this, [this] {
            // The press may arrive after the account was cleared, so it is tested again here.
            if (_account)
                detach(_combinedReceipt(_account->target()));
        });
    }
    _accountErrorLine = wrappedLine({}, u"ledgerAccountError"_s, ColourRole::QueueEmergency);
    QLabel *note = wrappedLine(u"भुगतान और वापसी का रिकॉर्ड। UPI की बैंक से स्वतः जाँच नहीं होती।"_s,
                               u"ledgerNote"_s, ColourRole::MutedText);
    _progress = new BusyBar;
    _progress->setObjectName(u"ledgerProgress"_s);
    _progress->setMaximumHeight(6);
    _errorLine = wrappedLine({}, u"ledgerError"_s, ColourRole::Danger);
    _cardColumn = layout::column({}, {.spacing = 8, .margins = QMargins()});
    _cards = layout::panel(u"ledgerCards"_s, _cardColumn);
    _empty = wrappedLine(u"इस खाते/तारीख की कोई भुगतान रसीद दर्ज नहीं है।"_s, u"ledgerEmpty"_s,
                         ColourRole::MutedText);
    // The 100 is plain text: _load() sets no page size on its query, so this number has to agree
    // with what the service reads.
    _moreButton = new QPushButton(u"अगली 100 रसीदें लाएँ"_s);
    _moreButton->setObjectName(u"ledgerMore"_s);
    setButtonLook(_moreButton, ButtonLook::Outlined);
    _moreButton->setMinimumHeight(36);
    connect(_moreButton, &QPushButton::clicked, this, [this] { detach(_load(true)); });

    // The list goes into its scroll area while still empty: the area shows it, which would lay
    // a filled list out at once, before the page has hidden the parts it does not show yet.
    _body = new QWidget;
    _body->setObjectName(u"ledgerBody"_s);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"ledgerList"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(_body);
    auto *stackHolder = new QWidget;
    _pages = new QStackedLayout(stackHolder);
    // The order fixes the indexes _refresh() uses: 0 is the permission text, 1 the list.
    _pages->addWidget(_denied);
    _pages->addWidget(scroll);

    layout::set(this,
                layout::column({bar.bar, layout::Item(stackHolder).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    layout::set(_body,
                layout::column({layout::Item(_dayButton).aligned(Qt::AlignLeft), _cashCount,
                                _accountSection, _accountErrorLine, note, _progress, _errorLine,
                                _cards, _empty, _moreButton, layout::stretch(1)},
                               {.spacing = 10, .margins = QMargins(16, 16, 16, 16)}));

    setFocusProxy(_target ? static_cast<QWidget *>(_refreshButton) : _dayButton);
}

void PaymentLedgerScreen::_rebuildCards()
{
    // Emptied before the cards go, so that _refresh() cannot reach a button of a deleted card.
    _refundButtons.clear();
    while (QLayoutItem *item = _cardColumn->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // The press that led here may still be running inside the card.
            widget->deleteLater();
        }
        // takeAt() hands the item over, and deleting it does not delete the widget it held.
        delete item;
    }
    for (const PaymentReceipt &receipt : shownReceipts()) {
        auto *card = new LedgerReceiptCard(receipt);
        connect(card, &LedgerReceiptCard::opened, this,
                [this, receipt] { detach(_receipt(receipt)); });
        if (QPushButton *refund = card->refundButton()) {
            connect(card, &LedgerReceiptCard::refundPressed, this,
                    [this, receipt] { detach(_record(receipt)); });
            _refundButtons.push_back(refund);
        }
        _cardColumn->addWidget(card);
        // At once rather than on the layout's next turn: the list is whole when the load ends.
        card->show();
    }
}

// Brings the widgets in line with the members and can be run any number of times. Code that
// changes a member shown on the page has to call it afterwards, as nothing else updates the
// widgets.
void PaymentLedgerScreen::_refresh()
{
    const bool allowed = _permission->value();
    _pages->setCurrentIndex(allowed ? 1 : 0);
    _refreshButton->setEnabled(allowed && !_busy && _current());

    if (_dayButton) {
        _dayButton->setText(dayText(_day));
        _dayButton->setEnabled(!_busy);
    }
    if (_cashCount) {
        _cashCount->setVisible(!_receipts.empty());
        // The card gets the whole list together with the counter, not the narrowed list.
        if (!_receipts.empty())
            _cashCount->showReceipts(_receipts, _counter, _more, _error.has_value());
    }
    if (_accountSection) {
        _accountSection->setVisible(_account.has_value());
        if (_account)
            _accountSection->showAccount(*_account, _busy);
    }
    _accountErrorLine->setVisible(_accountError.has_value());
    _accountErrorLine->setText(_accountError.value_or(QString()));
    _progress->setVisible(_busy);
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));

    // The cards follow the list; they are made again only when it or the counter changed.
    const std::vector<PaymentReceipt> shown = shownReceipts();
    // Compares count, order and ids. Going from receipts A and B to B alone gives 1 against 2
    // cards, so they are remade. A reload empties the list and refreshes first, so it ends with
    // new cards even when the ids are the same.
    bool same = int(shown.size()) == _cardColumn->count();
    for (int i = 0; same && i < int(shown.size()); ++i) {
        QWidget *card = _cardColumn->itemAt(i)->widget();
        same = card && card->objectName() == u"ledgerReceipt_"_s + shown[std::size_t(i)].id();
    }
    if (!same)
        _rebuildCards();
    // Runs after a possible rebuild, so buttons made a moment ago also follow _busy.
    for (QPushButton *refund : _refundButtons)
        refund->setEnabled(!_busy);

    // Held back while loading or after an error, when an empty list does not mean that there are
    // no receipts.
    _empty->setVisible(!_busy && _receipts.empty() && !_error);
    _moreButton->setVisible(_more);
    _moreButton->setEnabled(!_busy);
}

QCoro::Task<> openPaymentAccount(QWidget *from, PaymentLedgerDeps deps, PaymentTarget target)
{
    Navigator *navigator = Navigator::of(from);
    if (!navigator)
        co_return;
    // Both are read before the call that moves `target`, because C++ does not fix the order in
    // which arguments are evaluated.
    const QString ownerId = target.ownerId();
    const bool pharmacy = target.isPharmacy();
    auto *page = new PaymentLedgerScreen(std::move(deps), ownerId, pharmacy, std::move(target));
    auto leaving = navigator->pushForResult<bool>(page);
    // The page passes the focus on to its focus proxy, here the refresh button.
    page->setFocus(Qt::OtherFocusReason);
    co_await leaving;
}

} // namespace parvelo
