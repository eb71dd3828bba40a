/*
 * Presents a list of saved bills as a read-only Qt list model. setBills() replaces the whole list,
 * and data() builds the title and subtitle from the bill on each request, for painting and for
 * screen readers alike.
 */
#include "ui/diagnostics/pathology/pathology_bill_rows.h"

#include "models/diagnostics/diagnostic_print_document.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

QString PathologyBillRows::patientName(const PathologyBill &bill)
{
    // A name that is missing or not text becomes empty, so the title then starts with the
    // separator.
    return bill.order().patient()[u"name"].toText().value_or(QString());
}

QString PathologyBillRows::title(const PathologyBill &bill)
{
    return patientName(bill) + u" · ₹ "_s + diagnosticMoney(bill.totalPaise());
}

QString PathologyBillRows::subtitle(const PathologyBill &bill)
{
    const QString clinic = bill.order().clinic()[u"name"].toText().value_or(QString());
    return clinic + u" · "_s + diagnosticPrintDate(bill.createdAt());
}

void PathologyBillRows::setBills(std::vector<PathologyBill> bills)
{
    beginResetModel();
    _bills = std::move(bills);
    endResetModel();
}

int PathologyBillRows::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children of their own.
    return parent.isValid() ? 0 : int(_bills.size());
}

QVariant PathologyBillRows::data(const QModelIndex &index, int role) const
{
    // A valid index has no negative row, so the upper bound is enough before the cast.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PathologyBill &bill = _bills[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return title(bill);
    case SubtitleRole:
    case Qt::AccessibleDescriptionRole:
        return subtitle(bill);
    default:
        return {};
    }
}

} // namespace parvelo
