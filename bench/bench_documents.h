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

/// Two patients share each phone, as family members booked from one number do.
inline QString phoneOfFamily(int family)
{
    using namespace Qt::StringLiterals;
    return u"+9197%1"_s.arg(family, 8, 10, QLatin1Char('0'));
}

/// A patient record as the booking form saves it.
inline Value patientData(int n)
{
    using namespace Qt::StringLiterals;
    return Value(ValueMap {{u"businessId"_s, u"bench-clinic"_s},
                           {u"patientId"_s, u"P-%1"_s.arg(n, 6, 10, QLatin1Char('0'))},
                           {u"name"_s, u"रोगी %1"_s.arg(n)},
                           {u"phone"_s, phoneOfFamily(n / 2)},
                           {u"age"_s, QString::number(20 + n % 60)},
                           {u"gender"_s, n % 2 ? u"female"_s : u"male"_s},
                           {u"address"_s, u"Ward %1, Jaipur"_s.arg(n % 40)}});
}

} // namespace parvelo::bench
