/*
 * Wires the test counter, the diagnostic settings and the lab operator's home to the session's
 * services. Screens receive their printing, ledger and page opening as functions, so most of the
 * code here packs session parts into lambdas that run later, long after the function that made
 * them has returned. Those lambdas hold a copy of the session or the address of one of its
 * services, and those services must therefore outlive the screens.
 */
#include "app/modules/diagnostics_module.h"

#include "app/modules/payments_module.h"
#include "platform/store/store_path.h"
#include "services/diagnostics/pathology/pathology_billing_service.h"
#include "services/diagnostics/pathology/pathology_reader_service.h"
#include "ui/diagnostics/diagnostic_counter_screen.h"
#include "ui/diagnostics/diagnostic_printer.h"
#include "ui/diagnostics/diagnostic_settings_screen.h"
#include "ui/diagnostics/pathology/pathology_bill_history_screen.h"
#include "ui/diagnostics/pathology/pathology_bill_printer.h"
#include "ui/diagnostics/pathology/pathology_billing_screen.h"
#include "ui/diagnostics/pathology/pathology_management_screen.h"
#include "ui/diagnostics/pathology/pathology_screen.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/printing/thermal_printer_manager.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/navigator.h"

#include <QPointer>

#include <memory>
#include <utility>

namespace parvelo {

namespace {

/// The clinic's ledger from the counter: the day view without an order, else the diagnostic
/// account of that order's clinic test bill. Completes when the ledger page closes.
QCoro::Task<> openCounterLedger(QWidget *from, PaymentLedgerDeps deps, QString businessId,
                                std::optional<QString> orderId)
{
    // Only the presence of an id counts: with an order the account of its bill opens, and
    // `std::nullopt` falls through to the day view. `deps` is moved in either branch, which is
    // sound because the first one returns.
    if (orderId) {
        auto opening = openPaymentAccount(from, std::move(deps),
                                          PaymentTarget::diagnostic(businessId, *orderId));
        co_await opening;
        co_return;
    }
    // `false` asks for the clinic's ledger, not a medical store's.
    auto opening = openLedgerDayView(from, std::move(deps), std::move(businessId), false);
    co_await opening;
}

// Binds the counter's ledger and printer doors to the session. The result may outlive the
// `session` argument, as the lambdas hold a copy of it or the timer factory's own address.
DiagnosticCounterDeps counterDeps(const SessionContext &session)
{
    TimerFactory *timers = &session.timers;
    return DiagnosticCounterDeps {
        .session = session,
        .openLedger =
            [session](QWidget *from, QString businessId, std::optional<QString> orderId) {
                // Ledger deps are made anew for each opening, so moving them into the ledger page
                // leaves nothing used up for the next one.
                return openCounterLedger(from, paymentLedgerDeps(session), std::move(businessId),
                                         std::move(orderId));
            },
        .print =
            [timers](QWidget *context, DiagnosticPrintDocument document,
                     PrintRequestCheck isCurrent, DiagnosticPaper paper,
                     std::optional<PreparedPrintDestination> destination) {
                // `std::ref` hands the session's timer factory on by reference; the pointer was
                // captured so that the lambda holds no copy of it.
                return DiagnosticPrinter::print(context, std::move(document), std::move(isCurrent),
                                                paper, std::ref(*timers), std::move(destination));
            },
        .chooseDestination =
            [](QWidget *context, PrintRequestCheck isCurrent) {
                return ThermalPrinterManager::selectDestination(context, std::move(isCurrent));
            },
    };
}

} // namespace

PathologyScreenDeps pathologyScreenDeps(const SessionContext &session,
                                        std::function<QWidget *()> accountSecurity)
{
    // One billing service for the home and every bill page it opens; the pages' lambdas keep
    // it alive, and its tasks never reach back into it after their first wait.
    auto billing = std::make_shared<const PathologyBillingService>(session.firestore, session.auth,
                                                                   session.secureAction);
    TimerFactory *timers = &session.timers;
    // These deps hold no state of their own beyond the timer factory's address, so each page
    // lambda below can carry its own copy. `newRequestId` gives a fresh automatic id at every
    // call.
    const PathologyBillingDeps billDeps {
        .print =
            [timers](PathologyBill bill, QWidget *context, PrintRequestCheck isCurrent,
                     DiagnosticPaper paper) {
                return PathologyBillPrinter::print(std::move(bill), context, std::move(isCurrent),
                                                   paper, std::ref(*timers));
            },
        .exportPdf =
            [](PathologyBill bill, PrintRequestCheck isCurrent) {
                return PathologyBillPrinter::exportPdf(std::move(bill), std::move(isCurrent));
            },
        .newRequestId = [] { return storepath::autoId(); },
    };
    // Opens a bill that is already saved, while `billPage` below starts from a referral. Both pass
    // the same service and print deps, so the two kinds of page bill and print alike.
    const auto openBill = [billing, billDeps](PathologyReaderController &reader,
                                              const PathologyBill &bill) -> QWidget * {
        return new PathologyBillingScreen(reader, *billing, billDeps, bill);
    };
    return PathologyScreenDeps {
        .session = session,
        .accountSecurity = std::move(accountSecurity),
        .billPage = [billing, billDeps](PathologyReaderController &reader,
                                        const DiagnosticReferral &order) -> QWidget * {
            return new PathologyBillingScreen(reader, *billing, billDeps, order);
        },
        .savedBillsPage = [billing, openBill](PathologyReaderController &reader) -> QWidget * {
            // The history page may still offer its bills after the reader is destroyed. The
            // guarded pointer turns null then, and the inner lambda returns no page instead of
            // using a dead controller.
            QPointer<PathologyReaderController> held(&reader);
            // The inner lambda's copy of `openBill` carries the shared billing service with it, so
            // a bill can be opened from the history for as long as that lambda exists.
            return new PathologyBillHistoryScreen(
                reader, *billing, [held, openBill](const PathologyBill &bill) -> QWidget * {
                    return held ? openBill(*held, bill) : nullptr;
                });
        },
    };
}

QWidget *newPathologyScreen(const SessionContext &session, const ScreenOpener &screens)
{
    // The lambda keeps the opener's address and looks the page up only when it is called, so the
    // account security page need not be registered before this home is made.
    const ScreenOpener *opener = &screens;
    return new PathologyScreen(pathologyScreenDeps(session, [opener]() -> QWidget * {
        return opener->page({.page = DashboardScreen::AccountSecurity});
    }));
}

void registerDiagnosticsPages(ScreenOpener &screens, const SessionContext &session)
{
    // The session is captured by value because the builder stays in `screens` after this function
    // returns. The business id comes from each request, so one registration serves every clinic.
    screens.add(
        DashboardScreen::DiagnosticCounter, [session](const PageRequest &request) -> QWidget * {
            return new DiagnosticCounterScreen(counterDeps(session), request.scope.businessId);
        });
    screens.add(DashboardScreen::DiagnosticSettings,
                [session](const PageRequest &request) -> QWidget * {
                    return new DiagnosticSettingsScreen(session, request.scope.businessId);
                });
}

std::function<QWidget *(const QString &businessId)>
pathologyManagementPages(const SessionContext &session)
{
    // The returned function owns its copy of the session and makes a new page at each call.
    return [session](const QString &businessId) -> QWidget * {
        return new PathologyManagementScreen(session, businessId);
    };
}

} // namespace parvelo
