#pragma once

#include "backend/host/action_registry.h"
#include "models/business/business_access.h"
#include "platform/value.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace parvelo {

/// The caller of a business action once authorised, with what the action needs next.
struct BusinessActionCaller
{
    QString uid;
    /// The verified E.164 phone number of the ID token, when it has a usable one.
    std::optional<QString> phoneNumber;
    QString businessId;
    /// "owner" or "staff".
    QString role;
    /// `users/{businessId}` as read in the action's transaction.
    Value businessProfile;
    BusinessAccess access;

    bool isOwner() const { return role == QStringLiteral("owner"); }
};

/// The ID token's phone number when it is a well-formed E.164 number; the number names the
/// staff documents, so nothing looser may reach a document path.
std::optional<QString> verifiedCallerPhone(const ActionCaller &caller);

/// `document`'s data as read in `transaction`; none while it is missing.
QCoro::Task<std::optional<Value>> readDocument(Transaction transaction, DocumentReference document);

/// The staff membership of `phone` confirmed by the owner's grant, read in the request's
/// transaction: the assignment `business_staff/{phone}`, then its business's grant.
QCoro::Task<std::optional<Value>> readConfirmedMembership(ActionRequest request, QString phone);

/// Decides from fresh reads in the request's transaction, with the client's own access
/// decision, whether the caller may run the queue of `businessId`: the owner, or staff with
/// an enabled grant and queue control; never an owner still registering. Refuses with
/// ActionError "permission-denied" and the decision's message.
QCoro::Task<BusinessActionCaller> authoriseQueueControl(ActionRequest request, QString businessId);

} // namespace parvelo
