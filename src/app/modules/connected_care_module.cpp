/*
 * Builds the pharmacy home, the lab home and the connected-care page, all as a
 * `ConnectedCareWorkspace` over the same set of functions. `connectedCareWorkspaceDeps` supplies
 * that set, and its medical home takes a further set from `pharmacyScreenDeps`. Nested pages are
 * made only when one of these functions is called, so the opener they point to must outlive the
 * pages that hold them.
 */
#include "app/modules/connected_care_module.h"

#include "app/modules/diagnostics_module.h"
#include "app/modules/payments_module.h"
#include "platform/async/detach.h"
#include "services/pharmacy/connected_care_probes.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/pharmacy/connected_care_entry.h"
#include "ui/pharmacy/connected_care_workspace.h"
#include "ui/pharmacy/pharmacy_medicine_catalog_screen.h"
#include "ui/pharmacy/pharmacy_screen.h"
#include "ui/shell/legacy_provider_upgrade.h"
#include "ui/shell/screen_opener.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

PharmacyScreenDeps pharmacyScreenDeps(const SessionContext &session, const ScreenOpener &screens)
{
    // Captured below as a pointer: capturing the reference by value would copy the opener itself,
    // and pages registered later would not reach that copy.
    const ScreenOpener *opener = &screens;
    return PharmacyScreenDeps {
        .session = session,
        .accountSecurity = [opener]() -> QWidget * {
            return opener->page({.page = DashboardScreen::AccountSecurity});
        },
        .medicineCatalog
        = [session](PharmacyReaderController &reader, const QString &businessId) -> QWidget * {
            return new PharmacyMedicineCatalogScreen(reader, businessId, session);
        },
        .openPaymentAccount =
            [session](QWidget *from, QString businessId, QString encounterId, QString pharmacyUid) {
                // The ledger's dependencies are made from the copied session at each opening, so
                // nothing is built for a payment account that is never opened.
                return openPaymentAccount(from, paymentLedgerDeps(session),
                                          PaymentTarget::pharmacy(std::move(businessId),
                                                                  std::move(encounterId),
                                                                  std::move(pharmacyUid)));
            },
        .openLedger =
            [session](QWidget *from, QString pharmacyUid) {
                return openLedgerDayView(from, paymentLedgerDeps(session), std::move(pharmacyUid),
                                         true);
            },
    };
}

ConnectedCareWorkspaceDeps connectedCareWorkspaceDeps(const SessionContext &session,
                                                      const ScreenOpener &screens)
{
    const ScreenOpener *opener = &screens;
    // A local that ends with this call, so both functions below capture their own copy of it,
    // never a reference.
    const ConnectedCareProbes probes(session.auth, session.firestore);
    return ConnectedCareWorkspaceDeps {
        .medicalHome = [session, opener]() -> QWidget * {
            return new PharmacyScreen(pharmacyScreenDeps(session, *opener));
        },
        .labHome = [session, opener] { return newPathologyScreen(session, *opener); },
        .watchMemberships =
            [probes](bool pathology, std::function<void(bool)> onValue) {
                return probes.watchMemberships(pathology, std::move(onValue));
            },
        .hasBills = [probes](bool pathology) { return probes.hasBills(pathology); },
    };
}

ConnectedCareModule::ConnectedCareModule(Deps deps)
    : _deps(std::move(deps))
{ }

QWidget *ConnectedCareModule::pharmacyHome() const
{
    // The upgrade wraps the workspace, and both take the same flag: false for the pharmacy here,
    // true in `pathologyHome()`. Change them together, or a home would upgrade one kind of account
    // and show the other.
    return new LegacyProviderUpgrade(
        false, _deps.session.secureAction,
        new ConnectedCareWorkspace(false,
                                   connectedCareWorkspaceDeps(_deps.session, _deps.screens)));
}

QWidget *ConnectedCareModule::pathologyHome() const
{
    return new LegacyProviderUpgrade(
        true, _deps.session.secureAction,
        new ConnectedCareWorkspace(true, connectedCareWorkspaceDeps(_deps.session, _deps.screens)));
}

void registerConnectedCarePages(ScreenOpener &screens, const SessionContext &session)
{
    // The screen gets two functions, one that builds a page and one that opens the entry from a
    // widget. In the first, the category "Medical" gives false and so the pharmacy side; any other
    // category, an empty one included, gives true and the lab side.
    const ScreenOpener *opener = &screens;
    screens.add(
        DashboardScreen::ConnectedCare,
        [session, opener](const PageRequest &request) -> QWidget * {
            // A provider's own dashboard: a laboratory's category opens the lab side.
            return new ConnectedCareWorkspace(request.scope.category != u"Medical"_s,
                                              connectedCareWorkspaceDeps(session, *opener));
        },
        [session, opener](QWidget *from, const PageRequest &) {
            // The request is ignored here, so its category does not choose a side. The opening is
            // detached because this function returns without waiting for it.
            detach(openConnectedCareEntry(from, connectedCareWorkspaceDeps(session, *opener)));
        });
}

} // namespace parvelo
