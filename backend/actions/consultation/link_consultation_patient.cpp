#include "backend/actions/consultation/link_consultation_patient.h"

#include "backend/actions/business/business_action_access.h"
#include "backend/actions/queue/patient_record_check.h"
#include "backend/host/action_error.h"
#include "models/booking/patient_schema.h"
#include "models/business/business_access.h"
#include "models/consultation/encounter_rules.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kInvalidIds = u"The patient or visit identifier is invalid."_s;
const QString kTokenUnavailable = u"This token is unavailable. Reopen the queue."_s;
const QString kOtherPatient = u"This visit is already linked to another patient."_s;
const QString kNotLinkable = u"This visit cannot be linked to a patient here."_s;
const QString kPatientMismatch = u"The selected patient does not match this visit."_s;

struct LinkTarget
{
    QString businessId;
    QString queueId;
    qint64 tokenNumber = 0;
    QString patientId;
};

// The ids become document paths, so each must be exactly what the consultation sends: the
// business, its queue of one real day, a token number in decimal and one register segment.
LinkTarget linkTargetOf(const ValueMap &payload)
{
    const Value &business = payload[u"businessId"];
    const Value &queue = payload[u"queueId"];
    const Value &token = payload[u"tokenId"];
    const Value &patient = payload[u"patientId"];
    if (!isValidBusinessId(business) || !queue.isText() || !token.isText() || !patient.isText()
        || !PatientSchema::isValidPathId(patient.text()))
        throw ActionError(ActionErrorCode::InvalidArgument, kInvalidIds);
    const std::optional<QueueIdParts> queueParts = QueueSchema::parseQueueId(queue.text());
    const std::optional<qint64> tokenNumber = TokenSchema::parseTokenId(token.text());
    if (!queueParts || queueParts->businessId != business.text() || !tokenNumber)
        throw ActionError(ActionErrorCode::InvalidArgument, kInvalidIds);
    return {business.text(), queue.text(), *tokenNumber, patient.text()};
}

} // namespace

QCoro::Task<ValueMap> linkConsultationPatient(ActionRequest request)
{
    const LinkTarget target = linkTargetOf(request.payload);
    if (!request.transaction || !request.store)
        throw ActionError(ActionErrorCode::Internal, ActionMessage::internal);
    auto authorising = authoriseQueueControl(request, target.businessId);
    co_await authorising;

    Transaction transaction = *request.transaction;
    const DocumentReference tokenRef
        = request.store->doc(TokenSchema::path(target.queueId, target.tokenNumber));
    const DocumentReference patientRef
        = request.store->doc(PatientSchema::path(target.businessId, target.patientId));
    auto reading = transaction.getAll({tokenRef, patientRef});
    const std::vector<DocumentSnapshot> read = co_await reading;
    const DocumentSnapshot &token = read.at(0);
    const DocumentSnapshot &patient = read.at(1);
    const ValueMap reply {{u"patientId"_s, target.patientId}};

    if (!token.exists() || token[u"businessId"] != Value(target.businessId)
        || tokenNumberOf(token.data()) != target.tokenNumber)
        throw ActionError(ActionErrorCode::NotFound, kTokenUnavailable);
    const Value &linked = token[u"patientId"];
    // A retry after a lost reply finds its own link and writes nothing.
    if (linked == Value(target.patientId))
        co_return reply;
    if (!linked.isNull())
        throw ActionError(ActionErrorCode::FailedPrecondition, kOtherPatient);
    if (!requiresPatientLink(token.data()) || !isVisitStatus(token[u"status"]))
        throw ActionError(ActionErrorCode::FailedPrecondition, kNotLinkable);

    requireReadablePatient(patient.data(), target.businessId, target.patientId);
    if (patient[u"phone"] != token[u"customerPhone"])
        throw ActionError(ActionErrorCode::FailedPrecondition, kPatientMismatch);

    transaction.set(tokenRef,
                    Value(ValueMap {{u"patientId"_s, target.patientId},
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
