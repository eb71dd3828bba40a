#include "ui/diagnostics/diagnostic_detail.h"

#include "models/diagnostics/diagnostic_paths.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_bill_service.h"
#include "services/diagnostics/diagnostic_counter_access_guard.h"
#include "services/diagnostics/diagnostic_counter_orders.h"
#include "services/diagnostics/diagnostic_counter_print_store.h"
#include "services/diagnostics/diagnostic_referral_service.h"
#include "ui/diagnostics/diagnostic_test_list.h"
#include "ui/theme/look.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace diagnostic_detail_steps {

namespace {

const QString kCheckingAccess = u"प्रिंट की सुरक्षित पहुँच जाँच रहे हैं…"_s;
const QString kSending = u"प्रिंटर को भेज रहे हैं…"_s;
const QString kPrintFailed = u"प्रिंट पूरा नहीं हुआ। पर्चा सुरक्षित है; प्रिंटर जाँचकर फिर प्रयास करें।"_s;
const QString kSavingBill = u"टेस्ट बिल सुरक्षित सेव कर रहे हैं…"_s;
const QString kLookupFailed = u"बिल की पुष्टि नहीं हुई। फिर प्रयास करें।"_s;
const QString kIssueFailed = u"बिल की पुष्टि नहीं हुई। दोबारा कोशिश पर इसी पर्चे का बिल खुलेगा।"_s;
const QString kReturning = u"मरीज को कतार में वापस जोड़ रहे हैं…"_s;
const QString kReturned = u"मरीज का वही टोकन वापस कतार में जोड़ दिया गया।"_s;
const QString kReturnFailed = u"कतार बदल गई या अनुमति उपलब्ध नहीं है। सूची दोबारा खोलकर प्रयास करें।"_s;

/// The page's share of the window it opens over.
constexpr double kHeightShare = 0.94;
/// A sheet no wider than this, centred, on a wide window.
constexpr int kMaxWidth = 640;

Prompt reprintPrompt()
{
    return Prompt {
        .objectName = u"diagnosticReprintPrompt"_s,
        .title = u"पर्चा दोबारा प्रिंट करें?"_s,
        .text = u"काउंटर पर ऑटो प्रिंट चालू है या इस पर्चे का प्रयास दर्ज है। पर्चा छप रहा हो सकता "
                u"है। प्रिंटर जाँचकर ही दूसरी कॉपी निकालें।"_s,
        .accept = {u"दोबारा प्रिंट"_s, u"diagnosticReprintAccept"_s},
        .cancel = {u"रद्द करें"_s, u"diagnosticReprintCancel"_s},
        // A second copy may be a double print: Enter answers no.
        .enterCancels = true,
    };
}

Prompt returnPrompt(qint64 tokenNumber)
{
    return Prompt {
        .objectName = u"diagnosticReturnPrompt"_s,
        .title = u"टेस्ट पूरे हो गए?"_s,
        .text = u"मरीज को उसी टोकन "_s + QString::number(tokenNumber)
            + u" के साथ डॉक्टर की कतार में वापस जोड़ें। अभी चल रहा मरीज अपनी जगह रहेगा।"_s,
        .accept = {u"वापस कतार में"_s, u"diagnosticReturnAccept"_s},
        .cancel = {u"अभी नहीं"_s, u"diagnosticReturnCancel"_s},
    };
}

/// The bill and the print job as the server holds them now.
struct BillRecords
{
    DocumentSnapshot bill;
    DocumentSnapshot job;
};

/// The print job and the counter's lease as the server holds them now.
struct SlipRecords
{
    DocumentSnapshot job;
    DocumentSnapshot lease;
};

// Both documents are asked for before either answer is awaited, so they cross to the server
// together. Neither task holds the page: it may be gone when they end.
QCoro::Task<BillRecords> readBillRecords(Firestore *firestore, QString businessId, QString orderId)
{
    auto bill = firestore->doc(DiagnosticPaths::bill(businessId, orderId)).get(Source::Server);
    auto job = firestore->doc(DiagnosticPaths::printJob(businessId, orderId)).get(Source::Server);
    BillRecords records;
    records.bill = co_await bill;
    records.job = co_await job;
    co_return records;
}

QCoro::Task<SlipRecords> readSlipRecords(Firestore *firestore, QString businessId, QString orderId)
{
    auto job = firestore->doc(DiagnosticPaths::printJob(businessId, orderId)).get(Source::Server);
    auto lease = firestore->doc(DiagnosticPaths::counterRuntime(businessId)).get(Source::Server);
    SlipRecords records;
    records.job = co_await job;
    records.lease = co_await lease;
    co_return records;
}

std::optional<QString> jobStatus(const DocumentSnapshot &job)
{
    if (!job.exists())
        return std::nullopt;
    return job[DiagnosticPrintJob::status].toText();
}

QCoro::Task<> requireAccessWith(DiagnosticReferralService *service, QString businessId)
{
    auto checking = service->requireAccess(std::move(businessId));
    co_await checking;
}

} // namespace

} // namespace diagnostic_detail_steps

namespace diagnostic_detail_parts {

namespace {

const QString kUnconfirmed = u"पर्चे और काउंटर पहुँच की पुष्टि नहीं हुई। सूची दोबारा खोलें।"_s;
const QString kSlipTitle = u"टेस्ट पर्चा"_s;
const QString kReturnedStatus = u"वापस कतार में"_s;
const QString kAwaitingStatus = u"टेस्ट के लिए भेजा गया"_s;
const QString kSubmittedLine = u"पर्चा प्रिंट सेवा को भेजा गया; कागज पर जाँचें।"_s;
const QString kAttemptLine = u"ऑटो प्रिंट का प्रयास दर्ज है। दोबारा प्रिंट से पहले कागज जाँचें।"_s;
const QString kInstructionsPrefix = u"डॉक्टर के निर्देश: "_s;
const QString kSlipButtonPrefix = u"सभी टेस्ट का पर्चा प्रिंट · "_s;
const QString kBillRetry = u"बिल की स्थिति फिर जाँचें"_s;
const QString kTotalPrefix = u"क्लिनिक टेस्ट कुल: ₹ "_s;
const QString kPricesNote = u"डॉक्टर की सेव कीमतें लागू हैं। परामर्श शुल्क अलग है।"_s;
const QString kSaveBill = u"क्लिनिक टेस्ट बिल सेव करें"_s;
const QString kBillSaved = u"बिल सुरक्षित है। दोबारा प्रिंट से नया बिल नहीं बनेगा।"_s;
const QString kPayment = u"भुगतान / बकाया"_s;
const QString kBillPrint = u"क्लिनिक टेस्ट बिल प्रिंट / दोबारा प्रिंट"_s;
const QString kOutsideOnly = u"ये टेस्ट क्लिनिक में उपलब्ध नहीं हैं; यहाँ इनका बिल नहीं बनेगा।"_s;
const QString kReturn = u"टेस्ट पूरे—वापस कतार में"_s;

QLabel *line(const QString &objectName, ColourRole colour = ColourRole::Text,
             const QString &text = QString())
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Names, phones and instructions are shown as typed, never as markup.
    label->setTextFormat(Qt::PlainText);
    setTone(label, colour);
    return label;
}

QPushButton *button(const QString &text, const QString &objectName, bool primary = false)
{
    auto *pushButton = new QPushButton(text);
    pushButton->setObjectName(objectName);
    pushButton->setMinimumHeight(36);
    setButtonLook(pushButton, primary ? ButtonLook::Primary : ButtonLook::Outlined);
    return pushButton;
}

/// A thin bar that runs while the page waits.
BusyBar *busyLine(const QString &objectName)
{
    auto *bar = new BusyBar;
    bar->setObjectName(objectName);
    bar->setRange(0, 0);
    bar->setMaximumHeight(4);
    bar->setTextVisible(false);
    return bar;
}

QString text(const Value &map, QStringView key)
{
    return map[key].toText().value_or(QString());
}

} // namespace

} // namespace diagnostic_detail_parts

DiagnosticDetail::DiagnosticDetail(DiagnosticCounterDeps deps, DiagnosticDetailArgs args,
                                   QWidget *parent)
    : QDialog(parent)
    , _deps(std::move(deps))
    , _args(std::move(args))
    , _guard(_args.guard)
    , _orders(_args.orders)
{
    _build();
    _uid = _guard ? _guard->uid() : std::nullopt;
    if (_guard)
        connect(_guard, &DiagnosticCounterAccessGuard::changed, this, [this] { _refresh(); });
    if (_orders)
        connect(_orders, &DiagnosticCounterOrders::changed, this, [this] { _refresh(); });
    // A page that opens on a referral it cannot confirm has no lookup to wait for: once the
    // referral is listed, saving answers the stored bill, as after the list reloaded.
    if (!_order())
        _loaded = true;
    _rebuild();
    setFocusProxy(_slipButton);
    _slipButton->setFocus(Qt::OtherFocusReason);
    detach(_load());
}

DiagnosticDetail::~DiagnosticDetail() = default;

void DiagnosticDetail::_build()
{
    using namespace diagnostic_detail_parts;
    setObjectName(u"diagnosticDetail"_s);
    // The payment ledger opens on this navigator, over the page, and gives it back on return.
    auto *navigator = new Navigator;
    navigator->setObjectName(u"diagnosticDetailNavigator"_s);
    layout::set(this,
                layout::column({navigator}, {.spacing = std::nullopt, .margins = QMargins()}));

    auto *page = new QWidget;
    page->setObjectName(u"diagnosticDetailPage"_s);
    page->setAttribute(Qt::WA_StyledBackground);
    setSurface(page, SurfaceLook::Page);
    const PageBar bar = pageBar(page, u"diagnosticDetail"_s, kSlipTitle);
    // The page is the first one on its own navigator: its arrow closes the page.
    connect(bar.back, &QPushButton::clicked, this, &QDialog::reject);
    // Esc closes the page too. Kept out of the tab chain, the arrow never takes the focus
    // from a button that goes away (the bill saved, the patient returned), where a hurried
    // Enter would close the page.
    bar.back->setFocusPolicy(Qt::ClickFocus);
    _title = bar.bar->findChild<QLabel *>(u"diagnosticDetailTitle"_s);
    _states = new PageStates({.messagePage = u"diagnosticDetailUnconfirmedPage"_s,
                              .message = u"diagnosticDetailUnconfirmed"_s});

    _name = line(u"diagnosticDetailName"_s);
    setTitleFont(*_name, 1.5);
    _phoneDate = line(u"diagnosticDetailPhoneDate"_s, ColourRole::SecondaryText);
    _clinic = line(u"diagnosticDetailClinic"_s, ColourRole::SecondaryText);
    _status = line(u"diagnosticDetailStatus"_s);
    QFont bold = _status->font();
    bold.setBold(true);
    _status->setFont(bold);
    _printLine = line(u"diagnosticDetailPrintStatus"_s, ColourRole::MutedText);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    setTone(divider, ColourRole::Outline);
    _tests = new DiagnosticTestList;
    _instructions = line(u"diagnosticDetailInstructions"_s);

    _slipButton = button(kSlipButtonPrefix + DiagnosticPaperSize::label(_args.paper),
                         u"diagnosticDetailPrintSlip"_s, true);
    connect(_slipButton, &QPushButton::clicked, this, [this] {
        const std::optional<DiagnosticReferral> order = _order();
        if (order)
            detach(_print(DiagnosticPrintDocument(*order)));
    });
    _loading = busyLine(u"diagnosticDetailLoading"_s);
    _billErrorLine = line(u"diagnosticDetailBillError"_s, ColourRole::Danger);
    _retry = button(kBillRetry, u"diagnosticDetailBillRetry"_s);
    connect(_retry, &QPushButton::clicked, this, [this] { detach(_load()); });

    _total = line(u"diagnosticDetailBillTotal"_s);
    setTitleFont(*_total, 1.1);
    QLabel *pricesNote = line(u"diagnosticDetailBillNote"_s, ColourRole::MutedText, kPricesNote);
    _save = button(kSaveBill, u"diagnosticDetailSaveBill"_s, true);
    connect(_save, &QPushButton::clicked, this, [this] { detach(_issueBill()); });
    QLabel *saved = line(u"diagnosticDetailBillSaved"_s, ColourRole::Success, kBillSaved);
    _payment = button(kPayment, u"diagnosticDetailPayment"_s);
    connect(_payment, &QPushButton::clicked, this, [this] { _openPayments(); });
    _billPrint = button(kBillPrint, u"diagnosticDetailPrintBill"_s);
    connect(_billPrint, &QPushButton::clicked, this, [this] { _printBill(); });
    _savedBlock = layout::panel(
        QString(),
        layout::column({saved, _payment, _billPrint}, {.spacing = 8, .margins = QMargins()}));
    _billBlock = layout::panel(u"diagnosticDetailBillBlock"_s,
                               layout::column({_total, pricesNote, _save, _savedBlock},
                                              {.spacing = 8, .margins = QMargins(0, 8, 0, 0)}));

    _outsideOnly = line(u"diagnosticDetailOutsideOnly"_s, ColourRole::MutedText, kOutsideOnly);
    _returnButton = button(kReturn, u"diagnosticDetailReturn"_s);
    connect(_returnButton, &QPushButton::clicked, this, [this] { detach(_return()); });
    _workingBar = busyLine(u"diagnosticDetailWorking"_s);
    _workingLine = line(u"diagnosticDetailWorkingText"_s, ColourRole::MutedText);

    _body = layout::panel(
        u"diagnosticDetailBody"_s,
        layout::column({_name, _phoneDate, _clinic, _status, _printLine, divider, _tests,
                        _instructions, _slipButton, _loading, _billErrorLine, _retry, _billBlock,
                        _outsideOnly, _returnButton, _workingBar, _workingLine, layout::stretch()},
                       {.spacing = 8, .margins = QMargins(20, 16, 20, 16)}));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"diagnosticDetailScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(_body);
    _states->addPage(scroll);
    _scroll = scroll;

    layout::set(page,
                layout::column({bar.bar, layout::Item(_states).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    navigator->push(page);
}

void DiagnosticDetail::_rebuild()
{
    using namespace diagnostic_detail_parts;
    const std::optional<DiagnosticReferral> order = _order();
    const QString title = order ? u"टोकन "_s + QString::number(order->tokenNumber()) : kSlipTitle;
    _title->setText(title);
    setWindowTitle(title);
    if (!order) {
        _states->showMessage(kUnconfirmed);
        return;
    }

    const Value patient = order->patient();
    const Value clinic = order->clinic();
    _name->setText(text(patient, u"name"));
    _phoneDate->setText(text(patient, u"phone") + u" · "_s + order->date());
    _clinic->setText(text(clinic, u"name") + u" · "_s + text(clinic, u"doctorName"));
    const bool returned = order->status() == DiagnosticStatus::returned;
    _status->setText(returned ? kReturnedStatus : kAwaitingStatus);
    setTone(_status, returned ? ColourRole::Success : ColourRole::QueueSkippedText);
    _printLine->setVisible(_printStatus.has_value());
    _printLine->setText(_printStatus == u"submitted"_s ? kSubmittedLine : kAttemptLine);

    _tests->showTests(order->tests());
    const QString instructions = order->instructions();
    _instructions->setVisible(!instructions.isEmpty());
    _instructions->setText(kInstructionsPrefix + instructions);

    _slipButton->setEnabled(!_working);
    _loading->setVisible(!_loaded);
    _billErrorLine->setVisible(_billError.has_value());
    _billErrorLine->setText(_billError.value_or(QString()));
    _retry->setVisible(_billError.has_value());
    _retry->setEnabled(!_working && _loaded);

    const Value clinicBill = order->clinicBill();
    const bool billable = !clinicBill[u"items"].list().empty();
    _billBlock->setVisible(billable);
    _outsideOnly->setVisible(!billable);
    _total->setText(kTotalPrefix + diagnosticMoney(clinicBill[u"totalPaise"].toInt().value_or(0)));
    _save->setVisible(!_bill);
    _save->setEnabled(!_working && _loaded);
    _savedBlock->setVisible(_bill.has_value());
    _payment->setEnabled(!_working);
    _billPrint->setEnabled(!_working);

    _returnButton->setVisible(!returned);
    _returnButton->setEnabled(!_working);
    _workingBar->setVisible(_working);
    _workingLine->setVisible(_working && _workingText.has_value());
    _workingLine->setText(_workingText.value_or(QString()));

    _states->showPage(_scroll);
    _keepActionFocus();
}

void DiagnosticDetail::_keepActionFocus()
{
    const QWidget *focused = focusWidget();
    if (focused && focused->isVisible() && focused->isEnabled())
        return;
    for (QPushButton *next : {_slipButton, _payment, _billPrint, _save, _returnButton, _retry}) {
        if (next->isVisibleTo(this) && next->isEnabled()) {
            next->setFocus();
            return;
        }
    }
}

std::optional<DiagnosticReferral> DiagnosticDetail::_order() const
{
    if (!_guard || !_orders || !_guard->allowed() || !_uid || _guard->uid() != _uid)
        return std::nullopt;
    return _orders->find(_args.orderId);
}

bool DiagnosticDetail::_current() const
{
    return !_closed && _order().has_value();
}

void DiagnosticDetail::done(int result)
{
    // Closing ends the page at once: its listeners go, and whatever is still under way finds
    // it no longer current when it resumes.
    if (!_closed) {
        _closed = true;
        _confirmations.advance();
        if (_guard)
            disconnect(_guard, nullptr, this, nullptr);
        if (_orders)
            disconnect(_orders, nullptr, this, nullptr);
    }
    QDialog::done(result);
}

void DiagnosticDetail::_refresh()
{
    if (_closed)
        return;
    if (!_current()) {
        _bill.reset();
        _printStatus.reset();
        _confirmations.advance();
    }
    _rebuild();
}

void DiagnosticDetail::_show(const QString &text, SnackBarKind kind)
{
    if (_current())
        showSnackBar(this, text, kind);
}

void DiagnosticDetail::_startWork(const QString &text)
{
    QWidget *focus = focusWidget();
    _focusBeforeWork = focus && isAncestorOf(focus) ? focus : nullptr;
    _working = true;
    _workingText = text;
    _rebuild();
}

void DiagnosticDetail::_finishWork()
{
    _working = false;
    _workingText.reset();
    _rebuild();
    // The button that started the action was disabled meanwhile and the focus moved on; it
    // comes back when the button is still there to take it.
    QWidget *focused = _focusBeforeWork;
    _focusBeforeWork = nullptr;
    if (focused && focused->isEnabled() && focused->isVisibleTo(this) && isActiveWindow())
        focused->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> DiagnosticDetail::_load()
{
    if (_closed || _working || !_order())
        co_return;
    const QPointer<DiagnosticDetail> self(this);
    const ScreenGuard guard(this, _confirmations);
    _loaded = false;
    _billError.reset();
    _rebuild();

    bool failed = false;
    auto checking
        = attempt(diagnostic_detail_steps::requireAccessWith(_args.service, _args.businessId));
    const Outcome<> access = co_await checking;
    if (!self)
        co_return;
    std::optional<diagnostic_detail_steps::BillRecords> records;
    if (!access) {
        failed = true;
    } else if (guard.alive() && _current()) {
        auto reading = attempt(diagnostic_detail_steps::readBillRecords(
            &_deps.session.firestore, _args.businessId, _args.orderId));
        Outcome<diagnostic_detail_steps::BillRecords> read = co_await reading;
        if (!self)
            co_return;
        if (read)
            records = std::move(read).value();
        else
            failed = true;
    }
    if (!guard.alive() || !_current()) {
        // The referral left the list meanwhile: nothing of this lookup lands, and the page
        // offers the save, which answers the stored bill.
        _loaded = true;
        _rebuild();
        co_return;
    }

    std::optional<DiagnosticBill> bill;
    if (records && records->bill.exists()) {
        try {
            bill = DiagnosticBill::fromMap(records->bill.data());
        } catch (const std::exception &) {
            // A bill its reader refuses is never shown as saved, nor taken as no bill.
            failed = true;
        }
    }
    _loaded = true;
    if (failed) {
        _billError = diagnostic_detail_steps::kLookupFailed;
    } else {
        _bill = std::move(bill);
        _printStatus = diagnostic_detail_steps::jobStatus(records->job);
    }
    _rebuild();
}

QCoro::Task<> DiagnosticDetail::_print(DiagnosticPrintDocument document)
{
    if (_closed || _working || !_order())
        co_return;
    const QPointer<DiagnosticDetail> self(this);
    const ScreenGuard guard(this, _confirmations);
    _startWork(diagnostic_detail_steps::kCheckingAccess);
    const auto live = [this, &guard] { return guard.alive() && _current(); };

    bool failed = false;
    bool proceed = true;
    auto checking
        = attempt(diagnostic_detail_steps::requireAccessWith(_args.service, _args.businessId));
    const Outcome<> access = co_await checking;
    if (!self)
        co_return;
    if (!live())
        proceed = false;
    else if (!access)
        failed = true;

    const bool slip = !document.bill();
    if (proceed && !failed && slip) {
        auto reading = attempt(diagnostic_detail_steps::readSlipRecords(
            &_deps.session.firestore, _args.businessId, _args.orderId));
        const Outcome<diagnostic_detail_steps::SlipRecords> read = co_await reading;
        if (!self)
            co_return;
        if (!live()) {
            proceed = false;
        } else if (!read) {
            failed = true;
        } else {
            const diagnostic_detail_steps::SlipRecords &records = read.value();
            _printStatus = diagnostic_detail_steps::jobStatus(records.job);
            _rebuild();
            // The lease lives from its commit time on the store's clock: a holder's own clock
            // that runs ahead or behind neither hides a live lease nor keeps a dead one.
            const bool mayBePrinting = records.job.exists()
                || FirestoreDiagnosticCounterPrintStore::leaseLive(records.lease,
                                                                   _deps.session.clock.now());
            if (mayBePrinting) {
                auto asking = confirm(this, diagnostic_detail_steps::reprintPrompt());
                const bool again = co_await asking;
                if (!self)
                    co_return;
                proceed = again && live();
            }
        }
    }

    if (proceed && !failed) {
        _workingText = diagnostic_detail_steps::kSending;
        _rebuild();
        const PrintRequestCheck isCurrent
            = [self, guard] { return self && guard.alive() && self->_current(); };
        auto printing = attempt(_deps.print, static_cast<QWidget *>(this), std::move(document),
                                isCurrent, _args.paper, std::optional<PreparedPrintDestination>());
        const Outcome<PrintJobResult> printed = co_await printing;
        if (!self)
            co_return;
        if (!printed) {
            failed = true;
        } else if (live()) {
            const PrintJobResult &result = printed.value();
            _show(result.message,
                  result.status == PrintJobStatus::submitted ? SnackBarKind::Success
                                                             : SnackBarKind::Info);
        }
    }
    if (failed && live())
        _show(diagnostic_detail_steps::kPrintFailed, SnackBarKind::Error);
    _finishWork();
}

void DiagnosticDetail::_printBill()
{
    if (!_bill || _working || !_current())
        return;
    std::optional<DiagnosticPrintDocument> document;
    try {
        document.emplace(_bill->order(), _bill);
    } catch (const std::exception &) {
        // The frozen referral no longer reads: nothing goes to the printer.
    }
    if (!document) {
        _show(diagnostic_detail_steps::kPrintFailed, SnackBarKind::Error);
        return;
    }
    detach(_print(std::move(*document)));
}

QCoro::Task<> DiagnosticDetail::_issueBill()
{
    if (_closed || _working || !_order())
        co_return;
    const QPointer<DiagnosticDetail> self(this);
    const ScreenGuard guard(this, _confirmations);
    _billError.reset();
    _startWork(diagnostic_detail_steps::kSavingBill);

    auto issuing = attempt(_args.bills->issueBill(_args.businessId, _args.orderId));
    Outcome<DiagnosticBill> issued = co_await issuing;
    if (!self)
        co_return;
    if (guard.alive() && _current()) {
        if (issued)
            _bill = std::move(issued).value();
        else
            _billError = diagnostic_detail_steps::kIssueFailed;
    }
    _finishWork();
}

QCoro::Task<> DiagnosticDetail::_return()
{
    if (_closed || _working)
        co_return;
    const std::optional<DiagnosticReferral> order = _order();
    if (!order)
        co_return;
    const QPointer<DiagnosticDetail> self(this);
    const ScreenGuard guard(this, _confirmations);

    auto asking = confirm(this, diagnostic_detail_steps::returnPrompt(order->tokenNumber()));
    const bool yes = co_await asking;
    if (!self || !yes || !guard.alive() || !_current() || _working)
        co_return;
    _startWork(diagnostic_detail_steps::kReturning);

    auto returning = attempt(_args.service->returnToQueue(_args.businessId, _args.orderId));
    const Outcome<DiagnosticReferral> returned = co_await returning;
    if (!self)
        co_return;
    if (guard.alive())
        _show(returned ? diagnostic_detail_steps::kReturned
                       : diagnostic_detail_steps::kReturnFailed,
              returned ? SnackBarKind::Success : SnackBarKind::Error);
    _finishWork();
}

void DiagnosticDetail::_openPayments()
{
    if (_working || !_bill || !_current())
        return;
    if (_deps.openLedger)
        detach(_deps.openLedger(_body, _args.businessId, _args.orderId));
}

QCoro::Task<> openDiagnosticDetail(QWidget *counter, DiagnosticCounterDeps deps,
                                   DiagnosticDetailArgs args)
{
    if (!counter)
        co_return;
    auto *page = new DiagnosticDetail(std::move(deps), std::move(args), counter);
    const QWidget *window = counter->window();
    const int height = int(window->height() * diagnostic_detail_steps::kHeightShare);
    const int width = std::min(window->width(), diagnostic_detail_steps::kMaxWidth);
    page->resize(width, height);
    // Like a sheet drawn up from the bottom of the counter's window.
    const QPoint bottom = window->mapToGlobal(QPoint(window->width() / 2, window->height()));
    page->move(bottom.x() - width / 2, bottom.y() - height);
    auto closing = openDialog<bool>(page, [] { return std::optional<bool>(true); });
    co_await closing;
}

} // namespace parvelo
