/*
 * Issues a referral's test bill at most once, inside a Firestore transaction. issueBill takes the
 * session and runs issueIn as the transaction's body, which gives back the bill already stored, or
 * no value after writing a new one. A new bill is then read from the server, so both paths return
 * what is stored. The session taken at the start is compared again along the way, so a change of
 * account ends the task with an error.
 */
#include "services/diagnostics/diagnostic_bill_service.h"

#include "models/diagnostics/diagnostic_paths.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_clinic_access.h"

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_bill_service_detail {
namespace {

using Access = DiagnosticClinicAccess;

// Firestore may run a transaction's body again when a document it read has changed, so this keeps
// no state between runs. The ids and session are taken by value, since the coroutine can still
// need them after the calling lambda has returned.
QCoro::Task<std::optional<Value>> issueIn(Firestore *firestore, const AuthClient *auth,
                                          Transaction transaction, QString businessId,
                                          QString orderId, Access::Session session)
{
    auto checking = Access::checkIn(firestore, auth, transaction, businessId, session, false);
    co_await checking;
    const DocumentReference orderRef = firestore->doc(DiagnosticPaths::order(businessId, orderId));
    const DocumentReference billRef = firestore->doc(DiagnosticPaths::bill(businessId, orderId));
    // A Firestore transaction must do its reads before its writes, so both documents are fetched
    // here. They come back in the order asked: the referral at 0, the bill at 1.
    auto reading = transaction.getAll({orderRef, billRef});
    const std::vector<DocumentSnapshot> read = co_await reading;
    Access::requireSameSession(*auth, session);
    if (!read.at(0).exists())
        throw StateError(u"The saved test referral is unavailable."_s);
    const DiagnosticReferral referral = DiagnosticReferral::fromMap(read.at(0).data());
    if (!referral.isOf(businessId, orderId))
        throw StateError(u"The test referral belongs to another clinic."_s);

    if (read.at(1).exists()) {
        const Value stored = read.at(1).data();
        const DiagnosticBill bill = DiagnosticBill::fromMap(stored);
        // A bill is filed under its order's id, so billId must equal orderId too. A stored bill
        // that disagrees with its path is refused and left as it is.
        if (bill.businessId() != businessId || bill.orderId() != orderId
            || bill.billId() != orderId)
            throw StateError(u"The saved test bill needs review."_s);
        co_return stored;
    }
    // An empty list throws before anything is set, so no empty bill is saved.
    const Value clinicBill = referral.clinicBill();
    if (clinicBill[u"items"].list().empty())
        throw StateError(
            u"None of these tests are available at this clinic. Print the test slip."_s);
    Access::requireSameSession(*auth, session);
    ValueMap bill;
    bill.insert(u"schemaVersion"_s, 1);
    bill.insert(u"businessId"_s, businessId);
    bill.insert(u"orderId"_s, orderId);
    bill.insert(u"billId"_s, orderId);
    bill.insert(u"orderSnapshot"_s, Value(referral.immutableSnapshot()));
    bill.insert(u"clinicBill"_s, clinicBill);
    // A placeholder that the server replaces with its own time on commit, so the map built here is
    // not yet the final bill.
    bill.insert(u"createdAt"_s, FieldValue::serverTimestamp());
    bill.insert(u"createdBy"_s, session.uid);
    transaction.set(billRef, Value(std::move(bill)));
    co_return std::nullopt;
}

} // namespace
} // namespace parvelo::diagnostic_bill_service_detail

namespace parvelo {

namespace bill_service_ns = diagnostic_bill_service_detail;

DiagnosticBillService::DiagnosticBillService(Firestore &firestore, AuthClient &auth)
    : _firestore(firestore)
    , _auth(auth)
{ }

DocumentReference DiagnosticBillService::billReference(const QString &businessId,
                                                       const QString &orderId) const
{
    DiagnosticClinicAccess::requireId(orderId);
    DiagnosticClinicAccess::requireId(businessId);
    return _firestore.doc(DiagnosticPaths::bill(businessId, orderId));
}

QCoro::Task<DiagnosticBill> DiagnosticBillService::issueBill(QString businessId, QString orderId)
{
    // After the first wait the task uses only its locals, not the members of this object.
    Firestore *firestore = &_firestore;
    const AuthClient *auth = &_auth;
    const DiagnosticClinicAccess::Session session = DiagnosticClinicAccess::session(_auth);
    const DocumentReference billRef = billReference(businessId, orderId);
    auto running = firestore->runTransaction<std::optional<Value>>(
        [firestore, auth, businessId, orderId, session](Transaction transaction) {
            return bill_service_ns::issueIn(firestore, auth, std::move(transaction), businessId,
                                            orderId, session);
        });
    const std::optional<Value> existing = co_await running;
    DiagnosticClinicAccess::requireSameSession(*auth, session);
    if (existing)
        co_return DiagnosticBill::fromMap(*existing);
    // Source::Server passes over the local cache, so the bill returned is the one the server
    // holds.
    auto reading = billRef.get(Source::Server);
    const DocumentSnapshot stored = co_await reading;
    DiagnosticClinicAccess::requireSameSession(*auth, session);
    const std::optional<Value> data = DiagnosticClinicAccess::confirmed(stored);
    // The transaction has already succeeded here, so a retry finds the saved bill and returns it
    // instead of writing a second one.
    if (!data)
        throw StateError(u"The saved test bill could not be loaded. Retry from this referral."_s);
    co_return DiagnosticBill::fromMap(*data);
}

} // namespace parvelo
