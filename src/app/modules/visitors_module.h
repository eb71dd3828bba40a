#pragma once

namespace parvelo {

class ScreenOpener;
struct SessionContext;

/// The visitor office's pages: the visitor cases, a politician's reception, the console's
/// visitor slip, and the visitor form that the console and the counter's token screens show.
void registerVisitorsPages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
