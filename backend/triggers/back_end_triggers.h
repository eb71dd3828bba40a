#pragma once

#include "backend/triggers/trigger_registry.h"

namespace parvelo {

/// Every write trigger the local back end runs.
TriggerRegistry backEndTriggers();

} // namespace parvelo
