/*
 * Gathers the registration of the payment actions, so that one call adds them to a registry.
 */
#include "backend/actions/payments/payments_actions.h"

#include "backend/actions/payments/finalize_consultation_fee.h"
#include "backend/actions/payments/record_payment.h"

namespace parvelo {

void addPaymentsActions(ActionRegistry &registry)
{
    addRecordPayment(registry);
    addFinalizeConsultationFee(registry);
}

} // namespace parvelo
