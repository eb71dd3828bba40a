#include "app/modules/payments_module.h"

#include "ui/shell/screen_opener.h"

namespace parvelo {

void registerPaymentsPages(ScreenOpener &screens)
{
    // PLACEHOLDER: each page is built here once the payments ledger is.
    screens.add(ConsolePage::CashCount, ScreenOpener::unbuiltConsolePage());
    screens.add(ConsolePage::TokenPayments, ScreenOpener::unbuiltConsolePage());
}

} // namespace parvelo
