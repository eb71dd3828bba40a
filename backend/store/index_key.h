#pragma once

#include "platform/value.h"

#include <QByteArray>

#include <span>

namespace parvelo {

/// The version of the index key encoding. Index rows written under another version are
/// rebuilt, so any change to the bytes below must raise it.
inline constexpr int kIndexKeyVersion = 1;

/// The longest text, in UTF-8 bytes, that a single-field index holds.
inline constexpr qsizetype kMaxIndexedTextBytes = 1500;

/// An order-preserving key: comparing two keys as bytes (memcmp, then the shorter first, as
/// SQLite compares blobs) gives the order of queryengine::compareValues. Equal values give
/// equal keys, so 7 and 7.0, and -0.0 and 0.0, share one key.
QByteArray indexKey(const Value &value);
void appendIndexKey(QByteArray &out, const Value &value);

/// The key of a tuple: compares field by field, and a tuple that is a prefix of another
/// sorts before it.
QByteArray compositeIndexKey(std::span<const Value> values);

/// Whether a top-level field's value gets a single-field index entry: not a list or a map,
/// and not a text longer than kMaxIndexedTextBytes.
bool isSingleFieldIndexable(const Value &value);

} // namespace parvelo
