#pragma once

namespace parvelo {

class ActionRegistry;

/// The owner's reports that the back end answers from its own records.
void addReportsActions(ActionRegistry &registry);

} // namespace parvelo
