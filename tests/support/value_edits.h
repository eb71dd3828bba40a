#pragma once

#include "platform/value.h"

#include <utility>

namespace parvelo::test {

/// A copy of `map` with `key` set, for tables of cases that differ in one field.
inline ValueMap with(ValueMap map, const QString &key, Value value)
{
    map.insert(key, std::move(value));
    return map;
}

/// A copy of `map` without `key`.
inline ValueMap without(ValueMap map, const QString &key)
{
    map.remove(key);
    return map;
}

} // namespace parvelo::test
