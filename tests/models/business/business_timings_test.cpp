/*
 * Checks the reading and writing of opening hours, a daily break and a weekly off day, with times
 * held as minutes since midnight. Parsing takes a loosely typed map and gives either a value,
 * nothing for null input, or a FormatError whose text tells which check failed first. Small
 * builders make the input maps, and tables cover refusals, the fit of the break and the accepted
 * spellings. The writing tests fix the stored form, and a last sweep feeds that form back into the
 * parser and expects the same value.
 */
#include "models/business/business_timings.h"

#include "platform/errors.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <QString>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace parvelo {

// It has to stand in the namespace of BusinessTimings, because GoogleTest finds it through the
// argument's type; inside the test namespace it would not be found. Failures then show the stored
// map as text. Being static, it stays local to this source file.
static void PrintTo(const BusinessTimings &t, std::ostream *os)
{
    *os << t.toMap().debugString().toStdString();
}

} // namespace parvelo

namespace parvelo::business_timings_test {
namespace {

using test::text;

// Gives minutes since midnight: hm(19, 59) is 1199. There is no range check, so callers must stay
// within 00:00 and 23:59 to get a valid time of 0 to 1439.
constexpr int hm(int hours, int minutes)
{
    return hours * 60 + minutes;
}

// A stored map with the given members; a null Value leaves the key out.
Value timingsMap(std::initializer_list<std::pair<const char *, Value>> members)
{
    ValueMap map;
    for (const auto &[key, value] : members)
        map.insert(QString::fromUtf8(key), value);
    return map;
}

// --- parseBusinessTime / formatBusinessTime ---------------------------------------------

TEST(BusinessTime, ParsesOnlyExactTwentyFourHourTexts)
{
    struct Case
    {
        Value input;
        std::optional<int> expected;
    };
    // The text must be exactly two digits, a colon and two digits, within 00:00 to 23:59. Nothing
    // is trimmed, so "12:00 " fails, and the number 540 is refused although it is what "09:00"
    // parses to.
    const std::vector<Case> cases {
        {text("00:00"), 0},
        {text("09:00"), 540},
        {text("19:59"), hm(19, 59)},
        {text("23:59"), 1439},
        {Value(), std::nullopt},
        {Value(540), std::nullopt},
        {Value(9.0), std::nullopt},
        {text(""), std::nullopt},
        {text("9:00"), std::nullopt},
        {text("24:00"), std::nullopt},
        {text("12:60"), std::nullopt},
        {text("12:00 "), std::nullopt},
        {text(" 12:00"), std::nullopt},
        {text("12.00"), std::nullopt},
        {text("1a:00"), std::nullopt},
        {text("१२:००"), std::nullopt}, // Devanagari digits are not accepted as HH:mm
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.debugString().toStdString());
        EXPECT_EQ(parseBusinessTime(c.input), c.expected);
    }
}

TEST(BusinessTime, FormatsWithTwoDigitsEach)
{
    EXPECT_EQ(formatBusinessTime(0).toStdString(), "00:00");
    EXPECT_EQ(formatBusinessTime(61).toStdString(), "01:01");
    EXPECT_EQ(formatBusinessTime(540).toStdString(), "09:00");
    EXPECT_EQ(formatBusinessTime(1439).toStdString(), "23:59");
    // Goes through all 1440 minutes of a day, so formatting and parsing are shown to be inverse to
    // each other over the whole range and not just for the samples above.
    for (int minutes = 0; minutes < 1440; ++minutes)
        ASSERT_EQ(parseBusinessTime(formatBusinessTime(minutes)), minutes);
}

// --- parse: refusals and the order of the checks -----------------------------------------

struct RefusalCase
{
    const char *name;

    friend void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

    // Any Value is possible here, not just a map, since parse must also refuse text, lists and
    // numbers.
    Value input;
    const char *message;
};

class TimingsRefusalTest : public testing::TestWithParam<RefusalCase>
{ };

// Several rows break more than one rule at once and expect the message of the earlier check.
// Together they fix the order: hours first, then the off day, then the break flag, then the break
// times. Reordering the checks in parse would change which message appears.
TEST_P(TimingsRefusalTest, FailsWithTheFirstFailingCheck)
{
    EXPECT_EQ(test::thrownMessage<FormatError>([&] { BusinessTimings::parse(GetParam().input); }),
              GetParam().message);
}

// The messages stand in the order in which the checks run. They are compared as whole texts, so a
// change of wording in parse has to be repeated here.
const char *const kHours = "Business timings must contain valid hours.";
const char *const kOpenCloseFormat = "Opening and closing times must use HH:mm.";
const char *const kOpenCloseEqual = "Opening and closing times must be different.";
const char *const kOffDay = "Select a valid weekly off day.";
const char *const kBreakFlag = "Choose whether the break is enabled.";
const char *const kBreakFormat = "Break start and end must use HH:mm.";
const char *const kBreakEqual = "Break start and end must be different.";
const char *const kBreakFit
    = "The break must fit inside business hours and leave booking time available.";

// The flag must be a real boolean: the text "true" and the number 1 are refused. Without a flag
// the break is judged from its times, so a start without an end is a format error, and a break of
// 16:00 to 18:00 in a shop that closes at 17:00 still fails the fit check. With the flag set,
// missing times and equal times are errors.
INSTANTIATE_TEST_SUITE_P(
    Refusals, TimingsRefusalTest,
    testing::Values(
        RefusalCase {"Text", text("09:00-17:00"), kHours},
        RefusalCase {"List", Value(ValueList {text("09:00"), text("17:00")}), kHours},
        RefusalCase {"Number", Value(540), kHours},
        RefusalCase {"EmptyMap", Value(ValueMap {}), kOpenCloseFormat},
        RefusalCase {"OpenMissing", timingsMap({{"closeTime", text("17:00")}}), kOpenCloseFormat},
        RefusalCase {"CloseSingleDigitHour",
                     timingsMap({{"openTime", text("09:00")}, {"closeTime", text("5:00")}}),
                     kOpenCloseFormat},
        RefusalCase {"OpenAsMinutes",
                     timingsMap({{"openTime", Value(540)}, {"closeTime", text("17:00")}}),
                     kOpenCloseFormat},
        RefusalCase {"OpenEqualsClose",
                     timingsMap({{"openTime", text("09:00")}, {"closeTime", text("09:00")}}),
                     kOpenCloseEqual},
        RefusalCase {"EqualHoursBeforeBadOffDay",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("09:00")},
                                 {"offDay", text("funday")}}),
                     kOpenCloseEqual},
        RefusalCase {"OffDayAsNumber",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"offDay", Value(7)}}),
                     kOffDay},
        RefusalCase {"OffDayUnknownText",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"offDay", text("funday")}}),
                     kOffDay},
        RefusalCase {"OffDayBeforeBadBreak",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"offDay", text("someday")},
                                 {"breakEnabled", true},
                                 {"lunchStart", text("8:00")},
                                 {"lunchEnd", text("18:00")}}),
                     kOffDay},
        RefusalCase {"OffDayBeforeBadBreakFlag",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"offDay", Value(1)},
                                 {"breakEnabled", text("yes")}}),
                     kOffDay},
        RefusalCase {"BreakFlagAsText",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"breakEnabled", text("true")},
                                 {"lunchStart", text("13:00")},
                                 {"lunchEnd", text("14:00")}}),
                     kBreakFlag},
        RefusalCase {"BreakFlagAsNumberBeforeBadTimes",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"breakEnabled", Value(1)},
                                 {"lunchStart", text("1 pm")}}),
                     kBreakFlag},
        RefusalCase {"OnlyBreakStartGiven",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"lunchStart", text("13:00")}}),
                     kBreakFormat},
        RefusalCase {"BreakEnabledWithoutTimes",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"breakEnabled", true}}),
                     kBreakFormat},
        RefusalCase {"BreakEnabledWithBadEnd",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"breakEnabled", true},
                                 {"lunchStart", text("13:00")},
                                 {"lunchEnd", text("14:00 ")}}),
                     kBreakFormat},
        RefusalCase {"BreakEnabledWithEqualTimes",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"breakEnabled", true},
                                 {"lunchStart", text("13:00")},
                                 {"lunchEnd", text("13:00")}}),
                     kBreakEqual},
        RefusalCase {"LegacyBreakOutsideHours",
                     timingsMap({{"openTime", text("09:00")},
                                 {"closeTime", text("17:00")},
                                 {"lunchStart", text("16:00")},
                                 {"lunchEnd", text("18:00")}}),
                     kBreakFit}),
    test::CaseName());

// --- parse: the break must fit the opening hours ---------------------------------------

struct FitCase
{
    const char *name;

    friend void PrintTo(const FitCase &c, std::ostream *os) { *os << c.name; }

    const char *open;
    const char *close;
    const char *start;
    const char *end;
    // False means that parse must throw the message about the fit, and no other one, so the times
    // in such a row have to be well formed and different from each other.
    bool fits;
};

class BreakFitTest : public testing::TestWithParam<FitCase>
{ };

TEST_P(BreakFitTest, AcceptsOnlyABreakInsideTheHours)
{
    const FitCase &c = GetParam();
    // The flag is set in each case, so the break is always requested outright and never inferred
    // from its times. With no off day in the map, the fit is the one rule left that can fail for
    // these rows.
    const Value input = timingsMap({{"openTime", text(c.open)},
                                    {"closeTime", text(c.close)},
                                    {"breakEnabled", true},
                                    {"lunchStart", text(c.start)},
                                    {"lunchEnd", text(c.end)}});
    if (!c.fits) {
        EXPECT_EQ(test::thrownMessage<FormatError>([&] { BusinessTimings::parse(input); }),
                  kBreakFit);
        // A refused row ends here; going on would call parse again outside the lambda and let its
        // exception escape from the test.
        return;
    }
    const std::optional<BusinessTimings> timings = BusinessTimings::parse(input);
    // Stops the test when there is no value, because the next lines reach into the optional.
    ASSERT_TRUE(timings);
    // Both sides are optional minutes, so this shows that the break is present as well as that it
    // has the right time.
    EXPECT_EQ(timings->lunchStart, parseBusinessTime(text(c.start)));
    EXPECT_EQ(timings->lunchEnd, parseBusinessTime(text(c.end)));
}

// The results agree with counting minutes from opening, past midnight if needed. For 20:00 to
// 02:00 the night is 360 minutes long: 23:30 to 00:30 lies at 210 to 270 and fits, while 01:30 to
// 03:00 lies at 330 to 420 and runs over. A break may touch either end, but one that covers the
// whole span leaves nothing to book and is refused.
INSTANTIATE_TEST_SUITE_P(
    Breaks, BreakFitTest,
    testing::Values(FitCase {"Midday", "09:00", "17:00", "13:00", "14:00", true},
                    FitCase {"StartsAtOpening", "09:00", "17:00", "09:00", "10:00", true},
                    FitCase {"EndsAtClosing", "09:00", "17:00", "16:00", "17:00", true},
                    FitCase {"FillsTheDay", "09:00", "17:00", "09:00", "17:00", false},
                    FitCase {"RunsPastClosing", "09:00", "17:00", "16:00", "18:00", false},
                    FitCase {"BeforeOpening", "09:00", "17:00", "08:00", "08:30", false},
                    FitCase {"StartsAtClosing", "09:00", "17:00", "17:00", "17:30", false},
                    FitCase {"EndBeforeStartWrapsPastClosing", "09:00", "17:00", "14:00", "13:00",
                             false},
                    FitCase {"OvernightAcrossMidnight", "20:00", "02:00", "23:30", "00:30", true},
                    FitCase {"OvernightAfterMidnight", "20:00", "02:00", "01:00", "01:30", true},
                    FitCase {"OvernightRunsPastClosing", "20:00", "02:00", "01:30", "03:00", false},
                    FitCase {"OvernightFillsTheNight", "20:00", "02:00", "20:00", "02:00", false},
                    FitCase {"OvernightBeforeOpening", "20:00", "02:00", "19:00", "19:30", false}),
    test::CaseName());

// --- parse: accepted forms -------------------------------------------------------------

struct AcceptCase
{
    const char *name;

    friend void PrintTo(const AcceptCase &c, std::ostream *os) { *os << c.name; }

    Value input;
    // Compared as a whole, so a row also checks that members it does not mention, such as the
    // break or the off day, come out empty.
    BusinessTimings expected;
};

class TimingsAcceptTest : public testing::TestWithParam<AcceptCase>
{ };

TEST_P(TimingsAcceptTest, ParsesToTheExpectedValue)
{
    // A row whose input is refused throws here, and GoogleTest reports that as a failure of the
    // row.
    const std::optional<BusinessTimings> timings = BusinessTimings::parse(GetParam().input);
    ASSERT_TRUE(timings);
    EXPECT_EQ(*timings, GetParam().expected);
}

// Gives the members for 09:00 to 17:00 and adds those of the row, so that each row shows only what
// it is about. kDayShift is the matching parsed value; the two must be changed together.
Value dayShift(std::initializer_list<std::pair<const char *, Value>> more)
{
    ValueMap map {{QStringLiteral("openTime"), text("09:00")},
                  {QStringLiteral("closeTime"), text("17:00")}};
    for (const auto &[key, value] : more)
        map.insert(QString::fromUtf8(key), value);
    return map;
}

// The members in order are opening, closing, break start, break end and off day. An empty optional
// means no break or no off day.
const BusinessTimings kDayShift {hm(9, 0), hm(17, 0), std::nullopt, std::nullopt, std::nullopt};

// Days count from Monday as 1 to Sunday as 7. Works on a copy, so the shared kDayShift stays as it
// is.
BusinessTimings dayShiftOff(int day)
{
    BusinessTimings t = kDayShift;
    t.offDay = day;
    return t;
}

// Takes minutes since midnight and sets both ends, as a break with only one end is not something
// parse accepts. The values are not checked here.
BusinessTimings dayShiftBreak(int start, int end)
{
    BusinessTimings t = kDayShift;
    t.lunchStart = start;
    t.lunchEnd = end;
    return t;
}

// A false flag makes parse ignore the break times altogether, even "lunch" or a number. A missing
// or null flag falls back on the times: equal ones mean no break, where a true flag would make
// them an error. Null, blank text and several phrases mean no off day. A day is found by its full
// label or by its Hindi or English name alone, with blanks around it and letter case ignored, so "
// SUNDAY " gives 7.
INSTANTIATE_TEST_SUITE_P(
    Accepted, TimingsAcceptTest,
    testing::Values(
        AcceptCase {"HoursOnly", dayShift({}), kDayShift},
        AcceptCase {
            "Overnight", timingsMap({{"openTime", text("20:00")}, {"closeTime", text("02:00")}}),
            BusinessTimings {hm(20, 0), hm(2, 0), std::nullopt, std::nullopt, std::nullopt}},
        AcceptCase {"BreakDisabledIgnoresBreakTimes",
                    dayShift({{"breakEnabled", false},
                              {"lunchStart", text("lunch")},
                              {"lunchEnd", Value(5)}}),
                    kDayShift},
        AcceptCase {"BreakDisabledIgnoresABreakOutsideHours",
                    dayShift({{"breakEnabled", false},
                              {"lunchStart", text("07:00")},
                              {"lunchEnd", text("07:00")}}),
                    kDayShift},
        AcceptCase {"LegacyEqualBreakTimesMeanNoBreak",
                    dayShift({{"lunchStart", text("13:00")}, {"lunchEnd", text("13:00")}}),
                    kDayShift},
        AcceptCase {"LegacyBreakWithoutFlag",
                    dayShift({{"lunchStart", text("13:00")}, {"lunchEnd", text("14:00")}}),
                    dayShiftBreak(hm(13, 0), hm(14, 0))},
        AcceptCase {
            "NullFlagCountsAsAbsent",
            dayShift({{"breakEnabled", Value()}, {"lunchStart", Value()}, {"lunchEnd", Value()}}),
            kDayShift},
        AcceptCase {"BreakEnabled",
                    dayShift({{"breakEnabled", true},
                              {"lunchStart", text("13:00")},
                              {"lunchEnd", text("14:00")}}),
                    dayShiftBreak(hm(13, 0), hm(14, 0))},
        AcceptCase {"OffDayNull", dayShift({{"offDay", Value()}}), kDayShift},
        AcceptCase {"OffDayEmpty", dayShift({{"offDay", text("  ")}}), kDayShift},
        AcceptCase {"OffDayNone", dayShift({{"offDay", text("none")}}), kDayShift},
        AcceptCase {"OffDayNoOffDayAnyCase", dayShift({{"offDay", text("No Off Day")}}), kDayShift},
        AcceptCase {"OffDayNoWeeklyOff", dayShift({{"offDay", text("no weekly off")}}), kDayShift},
        AcceptCase {"OffDayNoneLabel", dayShift({{"offDay", text("कोई छुट्टी नहीं")}}), kDayShift},
        AcceptCase {"OffDayNoneHindiAlternative", dayShift({{"offDay", text("कोई अवकाश नहीं")}}),
                    kDayShift},
        AcceptCase {"OffDayEnglishCapitalsWithBlanks", dayShift({{"offDay", text(" SUNDAY ")}}),
                    dayShiftOff(7)},
        AcceptCase {"OffDayLabel", dayShift({{"offDay", text("रविवार (Sunday)")}}), dayShiftOff(7)},
        AcceptCase {"OffDayLabelLowerCase", dayShift({{"offDay", text("सोमवार (monday)")}}),
                    dayShiftOff(1)},
        AcceptCase {"OffDayHindiName", dayShift({{"offDay", text("बुधवार")}}), dayShiftOff(3)},
        AcceptCase {"OffDayEnglishName", dayShift({{"offDay", text("Saturday")}}), dayShiftOff(6)}),
    test::CaseName());

TEST(BusinessTimingsParse, NoStoredTimingsGiveNone)
{
    // Null means that nothing was stored and is not an error. An empty map is different: it counts
    // as timings without hours and is refused with the message about the format of the opening and
    // closing times.
    EXPECT_EQ(BusinessTimings::parse(Value()), std::nullopt);
}

TEST(BusinessTimingsParse, EveryOffDayLabelReadsBackAsItsIndex)
{
    // The position in the label list is the day number, with position 0 for no off day. Since
    // parse gives an empty optional in that case, value_or(0) brings it back to the index.
    // Reordering the labels would change the meaning of the numbers.
    for (std::size_t i = 0; i < businessOffDayLabels.size(); ++i) {
        SCOPED_TRACE(i);
        const auto timings
            = BusinessTimings::parse(dayShift({{"offDay", businessOffDayLabels[i]}}));
        ASSERT_TRUE(timings);
        EXPECT_EQ(timings->offDay.value_or(0), int(i));
    }
}

// --- toMap -----------------------------------------------------------------------------

TEST(BusinessTimingsToMap, WritesTheNormalisedFormInStoredKeyOrder)
{
    // Without a break the flag is false and both times are still written, as "00:00". Reading this
    // back gives no break, because a false flag makes parse ignore the times. A missing off day is
    // written as its Hindi label and not left out.
    const Value withoutExtras = kDayShift.toMap();
    const std::vector<QString> expectedKeys {
        QStringLiteral("openTime"),   QStringLiteral("closeTime"), QStringLiteral("breakEnabled"),
        QStringLiteral("lunchStart"), QStringLiteral("lunchEnd"),  QStringLiteral("offDay")};
    // The wanted order is not alphabetical, so the map has to keep the order in which toMap
    // inserts its members.
    EXPECT_EQ(withoutExtras.map().keys(), expectedKeys);
    EXPECT_EQ(withoutExtras,
              timingsMap({{"openTime", text("09:00")},
                          {"closeTime", text("17:00")},
                          {"breakEnabled", false},
                          {"lunchStart", text("00:00")},
                          {"lunchEnd", text("00:00")},
                          {"offDay", text("कोई छुट्टी नहीं")}}));

    // An overnight value with a break across midnight is written with plain clock times and
    // nothing to mark the next day; parse must work that out from closing being earlier than
    // opening. The minutes of 2:05 show the padding, and day 2 becomes the Tuesday label.
    const BusinessTimings overnight {hm(20, 0), hm(2, 5), hm(23, 30), hm(0, 30), 2};
    EXPECT_EQ(overnight.toMap(),
              timingsMap({{"openTime", text("20:00")},
                          {"closeTime", text("02:05")},
                          {"breakEnabled", true},
                          {"lunchStart", text("23:30")},
                          {"lunchEnd", text("00:30")},
                          {"offDay", text("मंगलवार (Tuesday)")}}));
}

TEST(BusinessTimingsToMap, ParsingTheStoredFormGivesTheSameValue)
{
    // Used for all four times at once, which makes 9 to the power of 4, or 6561, combinations. The
    // first and last minute of the day are included, and the mix of early and late times yields
    // day shifts as well as nights that cross midnight.
    const std::vector<int> times {0,         hm(0, 30), hm(2, 0),   hm(9, 0), hm(13, 0),
                                  hm(17, 0), hm(20, 0), hm(23, 30), 1439};
    int withBreak = 0;
    int overnightWithBreak = 0;
    for (int open : times) {
        for (int close : times) {
            for (int start : times) {
                for (int end : times) {
                    // The off day is drawn from the times to vary it without a fifth loop, and the
                    // remainder by 8 keeps the index between 0 and 7. For example, opening at 540
                    // with a break from 780 gives 1320, which divides evenly and selects label 0.
                    const Value input = timingsMap(
                        {{"openTime", formatBusinessTime(open)},
                         {"closeTime", formatBusinessTime(close)},
                         {"breakEnabled", true},
                         {"lunchStart", formatBusinessTime(start)},
                         {"lunchEnd", formatBusinessTime(end)},
                         {"offDay", businessOffDayLabels[std::size_t((open + start) % 8)]}});
                    // Declared outside the try block so that the result is still there after it.
                    std::optional<BusinessTimings> parsed;
                    try {
                        parsed = BusinessTimings::parse(input);
                    } catch (const FormatError &) {
                        // Many combinations are invalid by design, such as equal hours or a break
                        // that does not fit, and are skipped. Only FormatError is caught, so an
                        // exception of another type still fails the test.
                        continue;
                    }
                    ASSERT_TRUE(parsed);
                    ++withBreak;
                    // Closing before opening marks a night shift. Equal times need no thought
                    // here, since parse has already refused them.
                    overnightWithBreak += close < open ? 1 : 0;

                    // The same hours are also tried as a value built by hand without break and off
                    // day. That covers the placeholders toMap writes in this case, which must read
                    // back as empty optionals and not as a break at midnight.
                    for (const BusinessTimings &t :
                         {*parsed, BusinessTimings {open, close, {}, {}, {}}}) {
                        // Compares values and not maps: the input may be spelled in other ways,
                        // but what toMap writes must parse to an equal value. The map is printed
                        // on failure, as the loop gives no other hint about the combination.
                        EXPECT_EQ(BusinessTimings::parse(t.toMap()), t)
                            << t.toMap().debugString().toStdString();
                    }
                }
            }
        }
    }
    // Guard against a fixture that silently stops producing valid breaks.
    EXPECT_GT(withBreak, 100);
    // Counted apart from the total, because day shifts alone could satisfy the first limit while
    // the night shifts were all being skipped.
    EXPECT_GT(overnightWithBreak, 10);
}

} // namespace
} // namespace parvelo::business_timings_test
