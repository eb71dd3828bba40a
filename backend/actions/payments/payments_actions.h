#pragma once

namespace parvelo {

class ActionRegistry;

/// The payment ledger's actions: recording payments and refunds, settling a booking's fee.
void addPaymentsActions(ActionRegistry &registry);

} // namespace parvelo
