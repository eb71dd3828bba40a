/*
 * Accepts integer storage after a range check, and a double only when it is finite, whole and in
 * range, so the final cast loses nothing.
 */
#include "models/api/json_integer.h"

#include <cmath>

namespace parvelo {

std::optional<qint64> jsonWholeNumber(const Value &value)
{
    if (const std::optional<qint64> i = value.toInt()) {
        if (*i >= 0 && *i <= kMaxJsonInteger)
            return i;
        return std::nullopt;
    }
    const std::optional<double> d = value.toDouble();
    if (!d || !std::isfinite(*d) || *d < 0 || *d > static_cast<double>(kMaxJsonInteger)
        || std::trunc(*d) != *d)
        return std::nullopt;
    return static_cast<qint64>(*d);
}

} // namespace parvelo
