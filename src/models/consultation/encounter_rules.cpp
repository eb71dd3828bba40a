/*
 * Reads visit-related fields of a token and builds the ids and paths of a visit. A broken revision
 * raises a StateError, while the yes-or-no checks answer false for values they do not recognise.
 * visitTokenAddress() checks ids before building an address, whereas the path functions join what
 * they are given.
 */
#include "models/consultation/encounter_rules.h"

#include "models/api/json_integer.h"
#include "models/booking/patient_schema.h"
#include "models/consultation/consultation_texts.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_address.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"

namespace parvelo {

using namespace Qt::StringLiterals;

bool isVisitStatus(const Value &status)
{
    // An allow-list: a status added later carries no visit until it is named here.
    return status == Value(TokenStatus::waiting.toString())
        || status == Value(TokenStatus::completed.toString())
        || status == Value(TokenStatus::skipped.toString());
}

qint64 encounterRevision(const Value &token)
{
    const Value &revision = token[u"encounterRevision"];
    if (revision.isNull())
        return 0;
    const std::optional<qint64> number = revision.toInt();
    if (!number || *number < 0)
        throw StateError(encounterRevisionInvalidMessage);
    return *number;
}

bool requiresPatientLink(const Value &token)
{
    return token[u"patientId"].isNull() && token[u"bookedByCustomer"].isTrue()
        && token[u"consultationFeeFinalized"].isTrue()
        && token[u"paymentStatus"] == Value(u"paid"_s);
}

QString encounterId(const QString &queueId, qint64 tokenNumber)
{
    return TokenAddress::idOf(queueId, tokenNumber);
}

TokenAddress visitTokenAddress(const QString &businessId, const QString &queueId,
                               qint64 tokenNumber)
{
    // A slash inside an id would add a segment to any path joined from it.
    for (const QString *id : {&businessId, &queueId}) {
        if (id->trimmed().isEmpty() || id->contains(u'/'))
            throw StateError(ConsultationText::invalidIds);
    }
    // Here the queue id must yield a date key for this clinic; whether that key is a usable day is
    // decided below, so each failure keeps its own text.
    if (!QueueSchema::dateKeyOf(queueId, businessId) || tokenNumber <= 0
        || tokenNumber > kMaxJsonInteger)
        throw StateError(ConsultationText::otherClinic);
    const std::optional<QueueDay> day = QueueDay::ofBusiness(queueId, businessId);
    if (!day)
        throw StateError(ConsultationText::visitDateInvalid);
    return TokenAddress(*day, tokenNumber);
}

namespace VisitRecordSchema {

QString collectionPath(const QString &businessId, const QString &patientId)
{
    return PatientSchema::path(businessId, patientId) + u'/' + collection.toString();
}

QString path(const QString &businessId, const QString &patientId, const QString &encounterId)
{
    return collectionPath(businessId, patientId) + u'/' + encounterId;
}

} // namespace VisitRecordSchema

} // namespace parvelo
