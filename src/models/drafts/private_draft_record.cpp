/*
 * Turns a private draft into its stored JSON and back. The constructor passes the form's data
 * through JSON, so a record in memory already holds what a later decode() would give. decode()
 * works from the outside in: size, then version and shape, then scope, then time, and it builds
 * the record only after all of these pass.
 */
#include "models/drafts/private_draft_record.h"

#include "platform/errors.h"
#include "platform/json.h"

#include <optional>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

// Encoding fails here, before a record exists, so toJson() does not meet form data that JSON
// cannot hold.
ValueMap copiedThroughJson(const ValueMap &data)
{
    return decodeJson(encodeJson(Value(data))).map();
}

[[noreturn]] void invalid()
{
    throw FormatError(PrivateDraftRecord::invalidMessage.toString());
}

QString requiredText(const Value &json, QStringView member)
{
    const std::optional<QString> text = json[member].toText();
    if (!text)
        invalid();
    return *text;
}

} // namespace

PrivateDraftRecord::PrivateDraftRecord(const ValueMap &data, PrivateDraftScope scope,
                                       Timestamp updatedAt)
    : _scope(std::move(scope))
    , _updatedAt(updatedAt)
    , _data(copiedThroughJson(data))
{ }

QString PrivateDraftRecord::formatUpdatedAt(Timestamp updatedAt)
{
    // toIso8601() always writes six fraction digits; stored drafts carry three unless the
    // microseconds say otherwise.
    QString text = updatedAt.toIso8601();
    // Drops the last three fraction digits and keeps the closing letter: 123000 microseconds turn
    // ".123000Z" into ".123Z", while 123456 stay whole.
    if (updatedAt.micros() % 1000 == 0)
        text.remove(text.size() - 4, 3);
    return text;
}

QByteArray PrivateDraftRecord::toJson() const
{
    const ValueMap stored {
        {u"version"_s, 1},
        {u"uid"_s, _scope.uid()},
        {u"businessId"_s, _scope.businessId()},
        {u"kind"_s, _scope.kind()},
        {u"documentId"_s, _scope.documentId()},
        {u"baseRevision"_s, _scope.baseRevision()},
        {u"updatedAt"_s, formatUpdatedAt(_updatedAt)},
        {u"data"_s, _data},
    };
    return encodeJson(Value(stored));
}

PrivateDraftRecord PrivateDraftRecord::decode(QStringView text)
{
    // The limit counts UTF-8 bytes, not QString units, and is applied before parsing; exactly
    // 65536 bytes still pass.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > maxEncodedBytes)
        throw FormatError(tooLargeMessage.toString());
    const Value json = decodeJson(utf8);
    // Read as a number, so 1 and 1.0 both match; a missing version is an empty optional, which
    // differs from 1.0 and is refused.
    const std::optional<double> version = json[u"version"].toNumber();
    if (!json.isMap() || version != 1.0 || !json[u"data"].isMap())
        invalid();
    const std::optional<qint64> revision = json[u"baseRevision"].toInt();
    if (!revision)
        invalid();
    PrivateDraftScope scope(requiredText(json, u"uid"), requiredText(json, u"businessId"),
                            requiredText(json, u"kind"), requiredText(json, u"documentId"),
                            *revision);
    // The scope's constructor checks nothing, so a stored identity has to be validated here.
    scope.validate();
    const std::optional<Timestamp> updatedAt
        = Timestamp::fromIso8601(requiredText(json, u"updatedAt"));
    if (!updatedAt)
        invalid();
    return PrivateDraftRecord(json[u"data"].map(), std::move(scope), *updatedAt);
}

} // namespace parvelo
