#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "registerBusiness" {name, businessName, category, state, district, tehsil, address,
/// doctorDegree (clinical categories), professionalDesignation ("Politician", "Office")}:
/// checks the details again, makes the caller's pending owner account an active business
/// with them, and replies {role: "owner", status: "active", registered: true,
/// newlyRegistered}. An account registered before answers newlyRegistered false and is left
/// as it is, except that a care provider with incomplete details completes them.
QCoro::Task<ValueMap> registerBusiness(ActionRequest request);

void addRegisterBusiness(ActionRegistry &registry);

} // namespace parvelo
