#include "app/modules/visitors_module.h"

#include "models/business/business_category.h"
#include "platform/value.h"
#include "services/queue/queue_session_factory.h"
#include "services/shell/session_context.h"
#include "ui/shell/screen_opener.h"
#include "ui/visitors/cases/visitor_case_editor_screen.h"
#include "ui/visitors/cases/visitor_cases_screen.h"
#include "ui/visitors/cases/visitor_reminder_banner.h"
#include "ui/visitors/politician_reception_screen.h"
#include "ui/visitors/visitor_booking_form.h"
#include "ui/visitors/visitor_token_receipt_dialog.h"

#include <functional>
#include <utility>

namespace parvelo {

namespace visitors_module {
namespace {

/// A stored token field as the editor's opening text: empty when absent or not a text.
QString tokenText(const Value &value)
{
    return value.toText().value_or(QString());
}

/// The console's case page: the case of the token it was opened for, in the office's
/// normalised category.
QWidget *visitorCasePage(const SessionContext &session, const PageRequest &request)
{
    VisitorCaseEditorValues values;
    if (const auto *token = request.argument<ConsoleToken>()) {
        values.queueId = token->address.day().id();
        values.tokenId = token->address.tokenId();
        values.tokenNumber = token->address.number();
        values.visitorName = tokenText(token->document.customerName());
        values.visitorPhone = tokenText(token->document.customerPhone());
        values.visitorAddress = tokenText(token->document.address());
    }
    return new VisitorCaseEditorScreen(session, request.scope.businessId,
                                       BusinessCategory::normalize(Value(request.scope.category)),
                                       std::move(values));
}

} // namespace
} // namespace visitors_module

void registerVisitorsPages(ScreenOpener &screens, const SessionContext &session,
                           QueueSessionFactory announcements)
{
    if (!announcements)
        announcements = voiceQueueSessions(session.timers);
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
    screens.add(DashboardScreen::PoliticianReception,
                [session, announcements](const PageRequest &request) -> QWidget * {
                    return new PoliticianReceptionScreen(session, request.scope.businessId,
                                                         announcements, request.scope.embedded);
                });
    screens.add(ConsolePage::VisitorSlip, [session](const PageRequest &request) -> QWidget * {
        // The console hands over its own copy of the token, the business's lines filled in.
        const auto *token = request.argument<ConsoleToken>();
        return new VisitorTokenReceiptDialog(
            token ? IssuedToken(token->address.number(), token->document.toMap())
                  : IssuedToken(0, {}),
            session.timers);
    });
    screens.add(ConsolePage::VisitorCase, [session](const PageRequest &request) -> QWidget * {
        return visitors_module::visitorCasePage(session, request);
    });
    screens.add(ConsolePage::VisitorBooking, [session](const PageRequest &request) -> QWidget * {
        // The counter's token screens pass their kind and category; the console's add button
        // opens a walk-in whose path comes from the business profile of the console's scope.
        // An office's token opens its slip over the form.
        const auto *opening = request.argument<VisitorBookingOpening>();
        const StaffBookingKind kind
            = opening ? opening->kind : StaffBookingKind(StaffBookingKind::walkIn);
        const std::optional<QString> category = request.scope.category.isEmpty()
            ? std::nullopt
            : std::optional<QString>(request.scope.category);
        TimerFactory *timers = &session.timers;
        return new VisitorBookingForm(session, request.scope.businessId, kind, category,
                                      [timers](QWidget *context, IssuedToken token) {
                                          return showVisitorTokenReceipt(context, std::ref(*timers),
                                                                         std::move(token));
                                      });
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
