/*
 * Converts between a token's number and its texts: the stored field, the document id and the
 * document path. tokenId() writes the id and parseTokenId() accepts just what tokenId() can write,
 * so a number and its id match one to one. Both paths are built on collectionPath().
 */
#include "models/queue/token_schema.h"

#include "models/api/json_integer.h"
#include "models/queue/queue_schema.h"

#include <algorithm>

namespace parvelo {

std::optional<qint64> tokenNumberOf(const Value &token)
{
    const std::optional<qint64> number = jsonWholeNumber(token[TokenSchema::Field::tokenNumber]);
    if (!number || *number < 1)
        return std::nullopt;
    return number;
}

namespace TokenSchema {

QString tokenId(qint64 number)
{
    return QString::number(number);
}

std::optional<qint64> parseTokenId(QStringView tokenId)
{
    // Sixteen digits hold every number up to the bound; the round trip refuses leading zeros.
    if (tokenId.isEmpty() || tokenId.size() > 16
        || !std::all_of(tokenId.begin(), tokenId.end(),
                        [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    // Sixteen digits are far below the limit of qint64, so this cannot overflow. "0007" gives 7
    // here and is then refused, because 7 is written back as "7".
    const qint64 number = tokenId.toLongLong();
    if (number < 1 || number > kMaxJsonInteger || QString::number(number) != tokenId)
        return std::nullopt;
    return number;
}

QString collectionPath(const QString &queueId)
{
    return QueueSchema::path(queueId) + u'/' + collection.toString();
}

QString path(const QString &queueId, qint64 number)
{
    return collectionPath(queueId) + u'/' + tokenId(number);
}

} // namespace TokenSchema

} // namespace parvelo
