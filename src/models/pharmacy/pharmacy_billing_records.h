#pragma once

#include "platform/errors.h"
#include "platform/value.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// A medical store operator's packing drafts and issued bills,
/// `pharmacy_billing/{pharmacyUid}/drafts/{encounterId}` and `.../bills/{billId}`: written only
/// by the operator's billing store, read by it, by the payment ledger and by the back end.
namespace PharmacyBillingSchema {

inline constexpr QStringView collection = u"pharmacy_billing";
inline constexpr QStringView draftsCollection = u"drafts";
inline constexpr QStringView billsCollection = u"bills";
inline constexpr int version = 1;

/// The draft's nine keys.
namespace DraftField {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView encounterId = u"encounterId";
inline constexpr QStringView prescriptionRevision = u"prescriptionRevision";
inline constexpr QStringView workRevision = u"workRevision";
inline constexpr QStringView lineState = u"lineState";
inline constexpr QStringView discountPaise = u"discountPaise";
inline constexpr QStringView latestBillId = u"latestBillId";
inline constexpr QStringView updatedAt = u"updatedAt";
} // namespace DraftField

/// The bill's fourteen keys.
namespace BillField {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView pharmacyUid = u"pharmacyUid";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView encounterId = u"encounterId";
/// The shared prescription's whole feed document as it stood at the issue.
inline constexpr QStringView prescription = u"prescription";
inline constexpr QStringView lineState = u"lineState";
inline constexpr QStringView subtotalPaise = u"subtotalPaise";
inline constexpr QStringView discountPaise = u"discountPaise";
inline constexpr QStringView totalPaise = u"totalPaise";
inline constexpr QStringView unpricedCount = u"unpricedCount";
inline constexpr QStringView medical = u"medical";
inline constexpr QStringView createdAt = u"createdAt";
inline constexpr QStringView correctsBillId = u"correctsBillId";
inline constexpr QStringView correctionReason = u"correctionReason";
} // namespace BillField

/// The members of a bill's `medical`, copied from the operator's link to the clinic.
namespace MedicalField {
inline constexpr QStringView operatorName = u"operatorName";
inline constexpr QStringView medicalName = u"medicalName";
inline constexpr QStringView address = u"address";
inline constexpr QStringView phoneE164 = u"phoneE164";
} // namespace MedicalField

/// One line per prescribed medicine, and no more: the feed holds at most 100.
inline constexpr int maxLines = 100;
/// A line's price: up to ₹9,999,999.99.
inline constexpr qint64 maxPricePaise = 999'999'999;
/// A discount: up to ₹999,999,999.00, so that nine typed rupee digits and ".99" do not pass.
inline constexpr qint64 maxDiscountPaise = 99'999'999'900;

/// "pharmacy_billing/{pharmacyUid}/drafts"; the caller checks the uid.
QString drafts(const QString &pharmacyUid);
/// "pharmacy_billing/{pharmacyUid}/drafts/{encounterId}"; the caller checks both ids.
QString draft(const QString &pharmacyUid, const QString &encounterId);
/// "pharmacy_billing/{pharmacyUid}/bills"; the caller checks the uid.
QString bills(const QString &pharmacyUid);
/// "pharmacy_billing/{pharmacyUid}/bills/{billId}"; the caller checks both ids.
QString bill(const QString &pharmacyUid, const QString &billId);

} // namespace PharmacyBillingSchema

/// What the operator did with one prescribed medicine. Line i always belongs to the i-th
/// medicine of the shared prescription. A line that is not packed may keep a price: it is
/// stored, and counts nowhere.
class PharmacyPackingLine final
{
public:
    constexpr PharmacyPackingLine(bool packed, std::optional<qint64> pricePaise)
        : _packed(packed)
        , _pricePaise(pricePaise)
    { }

    static const PharmacyPackingLine notPacked;
    static const PharmacyPackingLine packedWithoutPrice;

    bool packed() const { return _packed; }
    /// The price of the whole packed quantity, when the operator gave one.
    std::optional<qint64> pricePaise() const { return _pricePaise; }

    friend bool operator==(const PharmacyPackingLine &, const PharmacyPackingLine &) = default;

private:
    bool _packed;
    std::optional<qint64> _pricePaise;
};

/// Lines in prescription order. Implicitly shared and handed out by value, so a record's
/// lines never change under it.
using PharmacyPackingLines = QList<PharmacyPackingLine>;

/// What the billing store throws: `message()` is the operator's text; `uncertain()` says that
/// the write may have happened, and the same operation with the same bill id must be repeated.
class PharmacyBillingException final : public UserFacingError
{
public:
    explicit PharmacyBillingException(QString message, bool uncertain = false)
        : UserFacingError(std::move(message))
        , _uncertain(uncertain)
    { }

    bool uncertain() const noexcept { return _uncertain; }

private:
    bool _uncertain;
};

/// The stored line state: one token per line joined by ",", "" for no lines; "-" not packed,
/// "~p" not packed at p paise, "?" packed without a price, "p" packed at p paise. FormatError
/// "Too many medicines." past 100 lines, "Invalid medicine price." for a price outside 0 to
/// 999,999,999.
QString encodePharmacyLines(const PharmacyPackingLines &lines);

/// Reads a line state back. FormatError "Medicine count changed." past 100 tokens or when
/// `count` is given and differs; "Invalid saved packing state." for any other token (a sign,
/// a leading zero, a lone "~", ten digits).
PharmacyPackingLines decodePharmacyLines(const QString &text,
                                         std::optional<qsizetype> count = std::nullopt);

/// Typed rupees for a line's price: up to seven digits and two decimals, blanks around it
/// allowed; empty gives no price. FormatError with the operator's Hindi text otherwise.
std::optional<qint64> parsePharmacyPrice(const QString &text);

/// Typed rupees for the discount: up to nine digits and two decimals, at most ₹999,999,999.00;
/// empty gives 0. FormatError with the operator's Hindi text otherwise.
qint64 parsePharmacyDiscount(const QString &text);

/// Every amount the medical store shows or prints: "123.45", "5.00", "0.07". The store's own
/// form, kept apart from the ledger's and the slips' so that one cannot change the other.
QString formatPharmacyMoney(qint64 paise);

/// The sum of the packed lines' prices, a missing price counting 0. For lines that encode (a
/// record's always do): a hundred prices in range cannot overflow, arbitrary ones could.
qint64 _pharmacySubtotal(const PharmacyPackingLines &lines);

/// A stored document's `discountPaise`: 0 when the key is absent, else it must be an int
/// (FormatError "Invalid saved discount.").
qint64 _readDiscount(const Value &data);

/// The discount rules a draft and a bill share: "डिस्काउंट राशि अमान्य है।" outside 0 to
/// 99,999,999,900, then "डिस्काउंट पैक की गई दवाइयों की कुल कीमत से अधिक नहीं हो सकता।" above
/// `subtotalPaise`; FormatError.
void checkPharmacyDiscount(qint64 discountPaise, qint64 subtotalPaise);

} // namespace parvelo
