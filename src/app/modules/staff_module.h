#pragma once

#include "services/shell/session_context.h"

namespace parvelo {

class ScreenOpener;

/// The staff feature's pages: the clinic's team of staff, medical stores and labs, and the
/// staff members' access. `screens` must outlive every page it opens.
void registerStaffPages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
