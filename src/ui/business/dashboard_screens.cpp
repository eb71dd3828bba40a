#include "ui/business/dashboard_screens.h"

#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

namespace parvelo {

QString dashboardScreenName(DashboardScreen screen)
{
    for (const DashboardScreenName &entry : kDashboardScreens) {
        if (entry.screen == screen)
            return entry.name.toString();
    }
    return {};
}

void openDashboardScreen(QWidget *from, const DashboardScreenRequest &request)
{
    Navigator *navigator = Navigator::of(from);
    if (!navigator)
        return;
    // PLACEHOLDER: every screen of the table until it is built; each then takes its own
    // fields of the request here.
    auto *page = new UnbuiltScreenPage(dashboardScreenName(request.screen));
    navigator->push(page);
    page->setFocus(Qt::OtherFocusReason);
}

} // namespace parvelo
