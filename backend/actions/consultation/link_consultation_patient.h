#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "linkConsultationPatient" {businessId, queueId, tokenId, patientId}: attaches the clinic's
/// patient record to a customer's paid, finalised booking that names no patient yet, copying
/// the record's name, age and gender onto the token, and replies {patientId}. A repeat for the
/// same patient replies again and writes nothing, so a lost reply is safe to retry.
QCoro::Task<ValueMap> linkConsultationPatient(ActionRequest request);

void addLinkConsultationPatient(ActionRegistry &registry);

} // namespace parvelo
