#pragma once

#include "platform/value.h"

#include <QByteArray>

#include <optional>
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

/// The key of a value in a descending index column: every byte inverted. Keys are
/// prefix-free, so inverted keys compare in exactly the opposite order.
QByteArray invertedKey(QByteArray key);

/// The first key that sorts after every key starting with `prefix`: the bound that ends a
/// range of keys sharing a prefix. Keys never start with 0xFF, so "\xFF" ends them all.
QByteArray keyPrefixEnd(QByteArray prefix);

/// The first byte of every key of a value of this value's type: keys of one type lie in
/// [typeKeyStart, typeKeyStart + 1).
char typeKeyStart(const Value &value);

/// Whether a value gets an index entry: not a text longer than kMaxIndexedTextBytes, nor a
/// list or a map whose key is longer than that.
bool isSingleFieldIndexable(const Value &value);
/// The value's key when it gets an index entry.
std::optional<QByteArray> indexedKey(const Value &value);

} // namespace parvelo
