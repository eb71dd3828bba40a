/*
 * Finds a screen's name by scanning kDashboardScreens; an unlisted screen gives an empty text.
 */
#include "models/business/dashboard_screens.h"

namespace parvelo {

QString dashboardScreenName(DashboardScreen screen)
{
    for (const DashboardScreenName &entry : kDashboardScreens) {
        if (entry.screen == screen)
            return entry.name.toString();
    }
    return {};
}

} // namespace parvelo
