#pragma once

#include "services/shell/session_context.h"

namespace parvelo {

class ScreenOpener;

/// The booking feature's pages: the counter's walk-in, VIP and emergency token forms.
/// `screens` must outlive every page it opens.
void registerBookingPages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
