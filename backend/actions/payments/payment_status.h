#pragma once

#include "models/payments/payment_totals.h"

#include <QString>

namespace parvelo {

/// The token's "paymentStatus" once its account holds `totals`: "paid" when the bill is above
/// zero and the net received covers it, else "unpaid". The console's badge and the reports
/// read only this field, so every write to the account or the bill sets it again.
QString tokenPaymentStatus(qint64 billPaise, const PaymentTotals &totals);

} // namespace parvelo
