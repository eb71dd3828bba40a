#pragma once

namespace parvelo {

class ScreenOpener;

/// The staff feature's pages: the clinic's team of staff, medical stores and labs, and the
/// staff members' access.
void registerStaffPages(ScreenOpener &screens);

} // namespace parvelo
