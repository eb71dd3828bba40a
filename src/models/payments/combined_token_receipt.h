#pragma once

#include "models/payments/token_payment_summary.h"
#include "models/payments/token_print_document.h"
#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

/// The combined token and payment slip of an issued token, from its stored fields and its
/// payment summary. Refuses with a PrintDocumentException a token whose fee still waits for
/// confirmation, a visitor's token, and a bill that cannot be trusted next to the summary;
/// a given category replaces the entry type worked out from the token.
TokenPrintDocument buildCombinedTokenReceipt(const QString &queueDate,
                                             const TokenPaymentSummary &summary,
                                             const ValueMap &token, qint64 tokenNumber,
                                             const std::optional<QString> &category = std::nullopt);

} // namespace parvelo
