#pragma once

#include "platform/value.h"

namespace parvelo {

/// Placeholders inside written data that the server resolves at commit: the commit time, the
/// removal of a field, an increment of a number. They are Values so that they sit in map
/// literals like any other field; the marker key is reserved and refused in stored data.
class FieldValue
{
public:
    enum class Kind { None, ServerTimestamp, Delete, Increment };

    static Value serverTimestamp();
    static Value deleteField();
    /// An integer or a double; integers stay integers while both sides are integers.
    static Value increment(Value by);

    static Kind kindOf(const Value &value);
    static const Value &incrementOperand(const Value &sentinel);
    /// The reserved key of the sentinel maps.
    static const QString &markerKey();
};

} // namespace parvelo
