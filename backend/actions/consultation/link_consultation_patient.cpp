#include "backend/actions/consultation/link_consultation_patient.h"

#include "backend/host/action_error.h"

namespace parvelo {

QCoro::Task<ValueMap> linkConsultationPatient(ActionRequest)
{
    throw ActionError(ActionErrorCode::Internal, ActionMessage::internal);
    co_return {};
}

void addLinkConsultationPatient(ActionRegistry &registry)
{
    registry.add(ActionEndpoint::SecurityApi, QStringLiteral("linkConsultationPatient"),
                 [](ActionRequest request) { return linkConsultationPatient(std::move(request)); });
}

} // namespace parvelo
