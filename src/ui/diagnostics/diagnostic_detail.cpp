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
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/snack_bar.h"

#include <QPushButton>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace diagnostic_detail_steps {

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

} // namespace diagnostic_detail_steps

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
