#include "ui/reports/report_rows_model.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

void ReportRowsModel::setReport(std::optional<ReportSnapshot> report)
{
    beginResetModel();
    _report = std::move(report);
    _names.clear();
    _phones.clear();
    if (_report) {
        const std::vector<ReportRow> &rows = _report->rows();
        _names.reserve(rows.size());
        _phones.reserve(rows.size());
        for (const ReportRow &row : rows) {
            // Unicode's lower case, as the search text is lowered: "Ä" finds "ä".
            _names.push_back(row.name().toLower());
            _phones.push_back(row.phone());
        }
    }
    _match();
    endResetModel();
}

void ReportRowsModel::setFilter(const QString &query, int visibleRows)
{
    const bool requery = query != _query;
    if (!requery && visibleRows == _visibleRows)
        return;
    beginResetModel();
    _query = query;
    _visibleRows = std::max(0, visibleRows);
    if (requery)
        _match();
    endResetModel();
}

void ReportRowsModel::_match()
{
    _matching.clear();
    const auto count = int(_names.size());
    _matching.reserve(std::size_t(count));
    for (int row = 0; row < count; ++row) {
        // Plain text: the search is never a pattern.
        if (_query.isEmpty() || _names[std::size_t(row)].contains(_query)
            || _phones[std::size_t(row)].contains(_query))
            _matching.push_back(row);
    }
}

int ReportRowsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return std::min(_visibleRows, matchingCount());
}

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
    for (int row = 0; row < rowCount(); ++row) {
        if (u"row-"_s + rowAt(row).id() == key)
            return row;
    }
    return -1;
}

} // namespace parvelo
