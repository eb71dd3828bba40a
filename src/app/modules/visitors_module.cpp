#include "app/modules/visitors_module.h"

#include "models/business/business_category.h"
#include "services/shell/session_context.h"
#include "ui/shell/screen_opener.h"
#include "ui/visitors/visitor_cases_screen.h"
#include "ui/widgets/unbuilt_screen_page.h"

namespace parvelo {

void registerVisitorsPages(ScreenOpener &screens, const SessionContext &session)
{
    screens.add(DashboardScreen::VisitorCases, [session](const PageRequest &request) {
        // The due reminders open on what is overdue; every other door opens on what is pending.
        const VisitorCasesOpening *opening = request.argument<VisitorCasesOpening>();
        const VisitorCaseFilter filter = opening && opening->filter == u"overdue"
            ? VisitorCaseFilter::overdue
            : VisitorCaseFilter::pending;
        return new VisitorCasesScreen(session, request.scope.businessId, request.scope.businessName,
                                      BusinessCategory::normalize(Value(request.scope.category)),
                                      filter);
    });
    // PLACEHOLDER: the other pages are built here once the visitor office is.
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

} // namespace parvelo
