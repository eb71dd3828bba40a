/*
 * Prints new referral slips one after another while this counter holds the clinic's lease. start()
 * waits out the remains of an earlier run, takes the lease and fixes a cut-off time; offer() then
 * queues referrals created after it, and a single _drain() claims, prints and finishes them in
 * turn while a timer renews the lease. Work that spans a wait remembers `_generation`, which
 * start() and stop() raise, so it can tell that its run is over. Releases form one chain in
 * `_releases`, which the next start() awaits before asking for the lease again.
 */
#include "services/diagnostics/diagnostic_counter_print_controller.h"

#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/diagnostics/diagnostic_counter_print_store.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace counter_print_controller_detail {

const QString kStarted = u"ऑटो प्रिंट चालू है। यह स्क्रीन खुली रखें। पुराने पर्चे मैन्युअल प्रिंट करें।"_s;
const QString kOtherCounter = u"ऑटो प्रिंट दूसरे काउंटर पर चालू है। यहाँ मैन्युअल प्रिंट करें।"_s;
const QString kStartFailed = u"ऑटो प्रिंट चालू नहीं हुआ। कनेक्शन और काउंटर अनुमति जाँचें।"_s;
const QString kDrainFinishing = u"पिछले प्रिंट प्रयास की पुष्टि तक प्रतीक्षा करें।"_s;
// One text for a passed time limit, a missing result and an error thrown by claim(), the print or
// finish(), because _drain() catches them all alike.
const QString kUncertain
    = u"प्रिंट की पुष्टि नहीं हुई। पर्चा छप चुका हो सकता है; पहले प्रिंटर जाँचें, फिर मैन्युअल प्रिंट करें।"_s;
const QString kLeaseEnded = u"काउंटर सत्र समाप्त हुआ; पर्चा जाँचकर मैन्युअल प्रिंट करें।"_s;
const QString kRenewRefused = u"ऑटो प्रिंट रुक गया। काउंटर सत्र या अनुमति बदल गई है।"_s;
const QString kRenewFailed = u"कनेक्शन की पुष्टि नहीं हुई; ऑटो प्रिंट रुक गया। पर्चे मैन्युअल जाँचें।"_s;

QString sentMessage(qint64 token)
{
    return u"टोकन "_s + QString::number(token) + u" का पर्चा प्रिंट सेवा को भेजा गया। प्रिंटर पर जाँचें।"_s;
}

QString refusedMessage(qint64 token, const QString &reason)
{
    return u"टोकन "_s + QString::number(token) + u": "_s + reason
        + u" ऑटो प्रिंट रुका है; पर्चा जाँचकर मैन्युअल प्रिंट करें।"_s;
}

/// The release after every earlier one; a failed release leaves a lease that lapses by itself.
QCoro::Task<void> releaseAfter(Completion<> earlier,
                               std::shared_ptr<DiagnosticCounterPrintStore> store,
                               QString sessionId)
{
    // The two errors are swallowed separately: a failed earlier release must not keep this one
    // from being tried, and a failure here must not reach the releases chained behind it.
    try {
        co_await earlier;
    } catch (...) { }
    try {
        auto releasing = store->release(sessionId);
        co_await releasing;
    } catch (...) { }
}

Completion<> done()
{
    Completion<> completion;
    completion.complete();
    return completion;
}

} // namespace counter_print_controller_detail

using namespace counter_print_controller_detail;

DiagnosticCounterPrintController::DiagnosticCounterPrintController(
    std::shared_ptr<DiagnosticCounterPrintStore> store, QString sessionId, PrintFunction print,
    MayPrint mayPrint, const Clock &clock, TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , _store(std::move(store))
    , _sessionId(std::move(sessionId))
    , _print(std::move(print))
    , _mayPrintTest(std::move(mayPrint))
    , _clock(clock)
    , _timers(timers)
    , _releases(done())
{
    _renewTimer = _timers.createTimer(this);
    connect(_renewTimer, &Timer::timeout, this, [this] { detach(renew()); });
}

DiagnosticCounterPrintController::~DiagnosticCounterPrintController()
{
    dispose();
}

bool DiagnosticCounterPrintController::_mayPrint() const
{
    return _mayPrintTest && _mayPrintTest();
}

void DiagnosticCounterPrintController::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

void DiagnosticCounterPrintController::_setMessage(QString message)
{
    _message = std::move(message);
    _notify();
}

QCoro::Task<bool> DiagnosticCounterPrintController::start()
{
    if (_disposed || _running || _starting || !_mayPrint())
        co_return false;
    // A stopped run may still be waiting for its printer. Refusing here keeps two drains from
    // working on one queue.
    if (_draining) {
        _setMessage(kDrainFinishing);
        co_return false;
    }
    _starting = true;
    // Raised before the first wait, so that a stop() during the start shows: if this makes it 5,
    // stop() makes it 6 and the check after the wait gives up without touching the message that
    // stop() left.
    const int generation = ++_generation;
    bool acquired = false;
    // The controller can be deleted during the wait below. The store and session id are copied so
    // that a lease can be released even then.
    const QPointer<DiagnosticCounterPrintController> self(this);
    const std::shared_ptr<DiagnosticCounterPrintStore> store = _store;
    const QString sessionId = _sessionId;
    try {
        auto stepping = _startSteps(generation, &acquired);
        co_await stepping;
    } catch (...) {
        if (self && !_disposed) {
            _starting = false;
            _setMessage(kStartFailed);
        }
        co_return false;
    }
    if (!self) {
        // Gone while the lease was being taken: give it up rather than block the others.
        if (acquired)
            detach(releaseAfter(done(), store, sessionId));
        co_return false;
    }
    _starting = false;
    if (_disposed || _generation != generation || !_mayPrint())
        co_return false;
    // The lease window is counted from before acquire() asked the store anything, so a slow answer
    // can use it up.
    if (acquired && _store->leaseValid()) {
        _running = true;
        // The lease's commit time is preferred to this computer's clock, which may be off, as the
        // line between old and new slips.
        _cutOff = _store->lastLeaseTime().value_or(_clock.now());
        _message = kStarted;
        _renewTimer->start(kRenewEvery);
        _notify();
        co_return true;
    }
    // A lease written here but already past its window lapses by itself.
    _setMessage(kOtherCounter);
    co_return false;
}

// Waits out the earlier run, then takes the lease. The outcome is written into the frame of the
// waiting start(), which so learns of a lease even when the controller was deleted meanwhile.
QCoro::Task<void> DiagnosticCounterPrintController::_startSteps(int generation, bool *acquired)
{
    const QPointer<DiagnosticCounterPrintController> self(this);
    // Let an earlier run's releases and renewal end first, so its lease is gone before this
    // run takes a new one.
    Completion<> releases = _releases;
    co_await releases;
    if (!self)
        co_return;
    // A renewal overtaken by stop() can commit after that stop's release and bring the lease back;
    // _renew() then appends another release. That is why the chain is read and awaited a second
    // time below.
    if (_renewal) {
        Completion<> renewal = *_renewal;
        co_await renewal;
        if (!self)
            co_return;
    }
    releases = _releases;
    co_await releases;
    if (!self || _disposed || _generation != generation || !_mayPrint())
        co_return;
    const std::shared_ptr<DiagnosticCounterPrintStore> store = _store;
    auto acquiring = store->acquire(_sessionId);
    *acquired = co_await acquiring;
    if (!self)
        co_return;
    if (_disposed || _generation != generation || !_mayPrint()) {
        if (*acquired) {
            _release();
            releases = _releases;
            co_await releases;
        }
    }
}

void DiagnosticCounterPrintController::offer(const std::vector<DiagnosticReferral> &referrals)
{
    if (!_running || _disposed || !_cutOff || !_mayPrint())
        return;
    std::vector<DiagnosticReferral> fresh;
    for (const DiagnosticReferral &referral : referrals) {
        const std::optional<Timestamp> createdAt = referral.createdAt();
        // Strictly later: with a cut-off of 10:00:00, a slip of 10:00:00 is left to manual
        // printing and one of 10:00:01 is queued. Referrals without a creation time are left out
        // too, which lets the sort below dereference the times.
        if (createdAt && *createdAt > *_cutOff && !_handled.contains(referral.orderId()))
            fresh.push_back(referral);
    }
    // Equal creation times go by order id, so every counter sees one order.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const DiagnosticReferral &left, const DiagnosticReferral &right) {
                         if (*left.createdAt() != *right.createdAt())
                             return *left.createdAt() < *right.createdAt();
                         return left.orderId() < right.orderId();
                     });
    for (DiagnosticReferral &referral : fresh) {
        // A referral offered again while it waits replaces its older copy in place, so it keeps
        // its turn and prints with the newer data.
        const auto queued = std::find_if(_queue.begin(), _queue.end(),
                                         [&referral](const DiagnosticReferral &waiting) {
                                             return waiting.orderId() == referral.orderId();
                                         });
        if (queued != _queue.end())
            *queued = std::move(referral);
        else
            _queue.push_back(std::move(referral));
    }
    // If a drain is already under way this one returns at once, and the running loop picks up what
    // was just queued.
    detach(_drain());
}

QCoro::Task<void> DiagnosticCounterPrintController::_drain()
{
    if (_draining || !_running || _disposed)
        co_return;
    _draining = true;
    _notify();
    const int generation = _generation;
    const QPointer<DiagnosticCounterPrintController> self(this);
    const std::shared_ptr<DiagnosticCounterPrintStore> store = _store;
    // Asked between the steps below and also handed to the print function, so that it too can back
    // out late.
    const IsCurrent current = [self, generation] {
        return self && !self->_disposed && self->_running && self->_generation == generation
            && self->_store->leaseValid() && self->_mayPrint();
    };
    bool uncertain = false;
    try {
        while (!_queue.empty()) {
            if (!current())
                break;
            const DiagnosticReferral referral = _queue.front();
            _queue.erase(_queue.begin());
            // Marked before the claim is awaited, since an offer() during that wait would
            // otherwise queue the same referral again.
            _handled.insert(referral.orderId());
            auto claiming = store->claim(_sessionId, referral.orderId());
            const bool claimed = co_await claiming;
            if (!self)
                co_return;
            if (!claimed)
                continue;
            // Leaving here, or at the same check after the print, keeps the job as claimed in the
            // store, so a later claim is refused and the slip is left to manual printing.
            if (!current())
                break;
            // Shared because it is awaited twice, first against the time limit and then for its
            // result. Passing kPrintLimit does not tell whether the slip came out, hence the
            // uncertain outcome.
            const Completion<PrintJobResult> printing = share(_print(referral, current));
            auto waiting = printing.waitFor(_timers, kPrintLimit);
            const bool inTime = co_await waiting;
            if (!self)
                co_return;
            if (!inTime)
                throw StateError(kUncertain);
            const std::optional<PrintJobResult> result = co_await printing;
            if (!self)
                co_return;
            if (!result)
                throw StateError(kUncertain);
            if (!current())
                break;
            const bool submitted = result->status == PrintJobStatus::submitted;
            const QString status = submitted ? DiagnosticPrintJob::submitted.toString()
                                             : DiagnosticPrintJob::needsReview.toString();
            // Stored before any stop(), because stop() releases the lease and finish() demands a
            // live one.
            auto finishing = store->finish(_sessionId, referral.orderId(), status);
            co_await finishing;
            if (!self)
                co_return;
            if (!submitted) {
                stop(refusedMessage(referral.tokenNumber(), result->message));
                break;
            }
            _setMessage(sentMessage(referral.tokenNumber()));
        }
    } catch (...) {
        uncertain = true;
    }
    if (!self)
        co_return;
    // A failure after this run was stopped belongs to nobody: the stop said what happened.
    if (uncertain && _running && _generation == generation)
        stop(kUncertain);
    _draining = false;
    // The loop also breaks when the screen may not print for the moment, and that leaves auto
    // print on; a closed lease window ends it.
    if (_running && !_store->leaseValid())
        stop(kLeaseEnded);
    _notify();
}

// Raising the generation makes a waiting start, drain or renewal give up at its next check. A
// release is appended even when nothing was running.
void DiagnosticCounterPrintController::stop(std::optional<QString> message)
{
    if (_disposed)
        return;
    ++_generation;
    _running = false;
    _queue.clear();
    _renewTimer->stop();
    if (message)
        _message = std::move(*message);
    _notify();
    _release();
}

// Waits for the present end of the chain and becomes the new end. It does not look at `_disposed`,
// so a lease won too late can still be given up after dispose().
void DiagnosticCounterPrintController::_release()
{
    _releases = share(releaseAfter(_releases, _store, _sessionId));
}

QCoro::Task<void> DiagnosticCounterPrintController::renew()
{
    if (!_running || _disposed)
        co_return;
    if (!_renewal || _renewal->isDone())
        _renewal = share(_renew(_generation));
    Completion<> renewal = *_renewal;
    co_await renewal;
}

QCoro::Task<void> DiagnosticCounterPrintController::_renew(int generation)
{
    const QPointer<DiagnosticCounterPrintController> self(this);
    const std::shared_ptr<DiagnosticCounterPrintStore> store = _store;
    const QString sessionId = _sessionId;
    bool acquired = false;
    bool failed = false;
    try {
        // A screen that may not print asks for nothing and leaves `acquired` false, which ends in
        // the same stop as a refused lease.
        if (_mayPrint()) {
            auto acquiring = store->acquire(sessionId);
            acquired = co_await acquiring;
        }
    } catch (...) {
        failed = true;
    }
    if (!self) {
        if (acquired)
            detach(releaseAfter(done(), store, sessionId));
        co_return;
    }
    // The run ended during the request, yet the lease may have been written again after the stop's
    // release, so another release is due. Awaiting it keeps this renewal unfinished for
    // _startSteps() until that release has been tried.
    if (_disposed || _generation != generation || !_running) {
        if (acquired) {
            _release();
            Completion<> releases = _releases;
            co_await releases;
        }
        co_return;
    }
    if (failed)
        stop(kRenewFailed);
    else if (!acquired)
        stop(kRenewRefused);
}

void DiagnosticCounterPrintController::dispose()
{
    if (_disposed)
        return;
    // stop() has to come first: with `_disposed` set it would return at once and the lease would
    // not be released.
    stop();
    _disposed = true;
}

} // namespace parvelo
