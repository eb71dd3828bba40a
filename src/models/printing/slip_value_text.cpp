/*
 * Chooses the text for a stored value by its type, spelling out non-finite doubles before any
 * number formatting.
 */
#include "models/printing/slip_value_text.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace parvelo {

QString slipValueText(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Text:
        return value.text();
    case Value::Type::Int:
        return QString::number(*value.toInt());
    case Value::Type::Double: {
        const double d = *value.toDouble();
        // QString::number would write these special values as nan and inf.
        if (std::isnan(d))
            return u"NaN"_s;
        if (std::isinf(d))
            return d > 0 ? u"Infinity"_s : u"-Infinity"_s;
        // Fixed notation keeps amounts readable; only absurd magnitudes get an exponent.
        return QString::number(d, std::abs(d) < 1e21 ? 'f' : 'g', QLocale::FloatingPointShortest);
    }
    case Value::Type::Bool:
        return value.isTrue() ? u"true"_s : u"false"_s;
    default:
        return value.debugString();
    }
}

} // namespace parvelo
