#pragma once

namespace parvelo {

class ActionRegistry;

/// The day queue's actions: counter tokens and the review of customers' online bookings.
void addQueueActions(ActionRegistry &registry);

} // namespace parvelo
