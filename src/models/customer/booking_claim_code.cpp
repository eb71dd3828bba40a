/*
 * Makes and checks the codes that link a counter booking to a customer. A six-digit code comes
 * from codeOf(), is described with its expiry by document(), and is later judged by isLiveFor()
 * against both that document and the token. A long code carries its own secret instead, which
 * secretMatches() compares with the hash kept on the token. Nothing here touches storage; callers
 * pass in the values and the current time.
 */
#include "models/customer/booking_claim_code.h"

#include "models/business/business_clock.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_schema.h"
#include "platform/json.h"

#include <QCryptographicHash>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

} // namespace

bool BookingClaimCode::isCode(QStringView text)
{
    if (text.size() != 6)
        return false;
    for (const QChar c : text) {
        // QChar::isDigit() would also accept digits of other scripts, such as Devanagari; this
        // range does not.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString BookingClaimCode::codeOf(quint32 number)
{
    // The remainder keeps the result at six digits: 42 gives "000042", and 1,000,042 gives the
    // same.
    return u"%1"_s.arg(number % codeCount, 6, 10, QLatin1Char('0'));
}

QString BookingClaimCode::path(const QString &code)
{
    return collection.toString() + u'/' + code;
}

Timestamp BookingClaimCode::expiryOf(QDate queueDate)
{
    // The extra day reaches the end of the seventh day: for 1 March this is the start of 9 March,
    // so 8 March is still covered.
    return businessDayStart(queueDate.addDays(liveDaysAfterDate + 1));
}

bool BookingClaimCode::isFinished(const Value &token)
{
    const Value &status = token[TokenSchema::Field::status];
    return status == Value(TokenStatus::completed.toString())
        || status == Value(TokenStatus::cancelled.toString());
}

bool BookingClaimCode::tokenTakesClaims(const Value &token, QDate queueDate, Timestamp now)
{
    // The date is tested before expiryOf() uses it. At the exact expiry instant the token no
    // longer takes claims.
    return token.isMap() && !isFinished(token) && queueDate.isValid() && now < expiryOf(queueDate);
}

ValueMap BookingClaimCode::document(const QString &code, const QueueDay &day, qint64 tokenNumber,
                                    Timestamp now)
{
    return ValueMap {
        {Field::code.toString(), code},
        {Field::queueId.toString(), day.id()},
        {Field::businessId.toString(), day.businessId()},
        {Field::tokenNumber.toString(), tokenNumber},
        {Field::createdAt.toString(), now},
        {Field::expiresAt.toString(), expiryOf(day.date())},
    };
}

bool BookingClaimCode::isLiveFor(const Value &claim, const QString &code, const QString &queueId,
                                 qint64 tokenNumber, const Value &token, Timestamp now)
{
    const std::optional<Timestamp> expiresAt = claim[Field::expiresAt].toTimestamp();
    // The token names one code at a time, so a claim document stops being live once the token
    // names another, even before it expires. Whether the token is finished is not looked at here;
    // tokenTakesClaims() covers that.
    return claim.isMap() && claim[Field::code] == Value(code)
        && claim[Field::queueId] == Value(queueId)
        && claim[Field::tokenNumber] == Value(tokenNumber) && expiresAt && now < *expiresAt
        && token[tokenCodeField] == Value(code);
}

QString BookingClaimCode::secretHash(const QString &secret)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool BookingClaimCode::secretMatches(const QString &secret, const Value &storedHash)
{
    // A token without a stored hash therefore matches no secret.
    if (!storedHash.isText())
        return false;
    const QByteArray expected = storedHash.text().toLatin1();
    const QByteArray given = secretHash(secret).toLatin1();
    // Both are 64 hex digits when the hash is sound; a damaged one never matches, and the
    // loop always runs over the given hash's full length.
    unsigned difference = expected.size() == given.size() ? 0U : 1U;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const char other = i < expected.size() ? expected.at(i) : '\0';
        // Differences are gathered with OR; returning at the first one would let the running time
        // show how many leading digits agree.
        difference |= unsigned(static_cast<unsigned char>(given.at(i) ^ other));
    }
    return difference == 0;
}

QString BookingClaimCode::longCode(const QString &queueId, qint64 tokenNumber,
                                   const QString &secret)
{
    const Value claim(ValueMap {{u"queueId"_s, queueId},
                                {u"tokenId"_s, TokenSchema::tokenId(tokenNumber)},
                                {u"claimSecret"_s, secret}});
    const QByteArray json = encodeJson(claim);
    return u"RQ57."_s
        + QString::fromLatin1(
               json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace parvelo
