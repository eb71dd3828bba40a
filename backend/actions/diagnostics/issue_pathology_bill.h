#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "issuePathologyBill" {businessId, orderId, requestId, items: [{testName, pricePaise}],
/// discountPaise}: a linked lab's bill for one shared test order, written once as
/// `pathology_billing/{uid}/bills/{orderId}` in one transaction; replies {billId: orderId}. Once
/// the bill exists every request for the order gets the same reply and writes nothing, whatever
/// prices it carries: the lab reads the stored bill back.
QCoro::Task<ValueMap> issuePathologyBill(ActionRequest request);

void addIssuePathologyBill(ActionRegistry &registry);

} // namespace parvelo
