/*
 * Names a page through the name function of whichever type its key holds.
 */
#include "models/shell/page_request.h"

namespace parvelo {

QString pageName(const PageKey &page)
{
    if (const auto *screen = std::get_if<DashboardScreen>(&page))
        return dashboardScreenName(*screen);
    return consolePageName(std::get<ConsolePage>(page));
}

} // namespace parvelo
