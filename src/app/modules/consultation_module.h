#pragma once

#include "services/shell/session_context.h"

namespace parvelo {

class ScreenOpener;

/// The consultation feature's actions on the console's tokens: the prescription, the
/// correction of a patient's details and the lab test order. Every reference of `session`
/// must outlive the consoles that run them.
void registerConsultationActions(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
