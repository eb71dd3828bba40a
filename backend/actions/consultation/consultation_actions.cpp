/*
 * Passes the registry on to addLinkConsultationPatient, which registers the consultation action.
 */
#include "backend/actions/consultation/consultation_actions.h"

#include "backend/actions/consultation/link_consultation_patient.h"

namespace parvelo {

void addConsultationActions(ActionRegistry &registry)
{
    addLinkConsultationPatient(registry);
}

} // namespace parvelo
