/*
 * Converts values to and from a compact binary form in which a tag byte comes first and the
 * payload follows. Encoding appends to one growing buffer and calls itself for list items and map
 * entries. Decoding moves a single cursor forward over the caller's bytes, so each read must
 * consume exactly what the encoder wrote or everything after it is misread. Input that ends early,
 * has an unknown tag or nests too deeply ends in a FormatError. Callers can decode a whole value,
 * or only chosen top-level fields of a map while the rest is stepped over.
 */
#include "backend/store/value_codec.h"

#include "platform/errors.h"
#include "platform/utf8_text.h"

#include <QtEndian>

#include <bit>
#include <cstring>

namespace parvelo::valuecodec {

namespace {

// These numbers are part of the stored bytes: changing or reusing one would make existing data
// decode as another type. A new type needs a new number and a case in skip(), value() and
// encodeInto().
enum Tag : char {
    TagNull = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagInt = 3,
    TagDouble = 4,
    TagText = 5,
    TagTimestamp = 6,
    TagBytes = 7,
    TagList = 8,
    TagMap = 9,
};

// Writes seven bits per byte, lowest first, with the high bit set on every byte but the last. 300
// becomes 0xAC 0x02.
void putVarint(QByteArray &out, quint64 v)
{
    // 64 bits in groups of seven need at most ten bytes.
    char buffer[10];
    int n = 0;
    while (v >= 0x80) {
        buffer[n++] = char((v & 0x7F) | 0x80);
        v >>= 7;
    }
    buffer[n++] = char(v);
    out.append(buffer, n);
}

// Moves the sign to the lowest bit so that small negative numbers also give short varints: 0, -1,
// 1, -2 become 0, 1, 2, 3.
quint64 zigzag(qint64 v)
{
    return (quint64(v) << 1) ^ quint64(v >> 63);
}

qint64 unzigzag(quint64 v)
{
    return qint64(v >> 1) ^ -qint64(v & 1);
}

void putText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    putVarint(out, quint64(utf8.size()));
    out.append(utf8);
}

[[noreturn]] void malformed()
{
    throw FormatError(QStringLiteral("A stored document is damaged."));
}

// A cursor over bytes it does not own; they must outlive the reader and any view that utf8()
// returns.
class Reader
{
public:
    Reader(const char *data, qsizetype size)
        : _p(data)
        , _end(data + size)
    { }

    bool atEnd() const { return _p == _end; }

    char tag()
    {
        if (_p == _end)
            malformed();
        return *_p++;
    }

    quint64 varint()
    {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (_p == _end)
                malformed();
            const auto byte = quint8(*_p++);
            v |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return v;
        }
        // Ten bytes that all carry the continuation bit cannot come from putVarint().
        malformed();
    }

    const char *take(quint64 size)
    {
        // Compares against the bytes left instead of advancing the pointer first, so a huge length
        // cannot overflow it. Passing this check also means the size fits qsizetype.
        if (size > quint64(_end - _p))
            malformed();
        const char *start = _p;
        _p += size;
        return start;
    }

    QByteArrayView utf8()
    {
        const quint64 size = varint();
        return QByteArrayView(take(size), qsizetype(size));
    }

    // Steps over one value without building it. It must consume the same bytes as value() for each
    // tag, or decodeFields() loses its place.
    void skip(int depth)
    {
        // Bounds the recursion, so deeply nested input throws instead of exhausting the stack.
        if (depth > 100)
            malformed();
        switch (tag()) {
        case TagNull:
        case TagFalse:
        case TagTrue:
            return;
        case TagInt:
        case TagTimestamp:
            varint();
            return;
        case TagDouble:
            take(8);
            return;
        case TagText:
        case TagBytes:
            take(varint());
            return;
        case TagList: {
            const quint64 count = varint();
            for (quint64 i = 0; i < count; ++i)
                skip(depth + 1);
            return;
        }
        case TagMap: {
            const quint64 count = varint();
            for (quint64 i = 0; i < count; ++i) {
                take(varint());
                skip(depth + 1);
            }
            return;
        }
        default:
            malformed();
        }
    }

    QString text()
    {
        const quint64 size = varint();
        const char *start = take(size);
        return textFromUtf8(QByteArrayView(start, qsizetype(size)));
    }

    Value value(int depth)
    {
        if (depth > 100)
            malformed();
        switch (tag()) {
        case TagNull:
            return Value();
        case TagFalse:
            return Value(false);
        case TagTrue:
            return Value(true);
        case TagInt:
            return Value(unzigzag(varint()));
        case TagDouble: {
            quint64 bits = 0;
            // Copied because the eight bytes may lie at any alignment.
            std::memcpy(&bits, take(8), 8);
            return Value(std::bit_cast<double>(qFromLittleEndian(bits)));
        }
        case TagText:
            return Value(text());
        case TagTimestamp:
            return Value(Timestamp::fromMicros(unzigzag(varint())));
        case TagBytes: {
            const quint64 size = varint();
            const char *start = take(size);
            return Value::bytes(QByteArray(start, qsizetype(size)));
        }
        case TagList: {
            const quint64 count = varint();
            // Each item takes at least its tag byte, so a count above the bytes left is damaged;
            // checking first keeps reserve() from asking for a huge allocation.
            if (count > quint64(_end - _p))
                malformed();
            ValueList list;
            list.reserve(count);
            for (quint64 i = 0; i < count; ++i)
                list.push_back(value(depth + 1));
            return Value(std::move(list));
        }
        case TagMap: {
            const quint64 count = varint();
            if (count > quint64(_end - _p))
                malformed();
            ValueMap map;
            for (quint64 i = 0; i < count; ++i) {
                // Read in its own statement because the order in which arguments are evaluated is
                // unspecified, and the key precedes its value in the bytes.
                QString key = text();
                map.insert(key, value(depth + 1));
            }
            return Value(std::move(map));
        }
        default:
            malformed();
        }
    }

private:
    const char *_p;
    const char *_end;
};

} // namespace

// The root must be a map. Names are compared as UTF-8 bytes, and a name that the map lacks is
// simply absent from the result.
Value decodeFields(const char *data, qsizetype size, const std::vector<QByteArray> &names)
{
    Reader reader(data, size);
    if (reader.tag() != TagMap)
        malformed();
    const quint64 count = reader.varint();
    ValueMap map;
    for (quint64 i = 0; i < count; ++i) {
        // A view into the input, so keys that are not wanted are never converted to QString.
        const QByteArrayView key = reader.utf8();
        bool wanted = false;
        for (const QByteArray &name : names)
            wanted = wanted || key == name;
        // Both branches consume the value, leaving the cursor on the next key. Depth 1 matches
        // what a full decode gives a top-level field.
        if (wanted)
            map.insert(textFromUtf8(key), reader.value(1));
        else
            reader.skip(1);
    }
    return Value(std::move(map));
}

// Appends without clearing, which lets nested values share one buffer. The map {"a": 1} gives 09
// 01 01 61 03 02: tag, entry count, key length, key, integer tag, zigzag of 1.
void encodeInto(QByteArray &out, const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        out.append(TagNull);
        return;
    case Value::Type::Bool:
        out.append(value.isTrue() ? TagTrue : TagFalse);
        return;
    case Value::Type::Int:
        out.append(TagInt);
        putVarint(out, zigzag(*value.toInt()));
        return;
    case Value::Type::Double: {
        out.append(TagDouble);
        // A fixed byte order keeps the encoding the same on every platform.
        const quint64 bits = qToLittleEndian(std::bit_cast<quint64>(*value.toDouble()));
        out.append(reinterpret_cast<const char *>(&bits), 8);
        return;
    }
    case Value::Type::Text:
        out.append(TagText);
        putText(out, value.text());
        return;
    case Value::Type::Timestamp:
        out.append(TagTimestamp);
        putVarint(out, zigzag(value.toTimestamp()->micros()));
        return;
    case Value::Type::Bytes: {
        out.append(TagBytes);
        const QByteArray bytes = *value.toBytes();
        putVarint(out, quint64(bytes.size()));
        out.append(bytes);
        return;
    }
    case Value::Type::List:
        out.append(TagList);
        putVarint(out, value.list().size());
        for (const Value &item : value.list())
            encodeInto(out, item);
        return;
    case Value::Type::Map:
        out.append(TagMap);
        putVarint(out, quint64(value.map().size()));
        for (const auto &[key, item] : value.map()) {
            putText(out, key);
            encodeInto(out, item);
        }
        return;
    }
}

QByteArray encode(const Value &value)
{
    QByteArray out;
    out.reserve(256);
    encodeInto(out, value);
    return out;
}

Value decode(const char *data, qsizetype size)
{
    Reader reader(data, size);
    Value value = reader.value(0);
    // Bytes left after one complete value mean that the input is not what encode() produced.
    if (!reader.atEnd())
        malformed();
    return value;
}

} // namespace parvelo::valuecodec
