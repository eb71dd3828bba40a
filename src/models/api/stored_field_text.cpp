#include "models/api/stored_field_text.h"

#include <QLocale>

#include <cmath>

namespace parvelo {

QString storedFieldText(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return QString();
    case Value::Type::Text:
        return value.text();
    case Value::Type::Bool:
        return value.isTrue() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::Int:
        return QString::number(*value.toInt());
    case Value::Type::Double: {
        const double d = *value.toDouble();
        // "1.5e+06" is no amount a money field takes back; only absurd sizes keep the exponent.
        const char format = std::isfinite(d) && std::abs(d) < 1e21 ? 'f' : 'g';
        return QString::number(d, format, QLocale::FloatingPointShortest);
    }
    default:
        return value.debugString();
    }
}

} // namespace parvelo
