#pragma once

#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

class TokenDocument;

/// A token's stored field as screens and messages show it: storedFieldText (customer bookings may
/// store any type).
QString tokenFieldText(const Value &value);

/// Online bookings are never VIP or emergency, whatever their flags say.
bool tokenIsVip(const Value &token);
bool tokenIsEmergency(const Value &token);

/// Negative, 0 or positive: emergency before VIP before the rest, then the lower number;
/// a token without a valid number sorts after every numbered one.
int compareWaitingTokens(const Value &a, const Value &b);
/// The same order over tokens already read.
int compareWaitingTokens(const TokenDocument &a, const TokenDocument &b);

/// The waiting tokens other than the one being served, in calling order; tokens that compare
/// equal keep their input order.
ValueList waitingTokens(const ValueList &tokens, qint64 currentToken);
qsizetype waitingTokenCount(const ValueList &tokens, qint64 currentToken);

/// The first waiting token, in input order, whose number is `currentToken`; none when
/// `currentToken` is below 1.
std::optional<Value> currentWaitingToken(const ValueList &tokens, qint64 currentToken);

/// The business details that opening a day queue copies from the profile `users/{businessId}`,
/// in writing order: `businessId`, `date`, `state`, `district`, `tehsil`, `category` ("Other"
/// when absent or null), `businessName` ("Clinic"), `address`, and `timings` only when the
/// profile holds a map. Values are copied as stored.
ValueMap queueMetadata(const QString &businessId, const QString &dateKey, const Value &profile);

/// Why the business profile `users/{businessId}` may not run a token queue, checked in one
/// order by the client that opens a day queue and the back end that issues into it; none when
/// it may. Anything but a map is a missing profile.
std::optional<QString> queueProfileRefusal(const Value &profile);

} // namespace parvelo
