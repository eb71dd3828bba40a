/*
 * Adds up a report's rows and assembles the snapshot that carries them. Rows pass one at a time
 * through add(), which counts the status of each but takes money only from completed rows and from
 * cancelled rows marked paid. The public constructor leaves the work to ReportSnapshotBuilder,
 * while the other one stores finished parts.
 */
#include "models/reports/report_snapshot.h"

#include "models/api/json_integer.h"
#include "models/reports/report_snapshot_builder.h"
#include "platform/errors.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

/// Within JSON's exact integers, which is what the export and every other reader can hold.
void addReportPaise(qint64 &sum, qint64 paise)
{
    // Subtracting from the limit avoids computing a sum that is too large. Were the limit 100 and
    // the sum 70, adding 30 would pass and 31 would throw.
    if (paise > kMaxJsonInteger - sum)
        throw StateError(u"The report total exceeds the supported monetary range. Use a shorter "
                         u"period and review the saved amounts."_s);
    sum += paise;
}

} // namespace

ReportSummary ReportSummary::of(const std::vector<ReportRow> &rows)
{
    ReportSummary s;
    for (const ReportRow &row : rows)
        s.add(row);
    return s;
}

// A total beyond the limit throws midway, with some counters already raised, so the summary must
// then be dropped, as of() does.
void ReportSummary::add(const ReportRow &row)
{
    ReportSummary &s = *this;
    // Counted apart from the status, so issued equals waiting, completed, cancelled, skipped and
    // unknown status together.
    if (row.isIssued())
        ++s.issued;
    switch (row.status()) {
    case ReportTokenStatus::waiting:
        ++s.waiting;
        break;
    case ReportTokenStatus::completed:
        ++s.completed;
        break;
    case ReportTokenStatus::cancelled:
        ++s.cancelled;
        break;
    case ReportTokenStatus::skipped:
        ++s.skipped;
        break;
    case ReportTokenStatus::pendingApproval:
        ++s.pendingApproval;
        break;
    case ReportTokenStatus::rejectedRequest:
        ++s.rejectedRequests;
        break;
    case ReportTokenStatus::unknown:
        ++s.unknownStatus;
        break;
    }
    const ReportAmount &amount = row.amount();
    // Kept out of the billed and paid totals, which cover completed rows only. An estimate counts
    // as unverified here, like an unknown or invalid amount.
    if (row.status() == ReportTokenStatus::cancelled
        && row.payment() == ReportPaymentStatus::paid) {
        ++s.cancelledPaidCount;
        if (amount.isKnown())
            addReportPaise(s.cancelledPaidKnownPaise, *amount.paise());
        else
            ++s.cancelledPaidUnverifiedCount;
    }
    if (row.status() != ReportTokenStatus::completed)
        return;
    switch (amount.quality()) {
    case ReportAmountQuality::saved:
    case ReportAmountQuality::legacy: {
        // Saved and legacy amounts always hold paise; the ReportAmount constructor enforces it.
        const qint64 paise = *amount.paise();
        ++s.knownAmountCount;
        addReportPaise(s.knownBilledPaise, paise);
        // The same paise go to exactly one payment group, so the three groups add up to the billed
        // total: 500 paid, 300 unpaid and 200 unknown make 1000.
        switch (row.payment()) {
        case ReportPaymentStatus::paid:
            ++s.paidCount;
            addReportPaise(s.paidPaise, paise);
            break;
        case ReportPaymentStatus::unpaid:
            ++s.unpaidCount;
            addReportPaise(s.unpaidPaise, paise);
            break;
        case ReportPaymentStatus::unknown:
            ++s.paymentUnknownCount;
            addReportPaise(s.paymentUnknownPaise, paise);
            break;
        }
        break;
    }
    // The payment flag is not looked at here, so a completed row marked paid with only an estimate
    // is missing from the paid count.
    case ReportAmountQuality::estimated:
        ++s.estimatedCount;
        addReportPaise(s.estimatedPaise, *amount.paise());
        break;
    case ReportAmountQuality::unknown:
        ++s.unknownAmountCount;
        break;
    case ReportAmountQuality::invalid:
        ++s.invalidAmountCount;
        break;
    }
}

ReportSnapshot::ReportSnapshot(QString ownerId, ReportPeriod period, std::vector<ReportRow> rows,
                               Timestamp generatedAt, Timestamp readStartedAt, QStringList warnings)
    : ReportSnapshot(ReportSnapshotBuilder::build(std::move(ownerId), period, std::move(rows),
                                                  generatedAt, readStartedAt, std::move(warnings)))
{ }

// Nothing is checked or recounted: the caller must pass a summary that matches the rows. The rows
// arrive behind a shared pointer to const, so handing them over does not copy the vector.
ReportSnapshot::ReportSnapshot(QString ownerId, ReportPeriod period,
                               std::shared_ptr<const std::vector<ReportRow>> rows,
                               Timestamp generatedAt, Timestamp readStartedAt, QStringList warnings,
                               ReportSummary summary)
    : _ownerId(std::move(ownerId))
    , _period(period)
    , _rows(std::move(rows))
    , _generatedAt(generatedAt)
    , _readStartedAt(readStartedAt)
    , _warnings(std::move(warnings))
    , _summary(summary)
{ }

} // namespace parvelo
