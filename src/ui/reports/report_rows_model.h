#pragma once

#include "models/reports/report_snapshot.h"

#include <QAbstractListModel>
#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

/// The report's token list: the rows that match the search text, in the report's order, of
/// which the first `visibleRows` are shown. The search keys are taken once per report, at the
/// first search, so a keystroke over ten thousand rows only compares texts.
class ReportRowsModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    /// The card's key, "row-" and the document id: what tests find a card by.
    static constexpr int KeyRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    /// Shows `report`'s rows, or none; the filter stays as it is.
    void setReport(std::optional<ReportSnapshot> report);
    /// `query` is already trimmed and lower-cased; empty matches every row.
    void setFilter(const QString &query, int visibleRows);

    /// How many rows match the search text, shown or not.
    int matchingCount() const { return int(_matching.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const ReportRow &rowAt(int row) const;
    /// The shown row whose card has the key `key`, or -1.
    int rowOfKey(const QString &key) const;

private:
    void _match();
    /// Takes the search keys of the report's rows unless they are taken.
    void _takeKeys();

    std::optional<ReportSnapshot> _report;
    /// Per report row: its name in lower case and its phone, as the search reads them; empty
    /// until the first search of the report.
    std::vector<QString> _names;
    std::vector<QString> _phones;
    QString _query;
    int _visibleRows = 0;
    std::vector<int> _matching;
};

} // namespace parvelo
