#include "models/reports/report_snapshot.h"

#include "models/api/json_integer.h"
#include "platform/errors.h"
#include "platform/store/text_order.h"

#include <QSet>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

/// Within JSON's exact integers, which is what the export and every other reader can hold.
void addReportPaise(qint64 &sum, qint64 paise)
{
    if (paise > kMaxJsonInteger - sum)
        throw StateError(u"The report total exceeds the supported monetary range. Use a shorter "
                         u"period and review the saved amounts."_s);
    sum += paise;
}

qint64 reportSortNumber(const ReportRow &row)
{
    return row.tokenNumber().value_or(kMaxJsonInteger);
}

bool reportRowBefore(const ReportRow &a, const ReportRow &b)
{
    if (a.day() != b.day())
        return a.day() < b.day();
    const qint64 numberA = reportSortNumber(a);
    const qint64 numberB = reportSortNumber(b);
    if (numberA != numberB)
        return numberA < numberB;
    return compareText(a.id(), b.id()) < 0;
}

} // namespace

ReportSummary ReportSummary::of(const std::vector<ReportRow> &rows)
{
    ReportSummary s;
    for (const ReportRow &row : rows) {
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
        if (row.status() == ReportTokenStatus::cancelled
            && row.payment() == ReportPaymentStatus::paid) {
            ++s.cancelledPaidCount;
            if (amount.isKnown())
                addReportPaise(s.cancelledPaidKnownPaise, *amount.paise());
            else
                ++s.cancelledPaidUnverifiedCount;
        }
        if (row.status() != ReportTokenStatus::completed)
            continue;
        switch (amount.quality()) {
        case ReportAmountQuality::saved:
        case ReportAmountQuality::legacy: {
            const qint64 paise = *amount.paise();
            ++s.knownAmountCount;
            addReportPaise(s.knownBilledPaise, paise);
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
    return s;
}

ReportSnapshot::ReportSnapshot(QString ownerId, ReportPeriod period, std::vector<ReportRow> rows,
                               Timestamp generatedAt, Timestamp readStartedAt, QStringList warnings)
    : _ownerId(std::move(ownerId))
    , _period(period)
    , _generatedAt(generatedAt)
    , _readStartedAt(readStartedAt)
    , _warnings(std::move(warnings))
{
    const QString trimmed = _ownerId.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u'/'))
        throw ArgumentError(u"Invalid argument (ownerId): must be a clinic ID without \"/\""_s);
    QSet<std::pair<qint64, QString>> seen;
    seen.reserve(qsizetype(rows.size()));
    for (const ReportRow &row : rows) {
        if (row.day() < _period.start() || row.day() >= _period.end())
            throw ArgumentError(u"A report row is outside the selected period."_s);
        const std::pair<qint64, QString> dayAndId {row.day().toJulianDay(), row.id()};
        if (row.id().isEmpty() || seen.contains(dayAndId))
            throw ArgumentError(u"Report rows must have unique document IDs within each day."_s);
        seen.insert(dayAndId);
    }
    std::stable_sort(rows.begin(), rows.end(), reportRowBefore);
    _summary = ReportSummary::of(rows);
    _rows = std::make_shared<const std::vector<ReportRow>>(std::move(rows));
}

} // namespace parvelo
