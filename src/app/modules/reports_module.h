#pragma once

#include "services/shell/session_context.h"

namespace parvelo {

class ScreenOpener;

/// The reports feature's pages: the owner's daily report over the server's queues and tokens,
/// saved into the Documents folder, and the day's online bookings from the back end. `screens` must
/// outlive every page it opens.
void registerReportsPages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
