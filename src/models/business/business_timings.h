#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace parvelo {

/// The weekly off-day choices, index 0 for none and 1 (Monday) to 7 (Sunday). The stored
/// "offDay" is one of these texts.
inline constexpr std::array<QStringView, 8> businessOffDayLabels {
    u"कोई छुट्टी नहीं",     u"सोमवार (Monday)", u"मंगलवार (Tuesday)",  u"बुधवार (Wednesday)",
    u"गुरुवार (Thursday)", u"शुक्रवार (Friday)", u"शनिवार (Saturday)", u"रविवार (Sunday)",
};

/// Opening hours of a business in India wall-clock minutes since midnight. A closing time
/// before the opening time means the business closes after midnight.
struct BusinessTimings
{
    int openTime = 0;
    int closeTime = 0;
    /// Both present or both absent.
    std::optional<int> lunchStart;
    std::optional<int> lunchEnd;
    /// 1 = Monday to 7 = Sunday.
    std::optional<int> offDay;

    /// The stored "timings" map. None gives none; a malformed map is a FormatError whose
    /// message is shown to the owner as it stands.
    static std::optional<BusinessTimings> parse(const Value &value);
    /// The stored form: times as "HH:mm", "breakEnabled", "00:00" break times when there is
    /// no break, and the off day as its label.
    Value toMap() const;

    bool operator==(const BusinessTimings &) const = default;
};

/// Minutes since midnight of an exact "HH:mm" text (00:00 to 23:59); anything else gives none.
std::optional<int> parseBusinessTime(const Value &value);

/// "HH:mm" of a number of minutes since midnight.
QString formatBusinessTime(int minutes);

} // namespace parvelo
