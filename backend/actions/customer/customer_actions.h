#pragma once

namespace parvelo {

class ActionRegistry;

/// The customer's own actions: booking requests and the booking history.
void addCustomerActions(ActionRegistry &registry);

} // namespace parvelo
