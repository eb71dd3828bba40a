/*
 * Decides inside a transaction whether completing a token moves the patient's last charged visit
 * forward, and later stores that. The work is split because Firestore transactions need their
 * reads before their writes: prepare reads and checks, and write stages the result once the caller
 * has done its own reads.
 */
#include "services/queue/follow_up_completion.h"

#include "models/billing/billing.h"
#include "models/business/business_clock.h"
#include "models/queue/follow_up_service.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/booking/patient/patient_identity_service.h"

#include <functional>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

// The queue's own date, which must be a real day no later than today: a future visit would
// push the anchor past visits that have not happened.
QDate visitDate(const QString &dateKey, Timestamp now)
{
    const std::optional<QDate> date = parseQueueDateKey(dateKey);
    if (!date || *date > businessDate(now))
        throw StateError(u"A future or invalid visit cannot start a follow-up."_s);
    return *date;
}

} // namespace

const FollowUpCompletion &FollowUpCompletion::empty()
{
    static const FollowUpCompletion none;
    return none;
}

QCoro::Task<FollowUpCompletion>
FollowUpCompletion::prepare(std::reference_wrapper<Firestore> firestore, Transaction transaction,
                            Timestamp now, QString ownerId, QString queueId, Value token)
{
    if (requiresConsultationFeeFinalization(token))
        throw StateError(kFeeFinalizationFirst);
    const Value &billing = token[u"billing"];
    if (billing.isNull())
        co_return empty();
    const BillingSnapshot bill = BillingSnapshot::fromMap(billing);
    // Only a consultation with a charge above zero that is not itself a follow-up can set the
    // anchor; other bills end here, before any read.
    if (bill.kind() != BillingKind::consultation || bill.consultationPaise() == 0
        || bill.isFollowUp())
        co_return empty();
    const Value &patientId = token[u"patientId"];
    // A null id means there is no record to update, whereas an id that is not text is refused
    // below.
    if (patientId.isNull())
        co_return empty();
    const std::optional<QString> dateKey = QueueSchema::dateKeyOf(queueId, ownerId);
    if (!patientId.isText() || !dateKey)
        throw StateError(u"The consultation patient identity needs review."_s);
    const QDate date = visitDate(*dateKey, now);
    // The start of the queue's day, not the moment of completion, so all visits of one day share
    // the same anchor.
    const Timestamp anchor = businessDayStart(date);

    const DocumentReference patient
        = PatientIdentityService::patientReference(firestore, ownerId, patientId.text());
    auto reading = transaction.get(patient);
    const DocumentSnapshot record = co_await reading;
    // The stored phone must equal the token's as well, so a record whose number has since changed
    // is refused.
    if (!record.exists() || record.get(u"businessId"_s) != Value(ownerId)
        || record.get(u"patientId"_s) != patientId
        || record.get(u"phone"_s) != token[u"customerPhone"])
        throw StateError(u"The consultation patient does not match this clinic."_s);
    const Value lastCharged = record.get(u"lastChargedVisitAt"_s);
    if (!lastCharged.isNull() && !lastCharged.isTimestamp())
        throw StateError(u"The patient follow-up date needs correction."_s);
    // The anchor only moves forward: completing an older visit must not shorten the window.
    if (lastCharged.isTimestamp() && *lastCharged.toTimestamp() >= anchor)
        co_return empty();

    const std::optional<qint64> tokenNumber = tokenNumberOf(token);
    ValueMap fields;
    fields.insert(u"lastChargedVisitAt"_s, anchor);
    fields.insert(u"lastChargedQueueId"_s, queueId);
    fields.insert(u"lastChargedTokenNumber"_s,
                  tokenNumber ? Value(*tokenNumber) : token[u"tokenNumber"]);
    co_return FollowUpCompletion(patient, std::move(fields));
}

void FollowUpCompletion::write(Transaction &transaction) const
{
    // The `true` asks for a merge; a plain set would replace the whole patient record with these
    // three fields.
    if (_patient)
        transaction.set(*_patient, Value(_fields), SetOptions {true});
}

} // namespace parvelo
