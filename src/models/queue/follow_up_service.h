#pragma once

#include "platform/value.h"

#include <QString>

namespace parvelo {

/// Whether an online consultation booking still waits for its fee to be settled in the payment
/// ledger; while it does, the token may not be completed, treated, referred or given a receipt.
bool requiresConsultationFeeFinalization(const Value &token);

/// What the counter reads when such a token is to be completed, treated or referred.
inline const QString kFeeFinalizationFirst
    = QStringLiteral("पहले भुगतान / बकाया में मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।");

} // namespace parvelo
