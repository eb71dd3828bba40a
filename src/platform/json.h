#pragma once

#include "platform/value.h"

#include <QByteArray>
#include <QByteArrayView>

#include <nlohmann/json_fwd.hpp>

namespace parvelo {

/// How a Value is written as JSON.
struct JsonEncodeOptions
{
    /// Write timestamps as ISO-8601 text (Timestamp::toIso8601). Off, a timestamp is refused:
    /// the reader would get back a text, so only callers that know that may ask for it.
    bool timestampsAsText = false;
};

/// Maps and lists nested deeper than this are refused in both directions, so hostile input
/// cannot exhaust the stack.
inline constexpr int kJsonMaxDepth = 100;

/// Writes compact UTF-8 JSON. Integers stay integers ("7") and doubles stay doubles ("7.0");
/// map keys keep their order. NaN, infinities, bytes and (unless asked for) timestamps are
/// refused with a FormatError.
QByteArray encodeJson(const Value &value, const JsonEncodeOptions &options = {});

/// Reads one JSON value. "7" gives an integer and "7.0" or "7e0" a double; texts stay texts
/// (no timestamps are guessed). Malformed input, integers outside 64 bits, duplicate keys in
/// an object and nesting deeper than kJsonMaxDepth are refused with a FormatError.
Value decodeJson(QByteArrayView json);

/// The value with the keys of every map, at any depth, sorted by UTF-16 code units; lists
/// keep their order. Two requests "have the same details" when their canonical JSON is equal.
Value canonicalValue(const Value &value);
/// encodeJson() of canonicalValue(): key order does not matter, list order and the spelling
/// of every number (1 is not 1.0) do.
QByteArray encodeCanonicalJson(const Value &value);

/// The same conversions to and from nlohmann's ordered JSON, for code that builds or reads
/// JSON through that library. Note that nlohmann's own parser turns integers beyond 64 bits
/// into doubles; decodeJson() refuses them, so read outside bytes with decodeJson().
nlohmann::ordered_json toJson(const Value &value, const JsonEncodeOptions &options = {});
Value fromJson(const nlohmann::ordered_json &json);

} // namespace parvelo
