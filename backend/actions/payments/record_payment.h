#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "recordPayment" {ownerId, kind, businessId, sourceId, parentId, operationId, amountPaise,
/// method, reference, note, refundOf, expectedBillId, expectedAmountPaise}: writes one payment
/// or refund entry `payment_ledgers/{ownerId}/entries/{operationId}`, the account's new totals
/// and, for a consultation, the token's payment status in one transaction, and replies
/// {entryId: operationId}. A clinic test bill is read from its saved bill; no token is written.
/// A retry under the same operation id gets the same reply and writes nothing, also once the
/// host has forgotten the key; other details under that id are refused.
QCoro::Task<ValueMap> recordPayment(ActionRequest request);

void addRecordPayment(ActionRegistry &registry);

} // namespace parvelo
