#pragma once

#include "models/diagnostics/diagnostic_referral.h"
#include "platform/value.h"

#include <QString>
#include <QStringView>

namespace parvelo {

/// A lab's bill for one shared test order, `pathology_billing/{pathologyUid}/bills/{orderId}`.
/// Only the back end writes it, once per order; the lab reads it back and checks it here.
namespace PathologyBillSchema {

inline constexpr QStringView collection = u"pathology_billing";
inline constexpr QStringView billsCollection = u"bills";
inline constexpr int version = 1;

namespace Field {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView orderSnapshot = u"orderSnapshot";
inline constexpr QStringView items = u"items";
inline constexpr QStringView lab = u"lab";
inline constexpr QStringView createdAt = u"createdAt";
inline constexpr QStringView pathologyUid = u"pathologyUid";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView orderId = u"orderId";
inline constexpr QStringView billId = u"billId";
inline constexpr QStringView createdBy = u"createdBy";
inline constexpr QStringView subtotalPaise = u"subtotalPaise";
inline constexpr QStringView discountPaise = u"discountPaise";
inline constexpr QStringView totalPaise = u"totalPaise";
/// The caller's id for the attempt that issued the bill; kept, never read by the lab.
inline constexpr QStringView requestId = u"requestId";
} // namespace Field

/// The members of one entry of `items`.
namespace ItemField {
inline constexpr QStringView testName = u"testName";
inline constexpr QStringView pricePaise = u"pricePaise";
} // namespace ItemField

/// The members of `lab`.
namespace LabField {
inline constexpr QStringView operatorName = u"operatorName";
inline constexpr QStringView labName = u"labName";
inline constexpr QStringView address = u"address";
inline constexpr QStringView phoneE164 = u"phoneE164";
} // namespace LabField

/// One test's price: ₹0 (a free test) up to ₹1,000,000.00.
inline constexpr qint64 maxPricePaise = 100'000'000;
/// The sum of a bill's prices: up to ₹10,000,000.00.
inline constexpr qint64 maxSubtotalPaise = 1'000'000'000;

/// "pathology_billing/{pathologyUid}/bills". The uid must have been checked by the caller.
QString bills(const QString &pathologyUid);
/// "pathology_billing/{pathologyUid}/bills/{orderId}": a bill has its order's id. Both ids
/// must have been checked by the caller.
QString bill(const QString &pathologyUid, const QString &orderId);

/// Whether `phone` is "+", a digit 1 to 9, then 7 to 14 ASCII digits.
bool isE164Phone(QStringView phone);

} // namespace PathologyBillSchema

/// One checked lab bill. It never changes once made, and nothing it hands out can change it.
class PathologyBill final
{
public:
    /// Fails with a StateError carrying the first failing check's text; the order snapshot's
    /// own refusals pass through unchanged.
    static PathologyBill fromMap(const Value &document);

    QString billId() const;
    QString pathologyUid() const;
    qint64 subtotalPaise() const;
    qint64 discountPaise() const;
    qint64 totalPaise() const;
    /// The billed tests in the order's test order: maps of `testName` and `pricePaise`.
    ValueList items() const;
    Timestamp createdAt() const;
    /// `operatorName`, `labName`, `address` and `phoneE164`.
    ValueMap lab() const;
    /// The test order as it was when the bill was issued.
    const DiagnosticReferral &order() const { return _order; }
    /// The whole stored document.
    const Value &data() const { return _data; }

private:
    PathologyBill(Value data, DiagnosticReferral order);

    Value _data;
    DiagnosticReferral _order;
};

/// Rupees typed with up to two decimals ("12", "12.5", "12.05"), ASCII digits only, to paise.
/// An empty text is 0 when `optional`. Fails with an ArgumentError: the format's text for
/// anything else ("12.", ".5", "1,200", "-1", nine whole digits, other scripts' digits), "The
/// amount is too large." above `maximum` (which itself is accepted).
qint64 pathologyAmount(const QString &text, qint64 maximum = PathologyBillSchema::maxPricePaise,
                       bool optional = false);

} // namespace parvelo
