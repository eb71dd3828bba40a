/*
 * Builds and recognises the marker maps that stand in written data for a commit time, a removal or
 * an increment. Each factory stores a kind text under the marker key and kindOf reads it back, so
 * both sides must spell the kinds alike. An increment also carries its number under "by", which
 * incrementOperand looks up.
 */
#include "platform/store/field_value.h"

#include "platform/store/store_exception.h"

namespace parvelo {

namespace {

Value sentinel(const char *kind, Value operand = {})
{
    ValueMap map;
    map.insert(FieldValue::markerKey(), Value(kind));
    // Without an operand the map has no "by" entry. An increment cannot end up that way, since it
    // refuses a null along with everything else that is not a number.
    if (!operand.isNull())
        map.insert(QStringLiteral("by"), std::move(operand));
    return Value(std::move(map));
}

} // namespace

const QString &FieldValue::markerKey()
{
    static const QString key = QStringLiteral("\u0001fieldValue");
    return key;
}

Value FieldValue::serverTimestamp()
{
    return sentinel("serverTimestamp");
}

Value FieldValue::deleteField()
{
    return sentinel("delete");
}

Value FieldValue::increment(Value by)
{
    if (!by.isNumber())
        throw StoreException(storecode::invalidArgument,
                             QStringLiteral("FieldValue.increment() needs a number"));
    return sentinel("increment", std::move(by));
}

FieldValue::Kind FieldValue::kindOf(const Value &value)
{
    if (!value.isMap())
        return Kind::None;
    const Value *marker = value.map().find(markerKey());
    if (!marker)
        return Kind::None;
    const QString &kind = marker->text();
    if (kind == u"serverTimestamp")
        return Kind::ServerTimestamp;
    if (kind == u"delete")
        return Kind::Delete;
    if (kind == u"increment")
        return Kind::Increment;
    return Kind::None;
}

const Value &FieldValue::incrementOperand(const Value &sentinel)
{
    return sentinel[u"by"];
}

} // namespace parvelo
