/*
 * Runs the lookup, the prints, the bill's save and the return to the queue as coroutines that
 * report to the page through the changed and said signals. An action starts only when the
 * controller is idle and the referral is found, then takes a QPointer to the controller and a
 * ScreenGuard on _confirmations. After a wait it checks the pointer first, and lets an answer land
 * only if the guard is still alive and the referral current. Changes of the access guard or the
 * list arrive in _follow, which drops held data and ends what is under way. Printing, saving and
 * returning hold _working as their lock; load respects that lock but shows its progress through
 * _loaded.
 */
#include "ui/diagnostics/diagnostic_detail_controller.h"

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

#include <exception>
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
// Tells the user that a retry opens this referral's bill, so the text stays true only while the
// bill service answers an already stored bill instead of making a second one.
const QString kIssueFailed = u"बिल की पुष्टि नहीं हुई। दोबारा कोशिश पर इसी पर्चे का बिल खुलेगा।"_s;
const QString kReturning = u"मरीज को कतार में वापस जोड़ रहे हैं…"_s;
const QString kReturned = u"मरीज का वही टोकन वापस कतार में जोड़ दिया गया।"_s;
const QString kReturnFailed = u"कतार बदल गई या अनुमति उपलब्ध नहीं है। सूची दोबारा खोलकर प्रयास करें।"_s;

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
// together. Neither task holds the controller: it may be gone when they end.
QCoro::Task<BillRecords> readBillRecords(Firestore *firestore, QString businessId, QString orderId)
{
    // The ids are by-value parameters and so live in the coroutine's frame, valid across both
    // waits. Source::Server asks for the server's answer rather than a cached one. If either read
    // throws, the whole task fails, so a caller gets both documents or none.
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
    // No job gives no status at all, which keeps "no print job recorded" apart from a job whose
    // status text is empty.
    if (!job.exists())
        return std::nullopt;
    return job[DiagnosticPrintJob::status].toText();
}

// Being a coroutine itself, this turns even an exception thrown while requireAccess is being
// called into a failure of the task, which attempt then hands to the caller as an Outcome.
QCoro::Task<> requireAccessWith(DiagnosticReferralService *service, QString businessId)
{
    auto checking = service->requireAccess(std::move(businessId));
    co_await checking;
}

} // namespace

} // namespace diagnostic_detail_steps

DiagnosticDetailController::DiagnosticDetailController(DiagnosticDetailArgs args,
                                                       Firestore &firestore, const Clock &clock,
                                                       Page page, QObject *parent)
    : QObject(parent)
    , _args(std::move(args))
    , _firestore(firestore)
    , _clock(clock)
    , _page(std::move(page))
    , _guard(_args.guard)
    , _orders(_args.orders)
{
    // The account is fixed here once and compared at each later lookup. With no guard, or nobody
    // signed in, it stays empty and order() finds nothing for the controller's whole life.
    _uid = _guard ? _guard->uid() : std::nullopt;
    if (_guard)
        connect(_guard, &DiagnosticCounterAccessGuard::changed, this, [this] { _follow(); });
    if (_orders)
        connect(_orders, &DiagnosticCounterOrders::changed, this, [this] { _follow(); });
    // A page that opens on a referral it cannot confirm has no lookup to wait for: once the
    // referral is listed, saving answers the stored bill, as after the list reloaded.
    if (!order())
        _loaded = true;
}

DiagnosticDetailController::~DiagnosticDetailController() = default;

// Looks the referral up afresh on each call and returns it by value, so a caller's copy outlasts a
// list reload. The guard and list are QPointers, so one destroyed early reads as no referral. A
// different account fails the test even if the guard allows it: opened under A, the page finds
// nothing while B is signed in, and finds the referral again if A returns.
std::optional<DiagnosticReferral> DiagnosticDetailController::order() const
{
    if (!_guard || !_orders || !_guard->allowed() || !_uid || _guard->uid() != _uid)
        return std::nullopt;
    return _orders->find(_args.orderId);
}

bool DiagnosticDetailController::current() const
{
    return !_closed && order().has_value();
}

// May be called repeatedly; only the first call acts. _closed makes current() false at once, and
// raising _confirmations ends the guards already taken. No changed signal follows.
void DiagnosticDetailController::close()
{
    if (_closed)
        return;
    _closed = true;
    _confirmations.advance();
    if (_guard)
        disconnect(_guard, nullptr, this, nullptr);
    if (_orders)
        disconnect(_orders, nullptr, this, nullptr);
}

void DiagnosticDetailController::_follow()
{
    if (_closed)
        return;
    // The generation is raised before listeners hear of the change. If the referral vanishes and
    // reappears during one wait, current() is true again on resuming, but the guard taken earlier
    // is dead and the old answer is dropped.
    if (!current()) {
        _bill.reset();
        _printStatus.reset();
        _confirmations.advance();
    }
    Q_EMIT changed();
}

void DiagnosticDetailController::_say(const QString &text, Tone tone)
{
    if (current())
        Q_EMIT said(text, tone);
}

// Callers test _working and reach this call with no wait in between, so two actions on the same
// thread cannot both get past the test. The fields are set before the signal because listeners
// read them from inside it.
void DiagnosticDetailController::_startWork(const QString &text)
{
    _working = true;
    _workingText = text;
    Q_EMIT changed();
}

void DiagnosticDetailController::_finishWork()
{
    _working = false;
    _workingText.reset();
    Q_EMIT changed();
}

QCoro::Task<> DiagnosticDetailController::load()
{
    // A repeated call is refused while an action holds _working, but load does not take that lock
    // itself.
    if (_closed || _working || !order())
        co_return;
    const QPointer<DiagnosticDetailController> self(this);
    const ScreenGuard guard(this, _confirmations);
    _loaded = false;
    _billError.reset();
    Q_EMIT changed();

    bool failed = false;
    auto checking
        = attempt(diagnostic_detail_steps::requireAccessWith(_args.service, _args.businessId));
    const Outcome<> access = co_await checking;
    // Must come before any use of guard or a member: the page may have been destroyed during the
    // wait, and the coroutine's frame outlives it.
    if (!self)
        co_return;
    std::optional<diagnostic_detail_steps::BillRecords> records;
    if (!access) {
        failed = true;
    } else if (guard.alive() && current()) {
        auto reading = attempt(
            diagnostic_detail_steps::readBillRecords(&_firestore, _args.businessId, _args.orderId));
        Outcome<diagnostic_detail_steps::BillRecords> read = co_await reading;
        if (!self)
            co_return;
        if (read)
            records = std::move(read).value();
        else
            failed = true;
    }
    if (!guard.alive() || !current()) {
        // The referral left the list meanwhile: nothing of this lookup lands, and the page
        // offers the save, which answers the stored bill.
        _loaded = true;
        Q_EMIT changed();
        co_return;
    }

    std::optional<DiagnosticBill> bill;
    // A bill that does not exist is a normal answer, not a failure: the local bill stays empty and
    // no error is set. With no bill but a job on record, the page ends with _bill empty and
    // _printStatus filled.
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
        // records is certain to hold a value here: a refused access or a failed read sets failed,
        // and a lookup that went stale has already returned.
        _bill = std::move(bill);
        _printStatus = diagnostic_detail_steps::jobStatus(records->job);
    }
    Q_EMIT changed();
}

QCoro::Task<> DiagnosticDetailController::print(DiagnosticPrintDocument document)
{
    if (_closed || _working || !order())
        co_return;
    const QPointer<DiagnosticDetailController> self(this);
    const ScreenGuard guard(this, _confirmations);
    _startWork(diagnostic_detail_steps::kCheckingAccess);
    // Reads members through this, so it may be called only after self has been checked following a
    // wait.
    const auto live = [this, &guard] { return guard.alive() && current(); };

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

    // A document carrying a bill skips the job and lease reads and the reprint question, and goes
    // from the access check straight to the printer.
    const bool slip = !document.bill();
    if (proceed && !failed && slip) {
        auto reading = attempt(
            diagnostic_detail_steps::readSlipRecords(&_firestore, _args.businessId, _args.orderId));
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
            Q_EMIT changed();
            // The lease lives from its commit time on the store's clock: a holder's own clock
            // that runs ahead or behind neither hides a live lease nor keeps a dead one.
            const bool mayBePrinting = records.job.exists()
                || FirestoreDiagnosticCounterPrintStore::leaseLive(records.lease, _clock.now());
            if (mayBePrinting) {
                // Any existing job leads to the question, whatever its status, and so does a live
                // lease without a job. With neither, the slip is sent unasked.
                auto asking = _page.confirmReprint();
                const bool again = co_await asking;
                if (!self)
                    co_return;
                // The dialog can stay open for long, so a yes counts only if the referral is still
                // current when it is given.
                proceed = again && live();
            }
        }
    }

    if (proceed && !failed) {
        // Changes the text within the same working span; _working is already true from the access
        // check.
        _workingText = diagnostic_detail_steps::kSending;
        Q_EMIT changed();
        // Captures self and guard by value, unlike live, because it is handed to the page's print
        // function and must not depend on this frame or on the controller still existing.
        const PrintRequestCheck isCurrent
            = [self, guard] { return self && guard.alive() && self->current(); };
        auto printing = attempt(_page.print, std::move(document), isCurrent, _args.paper);
        const Outcome<PrintJobResult> printed = co_await printing;
        if (!self)
            co_return;
        if (!printed) {
            failed = true;
        } else if (live()) {
            const PrintJobResult &result = printed.value();
            _say(result.message,
                 result.status == PrintJobStatus::submitted ? Tone::success : Tone::info);
        }
    }
    // _say tests current() alone, so live() is needed to silence an action whose referral left and
    // came back meanwhile.
    if (failed && live())
        _say(diagnostic_detail_steps::kPrintFailed, Tone::error);
    // Cancelled, failed and finished prints all meet here to release the lock; the only exits that
    // skip it are those where the controller is gone.
    _finishWork();
}

QCoro::Task<> DiagnosticDetailController::printSlip()
{
    const std::optional<DiagnosticReferral> referral = order();
    if (!referral)
        co_return;
    auto printing = print(DiagnosticPrintDocument(*referral));
    co_await printing;
}

QCoro::Task<> DiagnosticDetailController::printBill()
{
    if (!_bill || _working || !current())
        co_return;
    std::optional<DiagnosticPrintDocument> document;
    try {
        // Built from the referral stored inside the bill, not the one now in the list, so the
        // print matches what was billed.
        document.emplace(_bill->order(), _bill);
    } catch (const std::exception &) {
        // The frozen referral no longer reads: nothing goes to the printer.
    }
    if (!document) {
        _say(diagnostic_detail_steps::kPrintFailed, Tone::error);
        co_return;
    }
    auto printing = print(std::move(*document));
    co_await printing;
}

QCoro::Task<> DiagnosticDetailController::issueBill()
{
    if (_closed || _working || !order())
        co_return;
    const QPointer<DiagnosticDetailController> self(this);
    const ScreenGuard guard(this, _confirmations);
    _billError.reset();
    _startWork(diagnostic_detail_steps::kSavingBill);

    auto issuing = attempt(_args.bills->issueBill(_args.businessId, _args.orderId));
    Outcome<DiagnosticBill> issued = co_await issuing;
    if (!self)
        co_return;
    // If the referral is no longer current the answer is dropped here, though the bill may well be
    // saved on the server; a later load or save brings it back.
    if (guard.alive() && current()) {
        if (issued)
            _bill = std::move(issued).value();
        else
            _billError = diagnostic_detail_steps::kIssueFailed;
    }
    _finishWork();
}

QCoro::Task<> DiagnosticDetailController::returnToQueue()
{
    if (_closed || _working)
        co_return;
    const std::optional<DiagnosticReferral> referral = order();
    if (!referral)
        co_return;
    const QPointer<DiagnosticDetailController> self(this);
    const ScreenGuard guard(this, _confirmations);

    // The lock is not held while the question is open, so another action may start behind it. That
    // is why _working is tested again after the answer, before _startWork.
    auto asking = _page.confirmReturn(referral->tokenNumber());
    const bool yes = co_await asking;
    if (!self || !yes || !guard.alive() || !current() || _working)
        co_return;
    _startWork(diagnostic_detail_steps::kReturning);

    auto returning = attempt(_args.service->returnToQueue(_args.businessId, _args.orderId));
    const Outcome<DiagnosticReferral> returned = co_await returning;
    if (!self)
        co_return;
    if (guard.alive())
        _say(returned ? diagnostic_detail_steps::kReturned : diagnostic_detail_steps::kReturnFailed,
             returned ? Tone::success : Tone::error);
    _finishWork();
}

} // namespace parvelo
