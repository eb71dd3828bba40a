#pragma once

#include "models/diagnostics/diagnostic_referral.h"

#include <QStyledItemDelegate>

namespace parvelo {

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
