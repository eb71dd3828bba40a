/*
 * Makes a packing draft from typed values or from a stored Value. fromData first checks the shape
 * of the document, then decodes its lines and reads its discount, and hands everything to the
 * constructor, so a stored draft passes the same line and discount checks as a new one.
 */
#include "models/pharmacy/pharmacy_packing_draft.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

PharmacyPackingDraft::PharmacyPackingDraft(QString businessId, QString encounterId,
                                           QString latestBillId, qint64 prescriptionRevision,
                                           qint64 workRevision, qint64 discountPaise,
                                           PharmacyPackingLines lines)
    : _businessId(std::move(businessId))
    , _encounterId(std::move(encounterId))
    , _latestBillId(std::move(latestBillId))
    , _prescriptionRevision(prescriptionRevision)
    , _workRevision(workRevision)
    , _discountPaise(discountPaise)
    , _lines(std::move(lines))
{
    // The encoded form is dropped; the call is made for the refusals it throws. It stands before
    // the subtotal so that bad lines are reported ahead of a bad discount.
    encodePharmacyLines(_lines);
    checkPharmacyDiscount(_discountPaise, _pharmacySubtotal(_lines));
}

PharmacyPackingDraft PharmacyPackingDraft::fromData(const Value &data)
{
    namespace F = PharmacyBillingSchema::DraftField;
    // Zero is refused as well, and isInt comes first so that only an integer is dereferenced.
    const auto positive
        = [&data](QStringView key) { return data[key].isInt() && *data[key].toInt() > 0; };
    const bool valid = data[F::schemaVersion] == Value(PharmacyBillingSchema::version)
        && data[F::businessId].isText() && data[F::encounterId].isText()
        && positive(F::prescriptionRevision) && positive(F::workRevision)
        && data[F::lineState].isText() && data[F::latestBillId].isText();
    if (!valid)
        throw FormatError(u"Invalid packing draft."_s);
    PharmacyPackingLines lines = decodePharmacyLines(data[F::lineState].text());
    const qint64 discount = _readDiscount(data);
    return PharmacyPackingDraft(data[F::businessId].text(), data[F::encounterId].text(),
                                data[F::latestBillId].text(),
                                *data[F::prescriptionRevision].toInt(),
                                *data[F::workRevision].toInt(), discount, std::move(lines));
}

} // namespace parvelo
