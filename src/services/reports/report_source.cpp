/*
 * Loads one owner's queue days and their tokens for a period and builds a report snapshot from
 * them. The load method checks its arguments, reads the profile for a default fee, then starts
 * several day readers that share one Run and take days from it until none are left. Their requests
 * go through read, which ends the wait on an answer, a time limit or a cancellation. The first
 * reader to fail decides the outcome and stops the others. Once all have finished, the collected
 * rows go to the snapshot builder, which works in short slices on the UI thread.
 */
#include "services/reports/report_source.h"

#include "models/billing/billing.h"
#include "models/queue/queue_day.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "models/reports/report_snapshot_builder.h"
#include "platform/async/attempt.h"
#include "platform/async/completion.h"
#include "platform/async/detach.h"
#include "platform/async/next_turn.h"
#include "platform/clock.h"
#include "platform/store/text_order.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

namespace QueueField = QueueSchema::Field;
namespace TokenField = TokenSchema::Field;

// Used both when the queue is gone at the second read and when its version fields differ.
const QString &reportQueueChangedMessage()
{
    static const QString text = u"A queue changed while loading. Retry the report."_s;
    return text;
}

std::exception_ptr reportCancelledError()
{
    return std::make_exception_ptr(ReportCancelled());
}

} // namespace

/// One load's shared state. The day readers interleave only at their waits on the UI thread,
/// so none of this needs a lock.
struct ReportSource::Run
{
    Run(FirestoreReportStore store_, const Clock &clock_, TimerFactory &timers_,
        ReportCancellation cancellation_, ReportProgress onProgress_, QString ownerId_,
        ReportPeriod period_)
        : store(store_)
        , clock(&clock_)
        , timers(&timers_)
        , cancellation(std::move(cancellation_))
        , onProgress(std::move(onProgress_))
        , ownerId(std::move(ownerId_))
        , period(period_)
        , dayCount(int(period_.dayCount()))
        , started(clock_.now())
    { }

    // A clock set back during the load would give a negative time; held at zero, the time left
    // can't grow beyond loadLimit.
    std::chrono::microseconds spent() const
    {
        return std::max(std::chrono::microseconds(0), clock->now() - started);
    }

    FirestoreReportStore store;
    // Clock and timers are held by address, so both must outlive the load and its detached
    // readers, which can run on briefly after a failure.
    const Clock *clock;
    TimerFactory *timers;
    ReportCancellation cancellation;
    /// Set by the first reader that fails, so that the others stop at once.
    ReportCancellation aborted;
    ReportProgress onProgress;
    QString ownerId;
    ReportPeriod period;
    int dayCount;
    Timestamp started;
    /// Rupees, or null when the profile gave no usable fee.
    Value defaultFee;
    // Offset from the period's first day of the next day to hand out, shared by the readers.
    int nextDay = 0;
    int daysChecked = 0;
    int tokensRead = 0;
    // Readers append as their pages arrive, so rows of different days are mixed here.
    std::vector<ReportRow> rows;
    int readersRunning = 0;
    Completion<> readersDone;
};

ReportSource::ReportSource(Firestore &firestore, const Clock &clock, TimerFactory &timers)
    : _store(firestore)
    , _clock(clock)
    , _timers(timers)
{ }

ReportTimeout ReportSource::deadlineError()
{
    return ReportTimeout(u"The report took too long. Choose a smaller date range or retry."_s,
                         loadLimit);
}

// Cancellation is tested before the time limit, so a load that was cancelled and is also late ends
// as cancelled.
void ReportSource::check(const Run &run)
{
    if (run.cancellation.isCancelled() || run.aborted.isCancelled())
        throw ReportCancelled();
    if (run.spent() >= loadLimit)
        throw deadlineError();
}

template<typename T>
QCoro::Task<T>
ReportSource::read(std::shared_ptr<Run> run,
                   std::function<QCoro::Task<T>(const FirestoreReportStore &)> request)
{
    check(*run);
    const std::chrono::microseconds left = loadLimit - run->spent();
    // The shorter limit applies, and this remembers which one it was for the error below. If
    // requestLimit were 20 s with 12 s of the load left, the wait would be 12 s and a timeout
    // would report the load's deadline.
    const bool ownLimit = left > requestLimit;
    // Rounding up keeps the timer from firing before the limit: 400 microseconds left become 1 ms,
    // not 0.
    const auto limit = std::chrono::ceil<std::chrono::milliseconds>(
        ownLimit ? std::chrono::microseconds(requestLimit) : left);

    // The request, its limit and the cancellation race through one completion. The request
    // runs on by itself: a late answer lands in a completion that nobody awaits any more.
    detail::CompletionOf<T> race;
    try {
        race = share(request(run->store));
    } catch (...) {
        // A request that throws before it returns a task ends up in the race like one that fails
        // later.
        race.fail(std::current_exception());
    }
    const auto stop = [race]() mutable { race.fail(reportCancelledError()); };
    // The caller's cancellation and the readers' own abort both end the wait, so a pending request
    // holds up neither.
    const Subscription cancelled = run->cancellation.whenCancelled(stop);
    const Subscription aborted = run->aborted.whenCancelled(stop);
    auto waiting = race.waitFor(*run->timers, limit);
    const bool answered = co_await waiting;
    if (!answered) {
        if (ownLimit)
            throw ReportTimeout(u"A report server request timed out. Retry."_s, requestLimit);
        throw deadlineError();
    }
    // The state may have changed during the wait: an answer that arrives after a cancellation or
    // past the deadline is dropped.
    check(*run);
    auto answer = co_await race;
    co_return T(std::move(*answer));
}

// Each pass handles one day: read the queue, page through its tokens, read the queue again and
// compare. The store gives no common snapshot across these requests, so the second read is what
// reveals a queue that moved on while its tokens were being read. A day without a queue adds no
// rows but still counts as checked.
QCoro::Task<void> ReportSource::worker(std::shared_ptr<Run> run)
{
    for (;;) {
        check(*run);
        if (run->nextDay >= run->dayCount)
            co_return;
        // No wait lies between the test above and this increment, so two readers can't take the
        // same day.
        const QDate day = run->period.start().addDays(run->nextDay++);
        const QueueDay queueDay(run->ownerId, day);
        const QString dayKey = queueDay.key();
        const QString queueId = queueDay.id();

        using QueueRead = std::optional<QueueDocument>;
        const auto readQueue
            = [queueId](const FirestoreReportStore &store) { return store.readQueue(queueId); };
        auto readingBefore = read<QueueRead>(run, readQueue);
        const QueueRead before = co_await readingBefore;
        if (before) {
            _validateScope(Value(before->toMap()), run->ownerId, dayKey, queueId, true);
            // Id of the last token accepted; it is the cursor for the next page and the lower
            // bound for the order test.
            std::optional<QString> last;
            for (;;) {
                const auto readPage = [queueId, last](const FirestoreReportStore &store) {
                    return store.readTokenPage(queueId, last, pageSize);
                };
                auto readingPage = read<std::vector<ReportDocument>>(run, readPage);
                const std::vector<ReportDocument> page = co_await readingPage;
                if (page.size() > std::size_t(pageSize))
                    throw StateError(u"The report page exceeded its requested size."_s);
                // Ids must rise strictly, within a page and from one page to the next. After "b",
                // a page starting with "b" again is refused, so no token is counted twice.
                for (const ReportDocument &document : page) {
                    if (document.id.isEmpty() || document.id.contains(u'/')
                        || (last && compareText(document.id, *last) <= 0))
                        throw StateError(u"The report page order is inconsistent. Retry."_s);
                    _validateScope(document.data, run->ownerId, dayKey, queueId);
                    // The count runs across all days and readers: token number maxTokens is
                    // accepted, the one after it ends the load.
                    if (++run->tokensRead > maxTokens)
                        throw StateError(u"This report exceeds %1 tokens. Choose a smaller date "
                                         u"range."_s.arg(maxTokens));
                    run->rows.push_back(
                        ReportRow::fromToken(document.id, day, document.data, run->defaultFee));
                    last = document.id;
                }
                // A short page is the last one. A queue with exactly pageSize tokens therefore
                // takes a second read, which comes back empty.
                if (page.size() < std::size_t(pageSize))
                    break;
            }
            auto readingAfter = read<QueueRead>(run, readQueue);
            const QueueRead after = co_await readingAfter;
            if (!after)
                throw StateError(reportQueueChangedMessage());
            _validateScope(Value(after->toMap()), run->ownerId, dayKey, queueId, true);
            if (!_sameQueueVersion(Value(before->toMap()), Value(after->toMap())))
                throw StateError(reportQueueChangedMessage());
        }
        // Checked again so that no progress is reported once the load has been cancelled or
        // aborted.
        check(*run);
        ++run->daysChecked;
        if (run->onProgress)
            run->onProgress(run->daysChecked, run->dayCount);
    }
}

QCoro::Task<void> ReportSource::runWorker(std::shared_ptr<Run> run)
{
    // The reader runs detached, so its exception is caught as an outcome here and handed to load
    // through readersDone.
    auto reading = attempt(worker(run));
    const Outcome<void> outcome = co_await reading;
    if (!outcome) {
        // The first failure decides the load; the others stop at their next check.
        run->readersDone.fail(outcome.error());
        // Cancelling comes after the failure is recorded, because it makes the other readers fail
        // with ReportCancelled, which must not become the load's error. A failed reader doesn't
        // lower readersRunning, so the count can't reach zero afterwards.
        run->aborted.cancel();
    } else if (--run->readersRunning == 0) {
        run->readersDone.complete();
    }
}

QCoro::Task<ReportSnapshot> ReportSource::load(ReportCancellation cancellation,
                                               ReportProgress onProgress, QString ownerId,
                                               ReportPeriod period)
{
    // An ID with surrounding spaces is refused, not trimmed.
    if (ownerId.trimmed().isEmpty() || ownerId.trimmed() != ownerId || ownerId.contains(u'/'))
        throw ArgumentError(u"A valid clinic ID is required."_s);
    if (period.dayCount() < 1 || period.dayCount() > maxDays)
        throw StateError(u"Choose a report range of at most %1 days."_s.arg(maxDays));
    cancellation.throwIfCancelled();

    // Everything the load needs is copied here: from now on it never touches the source.
    const auto run = std::make_shared<Run>(_store, _clock, _timers, std::move(cancellation),
                                           std::move(onProgress), std::move(ownerId), period);
    QStringList warnings;

    const auto readUser = [owner = run->ownerId](const FirestoreReportStore &store) {
        return store.readUser(owner);
    };
    // Apart from a cancellation, a failed profile read doesn't end the load: it goes on without a
    // default fee and adds a warning. A missing profile or an unusable amount ends the same way.
    auto readingProfile = attempt(read<std::optional<Value>>(run, readUser));
    const Outcome<std::optional<Value>> profile = co_await readingProfile;
    if (failureAs<ReportCancelled>(profile.error()))
        std::rethrow_exception(profile.error());
    std::optional<qint64> feePaise;
    if (profile && profile.value()) {
        try {
            feePaise = moneyToPaise((*profile.value())[u"consultationFee"], u"Amount"_s);
        } catch (const StateError &) {
            feePaise.reset();
        }
    }
    // Has to be settled before the readers start, since they pass the fee to each row they make.
    if (feePaise)
        run->defaultFee = paiseToRupees(*feePaise);
    else
        warnings << u"The current default fee is unavailable. Older entries without a saved "
                    u"amount remain unknown; saved bills are still included."_s;

    // Set in full before the first reader starts, as a reader may lower it when it ends. The loop
    // therefore counts against its own copy. A period of two days gets at most two readers.
    run->readersRunning = std::min(run->dayCount, workerCount);
    for (int i = 0, readers = run->readersRunning; i < readers; ++i)
        detach(runWorker(run));
    const Completion<> readersDone = run->readersDone;
    co_await readersDone;

    check(*run);
    // The checks, sort and sums of a long period take the UI thread several milliseconds: they
    // go in slices with a turn of the event loop between them.
    ReportSnapshotBuilder building(run->ownerId, run->period, std::move(run->rows),
                                   run->clock->now(), run->started, warnings);
    for (;;) {
        QElapsedTimer slice;
        slice.start();
        bool built = false;
        // The time is tested between steps, so a slice can overrun by one step of
        // snapshotStepRows.
        while (!built && std::chrono::nanoseconds(slice.nsecsElapsed()) < snapshotSlice)
            built = building.step(snapshotStepRows);
        if (built)
            break;
        auto turn = nextTurn();
        co_await turn;
        // The user may have cancelled during that turn of the event loop.
        check(*run);
    }
    co_return building.take();
}

// A field that is absent passes; one that is present must match. A token without a queue date is
// accepted, one with another day's date is not. With `queue` set, the queue's own date field is
// tested as well.
void ReportSource::_validateScope(const Value &record, const QString &ownerId,
                                  const QString &dayKey, const QString &queueId, bool queue)
{
    const ValueMap &fields = record.map();
    const auto differs = [&fields](QStringView key, const QString &expected) {
        const Value *stored = fields.find(key);
        return stored && *stored != Value(expected);
    };
    if (differs(TokenField::businessId, ownerId) || differs(TokenField::queueId, queueId)
        || differs(TokenField::queueDate, dayKey) || (queue && differs(QueueField::date, dayKey)))
        throw StateError(u"A report record has inconsistent clinic or date metadata."_s);
}

// A field missing from both reads counts as equal, one present in a single read as a change.
// Changes to fields outside this list don't fail the report.
bool ReportSource::_sameQueueVersion(const Value &before, const Value &after)
{
    for (const QStringView key :
         {QueueField::transitionRevision, QueueField::totalIssued, QueueField::completedTokens,
          QueueField::currentToken, QueueField::status}) {
        const Value *first = before.map().find(key);
        const Value *second = after.map().find(key);
        if (bool(first) != bool(second) || (first && *first != *second))
            return false;
    }
    return true;
}

} // namespace parvelo
