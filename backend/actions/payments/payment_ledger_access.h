#pragma once

#include "backend/host/action_registry.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace parvelo {

/// Decides from fresh reads in the request's transaction whether the caller may use the payment
/// ledger of `ownerId`, by the same rules as the client's check before it loads an account:
/// the caller's own profile active, neither deactivated nor blocked; a pharmacy ledger only its
/// owner's; a clinic ledger that of an active owner, used by the owner or by staff of it with
/// an enabled grant for the ID token's verified phone that allows payments. Refuses with
/// ActionError "permission-denied" and the client's texts.
QCoro::Task<> authorisePaymentLedger(ActionRequest request, QString ownerId, bool pharmacy);

} // namespace parvelo
