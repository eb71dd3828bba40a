/*
 * Replaces a clinic's test catalogue only if nobody else has changed it since the caller read it.
 * Both lists are parsed and the signed-in user is captured before the transaction starts. Its body
 * then checks that this user is the doctor, reads the stored catalogue, compares it with the
 * loaded list and writes the new one, so a refusal at any step leaves the document as it was.
 */
#include "services/diagnostics/diagnostic_catalog_service.h"

#include "models/diagnostics/diagnostic_catalog_entry.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_clinic_access.h"

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_catalog_service_detail {
namespace {

using Access = DiagnosticClinicAccess;
using Entries = std::vector<DiagnosticCatalogEntry>;

QCoro::Task<void> saveCatalogIn(Firestore *firestore, const AuthClient *auth,
                                Transaction transaction, QString businessId,
                                Access::Session session, DocumentReference catalogRef,
                                Entries loaded, Entries items)
{
    // The final true admits the doctor alone, so counter staff are refused even with a grant. The
    // transaction is passed as a copy because the read and the write below still need it.
    auto checking = Access::checkIn(firestore, auth, transaction, businessId, session, true);
    co_await checking;
    auto reading = transaction.get(catalogRef);
    const DocumentSnapshot catalog = co_await reading;
    // The comparison is between parsed entries, so updatedAt and updatedBy play no part in it. If
    // the caller loaded two entries and another save has since stored three, the lists differ and
    // the save stops here.
    if (DiagnosticCatalogEntry::storedIn(catalog.exists(), catalog.data()) != loaded)
        throw StateError(u"The clinic test catalog changed. Reload it before saving."_s);
    // The catalogue read is a further wait after the access check, and the sign-in may change
    // during it. This keeps session.uid, stored as updatedBy, the user signed in at the write.
    Access::requireSameSession(*auth, session);
    ValueMap document;
    document.insert(u"schemaVersion"_s, 1);
    document.insert(u"items"_s, Value(DiagnosticCatalogEntry::toList(items)));
    document.insert(u"updatedAt"_s, FieldValue::serverTimestamp());
    document.insert(u"updatedBy"_s, session.uid);
    transaction.set(catalogRef, Value(std::move(document)));
}

} // namespace
} // namespace parvelo::diagnostic_catalog_service_detail

namespace parvelo {

namespace catalog_service_ns = diagnostic_catalog_service_detail;

DiagnosticCatalogService::DiagnosticCatalogService(Firestore &firestore, AuthClient &auth)
    : _firestore(firestore)
    , _auth(auth)
{ }

QCoro::Task<void> DiagnosticCatalogService::saveCatalog(QString businessId, Value loadedItems,
                                                        Value newItems)
{
    // Parsing comes first, so a malformed list is reported ahead of a missing sign-in or a bad id.
    catalog_service_ns::Entries items = DiagnosticCatalogEntry::listOf(newItems);
    catalog_service_ns::Entries loaded = DiagnosticCatalogEntry::listOf(loadedItems);
    Firestore *firestore = &_firestore;
    const AuthClient *auth = &_auth;
    const DiagnosticClinicAccess::Session session = DiagnosticClinicAccess::session(_auth);
    DiagnosticClinicAccess::requireId(businessId);
    const DocumentReference catalogRef = _firestore.doc(DiagnosticPaths::catalog(businessId));
    // Firestore may run the body again after a conflict, so each run gets copies of the lists and
    // the session and must not use up the captured ones.
    auto running = firestore->runTransaction<void>([=](Transaction transaction) {
        return catalog_service_ns::saveCatalogIn(firestore, auth, std::move(transaction),
                                                 businessId, session, catalogRef, loaded, items);
    });
    co_await running;
}

} // namespace parvelo
