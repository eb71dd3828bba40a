#pragma once

#include "models/billing/billing.h"
#include "platform/value.h"

#include <QDate>
#include <QStringView>

namespace parvelo {

/// What a token's bill is made of before the follow-up rule is applied.
struct TokenBillInputs
{
    /// One of BillingKind.
    QStringView kind = BillingKind::consultation;
    /// The business's fee when the bill is made; kept on the bill even when the visit is free.
    qint64 baseConsultationPaise = 0;
    int followUpDays = 0;
    /// {"testName": trimmed text, "price": rupees} per line, and their sum.
    ValueList tests;
    qint64 diagnosticPaise = 0;
};

/// The bill frozen on a token for `queueDate`: a consultation is free when the patient
/// record's "lastChargedVisitAt" falls on one of the `followUpDays` days before it (or on
/// it). Fails with a StateError when the result is not a bill its readers accept.
BillingSnapshot tokenBill(const TokenBillInputs &inputs, const Value &patient, QDate queueDate);

} // namespace parvelo
