#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// Every secure action the local back end serves.
ActionRegistry backEndActions();

} // namespace parvelo
