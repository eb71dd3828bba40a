#pragma once

#include "models/diagnostics/diagnostic_counter_access.h"
#include "platform/value.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace parvelo {

class Firestore;
class Transaction;

/// The counter's access decision on documents read inside a write's transaction, with the
/// owner's profile that the write goes on to use.
struct DiagnosticCounterAccessCheck
{
    DiagnosticCounterAccess access;
    /// `users/{businessId}` as read; none when it does not exist.
    std::optional<Value> ownerDocument;
};

/// Reads, in `transaction` and in one round trip, the clinic's owner profile and, for a staff
/// member with a usable phone number, the staff profile, the assignment and the counter grant;
/// then decides with evaluateDiagnosticCounterAccess, the rule the live counter guard applies.
/// Reads inside a transaction are the server's, so the session counts as confirmed; the
/// caller checks afterwards that the sign-in has not changed meanwhile. `businessId` must
/// already be a usable document id (StaffGrantSchema::isBusinessDocumentId): otherwise the
/// ArgumentError "The clinic or test identifier is invalid." is thrown before any read.
QCoro::Task<DiagnosticCounterAccessCheck> readDiagnosticCounterAccess(Firestore *firestore,
                                                                      Transaction transaction,
                                                                      QString businessId,
                                                                      CounterSession session);

} // namespace parvelo
