/*
 * Works out what a token costs and freezes it as a bill. The patient's last charged visit decides
 * whether a consultation is free, the test amount is added on top, and the finished map is parsed
 * back into the snapshot that is returned.
 */
#include "models/payments/token_bill.h"

#include "models/booking/patient_record.h"
#include "models/business/business_clock.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

// The anchor day of a free follow-up when the last charged visit lies within the window
// before the queue date.
std::optional<QDate> followUpAnchor(const Value &patient, QDate queueDate, int followUpDays)
{
    const std::optional<Timestamp> lastCharged
        = PatientRecord::fromMap(patient).lastChargedVisitAt();
    if (!lastCharged || followUpDays <= 0)
        return std::nullopt;
    const QDate anchor = businessDate(*lastCharged);
    // Whole calendar days count, and the last one is included: with 7 days and a queue date of the
    // 10th, a visit on the 3rd is free and one on the 2nd is not. A later anchor needs its own
    // test, because its negative distance would pass the second one.
    if (anchor > queueDate || anchor.daysTo(queueDate) > followUpDays)
        return std::nullopt;
    return anchor;
}

} // namespace

BillingSnapshot tokenBill(const TokenBillInputs &inputs, const Value &patient, QDate queueDate)
{
    const bool consultation = inputs.kind == BillingKind::consultation;
    const std::optional<QDate> anchor
        = consultation ? followUpAnchor(patient, queueDate, inputs.followUpDays) : std::nullopt;
    // Zero for a free follow-up and also for any kind other than consultation; the base fee is
    // still stored beside it.
    const qint64 consultationPaise = consultation && !anchor ? inputs.baseConsultationPaise : 0;
    ValueMap bill;
    bill.insert(u"version"_s, 1);
    bill.insert(u"currency"_s, u"INR"_s);
    bill.insert(u"kind"_s, inputs.kind.toString());
    bill.insert(u"baseConsultationPaise"_s, inputs.baseConsultationPaise);
    bill.insert(u"consultationPaise"_s, consultationPaise);
    bill.insert(u"diagnosticPaise"_s, inputs.diagnosticPaise);
    bill.insert(u"totalPaise"_s, consultationPaise + inputs.diagnosticPaise);
    bill.insert(u"isFollowUp"_s, anchor.has_value());
    bill.insert(u"followUpDays"_s, inputs.followUpDays);
    if (anchor)
        bill.insert(u"followUpAnchorDate"_s, queueDateKey(*anchor));
    bill.insert(u"tests"_s, inputs.tests);
    // Every later reader of the token takes the bill through this check.
    return BillingSnapshot::fromMap(Value(bill));
}

} // namespace parvelo
