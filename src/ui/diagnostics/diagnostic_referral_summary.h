#pragma once

#include "models/diagnostics/diagnostic_referral.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

namespace parvelo {

/// The rows of the counter's list: the referrals that pass the search, in the counter's order.
/// Replacing the rows is one model reset, so a day of hundreds of referrals is shown again on
/// every keystroke without building a widget per row.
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
    std::vector<DiagnosticReferral> _referrals;
};

/// One referral's tile in the counter's list: the token number in a round badge, the patient's
/// name on one line, the number of tests with the status, and a green check once the patient
/// went back to the queue (a chevron before). A thin divider closes each tile.
class DiagnosticReferralSummary final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    /// "<n> टेस्ट · " and the status text.
    static QString subtitle(const DiagnosticReferral &referral);
    static QString patientName(const DiagnosticReferral &referral);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace parvelo
