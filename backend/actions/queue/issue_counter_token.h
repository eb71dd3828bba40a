#pragma once

#include "backend/host/action_registry.h"
#include "models/billing/billing.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_document.h"
#include "platform/store/snapshots.h"

#include <QDate>

#include <memory>
#include <optional>

namespace parvelo {

class Firestore;

/// The bill frozen on a new token: a visitor's for an office that keeps visitors, the tests'
/// when there are any, else the consultation at the fee settings of `profile`, free as a
/// follow-up of `patient` (null: no record). Refuses "failed-precondition" when the fee
/// settings cannot be read.
BillingSnapshot counterTokenBill(const Value &profile, bool visitorBooking, const ValueList &tests,
                                 qint64 diagnosticPaise, const Value &patient, QDate queueDate);

/// What every token copies from its business's profile.
TokenIssuer tokenIssuerOf(const Value &profile);

/// The one allocation of a day queue's next number, for every action that issues tokens: the
/// queue `day` as read in `transaction` is `queue`; writes the queue's side of the new token
/// (its counter, or tomorrow's queue opened with the details of `profile`). Refuses a queue of
/// another business or day, and a counter that is damaged or lags behind the tokens written.
/// None when another writer took the number meanwhile: the action then returns at once and the
/// transaction runs it again on fresh reads.
QCoro::Task<std::optional<qint64>> allocateTokenNumber(Transaction transaction,
                                                       std::shared_ptr<const Firestore> store,
                                                       QueueDay day, DocumentSnapshot queue,
                                                       Value profile);

/// "issueCounterToken" {businessId, date, idempotencyKey, visitorBooking, tokenData,
/// expectedPatientAddress?}: allocates the next number of the business's day queue (today's
/// or tomorrow's), writes the token with its bill, and replies {tokenNumber, data: the token
/// as written}. The host replays the stored reply for a retry under the same key, once the
/// caller is authorised for the business again.
QCoro::Task<ValueMap> issueCounterToken(ActionRequest request);

void addIssueCounterToken(ActionRegistry &registry);

} // namespace parvelo
