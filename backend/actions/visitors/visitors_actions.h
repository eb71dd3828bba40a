#pragma once

namespace parvelo {

class ActionRegistry;

/// The visitor office's actions: registering a politician's visitors.
void addVisitorsActions(ActionRegistry &registry);

} // namespace parvelo
