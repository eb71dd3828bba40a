#pragma once

#include "models/reports/report_cancellation.h"
#include "models/reports/report_period.h"
#include "models/reports/report_snapshot.h"
#include "platform/errors.h"
#include "platform/value.h"
#include "services/reports/firestore_report_store.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace parvelo {

class Clock;
class Firestore;
class TimerFactory;

/// A report load that ran out of time: one request past its own limit (20 s), or the whole
/// load past its budget (120 s). The limit tells which; a screen shows one text for both.
class ReportTimeout final : public UserFacingError
{
public:
    ReportTimeout(QString message, std::chrono::seconds limit)
        : UserFacingError(std::move(message))
        , _limit(limit)
    { }

    std::chrono::seconds limit() const { return _limit; }

private:
    std::chrono::seconds _limit;
};

/// Days checked so far and the period's day count.
using ReportProgress = std::function<void(int daysChecked, int dayCount)>;

/// Reads everything one period report needs straight from the server and returns it whole, or
/// fails: nothing partial is ever returned and nothing is written. Each day's queue is read
/// before and after its tokens, so a queue that moved meanwhile fails the load instead of
/// giving totals that never existed together.
///
/// Runs on the UI thread: the day readers are coroutines that interleave only at their waits,
/// at most three requests in flight. The source keeps no state between loads, and a load
/// never touches the source after it has started, so the source may go while a load runs;
/// `firestore`, `clock` and `timers` must outlive every load.
class ReportSource
{
public:
    static constexpr int pageSize = 200;
    static constexpr int maxDays = 186;
    static constexpr int maxTokens = 10000;
    static constexpr int workerCount = 3;
    static constexpr std::chrono::seconds requestLimit {20};
    static constexpr std::chrono::seconds loadLimit {120};
    /// The snapshot is built in slices of about this long, each in a turn of its own, taken
    /// in steps of this many rows.
    static constexpr std::chrono::milliseconds snapshotSlice {4};
    static constexpr std::size_t snapshotStepRows = 256;

    ReportSource(Firestore &firestore, const Clock &clock, TimerFactory &timers);
    virtual ~ReportSource() = default;
    ReportSource(const ReportSource &) = delete;
    ReportSource &operator=(const ReportSource &) = delete;

    /// The complete report of `period` for the business `ownerId`. `onProgress` (may be empty)
    /// hears each day as it is checked. Fails with ArgumentError "A valid clinic ID is
    /// required.", the StateErrors of the checks, ReportCancelled, ReportTimeout, the
    /// snapshot's own errors, or the store's StoreException unchanged.
    virtual QCoro::Task<ReportSnapshot> load(ReportCancellation cancellation,
                                             ReportProgress onProgress, QString ownerId,
                                             ReportPeriod period);

    /// StateError "A report record has inconsistent clinic or date metadata." when the record
    /// names another business, queue or day ("date" too for a queue). An absent key passes:
    /// older documents were written before the copies were added.
    static void _validateScope(const Value &record, const QString &ownerId, const QString &dayKey,
                               const QString &queueId, bool queue = false);
    /// Whether two readings of a queue show the same revision, counters and status: each key
    /// absent from both or equal in both.
    static bool _sameQueueVersion(const Value &before, const Value &after);

private:
    struct Run;

    template<typename T>
    static QCoro::Task<T> read(std::shared_ptr<Run> run,
                               std::function<QCoro::Task<T>(const FirestoreReportStore &)> request);
    static QCoro::Task<void> worker(std::shared_ptr<Run> run);
    static QCoro::Task<void> runWorker(std::shared_ptr<Run> run);
    static void check(const Run &run);
    static ReportTimeout deadlineError();

    FirestoreReportStore _store;
    const Clock &_clock;
    TimerFactory &_timers;
};

} // namespace parvelo
