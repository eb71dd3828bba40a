/*
 * Runs the test counter page: it shows one business day's referrals, opens a page for one of them
 * and drives automatic slip printing. The access guard, the order list and the print controller
 * signal their changes; `_accessChanged` decides whether the day's list is followed or dropped,
 * and `_rebuild` and `_showList` set the widgets anew from the present state. Confirmed lists of
 * today go to the print controller, which calls back into `_printReferral` to get a slip printed.
 * The coroutines keep a QPointer to the page and test it before they touch the page after a wait,
 * because it can close meanwhile.
 */
#include "ui/diagnostics/diagnostic_counter_screen.h"

#include "models/business/business_clock.h"
#include "models/diagnostics/diagnostic_counter_list.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/store/firestore.h"
#include "platform/store/references.h"
#include "services/diagnostics/diagnostic_bill_service.h"
#include "services/diagnostics/diagnostic_counter_access_guard.h"
#include "services/diagnostics/diagnostic_counter_orders.h"
#include "services/diagnostics/diagnostic_counter_print_controller.h"
#include "services/diagnostics/diagnostic_counter_print_store.h"
#include "services/diagnostics/diagnostic_referral_service.h"
#include "ui/diagnostics/diagnostic_detail.h"
#include "ui/diagnostics/diagnostic_page_fit.h"
#include "ui/diagnostics/diagnostic_referral_rows.h"
#include "ui/diagnostics/diagnostic_referral_summary.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/layouts/flow_layout.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kTitle = u"टेस्ट काउंटर"_s;
const QString kWalletTip = u"भुगतान / कैश मिलान"_s;
const QString kRefreshTip = u"सूची दोबारा लाएँ"_s;
const QString kAutoPrint = u"इस काउंटर पर ऑटो प्रिंट"_s;
const QString kConnecting = u"जोड़ रहे हैं…"_s;
const QString kStopAutoPrint = u"ऑटो प्रिंट बंद करें"_s;
const QString kSearchLabel = u"मरीज का नाम या टोकन नंबर"_s;
const QString kNothingListed = u"इस तारीख और खोज में कोई टेस्ट पर्चा नहीं है।"_s;
const QString kPrinterLine = u"प्रिंटर: "_s;

// These reasons go to the print controller's stop(), and `_rebuild` shows whatever text the
// controller's message() then holds. `kPrinterFailed`, the last of the group, goes to a snack bar
// instead.
const QString kStoppedByUser = u"ऑटो प्रिंट बंद है।"_s;
const QString kReloaded = u"सूची फिर से खोली गई; जरूरत हो तो ऑटो प्रिंट चालू करें।"_s;
const QString kAccessChanged = u"काउंटर की पहुँच बदलने पर ऑटो प्रिंट बंद हो गया।"_s;
const QString kDateChanged = u"तारीख बदलने पर ऑटो प्रिंट बंद हुआ।"_s;
const QString kBackground = u"ऐप पीछे जाने पर ऑटो प्रिंट बंद हुआ। लौटने पर फिर चालू करें।"_s;
const QString kPrinterFailed = u"प्रिंटर नहीं चुना जा सका। प्रिंटर, Bluetooth अनुमति और कनेक्शन जाँचें।"_s;

const QDate kFirstDay(2020, 1, 1);

// The access check outlives the page that asked for it: each wait holds the service.
QCoro::Task<> requireAccessWith(std::shared_ptr<DiagnosticReferralService> service,
                                QString businessId)
{
    // The wait gives no value, so a refusal can only arrive as an exception: `_enableAuto` catches
    // it, while `_printReferral` lets it through to its caller. Both parameters are taken by
    // value, so the coroutine frame owns them and does not refer to the page.
    auto checking = service->requireAccess(std::move(businessId));
    co_await checking;
}

// Refusals and list errors come from other classes as finished text, so the label shows them
// literally and wraps them. It has no parent until a stacked layout takes it.
QLabel *centredText(const QString &name)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMargin(24);
    return label;
}

} // namespace

// The order of construction matters. The order list and the print controller get callbacks that
// read `_guard` and `_orders`, and the widgets must exist before a signal can reach `_rebuild`,
// which writes to them without null checks. Several initialisers read `_deps`, so it has to stay
// declared ahead of the members built from it.
DiagnosticCounterScreen::DiagnosticCounterScreen(DiagnosticCounterDeps deps, QString businessId,
                                                 QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _businessId(std::move(businessId))
    // A holder id of this page alone, from the store's id generator; no document is written.
    , _sessionId(_deps.session.firestore.collection(DiagnosticPaths::clinicsCollection.toString())
                     .doc()
                     .id())
    , _service(std::make_shared<DiagnosticReferralService>(_deps.session.firestore,
                                                           _deps.session.auth, _deps.session.clock))
    , _bills(std::make_shared<DiagnosticBillService>(_deps.session.firestore, _deps.session.auth))
    , _day(businessDate(_deps.session.clock.now()))
{
    setObjectName(u"diagnosticCounterScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);

    _guard = new DiagnosticCounterAccessGuard(_deps.session.firestore, _deps.session.auth,
                                              _businessId, this);
    // Access is asked through a callback, so the list sees the guard's answer of the moment and
    // not the one at construction.
    _orders = new DiagnosticCounterOrders(
        _deps.session.firestore, _businessId, [this] { return _guard->allowed(); }, this);
    auto store = std::make_shared<FirestoreDiagnosticCounterPrintStore>(
        _deps.session.firestore, _deps.session.auth, _businessId, _deps.session.clock,
        _deps.session.stopwatch);
    // The controller gets two callbacks: one prints a slip through this page, the other says
    // whether printing may go on. The second is worked out afresh on each call, so it turns false
    // when the business day rolls over, even if no signal has arrived.
    _auto = new DiagnosticCounterPrintController(
        std::move(store), _sessionId,
        [this](DiagnosticReferral referral, DiagnosticCounterPrintController::IsCurrent current) {
            return _printReferral(std::move(referral), std::move(current));
        },
        [this] { return _current() && _today() && _orders->orders().has_value(); },
        _deps.session.clock, _deps.session.timers, this);

    layout::set(this,
                layout::column({_buildBar(), layout::Item(_buildBody()).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    // Focus given to the page goes on to the search field, which exists only once `_buildBody` has
    // run.
    setFocusProxy(_search);

    connect(_guard, &DiagnosticCounterAccessGuard::changed, this, [this] { _accessChanged(); });
    connect(_auto, &DiagnosticCounterPrintController::changed, this, [this] { _rebuild(); });
    connect(_orders, &DiagnosticCounterOrders::changed, this, [this] { _rebuild(); });
    connect(_orders, &DiagnosticCounterOrders::confirmed, this, [this] {
        // Auto print picks the new ones out of the whole day; an old day is never offered.
        if (_today() && _orders->orders())
            _auto->offer(*_orders->orders());
    });
    connect(_orders, &DiagnosticCounterOrders::interrupted, this,
            [this](const QString &text) { _auto->stop(text); });
    // Typing only filters the orders already held; the watch on the day is not reopened.
    connect(_search, &QLineEdit::textChanged, this, [this] { _showList(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { _applicationStateChanged(state); });

    // Brings the page in line with the guard's present answer at once, without waiting for its
    // first signal.
    _accessChanged();
}

DiagnosticCounterScreen::~DiagnosticCounterScreen()
{
    // A referral page holds the counter's guard, list and service: it closes while they are
    // still whole.
    qDeleteAll(findChildren<QDialog *>(Qt::FindDirectChildrenOnly));
    // Whatever the calls below signal must no longer run `_rebuild` or offer orders on a page that
    // is being taken down. The three helpers are children of this widget, so the base class
    // deletes them after the members declared here are gone, while their callbacks still point to
    // the page; they are therefore ended here by hand.
    disconnect(_guard, nullptr, this, nullptr);
    disconnect(_auto, nullptr, this, nullptr);
    disconnect(_orders, nullptr, this, nullptr);
    // Auto print ends and gives the lease up before anything it asks about goes away.
    _auto->dispose();
    _orders->clear();
    _guard->dispose();
}

QWidget *DiagnosticCounterScreen::_buildBar()
{
    const PageBar parts = pageBar(this, u"diagnosticCounter"_s, kTitle);
    _wallet = barIconButton(u"diagnosticCounterWallet"_s, Sign::Payments, kWalletTip);
    connect(_wallet, &QPushButton::clicked, this, [this] { _openLedger(); });
    parts.row->addWidget(_wallet);
    _refresh = barIconButton(u"diagnosticCounterRefresh"_s, Sign::Refresh, kRefreshTip);
    connect(_refresh, &QPushButton::clicked, this, [this] { _reload(); });
    parts.row->addWidget(_refresh);
    return parts.bar;
}

// Two stacks are nested: `_access` switches between the refusal and the counter, and inside the
// counter `_listArea` switches between error, loading, list and empty text. A QStackedLayout
// starts on the first widget added, so the page begins on the refusal and the first allowed
// `_rebuild` counts as an arrival.
QWidget *DiagnosticCounterScreen::_buildBody()
{
    auto *body = new QWidget;
    _access = new QStackedLayout(body);

    _refusal = centredText(u"diagnosticCounterRefusal"_s);
    _access->addWidget(_refusal);

    auto *controls = new QWidget;
    auto *row = new FlowLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    _date = new QPushButton;
    _date->setObjectName(u"diagnosticCounterDate"_s);
    _date->setIcon(signIcon(Sign::CalendarCheck, paletteColour(ColourRole::Accent)));
    setButtonLook(_date, ButtonLook::Outlined);
    _date->setMinimumHeight(40);
    // Outside a dialog, a focused QPushButton reacts to Enter only with auto-default on; without
    // it only Space would press the button. The two auto print buttons below need it for the same
    // reason.
    _date->setAutoDefault(true);
    connect(_date, &QPushButton::clicked, this, [this] { detach(_pickDate()); });
    row->addWidget(_date);

    _paperChoice = new QComboBox;
    _paperChoice->setObjectName(u"diagnosticCounterPaper"_s);
    setFieldLook(_paperChoice);
    _paperChoice->setMinimumHeight(40);
    // Each entry carries its enum value as an int. The handler below and `findData` in `_rebuild`
    // go by that value, so the order of the entries is free.
    for (const DiagnosticPaper paper :
         {DiagnosticPaper::mm58, DiagnosticPaper::mm80, DiagnosticPaper::a4})
        _paperChoice->addItem(DiagnosticPaperSize::label(paper), static_cast<int>(paper));
    connect(_paperChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when nothing is selected; the last paper then stays in force.
        if (index >= 0)
            _paper = static_cast<DiagnosticPaper>(_paperChoice->itemData(index).toInt());
    });
    row->addWidget(_paperChoice);

    _start = new QPushButton(kAutoPrint);
    _start->setObjectName(u"diagnosticCounterAutoPrint"_s);
    _start->setIcon(signIcon(Sign::Print, paletteColour(ColourRole::OnAccent)));
    setButtonLook(_start, ButtonLook::Primary);
    _start->setMinimumHeight(40);
    _start->setAutoDefault(true);
    connect(_start, &QPushButton::clicked, this, [this] { detach(_enableAuto()); });
    row->addWidget(_start);

    _stop = new QPushButton(kStopAutoPrint);
    _stop->setObjectName(u"diagnosticCounterStopAutoPrint"_s);
    _stop->setIcon(signIcon(Sign::Close, paletteColour(ColourRole::OnAccent)));
    setButtonLook(_stop, ButtonLook::Primary, ColourRole::Danger);
    _stop->setMinimumHeight(40);
    _stop->setAutoDefault(true);
    connect(_stop, &QPushButton::clicked, this, [this] { _auto->stop(kStoppedByUser); });
    row->addWidget(_stop);

    _status = new QLabel;
    _status->setTextFormat(Qt::PlainText);
    _status->setObjectName(u"diagnosticCounterStatus"_s);
    _status->setWordWrap(true);
    QFont small = _status->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    _status->setFont(small);
    _printer = new QLabel;
    _printer->setTextFormat(Qt::PlainText);
    _printer->setObjectName(u"diagnosticCounterPrinter"_s);
    _printer->setFont(small);
    setTone(_printer, ColourRole::MutedText);

    _search = new QLineEdit;
    _search->setObjectName(u"diagnosticCounterSearch"_s);
    _search->setPlaceholderText(kSearchLabel);
    _search->setAccessibleName(kSearchLabel);
    setFieldLook(_search);
    _search->setClearButtonEnabled(true);
    _search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                       QLineEdit::LeadingPosition);
    // Lets `eventFilter` see the Down key before the field handles it.
    _search->installEventFilter(this);

    auto *listHolder = new QWidget;
    _listArea = new QStackedLayout(listHolder);
    _listError = centredText(u"diagnosticCounterListError"_s);
    _listArea->addWidget(_listError);
    _loading = busyPage(u"diagnosticCounterLoading"_s, u"diagnosticCounterSpinner"_s);
    _listArea->addWidget(_loading);
    _rows = new DiagnosticReferralRows(this);
    _list = new QListView;
    _list->setObjectName(u"diagnosticCounterList"_s);
    _list->setModel(_rows);
    _list->setItemDelegate(new DiagnosticReferralSummary(_list));
    // The view takes the size of one tile for the others, so the delegate has to give the same
    // size for each row.
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A click or Enter on a tile opens it.
    connect(_list, &QListView::activated, this, [this](const QModelIndex &index) {
        _open(index.data(DiagnosticReferralRows::OrderIdRole).toString());
    });
    // On styles where a single click activates an item, `activated` has already opened the page,
    // and opening it here too would bring up two. This handler therefore acts only where the style
    // needs more than one click to activate.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (!style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, _list))
            _open(index.data(DiagnosticReferralRows::OrderIdRole).toString());
    });
    _listArea->addWidget(_list);
    _empty = centredText(u"diagnosticCounterEmpty"_s);
    _empty->setText(kNothingListed);
    _listArea->addWidget(_empty);

    _counter = layout::panel(u"diagnosticCounterBody"_s,
                             layout::column({controls, _status, _printer, _search,
                                             layout::Item(listHolder).stretched(1)},
                                            {.spacing = 8, .margins = QMargins(16, 12, 16, 0)}));
    _access->addWidget(_counter);
    return body;
}

// Compares the account the guard answered for with the one signed in now, since an allowance given
// to one must not serve the other. A guard without a uid matches nobody.
bool DiagnosticCounterScreen::_sameAccount() const
{
    return _guard->uid().has_value() && _deps.session.auth.currentUid() == _guard->uid();
}

// Opening a referral and automatic printing need all three conditions. Showing or reloading the
// list does not ask for `_resumed`, so the day stays on view while another program is in front.
bool DiagnosticCounterScreen::_current() const
{
    return _guard->allowed() && _resumed && _sameAccount();
}

// Worked out from the clock on each call, so a page left open past the end of the business day
// turns false by itself. With `_day` on 3 May and a business date that has moved to 4 May, auto
// print cannot be started and confirmed lists are not offered until the new day is chosen.
bool DiagnosticCounterScreen::_today() const
{
    return queueDateKey(_day) == queueDateKey(businessDate(_deps.session.clock.now()));
}

void DiagnosticCounterScreen::_accessChanged()
{
    if (_guard->allowed() && _sameAccount()) {
        // The list is opened anew only when none is being watched or when it was opened for
        // another uid. A guard signal for the same uid leaves a running watch alone and just
        // repaints.
        if (!_orders->watching() || _watchedUid != _guard->uid())
            _watchOrders();
        _rebuild();
        return;
    }
    // Nothing of the clinic stays behind for whoever holds the counter now.
    _orders->clear();
    // With the uid forgotten, the next allowance opens the list again, even for the same account.
    _watchedUid.reset();
    _search->clear();
    // A printer chosen under the old access must not serve the next one. `_printReferral` cancels
    // while this is empty, and `_enableAuto` has to choose again.
    _destination.reset();
    _auto->stop(kAccessChanged);
    _rebuild();
}

// Records for whom the list is opened; `_accessChanged` compares this uid to tell whether a
// running watch may stay.
void DiagnosticCounterScreen::_watchOrders()
{
    _watchedUid = _guard->uid();
    _orders->watch(queueDateKey(_day));
    _rebuild();
}

void DiagnosticCounterScreen::_reload()
{
    if (!_guard->allowed())
        return;
    // Auto print ends before the list is reopened, and the user has to start it again. If the
    // signed-in account no longer matches the guard's, printing still ends but no list is opened.
    _auto->stop(kReloaded);
    if (_sameAccount())
        _watchOrders();
}

void DiagnosticCounterScreen::_open(const QString &orderId)
{
    // The id is looked up in the orders held now, because the list may have changed since the tile
    // was drawn.
    if (!_current() || !_orders->find(orderId))
        return;
    ++_openedPages;
    DiagnosticDetailArgs args;
    args.businessId = _businessId;
    args.orderId = orderId;
    // The page borrows plain pointers to the counter's services, guard and list, which is why the
    // destructor deletes open pages first. The paper is passed as a value, so a later change in
    // the paper box does not reach a page that is already open.
    args.service = _service.get();
    args.bills = _bills.get();
    args.guard = _guard;
    args.orders = _orders;
    args.paper = _paper;
    // A QCoro task runs at once up to its first wait, and `openDiagnosticDetail` creates and
    // places the page before that wait. The new page is therefore already a direct child when the
    // loop below looks for it; a wait put in front of its creation would leave it out.
    detach(openDiagnosticDetail(this, _deps, std::move(args)));
    // The page opens as a sheet over the bottom of the counter's window; on a small screen
    // that would run under the panel or off an edge.
    for (DiagnosticDetail *page : findChildren<DiagnosticDetail *>(Qt::FindDirectChildrenOnly))
        DiagnosticPageFit::keep(page);
}

void DiagnosticCounterScreen::_openLedger()
{
    // The clinic's day view and cash count: no account, never the pharmacy's ledger.
    if (!_guard->allowed() || !_deps.openLedger)
        return;
    detach(_deps.openLedger(this, _businessId, std::nullopt));
}

void DiagnosticCounterScreen::_applicationStateChanged(Qt::ApplicationState state)
{
    // Any state other than active counts as background, including the inactive one in which the
    // window may still be visible. Coming back only sets the flag; auto print stays off until it
    // is started again.
    _resumed = state == Qt::ApplicationActive;
    if (!_resumed)
        _auto->stop(kBackground);
    _rebuild();
}

// Three waits follow one another: the access check, the printer choice and the controller's start.
// After each, `current` tests that the page still lives, the same uid is allowed, the program is
// in front and the day is still today. When it says no, the steps left are skipped without an
// error message.
QCoro::Task<> DiagnosticCounterScreen::_enableAuto()
{
    if (_connecting || !_current() || !_today() || !_orders->orders())
        co_return;
    const QPointer<DiagnosticCounterScreen> self(this);
    // Set before the first wait and tested on entry, so a second press cannot begin a second run.
    // `_rebuild` also locks the start button and the paper box meanwhile.
    _connecting = true;
    _rebuild();
    const std::optional<QString> uid = _guard->uid();
    const std::function<bool()> current = [self, uid] {
        return self && self->_current() && self->_guard->uid() == uid && self->_today();
    };

    // The access check, the printer choice and the lease are one step for the counter: whichever
    // fails, auto print stays off and the one message asks to check the printer and connection.
    bool failed = false;
    try {
        auto checking = requireAccessWith(_service, _businessId);
        co_await checking;
        if (self && current()) {
            auto choosing = _deps.chooseDestination(this, current);
            const std::optional<PreparedPrintDestination> chosen = co_await choosing;
            if (self && chosen && current()) {
                // Stored before start(), because `_printReferral` cancels as long as no
                // destination is set.
                _destination = chosen;
                auto starting = _auto->start();
                const bool started = co_await starting;
                // Orders already on the list are offered now; otherwise they would wait for the
                // next confirmed list. `orders()` may hold no value after the wait, and an empty
                // set is offered then.
                if (self && started && current())
                    _auto->offer(_orders->orders().value_or(std::vector<DiagnosticReferral>()));
            }
        }
        // Every failure has one answer here, and `_connecting` must end whichever it was.
    } catch (...) {
        failed = true;
    }
    // If the page closed during a wait, its members are gone, so neither the message nor the flag
    // may be touched.
    if (!self)
        co_return;
    if (failed)
        showSnackBar(this, kPrinterFailed, SnackBarKind::Error);
    _connecting = false;
    _rebuild();
}

QCoro::Task<PrintJobResult> DiagnosticCounterScreen::_printReferral(DiagnosticReferral referral,
                                                                    std::function<bool()> isCurrent)
{
    // An empty callback, a lapsed request or a missing printer cancels the slip before an access
    // check is spent on it.
    if (!isCurrent || !isCurrent() || !_destination)
        co_return PrintJobResult::cancelled();
    const QPointer<DiagnosticCounterScreen> self(this);
    // A revoked grant stops printing even before the guard hears of it; a refusal reaches the
    // controller, which stops auto print with its own text.
    auto checking = requireAccessWith(_service, _businessId);
    co_await checking;
    // During the wait the page may have closed, the request may have lapsed or `_accessChanged`
    // may have dropped the printer, so all three are tested again before anything is printed.
    if (!self || !isCurrent() || !_destination)
        co_return PrintJobResult::cancelled();
    auto printing = _deps.print(this, DiagnosticPrintDocument(std::move(referral)), isCurrent,
                                _paper, _destination);
    PrintJobResult result = co_await printing;
    // Nothing of the page is touched after this last wait, so no further test of `self` is needed.
    co_return result;
}

// The upper limit is fixed when the dialog opens. Leaving without a date changes nothing, and auto
// print keeps running; a chosen date stops it even when it is the same day as before.
QCoro::Task<> DiagnosticCounterScreen::_pickDate()
{
    const QPointer<DiagnosticCounterScreen> self(this);
    const QDate today = businessDate(_deps.session.clock.now());
    auto picking = showDatePicker(this, _day, kFirstDay, today);
    const std::optional<QDate> chosen = co_await picking;
    if (!self || !chosen)
        co_return;
    _auto->stop(kDateChanged);
    _day = QDate(chosen->year(), chosen->month(), chosen->day());
    // Without access the list opens when access returns, for the account that has it then.
    if (_guard->allowed() && _sameAccount())
        _watchOrders();
    _rebuild();
}

// Sets the widgets from the guard, the controller and the order list, so callers need not say what
// changed and a repeated call gives the same picture.
void DiagnosticCounterScreen::_rebuild()
{
    const bool allowed = _guard->allowed();
    _wallet->setEnabled(allowed);
    _refresh->setEnabled(allowed);
    _refusal->setText(_guard->message());
    // Arriving on the counter, the search takes the focus unless the user is elsewhere.
    QWidget *focus = window()->focusWidget();
    const bool focusHere = !focus || focus == this || isAncestorOf(focus);
    // Read before the stack is switched below; once the counter is current, the answer would be
    // no.
    const bool arriving = allowed && _access->currentWidget() != _counter;
    _access->setCurrentWidget(allowed ? _counter : static_cast<QWidget *>(_refusal));
    if (!allowed) {
        _showList();
        return;
    }

    _date->setText(queueDateKey(_day));
    const bool running = _auto->running();
    // Selecting an entry can run the box's own handler, which only writes the same paper back into
    // `_paper`.
    _paperChoice->setCurrentIndex(_paperChoice->findData(static_cast<int>(_paper)));
    _paperChoice->setEnabled(!running && !_connecting);
    _start->setVisible(!running);
    _start->setText(_connecting ? kConnecting : kAutoPrint);
    // A list that has arrived but is empty is enough: what counts is that the optional holds a
    // value, not that there are orders in it.
    _start->setEnabled(_today() && !_connecting && _orders->orders().has_value());
    _stop->setVisible(running);

    const std::optional<QString> &message = _auto->message();
    _status->setVisible(message.has_value());
    _status->setText(message.value_or(QString()));
    // The destination stays set after auto print stops, so `running` has to be tested too, or the
    // line would name a printer that is not in use.
    const bool showPrinter = running && _destination.has_value();
    _printer->setVisible(showPrinter);
    if (showPrinter) {
        const QString name = _destination->printer.name;
        _printer->setText(kPrinterLine + (name.isEmpty() ? u"Printer"_s : name));
    }
    _showList();
    // Happens only on the change from refusal to counter, so later repaints do not pull the focus
    // out of another control.
    if (arriving && focusHere)
        _search->setFocus(Qt::OtherFocusReason);
}

bool DiagnosticCounterScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _search && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrow keys can carry the keypad modifier, as they do on macOS, so it is masked out
        // before the test for a plain Down. Down with Shift or Ctrl stays with the field.
        if (key->key() == Qt::Key_Down && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && _enterList())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Returning false lets the key go on to the search field, as happens while the error, the loading
// page or the empty text is shown. A current tile that has lost its selection is selected again,
// so the user sees where the focus lands.
bool DiagnosticCounterScreen::_enterList()
{
    if (_listArea->currentWidget() != _list || _rows->rowCount() == 0)
        return false;
    if (!_list->currentIndex().isValid())
        _list->setCurrentIndex(_rows->index(0));
    else if (!_list->selectionModel()->isSelected(_list->currentIndex()))
        _list->selectionModel()->select(_list->currentIndex(), QItemSelectionModel::ClearAndSelect);
    _list->scrollTo(_list->currentIndex());
    _list->setFocus(Qt::TabFocusReason);
    return true;
}

// The order of the tests sets the priority: refusal, list error, loading, then the orders. The
// first three also empty the model, so no tiles of an earlier list stay behind the page that is
// shown.
void DiagnosticCounterScreen::_showList()
{
    if (!_guard->allowed()) {
        _rows->setReferrals({});
        return;
    }
    if (const std::optional<QString> &error = _orders->listError()) {
        _listError->setText(*error);
        _listArea->setCurrentWidget(_listError);
        _rows->setReferrals({});
        return;
    }
    const auto &orders = _orders->orders();
    if (!orders) {
        _listArea->setCurrentWidget(_loading);
        _rows->setReferrals({});
        return;
    }
    _rows->showFiltered(*orders, _search->text());
    // Counts the rows left after filtering, so 20 orders and a search that matches none show the
    // same empty text as a day without orders.
    _listArea->setCurrentWidget(_rows->rowCount() > 0 ? static_cast<QWidget *>(_list) : _empty);
}

} // namespace parvelo
