#pragma once

// The documents the store benchmarks write, so that every figure in one run measures the same
// bytes.

#include "platform/value.h"

#include <QLatin1Char>
#include <QString>
#include <QStringView>

namespace parvelo::bench {

/// A day-queue token shaped as the queue writes it: flat fields, one small nested map.
inline Value tokenData(int n, QStringView status = u"waiting")
{
    using namespace Qt::StringLiterals;
    return Value(
        ValueMap {{u"tokenNumber"_s, n},
                  {u"status"_s, status.toString()},
                  {u"customerName"_s, u"रोगी संख्या %1"_s.arg(n)},
                  {u"customerPhone"_s, u"+9198%1"_s.arg(n, 8, 10, QLatin1Char('0'))},
                  {u"isVip"_s, n % 7 == 0},
                  {u"isEmergency"_s, false},
                  {u"feePaise"_s, 25000},
                  {u"createdAt"_s, Timestamp::fromMicros(1'767'225'600'000'000 + n)},
                  {u"vitals"_s, Value(ValueMap {{u"bp"_s, u"120/80"_s}, {u"pulse"_s, 72}})}});
}

} // namespace parvelo::bench
