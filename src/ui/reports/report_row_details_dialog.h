#pragma once

#include "models/reports/report_row.h"

#include <QDialog>
#include <QStringList>

#include <QCoroTask>

namespace parvelo {

/// One token of the report in full: number, day, time, mobile and status; the bill, where its
/// amount came from and the payment flag; the patient's age, gender, weight, B.P. and reason.
/// Read-only; "Close" (Enter, Esc) closes it.
class ReportRowDetailsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ReportRowDetailsDialog(const ReportRow &row, QWidget *parent = nullptr);

    /// The lines of `row` from the top, a divider written as "—".
    static QStringList lines(const ReportRow &row);
};

/// Opens the details of `row` over `parent` and completes when they close, or when `parent`
/// goes.
QCoro::Task<> showReportRowDetails(QWidget *parent, ReportRow row);

} // namespace parvelo
