#pragma once

#include "models/diagnostics/diagnostic_bill.h"
#include "platform/store/references.h"

#include <QString>

#include <QCoroTask>

namespace parvelo {

class AuthClient;
class Firestore;

/// A referral's clinic test bill, `diagnostic_clinics/{businessId}/bills/{orderId}`: saved
/// once at the referral's own prices. Doctor or enabled counter staff.
class DiagnosticBillService final
{
public:
    /// Both must outlive the service and its tasks.
    DiagnosticBillService(Firestore &firestore, AuthClient &auth);

    DiagnosticBillService(const DiagnosticBillService &) = delete;
    DiagnosticBillService &operator=(const DiagnosticBillService &) = delete;

    /// Saves the referral's bill once and returns the stored bill (a repeat returns the
    /// first). A StateError carries the text shown; no refusal writes anything.
    QCoro::Task<DiagnosticBill> issueBill(QString businessId, QString orderId);

    /// diagnostic_clinics/{businessId}/bills/{orderId}; ArgumentError for a bad id.
    DocumentReference billReference(const QString &businessId, const QString &orderId) const;

private:
    Firestore &_firestore;
    AuthClient &_auth;
};

} // namespace parvelo
