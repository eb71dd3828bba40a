#pragma once

#include "platform/value.h"

#include <QString>

#include <QCoroTask>

namespace parvelo {

class AuthClient;
class Firestore;

/// The clinic's test catalogue, `diagnostic_clinics/{businessId}/settings/catalog`, as its
/// doctor saves it. Readers take its entries through DiagnosticCatalogEntry.
class DiagnosticCatalogService final
{
public:
    /// Both must outlive the service and its tasks.
    DiagnosticCatalogService(Firestore &firestore, AuthClient &auth);

    DiagnosticCatalogService(const DiagnosticCatalogService &) = delete;
    DiagnosticCatalogService &operator=(const DiagnosticCatalogService &) = delete;

    /// Replaces the stored catalogue with `newItems`, provided it still equals `loadedItems`
    /// (what the caller read before editing). Doctor only. A list that is not a catalogue is
    /// refused before anything is read; no refusal writes anything.
    QCoro::Task<void> saveCatalog(QString businessId, Value loadedItems, Value newItems);

private:
    Firestore &_firestore;
    AuthClient &_auth;
};

} // namespace parvelo
