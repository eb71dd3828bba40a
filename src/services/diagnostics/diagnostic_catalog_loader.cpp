/*
 * Reads a clinic's test catalog from the server, either directly or after the referral service's
 * access check. The tasks keep the raw pointers they are given, so the objects behind them must
 * outlive the tasks.
 */
#include "services/diagnostics/diagnostic_catalog_loader.h"

#include "models/diagnostics/diagnostic_catalog_entry.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_referral_service.h"

#include <utility>

namespace parvelo {

QCoro::Task<ValueList> loadDiagnosticCatalog(Firestore *firestore, QString businessId)
{
    DiagnosticClinicAccess::requireId(businessId);
    const DocumentReference catalog = firestore->doc(DiagnosticPaths::catalog(businessId));
    const DocumentSnapshot stored = co_await catalog.get(Source::Server);
    // A null items value counts as an empty catalog.
    const Value items = stored.data()[u"items"];
    co_return DiagnosticCatalogEntry::toList(
        DiagnosticCatalogEntry::listOf(items.isNull() ? Value(ValueList()) : items));
}

QCoro::Task<ValueList> loadDoctorCatalog(DiagnosticReferralService *service, Firestore *firestore,
                                         QString businessId)
{
    // Awaited before the catalog is requested, so a check that throws prevents the read.
    // businessId is copied here and moved only in the later call.
    auto checking = service->requireAccess(businessId, true);
    co_await checking;
    auto loading = loadDiagnosticCatalog(firestore, std::move(businessId));
    ValueList items = co_await loading;
    co_return items;
}

} // namespace parvelo
