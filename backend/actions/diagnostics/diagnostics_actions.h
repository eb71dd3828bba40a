#pragma once

namespace parvelo {

class ActionRegistry;

/// The test orders' actions: a linked lab's bill.
void addDiagnosticsActions(ActionRegistry &registry);

} // namespace parvelo
