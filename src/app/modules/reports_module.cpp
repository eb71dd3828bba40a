/*
 * Registers the daily report and the online booking report. Both take their clock from the session
 * and their business from the request; the daily one also gets factories for its data source and
 * its savers.
 */
#include "app/modules/reports_module.h"

#include "services/api/secure_api.h"
#include "services/reports/report_export_native.h"
#include "services/reports/report_export_pdf.h"
#include "services/reports/report_source.h"
#include "ui/reports/daily_report_screen.h"
#include "ui/reports/online_booking_report_screen.h"
#include "ui/shell/screen_opener.h"

#include <memory>

namespace parvelo {

void registerReportsPages(ScreenOpener &screens, const SessionContext &session)
{
    screens.add(DashboardScreen::DailyReport,
                [session, opener = &screens](const PageRequest &request) {
                    // The source and the savers are passed as functions, so they are created when
                    // the screen calls for them, whereas the PDF renderer is fetched as the page
                    // is built. Each call for a source gives a new one that the caller owns.
                    DailyReportDeps deps {.clock = session.clock,
                                          .screens = *opener,
                                          .sources =
                                              [firestore = &session.firestore,
                                               clock = &session.clock, timers = &session.timers] {
                                                  return std::make_unique<ReportSource>(
                                                      *firestore, *clock, *timers);
                                              },
                                          .savers = [] { return createReportExportPlatform(); },
                                          .pdfRenderer = reportPdfRender()};
                    return new DailyReportScreen(std::move(deps), request.scope.businessId);
                });
    screens.add(DashboardScreen::OnlineBookingReport, [session](const PageRequest &request) {
        // The back-end call is handed over as a function and not run here.
        OnlineBookingReportDeps deps {.clock = session.clock,
                                      .patientBooking = &SecureApi::patientBooking};
        return new OnlineBookingReportScreen(std::move(deps), request.scope.businessId);
    });
}

} // namespace parvelo
