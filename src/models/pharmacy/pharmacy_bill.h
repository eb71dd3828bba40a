#pragma once

#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/pharmacy/pharmacy_prescription.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace parvelo {

/// One packed medicine as a bill lists it.
struct PharmacyBillItem
{
    QString medicine;
    std::optional<qint64> pricePaise;

    friend bool operator==(const PharmacyBillItem &, const PharmacyBillItem &) = default;
};

/// One issued bill, `pharmacy_billing/{pharmacyUid}/bills/{billId}`: written once and never
/// changed; a correction is another bill. The payment ledger and the back end read it too, so
/// its checks are the one rule of what a payable bill is. Immutable.
class PharmacyBill final
{
public:
    /// Everything a bill is made of, in the stored order.
    struct Contents
    {
        QString billId;
        /// The issuing operator, owner of the bill collection.
        QString pharmacyUid;
        QString businessId;
        QString encounterId;
        /// The shared prescription exactly as it stood at the issue.
        PharmacyPrescription prescription;
        PharmacyPackingLines lines;
        /// The store's name, address and phone from its link to the clinic at the issue.
        QString medicalName;
        QString address;
        QString phoneE164;
        /// The creation instant, in UTC.
        QDateTime date;
        /// The stored server stamp itself: the history's pages start after it.
        Timestamp createdAt;
        /// "" for a first bill.
        QString correctsBillId;
        /// "" for a first bill.
        QString correctionReason;
        qint64 discountPaise = 0;
    };

    /// FormatError "Invalid medicine bill." for a prescription of another clinic or visit, a
    /// line count other than the medicine count or no packed line; then the lines' encoding
    /// refusals and the discount's two texts.
    explicit PharmacyBill(Contents contents);

    /// A stored bill, its totals cross-checked against its lines. FormatError "Invalid saved
    /// bill." for another version or a missing prescription, medical or createdAt; "Invalid saved
    /// bill field." for a missing or mistyped field; the prescription's, the line state's, the
    /// discount's and the constructor's refusals; "Saved bill totals do not match its lines.".
    static PharmacyBill fromData(const QString &billId, const Value &data);

    const QString &billId() const { return _contents.billId; }
    const QString &pharmacyUid() const { return _contents.pharmacyUid; }
    const QString &businessId() const { return _contents.businessId; }
    const QString &encounterId() const { return _contents.encounterId; }
    const PharmacyPrescription &prescription() const { return _contents.prescription; }
    const PharmacyPackingLines &lines() const { return _contents.lines; }
    const QString &medicalName() const { return _contents.medicalName; }
    const QString &address() const { return _contents.address; }
    const QString &phoneE164() const { return _contents.phoneE164; }
    const QDateTime &date() const { return _contents.date; }
    Timestamp createdAt() const { return _contents.createdAt; }
    const QString &correctsBillId() const { return _contents.correctsBillId; }
    const QString &correctionReason() const { return _contents.correctionReason; }
    qint64 discountPaise() const { return _contents.discountPaise; }

    /// The packed lines' prices less the discount; never negative.
    qint64 totalPaise() const;
    /// Packed lines without a price: the ledger takes no payment while any is left.
    qsizetype unpricedCount() const;
    qsizetype packedCount() const;
    /// One per packed line, in line order.
    QList<PharmacyBillItem> items() const;
    /// "MB-" and the id: what people see.
    QString billNumber() const;

    friend bool operator==(const PharmacyBill &a, const PharmacyBill &b)
    {
        const Contents &x = a._contents;
        const Contents &y = b._contents;
        return x.billId == y.billId && x.pharmacyUid == y.pharmacyUid
            && x.businessId == y.businessId && x.encounterId == y.encounterId
            && x.prescription == y.prescription && x.lines == y.lines
            && x.medicalName == y.medicalName && x.address == y.address
            && x.phoneE164 == y.phoneE164 && x.date == y.date && x.createdAt == y.createdAt
            && x.correctsBillId == y.correctsBillId && x.correctionReason == y.correctionReason
            && x.discountPaise == y.discountPaise;
    }

private:
    Contents _contents;
};

/// One page of the bill history, newest first.
struct PharmacyBillPage
{
    /// At most 30.
    QList<PharmacyBill> bills;
    bool hasMore = false;
};

} // namespace parvelo
