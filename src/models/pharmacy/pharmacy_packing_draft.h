#pragma once

#include "models/pharmacy/pharmacy_billing_records.h"

#include <QString>

namespace parvelo {

/// The operator's work on one shared prescription, `pharmacy_billing/{uid}/drafts/{encounterId}`.
/// `workRevision` is the lock that keeps two devices of one operator apart. Immutable; a made
/// draft always holds lines that encode and a discount within the packed prices.
class PharmacyPackingDraft final
{
public:
    /// FormatError, in this order: the lines' encoding refusals; "डिस्काउंट राशि अमान्य है।";
    /// "डिस्काउंट पैक की गई दवाइयों की कुल कीमत से अधिक नहीं हो सकता।".
    PharmacyPackingDraft(QString businessId, QString encounterId, QString latestBillId,
                         qint64 prescriptionRevision, qint64 workRevision, qint64 discountPaise,
                         PharmacyPackingLines lines);

    /// A stored draft. FormatError "Invalid packing draft." for another version or a missing
    /// or mistyped field; then the line state's, the discount's and the constructor's refusals.
    static PharmacyPackingDraft fromData(const Value &data);

    const QString &businessId() const { return _businessId; }
    const QString &encounterId() const { return _encounterId; }
    /// "" while no bill was issued from this draft.
    const QString &latestBillId() const { return _latestBillId; }
    qint64 prescriptionRevision() const { return _prescriptionRevision; }
    qint64 workRevision() const { return _workRevision; }
    qint64 discountPaise() const { return _discountPaise; }
    const PharmacyPackingLines &lines() const { return _lines; }

    friend bool operator==(const PharmacyPackingDraft &, const PharmacyPackingDraft &) = default;

private:
    QString _businessId;
    QString _encounterId;
    QString _latestBillId;
    qint64 _prescriptionRevision;
    qint64 _workRevision;
    qint64 _discountPaise;
    PharmacyPackingLines _lines;
};

} // namespace parvelo
