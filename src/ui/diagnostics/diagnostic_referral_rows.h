#pragma once

#include "models/diagnostics/diagnostic_referral.h"

#include <QAbstractListModel>

#include <vector>

namespace parvelo {

/// The rows of the counter's list: the referrals that pass the search, in the counter's order.
/// A new list changes the rows in place, by order id: a referral that stays keeps its row (and
/// with it the view's selection and scroll), only a changed one is repainted, and new or gone
/// ones are inserted or removed. A day of hundreds of referrals is shown again on every
/// keystroke without building a widget per row.
class DiagnosticReferralRows final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        OrderIdRole = Qt::UserRole + 1,
        TokenRole,
        SubtitleRole,
        ReturnedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setReferrals(std::vector<DiagnosticReferral> referrals);
    /// The referrals of `day` that pass `search` (filterCounterReferrals), in the day's order.
    void showFiltered(const std::vector<DiagnosticReferral> &day, const QString &search);
    const std::vector<DiagnosticReferral> &referrals() const { return _referrals; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    /// Puts `referral` in row `row`, which holds the same order; repaints it when what the
    /// tile shows changed.
    void _replace(int row, DiagnosticReferral referral);

    std::vector<DiagnosticReferral> _referrals;
};

} // namespace parvelo
