#pragma once

#include "models/diagnostics/diagnostic_referral.h"
#include "models/diagnostics/pathology_bill.h"
#include "platform/store/references.h"
#include "services/api/secure_api.h"

#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace parvelo {

class AuthClient;
class Firestore;

/// A lab operator's bills: the back end issues one per shared test order ("issuePathologyBill")
/// and the lab reads it back from the server and checks it. Stateless; one per lab home.
class PathologyBillingService final
{
public:
    /// The store and the sign-in client must outlive the service and its tasks.
    PathologyBillingService(Firestore &firestore, AuthClient &auth, SecureActionCall call);

    PathologyBillingService(const PathologyBillingService &) = delete;
    PathologyBillingService &operator=(const PathologyBillingService &) = delete;

    /// pathology_billing/{pathologyUid}/bills/{billId}; an ArgumentError for an empty id, one
    /// with blanks around it or with "/".
    DocumentReference billReference(const QString &pathologyUid, const QString &billId) const;
    /// pathology_billing/{pathologyUid}/bills; the same ArgumentError for a bad uid.
    CollectionReference billsOf(const QString &pathologyUid) const;

    /// The checked bill as the server holds it, or none when there is no such document. A
    /// StateError when the signed-in account is not (or stops being) `pathologyUid`, or the
    /// stored bill names another account or order; the record's own refusals and read
    /// failures pass through.
    QCoro::Task<std::optional<PathologyBill>> load(QString pathologyUid, QString billId) const;

    /// Asks the back end for `order`'s bill at these prices (one per test, in the order's test
    /// order) and returns it as the server then holds it, which may carry the prices of an
    /// earlier attempt. Bad prices or discount are an ArgumentError before anything is sent.
    /// `requestId` is sent unchanged; a caller retrying the same bill sends the same one.
    QCoro::Task<PathologyBill> issue(DiagnosticReferral order, std::vector<qint64> pricesPaise,
                                     qint64 discountPaise, QString requestId) const;

private:
    Firestore &_firestore;
    AuthClient &_auth;
    SecureActionCall _call;
};

} // namespace parvelo
