#pragma once

namespace parvelo {

class ActionRegistry;

/// The doctor's consultation: linking a customer's booking to a patient record.
void addConsultationActions(ActionRegistry &registry);

} // namespace parvelo
