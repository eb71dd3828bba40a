#pragma once

namespace parvelo {

class ScreenOpener;

/// The reports feature's pages: the daily report.
void registerReportsPages(ScreenOpener &screens);

} // namespace parvelo
