#pragma once

namespace parvelo {

class ScreenOpener;

/// The payments feature's pages: the console's cash count and a token's payments.
void registerPaymentsPages(ScreenOpener &screens);

} // namespace parvelo
