#pragma once

namespace parvelo {

class ScreenOpener;

/// The visitor office's pages: the visitor cases, a politician's reception, and the console's
/// visitor slip and visitor form.
void registerVisitorsPages(ScreenOpener &screens);

} // namespace parvelo
