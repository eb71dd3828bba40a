#pragma once

namespace parvelo {

class ScreenOpener;

/// The diagnostics feature's pages: the test counter and the tests with their prices.
void registerDiagnosticsPages(ScreenOpener &screens);

} // namespace parvelo
