#pragma once

#include "models/diagnostics/diagnostic_referral.h"

#include <QString>

#include <vector>

namespace parvelo {

/// Orders a day's referrals as the counter lists them: oldest first, a referral whose creation
/// time is not stored yet counting as the start of 1970 (so it comes first), equal times by
/// order id.
void sortCounterReferrals(std::vector<DiagnosticReferral> &referrals);

/// The referrals whose patient's name (any letter case) or token number in decimal holds the
/// search text, blanks around it ignored; every referral for an empty search. The order is
/// kept.
std::vector<DiagnosticReferral>
filterCounterReferrals(const std::vector<DiagnosticReferral> &referrals, const QString &search);

/// "वापस कतार में" for a returned referral, else "टेस्ट के लिए भेजा गया".
QString counterStatusText(const DiagnosticReferral &referral);
bool isReturnedToQueue(const DiagnosticReferral &referral);

} // namespace parvelo
