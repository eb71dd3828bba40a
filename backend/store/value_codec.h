#pragma once

#include "platform/value.h"

#include <QByteArray>

#include <vector>

namespace parvelo::valuecodec {

/// A compact typed encoding for stored documents: one tag byte per value, varints for
/// lengths, integers (zigzag) and timestamps (microseconds), raw IEEE doubles, UTF-8 texts,
/// maps in key order. Integers and doubles, null and absent stay apart.
QByteArray encode(const Value &value);
void encodeInto(QByteArray &out, const Value &value);

/// Throws FormatError for truncated or malformed input.
Value decode(const char *data, qsizetype size);
inline Value decode(const QByteArray &bytes)
{
    return decode(bytes.constData(), bytes.size());
}

/// Decodes only the named top-level fields of an encoded map (UTF-8 names), skipping the
/// rest without building them: what a query needs to filter and order a collection.
Value decodeFields(const char *data, qsizetype size, const std::vector<QByteArray> &names);

} // namespace parvelo::valuecodec
