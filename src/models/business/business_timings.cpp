/*
 * Converts opening hours between the stored map and minutes since midnight.
 * BusinessTimings::parse() checks the opening and closing times first, then the off day, then the
 * break, which is measured against those hours. The first problem found ends the parse with a
 * FormatError. toMap() writes a form that parse() reads back to the same timings.
 */
#include "models/business/business_timings.h"

#include "platform/errors.h"

namespace parvelo {

namespace {

constexpr int kMinutesPerDay = 24 * 60;

[[noreturn]] void refuse(QStringView message)
{
    throw FormatError(message.toString());
}

std::optional<int> parseOffDay(const Value &value)
{
    if (value.isNull())
        return std::nullopt;
    if (!value.isText())
        refuse(u"Select a valid weekly off day.");

    const QString text = value.text().trimmed().toLower();
    // The input is lower-cased before the comparison, so Latin entries here must be lower case.
    // Blank text also means no off day.
    static constexpr std::array<QStringView, 6> noOffDay {
        u"", u"none", u"no off day", u"no weekly off", u"कोई छुट्टी नहीं", u"कोई अवकाश नहीं",
    };
    for (QStringView none : noOffDay) {
        if (text == none)
            return std::nullopt;
    }

    static constexpr std::array<QStringView, 7> englishNames {
        u"monday", u"tuesday", u"wednesday", u"thursday", u"friday", u"saturday", u"sunday",
    };
    static constexpr std::array<QStringView, 7> hindiNames {
        u"सोमवार", u"मंगलवार", u"बुधवार", u"गुरुवार", u"शुक्रवार", u"शनिवार", u"रविवार",
    };
    for (int day = 1; day <= 7; ++day) {
        // `day` is both the result and the label index. The name arrays start with Monday at 0,
        // hence i - 1, while the labels keep 0 for no off day. "Tuesday" matches englishNames[1]
        // and gives 2.
        const auto i = std::size_t(day);
        if (text == englishNames[i - 1] || text == hindiNames[i - 1]
            || text == businessOffDayLabels[i].toString().toLower()) {
            return day;
        }
    }
    refuse(u"Select a valid weekly off day.");
}

// Wall-clock minutes, each from 0 to 1439; `end` is below `start` when the break crosses midnight.
struct Break
{
    int start;
    int end;
};

std::optional<Break> parseBreak(const Value &value, int openTime, int closeTime)
{
    const Value &enabledValue = value[u"breakEnabled"];
    if (!enabledValue.isNull() && !enabledValue.isBool())
        refuse(u"Choose whether the break is enabled.");
    const bool enabledGiven = enabledValue.isBool();
    // An explicit "off" wins before the times are read, so whatever they hold cannot cause a
    // refusal.
    if (enabledGiven && !enabledValue.isTrue())
        return std::nullopt;

    const Value &startValue = value[u"lunchStart"];
    const Value &endValue = value[u"lunchEnd"];
    // With no flag, a single break time is enough to go on, and the missing other one is then
    // refused.
    if (!enabledGiven && startValue.isNull() && endValue.isNull())
        return std::nullopt;

    const std::optional<int> start = parseBusinessTime(startValue);
    const std::optional<int> end = parseBusinessTime(endValue);
    if (!start || !end)
        refuse(u"Break start and end must use HH:mm.");
    if (*start == *end) {
        // Older profiles stored an empty break as equal times without "breakEnabled".
        if (!enabledGiven)
            return std::nullopt;
        refuse(u"Break start and end must be different.");
    }

    // Lay the day out on one line from the opening time, so that overnight hours and a
    // break across midnight compare as plain numbers.
    const int close = closeTime < openTime ? closeTime + kMinutesPerDay : closeTime;
    // Hours 18:00 to 02:00 run from 1080 to 1560 on this line. A break from 23:30 to 00:30 starts
    // at 1410, lasts 60 minutes and ends at 1470, so it fits. With hours 09:00 to 17:00, a break
    // at 08:00 moves to 1920, past the close at 1020, and is refused.
    const int lineStart = *start < openTime ? *start + kMinutesPerDay : *start;
    // Adding a full day before the remainder keeps a break across midnight from getting a negative
    // length.
    const int lineEnd = lineStart + (*end - *start + kMinutesPerDay) % kMinutesPerDay;
    // lineStart is never below openTime, so only the end needs a limit. The second test refuses a
    // break that fills the whole day.
    if (lineEnd > close || (lineStart == openTime && lineEnd == close))
        refuse(u"The break must fit inside business hours and leave booking time available.");
    // Returns the wall-clock times, not the line positions, which can exceed 23:59.
    return Break {*start, *end};
}

} // namespace

std::optional<int> parseBusinessTime(const Value &value)
{
    if (!value.isText())
        return std::nullopt;
    const QString &text = value.text();
    if (text.size() != 5 || text[2] != u':')
        return std::nullopt;
    const auto digit = [&text](qsizetype i) -> int {
        const char16_t c = text[i].unicode();
        // Accepts only ASCII digits; digits of other scripts give -1 and the text is refused.
        return c >= u'0' && c <= u'9' ? c - u'0' : -1;
    };
    const int h1 = digit(0), h2 = digit(1), m1 = digit(3), m2 = digit(4);
    if (h1 < 0 || h2 < 0 || m1 < 0 || m2 < 0)
        return std::nullopt;
    const int hours = h1 * 10 + h2;
    // Checking the tens digit is enough to keep minutes at 59 or less. "24:00" is refused.
    if (hours > 23 || m1 > 5)
        return std::nullopt;
    return hours * 60 + m1 * 10 + m2;
}

QString formatBusinessTime(int minutes)
{
    // 545 gives "09:05". Values from 0 to 1439 give texts that parseBusinessTime() accepts.
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<BusinessTimings> BusinessTimings::parse(const Value &value)
{
    if (value.isNull())
        return std::nullopt;
    if (!value.isMap())
        refuse(u"Business timings must contain valid hours.");

    const std::optional<int> open = parseBusinessTime(value[u"openTime"]);
    const std::optional<int> close = parseBusinessTime(value[u"closeTime"]);
    if (!open || !close)
        refuse(u"Opening and closing times must use HH:mm.");
    if (*open == *close)
        refuse(u"Opening and closing times must be different.");

    BusinessTimings timings;
    timings.openTime = *open;
    timings.closeTime = *close;
    timings.offDay = parseOffDay(value[u"offDay"]);
    // Both break fields are set together or not at all, which toMap() relies on when it derives
    // "breakEnabled" from the start alone.
    if (const std::optional<Break> lunch = parseBreak(value, *open, *close)) {
        timings.lunchStart = lunch->start;
        timings.lunchEnd = lunch->end;
    }
    return timings;
}

Value BusinessTimings::toMap() const
{
    const QString noBreak = QStringLiteral("00:00");
    ValueMap map;
    map.insert(QStringLiteral("openTime"), formatBusinessTime(openTime));
    map.insert(QStringLiteral("closeTime"), formatBusinessTime(closeTime));
    map.insert(QStringLiteral("breakEnabled"), lunchStart.has_value());
    map.insert(QStringLiteral("lunchStart"),
               lunchStart ? formatBusinessTime(*lunchStart) : noBreak);
    map.insert(QStringLiteral("lunchEnd"), lunchEnd ? formatBusinessTime(*lunchEnd) : noBreak);
    // Without an off day, index 0 writes the label that parseOffDay() reads as none. at() throws
    // for a day outside 0 to 7.
    map.insert(QStringLiteral("offDay"), businessOffDayLabels.at(std::size_t(offDay.value_or(0))));
    return map;
}

} // namespace parvelo
