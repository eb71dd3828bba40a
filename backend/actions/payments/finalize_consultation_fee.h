#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "finalizeConsultationFee" {businessId, queueId, tokenId, patientId}: links an online
/// consultation booking to the patient record the counter chose and settles its fee: the
/// frozen bill is made again from its own fee and follow-up days against that patient's last
/// charged visit. Replies {patientId, consultationFeeFinalized: true}; a repeat for the same
/// patient gives the same reply and writes nothing.
QCoro::Task<ValueMap> finalizeConsultationFee(ActionRequest request);

void addFinalizeConsultationFee(ActionRegistry &registry);

} // namespace parvelo
