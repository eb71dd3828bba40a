#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "bootstrapProfile" {"customerLogin": bool}: creates the caller's account document
/// `users/{uid}` on first sign-in, or brings an existing one up to date, and replies with
/// its "role", "status" and, for staff, "businessId".
QCoro::Task<ValueMap> bootstrapProfile(ActionRequest request);

void addBootstrapProfile(ActionRegistry &registry);

} // namespace parvelo
