/*
 * Filters and orders a day's tokens for calling, and prepares and vets the profile data for
 * opening a queue. Nothing here keeps state: the caller passes the token list and the current
 * token number each time. The status and number checks on stored tokens are shared, so a list, its
 * count and the lookup of the served token agree on what waiting means. Both comparison overloads
 * reduce a token to a priority and an optional number and end in one function, so stored and
 * already read tokens sort alike.
 */
#include "models/queue/queue_logic.h"

#include "models/accounts/user_schema.h"
#include "models/api/stored_field_text.h"
#include "models/business/business_category.h"
#include "models/queue/queue_texts.h"
#include "models/queue/token_document.h"

#include <algorithm>
#include <iterator>

namespace parvelo {

namespace {

int priorityOf(const Value &token)
{
    if (tokenIsEmergency(token))
        return 0;
    if (tokenIsVip(token))
        return 1;
    return 2;
}

int priorityOf(const TokenDocument &token)
{
    if (token.isEmergency())
        return 0;
    if (token.isVip())
        return 1;
    return 2;
}

// Priority decides first, so VIP number 9 comes before ordinary number 3 (1 - 2 is negative).
// Within one priority the numbers decide: 3 comes before 9.
int compareByPriorityThenNumber(int priorityA, std::optional<qint64> numberA, int priorityB,
                                std::optional<qint64> numberB)
{
    const int byPriority = priorityA - priorityB;
    if (byPriority != 0)
        return byPriority;
    // The numbers are compared rather than subtracted, because a qint64 difference could overflow
    // or lose its sign when narrowed to int.
    if (numberA && numberB)
        return *numberA < *numberB ? -1 : (*numberA > *numberB ? 1 : 0);
    if (numberA)
        return -1;
    if (numberB)
        return 1;
    return 0;
}

bool hasWaitingStatus(const Value &token)
{
    // A status of another type than text counts as not waiting.
    const Value &status = token[u"status"];
    return status.isText() && status.text() == TokenStatus::waiting;
}

bool isWaitingToken(const Value &token, qint64 currentToken)
{
    if (!hasWaitingStatus(token))
        return false;
    const std::optional<qint64> number = tokenNumberOf(token);
    // A token without a valid number is left out, since the queue could not name it as served.
    return number && *number != currentToken;
}

} // namespace

QString tokenFieldText(const Value &value)
{
    return storedFieldText(value);
}

bool tokenIsVip(const Value &token)
{
    // Only a stored true for `bookedByCustomer` cancels the flag; when that field is absent the
    // flag still counts.
    return !token[u"bookedByCustomer"].isTrue() && token[u"isVip"].isTrue();
}

bool tokenIsEmergency(const Value &token)
{
    return !token[u"bookedByCustomer"].isTrue() && token[u"isEmergency"].isTrue();
}

int compareWaitingTokens(const Value &a, const Value &b)
{
    return compareByPriorityThenNumber(priorityOf(a), tokenNumberOf(a), priorityOf(b),
                                       tokenNumberOf(b));
}

int compareWaitingTokens(const TokenDocument &a, const TokenDocument &b)
{
    return compareByPriorityThenNumber(priorityOf(a), a.tokenNumber(), priorityOf(b),
                                       b.tokenNumber());
}

ValueList waitingTokens(const ValueList &tokens, qint64 currentToken)
{
    ValueList waiting;
    std::copy_if(
        tokens.begin(), tokens.end(), std::back_inserter(waiting),
        [currentToken](const Value &token) { return isWaitingToken(token, currentToken); });
    // The sort must be stable, otherwise two tokens with the same priority and number could swap
    // places between calls.
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const Value &a, const Value &b) { return compareWaitingTokens(a, b) < 0; });
    return waiting;
}

qsizetype waitingTokenCount(const ValueList &tokens, qint64 currentToken)
{
    return std::count_if(tokens.begin(), tokens.end(), [currentToken](const Value &token) {
        return isWaitingToken(token, currentToken);
    });
}

std::optional<Value> currentWaitingToken(const ValueList &tokens, qint64 currentToken)
{
    if (currentToken < 1)
        return std::nullopt;
    const auto found
        = std::find_if(tokens.begin(), tokens.end(), [currentToken](const Value &token) {
              // An empty number never equals `currentToken`, so damaged tokens are passed over.
              return hasWaitingStatus(token) && tokenNumberOf(token) == currentToken;
          });
    if (found == tokens.end())
        return std::nullopt;
    return *found;
}

ValueMap queueMetadata(const QString &businessId, const QString &dateKey, const Value &profile)
{
    // Only null is replaced. An empty text or a value of another type in the profile is copied
    // unchanged.
    const auto orDefault = [&](QStringView key, const QString &fallback) {
        const Value &value = profile[key];
        return value.isNull() ? Value(fallback) : value;
    };
    ValueMap fields;
    fields.insert(QStringLiteral("businessId"), businessId);
    fields.insert(QStringLiteral("date"), dateKey);
    fields.insert(QStringLiteral("state"), orDefault(u"state", QString()));
    fields.insert(QStringLiteral("district"), orDefault(u"district", QString()));
    fields.insert(QStringLiteral("tehsil"), orDefault(u"tehsil", QString()));
    fields.insert(QStringLiteral("category"), orDefault(u"category", QStringLiteral("Other")));
    fields.insert(QStringLiteral("businessName"),
                  orDefault(u"businessName", QStringLiteral("Clinic")));
    fields.insert(QStringLiteral("address"), orDefault(u"address", QString()));
    if (profile[u"timings"].isMap())
        fields.insert(QStringLiteral("timings"), profile[u"timings"]);
    return fields;
}

std::optional<QString> queueProfileRefusal(const Value &profile)
{
    // The order decides which message wins: a blocked account in the politician category is told
    // about the visitor list, not the block.
    if (!profile.isMap())
        return UserSchema::profileMissingMessage;
    if (BusinessCategory::isPolitician(profile[u"category"]))
        return QueueText::officeUsesVisitorList;
    if (profile[u"adminAccessBlocked"].isTrue())
        return UserSchema::blockedMessage;
    if (profile[u"accountDeactivated"].isTrue())
        return UserSchema::deactivatedMessage;
    return std::nullopt;
}

} // namespace parvelo
