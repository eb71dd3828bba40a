#include "backend/actions/back_end_actions.h"

#include "backend/actions/bootstrap_profile.h"
#include "backend/actions/customer_booking_admission.h"
#include "backend/actions/issue_counter_token.h"

namespace parvelo {

ActionRegistry backEndActions()
{
    ActionRegistry registry;
    addBootstrapProfile(registry);
    addIssueCounterToken(registry);
    addCustomerBookingAdmission(registry);
    return registry;
}

} // namespace parvelo
