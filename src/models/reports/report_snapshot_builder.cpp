/*
 * Turns an unordered list of report rows into a ReportSnapshot, slice by slice. step() spends a
 * budget of units on the current stage and goes through four in a fixed order: check() validates
 * the rows and counts them per day, bucket() groups row indices by day, sortDays() orders each
 * group, and sum() totals the rows while moving them out in final order. The stages share _next as
 * their cursor, reset to 0 for the following one. Until the last stage only indices are
 * rearranged, so _rows must stay untouched up to then.
 */
#include "models/reports/report_snapshot_builder.h"

#include "models/api/json_integer.h"
#include "platform/errors.h"
#include "platform/store/text_order.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

qint64 reportSortNumber(const ReportRow &row)
{
    return row.tokenNumber().value_or(kMaxJsonInteger);
}

/// Within one day: by token number, rows without one last, then by id.
bool reportRowBeforeOnItsDay(const ReportRow &a, const ReportRow &b)
{
    const qint64 numberA = reportSortNumber(a);
    const qint64 numberB = reportSortNumber(b);
    if (numberA != numberB)
        return numberA < numberB;
    // Two rows without a number tie above, so their ids decide, as they do for a repeated token
    // number.
    return compareText(a.id(), b.id()) < 0;
}

} // namespace

ReportSnapshotBuilder::ReportSnapshotBuilder(QString ownerId, ReportPeriod period,
                                             std::vector<ReportRow> rows, Timestamp generatedAt,
                                             Timestamp readStartedAt, QStringList warnings)
    : _ownerId(std::move(ownerId))
    , _period(period)
    , _rows(std::move(rows))
    , _generatedAt(generatedAt)
    , _readStartedAt(readStartedAt)
    , _warnings(std::move(warnings))
{
    // Trimming serves the test only: the id is kept as given, outer spaces included.
    const QString trimmed = _ownerId.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u'/'))
        throw ArgumentError(u"Invalid argument (ownerId): must be a clinic ID without \"/\""_s);
    _seen.reserve(qsizetype(_rows.size()));
    _dayOf.reserve(_rows.size());
}

bool ReportSnapshotBuilder::step(std::size_t rows)
{
    // At least one unit, so that step(0) still advances and a caller looping until true comes to
    // an end.
    std::size_t budget = std::max<std::size_t>(rows, 1);
    while (budget > 0 && _stage != Stage::done) {
        std::size_t spent = 0;
        switch (_stage) {
        case Stage::checking:
            spent = check(budget);
            break;
        case Stage::bucketing:
            spent = bucket(budget);
            break;
        case Stage::sorting:
            spent = sortDays(budget);
            break;
        case Stage::summing:
            spent = sum(budget);
            break;
        case Stage::done:
            break;
        }
        // A finishing stage reports one unit beyond its rows: with 5 rows and a budget of 5,
        // check() returns 6, and without the min the unsigned subtraction would wrap.
        budget -= std::min(budget, spent);
    }
    return done();
}

std::size_t ReportSnapshotBuilder::check(std::size_t budget)
{
    // Capping by the rows left before adding keeps the sum from overflowing when build() passes
    // the largest size_t.
    const std::size_t end = _next + std::min(budget, _rows.size() - _next);
    const std::size_t from = _next;
    const QDate first = _period.start();
    for (; _next < end; ++_next) {
        const ReportRow &row = _rows[_next];
        // The end day is exclusive: a row dated _period.end() is rejected.
        if (row.day() < first || row.day() >= _period.end())
            throw ArgumentError(u"A report row is outside the selected period."_s);
        // The day is part of the key, so one id may recur on different days.
        const std::pair<qint64, QString> dayAndId {row.day().toJulianDay(), row.id()};
        if (row.id().isEmpty() || _seen.contains(dayAndId))
            throw ArgumentError(u"Report rows must have unique document IDs within each day."_s);
        _seen.insert(dayAndId);
        _dayOf.push_back(std::size_t(first.daysTo(row.day())));
    }
    if (_next < _rows.size())
        return end - from;
    // Every row checked: the days' places in the order follow from their counts.
    _seen = {};
    const std::size_t days = std::size_t(_period.dayCount());
    std::vector<std::size_t> counts(days, 0);
    for (const std::size_t day : _dayOf)
        ++counts[day];
    // Running totals of the counts: 2, 0 and 1 rows give starts 0, 2, 2, 3, so day 1 is an empty
    // range. _dayFill is a separate copy because bucket() advances it while sortDays() still needs
    // the starts.
    _dayStart.assign(days + 1, 0);
    for (std::size_t day = 0; day < days; ++day)
        _dayStart[day + 1] = _dayStart[day] + counts[day];
    _dayFill.assign(_dayStart.begin(), _dayStart.end() - 1);
    _order.assign(_rows.size(), 0);
    _stage = Stage::bucketing;
    _next = 0;
    return end - from + 1;
}

std::size_t ReportSnapshotBuilder::bucket(std::size_t budget)
{
    const std::size_t end = _next + std::min(budget, _rows.size() - _next);
    const std::size_t from = _next;
    // Rows on days 1, 0, 1 start with fill cursors 0 and 1 and give _order 1, 0, 2.
    for (; _next < end; ++_next)
        _order[_dayFill[_dayOf[_next]]++] = _next;
    if (_next < _rows.size())
        return end - from;
    _dayFill = {};
    _dayOf = {};
    _stage = Stage::sorting;
    _next = 0;
    return end - from + 1;
}

std::size_t ReportSnapshotBuilder::sortDays(std::size_t budget)
{
    // A whole day at a time, however long: its rows sort together.
    std::size_t spent = 0;
    const std::size_t days = _dayStart.size() - 1;
    while (_next < days && spent < budget) {
        const auto begin = _order.begin() + std::ptrdiff_t(_dayStart[_next]);
        const auto end = _order.begin() + std::ptrdiff_t(_dayStart[_next + 1]);
        // Stable: the indices of a day are in their input order, as the rows were.
        std::stable_sort(begin, end, [this](std::size_t a, std::size_t b) {
            return reportRowBeforeOnItsDay(_rows[a], _rows[b]);
        });
        // The extra unit per day makes empty days count too, so a long period with few rows is
        // still split across steps.
        spent += 1 + std::size_t(end - begin);
        ++_next;
    }
    if (_next < days)
        return spent;
    _dayStart = {};
    _sorted.reserve(_rows.size());
    _stage = Stage::summing;
    _next = 0;
    return spent + 1;
}

std::size_t ReportSnapshotBuilder::sum(std::size_t budget)
{
    const std::size_t end = _next + std::min(budget, _order.size() - _next);
    const std::size_t from = _next;
    for (; _next < end; ++_next) {
        ReportRow &row = _rows[_order[_next]];
        // Added before the move, which takes the row's contents out of _rows.
        _summary.add(row);
        _sorted.push_back(std::move(row));
    }
    if (_next < _order.size())
        return end - from;
    _order = {};
    _rows = {};
    _stage = Stage::done;
    return end - from + 1;
}

// Moves the parts out, so it is to be called once; the summary gathered by sum() is passed along
// with the sorted rows.
ReportSnapshot ReportSnapshotBuilder::take()
{
    if (!done())
        throw StateError(u"The report is not built yet."_s);
    return ReportSnapshot(std::move(_ownerId), _period,
                          std::make_shared<const std::vector<ReportRow>>(std::move(_sorted)),
                          _generatedAt, _readStartedAt, std::move(_warnings), _summary);
}

ReportSnapshot ReportSnapshotBuilder::build(QString ownerId, ReportPeriod period,
                                            std::vector<ReportRow> rows, Timestamp generatedAt,
                                            Timestamp readStartedAt, QStringList warnings)
{
    ReportSnapshotBuilder builder(std::move(ownerId), period, std::move(rows), generatedAt,
                                  readStartedAt, std::move(warnings));
    builder.step(std::size_t(-1));
    return builder.take();
}

} // namespace parvelo
