/*
 * Rebuilds a saved medicine bill from its stored document and derives its amounts and counts.
 * Reading goes from the stored prescription copy to the packing lines, which need the number of
 * medicines, then through the constructor, and last to a comparison with the stored totals. The
 * constructor holds the rules for every bill, however it is made, so the accessors can rely on
 * them. Totals are computed from the lines on each call and never kept as separate fields.
 */
#include "models/pharmacy/pharmacy_bill.h"

#include "models/pharmacy/pharmacy_feed_document.h"

#include <initializer_list>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_bill_detail {
namespace {

namespace F = PharmacyBillingSchema::BillField;
namespace Medical = PharmacyBillingSchema::MedicalField;

const QString fieldRefusal = u"Invalid saved bill field."_s;

// Only the kind is checked: an empty text passes, and the caller gets it as it is.
QString requiredText(const Value &data, QStringView key)
{
    if (!data[key].isText())
        throw FormatError(fieldRefusal);
    return data[key].text();
}

/// A document written without the totals (by an early client) is read from its lines alone;
/// one that has any of them must agree with its lines in full.
void checkStoredTotals(const Value &data, const PharmacyBill &bill)
{
    const QString refusal = u"Saved bill totals do not match its lines."_s;
    const bool subtotal = data.contains(F::subtotalPaise);
    const bool discount = data.contains(F::discountPaise);
    // Subtotal and discount belong together, so one without the other is refused. The discount
    // itself is covered by the total below: lines of 750 paise with a discount of 50 must have 750
    // stored as subtotal and 700 as total.
    if ((subtotal || discount)
        && !(subtotal && discount
             && data[F::subtotalPaise] == Value(_pharmacySubtotal(bill.lines()))))
        throw FormatError(refusal);
    // Any one of the four fields makes total and unpriced count both subject to comparison. A
    // document with only those two is still accepted without a subtotal and discount.
    const bool anyTotal
        = subtotal || discount || data.contains(F::totalPaise) || data.contains(F::unpricedCount);
    if (anyTotal
        && !(data[F::totalPaise] == Value(bill.totalPaise())
             && data[F::unpricedCount] == Value(qint64(bill.unpricedCount()))))
        throw FormatError(refusal);
}

} // namespace
} // namespace parvelo::pharmacy_bill_detail

namespace parvelo {

// The bill must name the same business and encounter as its prescription, have one line for each
// medicine and at least one packed line. Three medicines with two lines are refused, as is a bill
// where nothing was packed.
PharmacyBill::PharmacyBill(Contents contents)
    : _contents(std::move(contents))
{
    const PharmacyPrescription &prescription = _contents.prescription;
    bool anyPacked = false;
    for (const PharmacyPackingLine &line : _contents.lines)
        anyPacked = anyPacked || line.packed();
    if (prescription.businessId() != _contents.businessId
        || prescription.encounterId() != _contents.encounterId
        || _contents.lines.size() != prescription.medicines().size() || !anyPacked)
        throw FormatError(u"Invalid medicine bill."_s);
    // Nothing of the encoded form is kept, so this call can matter only by failing. The discount
    // is then checked against the subtotal of the same lines.
    encodePharmacyLines(_contents.lines);
    checkPharmacyDiscount(_contents.discountPaise, _pharmacySubtotal(_contents.lines));
}

PharmacyBill PharmacyBill::fromData(const QString &billId, const Value &data)
{
    namespace F = PharmacyBillingSchema::BillField;
    namespace Medical = PharmacyBillingSchema::MedicalField;
    using pharmacy_bill_detail::requiredText;
    // Settles the shape before anything is read from the nested maps; the timestamp check is also
    // what allows createdAt to be dereferenced further down.
    if (data[F::schemaVersion] != Value(PharmacyBillingSchema::version)
        || !data[F::prescription].isMap() || !data[F::medical].isMap()
        || !data[F::createdAt].isTimestamp())
        throw FormatError(u"Invalid saved bill."_s);

    const QString businessId = requiredText(data, F::businessId);
    const QString encounterId = requiredText(data, F::encounterId);
    // The copy is read against its own date: the bill keeps the visit's day whatever day the
    // history is opened on.
    const Value &stored = data[F::prescription];
    const QString date = requiredText(stored, PharmacyFeedSchema::Field::date);
    PharmacyPrescription prescription
        = PharmacyPrescription::fromData(encounterId, stored, businessId, date);
    const QString pharmacyUid = requiredText(data, F::pharmacyUid);
    const QString lineState = requiredText(data, F::lineState);
    // The prescription must be decoded first, because the line state is read against its number of
    // medicines.
    PharmacyPackingLines lines = decodePharmacyLines(lineState, prescription.medicines().size());
    const Value &medical = data[F::medical];
    const QString medicalName = requiredText(medical, Medical::medicalName);
    // Checked though not kept: a link that lost its operator was not copied by the store.
    requiredText(medical, Medical::operatorName);
    const QString address = requiredText(medical, Medical::address);
    const QString phone = requiredText(medical, Medical::phoneE164);
    const QString correctsBillId = requiredText(data, F::correctsBillId);
    const QString correctionReason = requiredText(data, F::correctionReason);

    const qint64 discount = _readDiscount(data);
    const Timestamp createdAt = *data[F::createdAt].toTimestamp();
    // The bill's date is derived from createdAt, not from the prescription's date, so the two may
    // name different days.
    PharmacyBill bill(Contents {
        .billId = billId,
        .pharmacyUid = pharmacyUid,
        .businessId = businessId,
        .encounterId = encounterId,
        .prescription = std::move(prescription),
        .lines = std::move(lines),
        .medicalName = medicalName,
        .address = address,
        .phoneE164 = phone,
        .date = createdAt.toDateTime(),
        .createdAt = createdAt,
        .correctsBillId = correctsBillId,
        .correctionReason = correctionReason,
        .discountPaise = discount,
    });
    // Runs on the finished bill because it compares the stored figures with the ones the bill
    // computes itself.
    pharmacy_bill_detail::checkStoredTotals(data, bill);
    return bill;
}

qint64 PharmacyBill::totalPaise() const
{
    return _pharmacySubtotal(_contents.lines) - _contents.discountPaise;
}

// Counts packed lines that have no price; lines that were not packed are left out whether priced
// or not.
qsizetype PharmacyBill::unpricedCount() const
{
    qsizetype count = 0;
    for (const PharmacyPackingLine &line : _contents.lines)
        count += line.packed() && !line.pricePaise() ? 1 : 0;
    return count;
}

qsizetype PharmacyBill::packedCount() const
{
    qsizetype count = 0;
    for (const PharmacyPackingLine &line : _contents.lines)
        count += line.packed() ? 1 : 0;
    return count;
}

// Lines and medicines are matched by position, which is within bounds because the constructor
// requires equal sizes. Unpacked lines are skipped, so an index in the result is not an index into
// the prescription: with only the first and third of three packed, the third medicine is at index
// 1.
QList<PharmacyBillItem> PharmacyBill::items() const
{
    QList<PharmacyBillItem> items;
    const QStringList &medicines = _contents.prescription.medicines();
    for (qsizetype i = 0; i < _contents.lines.size(); ++i) {
        const PharmacyPackingLine &line = _contents.lines[i];
        if (line.packed())
            items.append(PharmacyBillItem {medicines[i], line.pricePaise()});
    }
    return items;
}

// The number is the document id with a prefix, so it needs no counter or stored field of its own.
QString PharmacyBill::billNumber() const
{
    return u"MB-"_s + _contents.billId;
}

} // namespace parvelo
