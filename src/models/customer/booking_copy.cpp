/*
 * Builds the customer's copy of a token and turns a stored copy back into a booking receipt. id()
 * joins queue id and number with the separator, and receiptOf() splits them again. The business
 * and day in a copy come from parsing the queue id, not from the token, which is what lets
 * receiptOf() check a copy's fields against its own id.
 */
#include "models/customer/booking_copy.h"

#include "models/accounts/user_schema.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kSeparator = u"__"_s;

} // namespace

QString BookingCopy::id(const QString &queueId, qint64 tokenNumber)
{
    return queueId + kSeparator + TokenSchema::tokenId(tokenNumber);
}

QString BookingCopy::path(const QString &uid, const QString &queueId, qint64 tokenNumber)
{
    return UserSchema::bookingPath(uid, queueId, TokenSchema::tokenId(tokenNumber));
}

std::optional<ValueMap> BookingCopy::fromToken(const QString &queueId, qint64 tokenNumber,
                                               const Value &token)
{
    const std::optional<QueueIdParts> identity = QueueSchema::parseQueueId(queueId);
    if (!identity)
        return std::nullopt;
    ValueMap copy;
    copy.insert(u"businessId"_s, identity->businessId);
    copy.insert(u"queueDate"_s, identity->dateKey);
    copy.insert(u"tokenNumber"_s, tokenNumber);
    // Status is written even when the token has none, whereas the two optional fields below get a
    // key only when there is something to store.
    copy.insert(u"status"_s, token[TokenSchema::Field::status]);
    const Value &diagnosticStatus = token[TokenSchema::Field::diagnosticStatus];
    if (!diagnosticStatus.isNull())
        copy.insert(TokenSchema::Field::diagnosticStatus.toString(), diagnosticStatus);
    const Value &businessName = token[TokenSchema::Field::businessName];
    if (businessName.isText())
        copy.insert(TokenSchema::Field::businessName.toString(), businessName);
    return copy;
}

std::optional<ValueMap> BookingCopy::receiptOf(const QString &copyId, const Value &copy)
{
    // The number is digits only, so the last separator is the one that ends the queue id.
    const qsizetype cut = copyId.lastIndexOf(kSeparator);
    if (cut < 0 || !copy.isMap())
        return std::nullopt;
    const QString queueId = copyId.left(cut);
    const std::optional<QueueIdParts> identity = QueueSchema::parseQueueId(queueId);
    // For "a__b__12" the cut falls at 4, leaving "a__b" as the queue id and "12" for the number.
    const std::optional<qint64> tokenNumber
        = TokenSchema::parseTokenId(QStringView(copyId).mid(cut + kSeparator.size()));
    // Both parses are tested first, since the comparisons dereference them. A copy placed under
    // another id, or with one of these three fields changed, gives no receipt.
    if (!identity || !tokenNumber || copy[u"businessId"] != Value(identity->businessId)
        || copy[u"queueDate"] != Value(identity->dateKey)
        || copy[u"tokenNumber"] != Value(*tokenNumber))
        return std::nullopt;
    const Value &businessName = copy[TokenSchema::Field::businessName];
    ValueMap receipt;
    receipt.insert(u"queueId"_s, queueId);
    receipt.insert(u"businessId"_s, identity->businessId);
    // The key is present either way, so a copy without a name yields an empty text.
    receipt.insert(u"businessName"_s, businessName.isText() ? businessName : Value(u""_s));
    receipt.insert(u"queueDate"_s, identity->dateKey);
    receipt.insert(u"tokenNumber"_s, *tokenNumber);
    return receipt;
}

} // namespace parvelo
