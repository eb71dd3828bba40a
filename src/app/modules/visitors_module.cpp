#include "app/modules/visitors_module.h"

#include "services/shell/session_context.h"
#include "ui/shell/screen_opener.h"
#include "ui/visitors/visitor_reminder_banner.h"
#include "ui/widgets/unbuilt_screen_page.h"

namespace parvelo {

void registerVisitorsPages(ScreenOpener &screens, const SessionContext &)
{
    // PLACEHOLDER: each page is built here once the visitor office is.
    screens.add(DashboardScreen::VisitorCases, ScreenOpener::unbuiltScreen());
    screens.add(DashboardScreen::PoliticianReception, ScreenOpener::unbuiltScreen());
    screens.add(ConsolePage::VisitorSlip, ScreenOpener::unbuiltScreen());
    screens.add(ConsolePage::VisitorCase, ScreenOpener::unbuiltScreen());
    screens.add(ConsolePage::VisitorBooking,
                [console = ScreenOpener::unbuiltScreen()](const PageRequest &request) -> QWidget * {
                    // Inside the counter's token screens the form goes by its own name; the
                    // console's page is named after the action that opens it.
                    if (request.scope.embedded)
                        return ScreenOpener::unbuiltPage(QStringLiteral("Visitor booking form"),
                                                         true);
                    return console(request);
                });
}

VisitorReminderBannerBuilder visitorReminderBannerBuilder(const SessionContext &session)
{
    return [session](const QString &businessId, std::function<void()> open,
                     std::function<void()> due) -> QWidget * {
        return new VisitorReminderBanner(session, businessId, std::move(open), std::move(due));
    };
}

} // namespace parvelo
