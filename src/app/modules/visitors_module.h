#pragma once

namespace parvelo {

class ScreenOpener;

/// The visitor office's pages: the visitor cases, a politician's reception, the console's
/// visitor slip, and the visitor form that the console and the counter's token screens show.
void registerVisitorsPages(ScreenOpener &screens);

} // namespace parvelo
