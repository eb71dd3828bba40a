#pragma once

#include "models/reports/report_snapshot.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <utility>
#include <vector>

namespace parvelo {

/// Builds a ReportSnapshot a slice at a time: the checks, the sort and the sums of a long
/// period take several milliseconds, and the UI thread that waits for them must paint frames
/// between slices. The snapshot and its errors are exactly those of ReportSnapshot's
/// constructor, which builds with this in one go.
class ReportSnapshotBuilder final
{
public:
    /// The constructor's ArgumentError for an owner id that is empty or holds "/".
    ReportSnapshotBuilder(QString ownerId, ReportPeriod period, std::vector<ReportRow> rows,
                          Timestamp generatedAt, Timestamp readStartedAt, QStringList warnings);

    /// Does about `rows` rows' share of the work (never nothing); true once the snapshot is
    /// ready. Throws what the constructor throws, for the same row.
    bool step(std::size_t rows);
    bool done() const { return _stage == Stage::done; }
    /// The snapshot, once step() has returned true; the builder is spent after it.
    ReportSnapshot take();

    /// Every step at once.
    static ReportSnapshot build(QString ownerId, ReportPeriod period, std::vector<ReportRow> rows,
                                Timestamp generatedAt, Timestamp readStartedAt,
                                QStringList warnings);

private:
    enum class Stage { checking, bucketing, sorting, summing, done };

    std::size_t check(std::size_t budget);
    std::size_t bucket(std::size_t budget);
    std::size_t sortDays(std::size_t budget);
    std::size_t sum(std::size_t budget);

    QString _ownerId;
    ReportPeriod _period;
    std::vector<ReportRow> _rows;
    Timestamp _generatedAt;
    Timestamp _readStartedAt;
    QStringList _warnings;

    Stage _stage = Stage::checking;
    /// The next row (or day, while sorting) of the stage.
    std::size_t _next = 0;
    QSet<std::pair<qint64, QString>> _seen;
    /// Per row, its day within the period.
    std::vector<std::size_t> _dayOf;
    /// Per day, where its rows begin in _order; one more entry for the end.
    std::vector<std::size_t> _dayStart;
    /// While bucketing, where each day's next row goes.
    std::vector<std::size_t> _dayFill;
    /// The rows' indices by day in their input order, then sorted within each day.
    std::vector<std::size_t> _order;
    std::vector<ReportRow> _sorted;
    ReportSummary _summary;
};

} // namespace parvelo
