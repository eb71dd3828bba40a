#pragma once

#include "backend/host/action_registry.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace parvelo {

/// Who may register a visit for the business the request names, decided from fresh reads in
/// the request's transaction, replays included: the business must be an active politician's
/// office ("failed-precondition" otherwise), and the caller its owner or staff allowed for it
/// whose visitor grant is enabled ("permission-denied" otherwise). Gives business id, "/" and
/// the caller's uid: a request key belongs to one caller in one business.
QCoro::Task<QString> authorisePoliticianVisitRegistration(ActionRequest request);

/// "registerPoliticianVisit" {businessId, date, idempotencyKey, name, phone, address,
/// reason}: creates the waiting visit `visitor_workspaces/{b}/visits/{visitId}` for today or
/// tomorrow and replies {visitId}. The visit id follows from the business, the caller and the
/// key, so a retry the host no longer remembers is answered from the visit itself.
QCoro::Task<ValueMap> registerPoliticianVisit(ActionRequest request);

void addRegisterPoliticianVisit(ActionRegistry &registry);

} // namespace parvelo
