/*
 * Ties a queue token to a patient record inside one transaction. The ids in the payload are
 * checked first, then the caller's right to run that business's queue, and only then are the token
 * and the patient read. A run of checks on the two snapshots leads either to an early reply for a
 * link that already exists or to a single write on the token.
 */
#include "backend/actions/consultation/link_consultation_patient.h"

#include "backend/actions/business/business_action_access.h"
#include "backend/actions/queue/patient_record_check.h"
#include "backend/host/action_error.h"
#include "backend/host/requested_address.h"
#include "models/booking/patient_schema.h"
#include "models/consultation/consultation_texts.h"
#include "models/consultation/encounter_rules.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

// Used when the token is of a kind or in a status that takes no patient link.
const QString kNotLinkable = u"This visit cannot be linked to a patient here."_s;

// The patient id names a document below the business's register, so it must be one segment.
QString linkedPatientOf(const ValueMap &payload)
{
    const Value &patient = payload[u"patientId"];
    if (!patient.isText() || !PatientSchema::isValidPathId(patient.text()))
        refuse(ActionErrorCode::InvalidArgument, ConsultationText::invalidIds);
    return patient.text();
}

} // namespace

// Payload checks come first because authorisation needs the business id taken from the requested
// token address.
QCoro::Task<ValueMap> linkConsultationPatient(ActionRequest request)
{
    const TokenAddress target = requestedToken(request.payload, ConsultationText::invalidIds);
    const QString businessId = target.day().businessId();
    const QString patientId = linkedPatientOf(request.payload);
    if (!request.transaction || !request.store)
        throw ActionError(ActionErrorCode::Internal, ActionMessage::internal);
    // The returned caller is dropped; what matters is that a refusal throws before the token or
    // patient is read.
    auto authorising = authoriseQueueControl(request, businessId);
    co_await authorising;

    Transaction transaction = *request.transaction;
    const DocumentReference tokenRef = request.store->doc(target.path());
    const DocumentReference patientRef
        = request.store->doc(PatientSchema::path(businessId, patientId));
    // The snapshots are picked by position below, so the order of this list must match: token at
    // 0, patient at 1.
    auto reading = transaction.getAll({tokenRef, patientRef});
    const std::vector<DocumentSnapshot> read = co_await reading;
    const DocumentSnapshot &token = read.at(0);
    const DocumentSnapshot &patient = read.at(1);
    // Built before the checks so that a repeat and a first link give the same answer.
    const ValueMap reply {{u"patientId"_s, patientId}};

    // The token's own fields must agree with the address: a document requested as number 7 whose
    // data says 8 counts as not found.
    if (!token.exists() || token[u"businessId"] != Value(businessId)
        || tokenNumberOf(token.data()) != target.number())
        throw ActionError(ActionErrorCode::NotFound, ConsultationText::tokenUnavailable);
    const Value &linked = token[u"patientId"];
    // A retry after a lost reply finds its own link and writes nothing.
    if (linked == Value(patientId))
        co_return reply;
    // Reached only for a different patient, since the same one has already returned. An existing
    // link is never replaced here.
    if (!linked.isNull())
        throw ActionError(ActionErrorCode::FailedPrecondition, ConsultationText::otherPatient);
    if (!requiresPatientLink(token.data()) || !isVisitStatus(token[u"status"]))
        throw ActionError(ActionErrorCode::FailedPrecondition, kNotLinkable);

    // The record is checked against this business and id before its phone is compared or its
    // details are copied.
    requireReadablePatient(patient.data(), businessId, patientId);
    // Stored values are compared as they are, with no normalising, so both sides must hold the
    // number in the same form.
    if (patient[u"phone"] != token[u"customerPhone"])
        throw ActionError(ActionErrorCode::FailedPrecondition, ConsultationText::patientMismatch);

    // The set merges, so token fields not named here keep their values. The patient's details are
    // copied, and later edits to the record do not reach the token through this action.
    transaction.set(tokenRef,
                    Value(ValueMap {{u"patientId"_s, patientId},
                                    {u"customerName"_s, patient[u"name"]},
                                    {u"age"_s, patient[u"age"]},
                                    {u"gender"_s, patient[u"gender"]}}),
                    SetOptions {true});
    co_return reply;
}

void addLinkConsultationPatient(ActionRegistry &registry)
{
    registry.add(ActionEndpoint::SecurityApi, QStringLiteral("linkConsultationPatient"),
                 [](ActionRequest request) { return linkConsultationPatient(std::move(request)); });
}

} // namespace parvelo
