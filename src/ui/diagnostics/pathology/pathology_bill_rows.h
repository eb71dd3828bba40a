#pragma once

#include "models/diagnostics/pathology_bill.h"

#include <QAbstractListModel>

#include <vector>

namespace parvelo {

/// The rows of the lab's saved bills: one per bill shown, the patient and total as the title,
/// the clinic and time of issue under it.
class PathologyBillRows final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        SubtitleRole = Qt::UserRole + 1,
    };

    using QAbstractListModel::QAbstractListModel;

    /// "<patient> · ₹ <total>".
    static QString title(const PathologyBill &bill);
    /// "<clinic> · <time of issue in India>".
    static QString subtitle(const PathologyBill &bill);
    static QString patientName(const PathologyBill &bill);

    void setBills(std::vector<PathologyBill> bills);
    const std::vector<PathologyBill> &bills() const { return _bills; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<PathologyBill> _bills;
};

} // namespace parvelo
