#pragma once

#include "models/booking/patient_selection.h"
#include "models/queue/token_document.h"
#include "services/consultation/encounter_service.h"
#include "services/pharmacy/pharmacy_publisher.h"
#include "services/shell/session_context.h"
#include "ui/booking/patient/select_patient.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/screen_guard.h"

#include <optional>

namespace parvelo {

/// What the consultation's actions on the console's tokens work with. Everything referenced
/// must outlive every console that runs them.
struct ConsultationActionDeps
{
    SessionContext session;
    /// The signed-in account, whose prescriptions reach the linked medical stores.
    CurrentUid currentUid;
};

/// "🩺 Checkup" on a token: its visit loaded (and its patient chosen and linked), then the
/// prescription dialog, whose saves the owner shares with the linked medicals and prints.
TokenActionHandler prescriptionTokenAction(ConsultationActionDeps deps);

/// The correction of a token's details and vitals.
TokenActionHandler patientDetailsTokenAction(ConsultationActionDeps deps);

/// The doctor's lab test order for the current token before treatment. The back end parks
/// the token for its tests and calls the next patient, whom the console then announces.
TokenActionHandler testOrderTokenAction(ConsultationActionDeps deps);

/// What the token says about its patient, as the picker searches and offers it; a gender the
/// records do not know is "Other".
TypedPatientDetails typedPatientOf(const TokenDocument &token);

/// The consultation service of the console's actions; a paid online booking is linked to its
/// chosen patient through the back end.
EncounterService linkingEncounterService(const SessionContext &session,
                                         std::optional<PharmacyPublisher> publisher = std::nullopt);

} // namespace parvelo
