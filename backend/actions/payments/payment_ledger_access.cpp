/*
 * Gathers, in one batch read inside the request's transaction, the documents a ledger decision
 * rests on and hands them to evaluatePaymentLedgerAccess. A normal return means access is granted
 * and a refusal is an exception, so callers must await it before acting on the ledger.
 */
#include "backend/actions/payments/payment_ledger_access.h"

#include "backend/actions/business/business_action_access.h"
#include "backend/host/action_error.h"
#include "models/payments/ledger_access.h"
#include "models/payments/payment_ledger.h"
#include "platform/store/firestore.h"

#include <vector>

namespace parvelo {

namespace { } // namespace

QCoro::Task<> authorisePaymentLedger(ActionRequest request, QString ownerId, bool pharmacy)
{
    if (!request.transaction || !request.store)
        throw ActionError(ActionErrorCode::Internal, ActionMessage::internal);
    const Transaction transaction = *request.transaction;
    // Only a phone the auth service verified may name a grant document.
    const PaymentIdentity identity {request.caller.uid, verifiedCallerPhone(request.caller)};
    // For a pharmacy ledger, or the caller's own, the caller's profile is the one document read.
    const bool otherOwner = !pharmacy && ownerId != identity.uid;

    std::vector<DocumentReference> documents {
        request.store->doc(PaymentPaths::profile(identity.uid))};
    if (otherOwner) {
        documents.push_back(request.store->doc(PaymentPaths::profile(ownerId)));
        if (identity.phoneNumber)
            documents.push_back(
                request.store->doc(PaymentPaths::staffGrant(ownerId, *identity.phoneNumber)));
    }
    auto reading = transaction.getAll(documents);
    const std::vector<DocumentSnapshot> read = co_await reading;
    PaymentAccessDocuments found;
    // Positions follow the pushes above: 0 the caller, 1 the owner, 2 the grant. Index 2 exists
    // only with a verified phone, so these conditions must stay equal to those above.
    found.profile = read.at(0).dataIfExists();
    if (otherOwner)
        found.business = read.at(1).dataIfExists();
    if (otherOwner && identity.phoneNumber)
        found.grant = read.at(2).dataIfExists();
    const LedgerAccess access = evaluatePaymentLedgerAccess(identity, ownerId, pharmacy, found);
    if (!access.allowed())
        throw ActionError(ActionErrorCode::PermissionDenied, access.message());
}

} // namespace parvelo
