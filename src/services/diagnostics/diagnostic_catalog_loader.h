#pragma once

#include "platform/value.h"

#include <QString>

#include <QCoroTask>

namespace parvelo {

class DiagnosticReferralService;
class Firestore;

/// The clinic's test catalogue as a reader outside a write takes it: the catalogue document
/// read from the server only, its `items` (none when the document or the field is missing)
/// validated by DiagnosticCatalogEntry::listOf. Checks no access and no schema version:
/// the caller asks for access first, and the writers refuse another version. A bad id is an
/// ArgumentError before anything is read; the catalogue rule's and the store's failures pass
/// through. `firestore` must outlive the task (a pointer: a coroutine keeps no references).
QCoro::Task<ValueList> loadDiagnosticCatalog(Firestore *firestore, QString businessId);

/// The catalogue as its doctor edits it and orders from it: the owner-only access check of
/// `service`, then loadDiagnosticCatalog. Both must outlive the task.
QCoro::Task<ValueList> loadDoctorCatalog(DiagnosticReferralService *service, Firestore *firestore,
                                         QString businessId);

} // namespace parvelo
