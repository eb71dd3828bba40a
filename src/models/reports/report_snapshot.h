#pragma once

#include "models/reports/report_period.h"
#include "models/reports/report_row.h"
#include "platform/value.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace parvelo {

/// The totals of a report. Money is only summed over completed rows, and only what the stored
/// data proves counts as billed: estimates are kept apart, and unknown or invalid amounts are
/// counted, never valued as free. Every sum stays within 2^53 - 1.
struct ReportSummary
{
    /// One pass over `rows`. StateError "The report total exceeds the supported monetary
    /// range. Use a shorter period and review the saved amounts." when a sum would pass
    /// 2^53 - 1.
    static ReportSummary of(const std::vector<ReportRow> &rows);
    /// Counts `row` in, with the same StateError as of().
    void add(const ReportRow &row);

    /// Rows that are not booking requests.
    qint64 issued = 0;
    /// Rows per status.
    qint64 waiting = 0;
    qint64 completed = 0;
    qint64 cancelled = 0;
    qint64 skipped = 0;
    qint64 pendingApproval = 0;
    qint64 rejectedRequests = 0;
    qint64 unknownStatus = 0;
    /// Completed rows with a saved or legacy amount.
    qint64 knownBilledPaise = 0;
    /// Completed rows valued at the current default fee.
    qint64 estimatedPaise = 0;
    /// Completed rows per amount quality (saved and legacy together in the first).
    qint64 knownAmountCount = 0;
    qint64 estimatedCount = 0;
    qint64 unknownAmountCount = 0;
    qint64 invalidAmountCount = 0;
    /// The known amounts of completed rows by their payment flag, and those rows counted.
    qint64 paidPaise = 0;
    qint64 unpaidPaise = 0;
    qint64 paymentUnknownPaise = 0;
    qint64 paidCount = 0;
    qint64 unpaidCount = 0;
    qint64 paymentUnknownCount = 0;
    /// Cancelled rows flagged paid: a refund may be owed, so the report points them out.
    qint64 cancelledPaidCount = 0;
    qint64 cancelledPaidKnownPaise = 0;
    qint64 cancelledPaidUnverifiedCount = 0;

    friend bool operator==(const ReportSummary &, const ReportSummary &) = default;
};

/// One loaded period report: immutable, and cheap to copy (copies share the rows).
class ReportSnapshot final
{
public:
    /// Checks, sorts and sums the rows. ArgumentErrors for an owner id that is empty or holds
    /// "/", "A report row is outside the selected period." and "Report rows must have unique
    /// document IDs within each day."; the summary's StateError for a sum out of range.
    /// Rows are sorted by day, then token number (rows without one last), then id.
    ReportSnapshot(QString ownerId, ReportPeriod period, std::vector<ReportRow> rows,
                   Timestamp generatedAt, Timestamp readStartedAt, QStringList warnings);

    const QString &ownerId() const { return _ownerId; }
    const ReportPeriod &period() const { return _period; }
    const std::vector<ReportRow> &rows() const { return *_rows; }
    /// When loading finished.
    Timestamp generatedAt() const { return _generatedAt; }
    /// When reading began.
    Timestamp readStartedAt() const { return _readStartedAt; }
    /// Texts shown above the report.
    const QStringList &warnings() const { return _warnings; }
    const ReportSummary &summary() const { return _summary; }

private:
    friend class ReportSnapshotBuilder;
    ReportSnapshot(QString ownerId, ReportPeriod period,
                   std::shared_ptr<const std::vector<ReportRow>> rows, Timestamp generatedAt,
                   Timestamp readStartedAt, QStringList warnings, ReportSummary summary);

    QString _ownerId;
    ReportPeriod _period;
    std::shared_ptr<const std::vector<ReportRow>> _rows;
    Timestamp _generatedAt;
    Timestamp _readStartedAt;
    QStringList _warnings;
    ReportSummary _summary;
};

} // namespace parvelo
