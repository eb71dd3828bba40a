#pragma once

namespace parvelo {

class ActionRegistry;

/// The business administration actions: registering the caller's business.
void addBusinessActions(ActionRegistry &registry);

} // namespace parvelo
