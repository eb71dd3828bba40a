#include "backend/store/index_key.h"

#include "platform/store/text_order.h"

#include <QString>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace parvelo {

namespace {

// Type tags in the cross-type order. The end of a list or a map is a zero byte, below every
// tag, so that a shorter list sorts first.
enum Tag : char {
    TagEnd = 0x00,
    TagNull = 0x10,
    TagBool = 0x20,
    TagNumber = 0x30,
    TagTimestamp = 0x40,
    TagText = 0x50,
    TagBytes = 0x60,
    TagList = 0x70,
    TagMap = 0x78,
};

// The class of a number, then for finite non-zero numbers a fixed-width magnitude.
enum NumberClass : char {
    NumberNaN = 0x01,
    NumberMinusInfinity = 0x02,
    NumberNegative = 0x03,
    NumberZero = 0x04,
    NumberPositive = 0x05,
    NumberPlusInfinity = 0x06,
};

// Below the smallest binary exponent of a double (-1074), so the biased exponent is positive.
constexpr int kExponentBias = 1100;

void appendBigEndian(QByteArray &out, quint64 bits, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((bits >> (8 * i)) & 0xFF));
}

// A magnitude written as 1.fraction × 2^exponent: ints and doubles are both exact in this
// form, so 2^53 + 1 and the double 2^53 stay apart and 7 and 7.0 meet.
void appendMagnitude(QByteArray &out, bool negative, int exponent, quint64 fraction)
{
    out.append(negative ? NumberNegative : NumberPositive);
    const int biased = exponent + kExponentBias;
    quint64 e = quint64(biased);
    // A larger negative magnitude is a smaller number.
    if (negative) {
        e = ~e;
        fraction = ~fraction;
    }
    appendBigEndian(out, e, 2);
    appendBigEndian(out, fraction, 8);
}

// The bits below the leading one of `magnitude`, left-aligned.
quint64 fractionBelow(quint64 magnitude, int leadingBit)
{
    return leadingBit == 0 ? 0 : magnitude << (64 - leadingBit);
}

void appendInt(QByteArray &out, qint64 i)
{
    if (i == 0) {
        out.append(NumberZero);
        return;
    }
    const bool negative = i < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(i) : quint64(i);
    const int leadingBit = int(std::bit_width(magnitude)) - 1;
    appendMagnitude(out, negative, leadingBit, fractionBelow(magnitude, leadingBit));
}

void appendDouble(QByteArray &out, double d)
{
    if (std::isnan(d)) {
        out.append(NumberNaN);
        return;
    }
    if (std::isinf(d)) {
        out.append(d < 0 ? NumberMinusInfinity : NumberPlusInfinity);
        return;
    }
    if (d == 0) {
        out.append(NumberZero);
        return;
    }
    const quint64 bits = std::bit_cast<quint64>(std::fabs(d));
    const int biasedExponent = int(bits >> 52);
    const quint64 mantissa = bits & ((quint64(1) << 52) - 1);
    if (biasedExponent == 0) {
        // Subnormal: mantissa × 2^-1074, normalised to its own leading bit.
        const int leadingBit = int(std::bit_width(mantissa)) - 1;
        appendMagnitude(out, d < 0, leadingBit - 1074, fractionBelow(mantissa, leadingBit));
        return;
    }
    appendMagnitude(out, d < 0, biasedExponent - 1023, mantissa << 12);
}

void appendUtf8Escaped(QByteArray &out, char byte)
{
    // Zero bytes are escaped so that "\0\1" can end the text and sort below any content.
    out.append(byte);
    if (byte == 0)
        out.append(char(0xFF));
}

void appendTerminator(QByteArray &out)
{
    out.append(char(0x00));
    out.append(char(0x01));
}

void appendCodePoint(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        appendUtf8Escaped(out, char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// UTF-8, whose byte order is code point order. A QString may still hold an unpaired
// surrogate, which compareValues places after every paired one (a high one just before the
// pairs it would start); such units get byte forms that keep that order instead of U+FFFD.
void appendText(QByteArray &out, const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0xD800 || unit > 0xDFFF) {
            appendCodePoint(out, unit);
        } else if (unit <= 0xDBFF) {
            const char16_t next = i + 1 < n ? text[i + 1].unicode() : 0;
            const char32_t base = 0x10000 + (char32_t(unit - 0xD800) << 10);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                appendCodePoint(out, base + (next - 0xDC00));
                ++i;
            } else {
                appendCodePoint(out, base);
                out.back() = char(0x7F); // below every continuation byte
            }
        } else {
            const int offset = unit - 0xDC00;
            out.append(char(0xF5)); // above every four-byte lead
            out.append(char(0x80 | (offset >> 6)));
            out.append(char(0x80 | (offset & 0x3F)));
        }
    }
    appendTerminator(out);
}

void appendBytes(QByteArray &out, const QByteArray &bytes)
{
    for (const char byte : bytes)
        appendUtf8Escaped(out, byte);
    appendTerminator(out);
}

// The same total order as the query engine uses for texts, also for map keys.
bool textLess(const QString &a, const QString &b)
{
    return compareText(a, b) < 0;
}

} // namespace

void appendIndexKey(QByteArray &out, const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        out.append(TagNull);
        return;
    case Value::Type::Bool:
        out.append(TagBool);
        out.append(value.isTrue() ? char(1) : char(0));
        return;
    case Value::Type::Int:
        out.append(TagNumber);
        appendInt(out, *value.toInt());
        return;
    case Value::Type::Double:
        out.append(TagNumber);
        appendDouble(out, *value.toDouble());
        return;
    case Value::Type::Timestamp:
        out.append(TagTimestamp);
        appendBigEndian(out, quint64(value.toTimestamp()->micros()) ^ (quint64(1) << 63), 8);
        return;
    case Value::Type::Text:
        out.append(TagText);
        appendText(out, value.text());
        return;
    case Value::Type::Bytes:
        out.append(TagBytes);
        appendBytes(out, *value.toBytes());
        return;
    case Value::Type::List:
        out.append(TagList);
        for (const Value &element : value.list())
            appendIndexKey(out, element);
        out.append(TagEnd);
        return;
    case Value::Type::Map: {
        out.append(TagMap);
        std::vector<QString> keys = value.map().keys();
        std::sort(keys.begin(), keys.end(), textLess);
        for (const QString &key : keys) {
            out.append(TagText);
            appendText(out, key);
            appendIndexKey(out, value.map().value(key));
        }
        out.append(TagEnd);
        return;
    }
    }
}

QByteArray indexKey(const Value &value)
{
    QByteArray out;
    appendIndexKey(out, value);
    return out;
}

QByteArray compositeIndexKey(std::span<const Value> values)
{
    QByteArray out;
    for (const Value &value : values)
        appendIndexKey(out, value);
    return out;
}

QByteArray invertedKey(QByteArray key)
{
    for (char &byte : key)
        byte = char(~byte);
    return key;
}

QByteArray keyPrefixEnd(QByteArray prefix)
{
    while (!prefix.isEmpty() && quint8(prefix.back()) == 0xFF)
        prefix.chop(1);
    if (prefix.isEmpty())
        return QByteArray(1, char(0xFF));
    prefix.back() = char(quint8(prefix.back()) + 1);
    return prefix;
}

char typeKeyStart(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return TagNull;
    case Value::Type::Bool:
        return TagBool;
    case Value::Type::Int:
    case Value::Type::Double:
        return TagNumber;
    case Value::Type::Timestamp:
        return TagTimestamp;
    case Value::Type::Text:
        return TagText;
    case Value::Type::Bytes:
        return TagBytes;
    case Value::Type::List:
        return TagList;
    case Value::Type::Map:
        return TagMap;
    }
    return TagNull;
}

std::optional<QByteArray> indexedKey(const Value &value)
{
    if (value.isText() && !isSingleFieldIndexable(value))
        return std::nullopt;
    QByteArray key = indexKey(value);
    if ((value.isList() || value.isMap()) && key.size() > kMaxIndexedTextBytes)
        return std::nullopt;
    return key;
}

bool isSingleFieldIndexable(const Value &value)
{
    if (value.isList() || value.isMap())
        return indexKey(value).size() <= kMaxIndexedTextBytes;
    if (!value.isText())
        return true;
    // Most texts are short; only those that might be too long are measured.
    const QString &text = value.text();
    if (text.size() * 3 <= kMaxIndexedTextBytes)
        return true;
    return text.toUtf8().size() <= kMaxIndexedTextBytes;
}

} // namespace parvelo
