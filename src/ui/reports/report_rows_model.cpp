/*
 * Filters a report's rows by name or phone and offers the first of the matches to a list view.
 * _matching holds positions in the report's rows, so filtering copies no row and rowAt() goes
 * through it. setReport() and setFilter() rebuild it with _match() inside a model reset.
 */
#include "ui/reports/report_rows_model.h"

#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

void ReportRowsModel::setReport(std::optional<ReportSnapshot> report)
{
    beginResetModel();
    // Ten thousand rows take the UI thread tens of milliseconds to free: the report shown
    // before is let go of on a worker (the last reference to its rows is normally this one).
    struct Released
    {
        std::optional<ReportSnapshot> report;
        std::vector<QString> names;
        std::vector<QString> phones;
    };
    // The search keys leave together with the report they were taken from; an empty _names is what
    // tells _takeKeys() to read the new one.
    auto released = std::make_unique<Released>(Released {std::exchange(_report, std::move(report)),
                                                         std::exchange(_names, {}),
                                                         std::exchange(_phones, {})});
    // The shared_ptr makes the task copyable, as std::function requires. With no earlier report
    // there is little to free, and it happens here.
    if (released->report)
        QThreadPool::globalInstance()->start([released = std::shared_ptr<Released>(std::move(
                                                  released))]() mutable { released.reset(); });
    _match();
    endResetModel();
}

void ReportRowsModel::_takeKeys()
{
    if (!_report || !_names.empty())
        return;
    const std::vector<ReportRow> &rows = _report->rows();
    _names.reserve(rows.size());
    _phones.reserve(rows.size());
    for (const ReportRow &row : rows) {
        // Unicode's lower case, as the search text is lowered: "Ä" finds "ä".
        _names.push_back(row.name().toLower());
        _phones.push_back(row.phone());
    }
}

void ReportRowsModel::setFilter(const QString &query, int visibleRows)
{
    const bool requery = query != _query;
    // An unchanged filter causes no reset, which would cost the view its current card.
    if (!requery && visibleRows == _visibleRows)
        return;
    beginResetModel();
    _query = query;
    _visibleRows = std::max(0, visibleRows);
    // A change in visibleRows alone keeps the matches, so showing more rows does not search again.
    if (requery)
        _match();
    endResetModel();
}

void ReportRowsModel::_match()
{
    _matching.clear();
    const auto count = _report ? int(_report->rows().size()) : 0;
    _matching.reserve(std::size_t(count));
    // Without a query every row matches, and the keys are not needed yet.
    if (_query.isEmpty()) {
        for (int row = 0; row < count; ++row)
            _matching.push_back(row);
        return;
    }
    _takeKeys();
    for (int row = 0; row < count; ++row) {
        // Plain text: the search is never a pattern.
        if (_names[std::size_t(row)].contains(_query) || _phones[std::size_t(row)].contains(_query))
            _matching.push_back(row);
    }
}

int ReportRowsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // With 50 visible rows, 12 matches give 12 and 300 matches give 50.
    return std::min(_visibleRows, matchingCount());
}

// With _matching {2, 5, 9}, row 1 is the report's row 5. The caller keeps `row` in range and a
// report set; the reference must not be held past the next setReport().
const ReportRow &ReportRowsModel::rowAt(int row) const
{
    return _report->rows()[std::size_t(_matching[std::size_t(row)])];
}

QVariant ReportRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ReportRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.name();
    case KeyRole:
        return QString(u"row-"_s + row.id());
    default:
        return {};
    }
}

int ReportRowsModel::rowOfKey(const QString &key) const
{
    // Searches only the shown rows, so a match beyond visibleRows also gives -1.
    for (int row = 0; row < rowCount(); ++row) {
        if (u"row-"_s + rowAt(row).id() == key)
            return row;
    }
    return -1;
}

} // namespace parvelo
