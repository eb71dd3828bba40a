#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "businessSummary" {businessId, dateFrom, dateTo, cursor?} on the patient booking endpoint:
/// one page of the owner's online payment records of one day, in id order after the cursor.
/// Replies {items, pageOnly: true, nextCursor}; reads only. A record that the shared reader
/// refuses fails the whole page, so no amount silently drops out of the owner's totals.
QCoro::Task<ValueMap> businessSummary(ActionRequest request);

void addBusinessSummary(ActionRegistry &registry);

} // namespace parvelo
