#pragma once

#include "services/shell/session_context.h"

namespace parvelo {

class ScreenOpener;

/// The diagnostics feature's pages: the test counter and the tests with their prices. Every
/// reference of `session` must outlive the pages.
void registerDiagnosticsPages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
