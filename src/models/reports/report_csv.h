#pragma once

#include "models/reports/report_row.h"
#include "models/reports/report_snapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>
#include <vector>

namespace parvelo {

/// The 13 column headers of a report's rows, in the order of reportExportRow().
const QStringList &reportExportHeader();

/// The token field `key` as an export cell: a text exactly as stored, an integer in decimal, a
/// real number in its shortest round-trip form with at least one decimal ("45.0" stays apart from
/// "45"); anything else, a non-finite number included, is an empty text.
QString reportClinicalValue(const ReportRow &row, QStringView key);

/// The 13 cells of a row, in the order of reportExportHeader().
QStringList reportExportRow(const ReportRow &row);

/// One summary line: its label and its value (a count, or money for the lines marked INR).
using ReportSummaryLine = std::pair<QString, QString>;

/// The 23 summary lines of a report, in order.
std::vector<ReportSummaryLine> reportExportSummary(const ReportSnapshot &snapshot);

/// An instant in UTC as the report files write it: milliseconds always, microseconds only when
/// they are not zero, and "Z" ("2024-03-05T04:45:12.345Z").
QString reportInstantText(Timestamp instant);

/// The whole report as a CSV file that spreadsheets open: UTF-8 after a byte order mark, every
/// cell quoted, CRLF after every line. A cell that a spreadsheet would take as a formula gets a
/// leading "'". Never fails on a snapshot.
QByteArray renderReportCsv(const ReportSnapshot &snapshot);

} // namespace parvelo
