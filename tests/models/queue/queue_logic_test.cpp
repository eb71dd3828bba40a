#include "models/queue/queue_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

Value token(Value number, ValueMap extra = {})
{
    ValueMap map {{u"tokenNumber"_s, std::move(number)}, {u"status"_s, u"waiting"_s}};
    for (const auto &[key, value] : extra)
        map.insert(key, value);
    return map;
}

std::vector<qint64> numbersOf(const ValueList &tokens)
{
    std::vector<qint64> numbers;
    for (const Value &t : tokens)
        numbers.push_back(tokenNumberOf(t).value_or(-1));
    return numbers;
}

TEST(QueueDateKeyTest, PadsEachFieldWithoutZoneConversion)
{
    EXPECT_EQ(queueDateKey(QDate(2026, 3, 9)), u"2026-03-09"_s);
    EXPECT_EQ(queueDateKey(QDate(2026, 1, 5)), u"2026-01-05"_s);
    EXPECT_EQ(queueDateKey(QDate(2024, 12, 31)), u"2024-12-31"_s);
    EXPECT_EQ(queueDateKey(QDate(999, 7, 1)), u"0999-07-01"_s);
    EXPECT_EQ(queueDateKey(QDate(5, 1, 1)), u"0005-01-01"_s);
}

TEST(QueueDateKeyTest, ParsesOnlyTheExactKeyOfARealDay)
{
    EXPECT_EQ(parseQueueDateKey(u"2026-03-09"), QDate(2026, 3, 9));
    EXPECT_EQ(parseQueueDateKey(u"2024-02-29"), QDate(2024, 2, 29));
    EXPECT_EQ(parseQueueDateKey(u"0999-07-01"), QDate(999, 7, 1));
    for (const QString &key :
         {u"2025-02-29"_s, u"2024-02-30"_s, u"2026-13-01"_s, u"2026-00-10"_s, u"0000-01-01"_s,
          u"2026-1-05"_s, u"2026-01-5"_s, u"+026-01-05"_s, u"2026-+1-05"_s, u" 2026-01-05"_s,
          u"2026-01-05 "_s, u"2026/01/05"_s, u"2026-01-05T00"_s, u"२०२६-०१-०५"_s, QString()}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(parseQueueDateKey(key), std::nullopt);
    }
}

TEST(TokenNumberOfTest, AcceptsOnlyFiniteWholePositiveNumbers)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The largest double below 2^63 still fits; 2^63 and beyond must not be converted.
    const double belowInt64Bound = std::nextafter(9223372036854775808.0, 0.0);
    const struct
    {
        const char *name;
        Value number;
        std::optional<qint64> expected;
    } cases[] = {
        {"int", Value(12), 12},
        {"whole double", Value(12.0), 12},
        {"one", Value(1), 1},
        {"int max", Value(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max()},
        {"double below 2^63", Value(belowInt64Bound), qint64(belowInt64Bound)},
        {"double 2^63", Value(9223372036854775808.0), std::nullopt},
        {"double 1e300", Value(1e300), std::nullopt},
        {"text", Value(u"12"_s), std::nullopt},
        {"fraction", Value(12.5), std::nullopt},
        {"zero", Value(0), std::nullopt},
        {"zero double", Value(0.0), std::nullopt},
        {"negative", Value(-3), std::nullopt},
        {"negative double", Value(-3.0), std::nullopt},
        {"infinity", Value(inf), std::nullopt},
        {"negative infinity", Value(-inf), std::nullopt},
        {"nan", Value(std::nan("")), std::nullopt},
        {"bool", Value(true), std::nullopt},
        {"null", Value(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokenNumberOf(token(c.number)), c.expected);
    }
    EXPECT_EQ(tokenNumberOf(ValueMap {{u"status"_s, u"waiting"_s}}), std::nullopt);
    EXPECT_EQ(tokenNumberOf(Value(12)), std::nullopt);
}

TEST(IsValidPhoneTest, TenAsciiDigitsAfterTrimming)
{
    const struct
    {
        QString text;
        bool valid;
    } cases[] = {
        {u"9876543210"_s, true},
        {u"  9876543210\t\n"_s, true},
        {u"+919876543210"_s, false},
        {u"919876543210"_s, false},
        {u"987654321"_s, false},
        {u"98765432100"_s, false},
        {u"98765 43210"_s, false},
        {u"98765-43210"_s, false},
        {u""_s, false},
        {u"९८७६५४३२१०"_s, false}, // Devanagari
        {u"٩٨٧٦٥٤٣٢١٠"_s, false}, // Arabic-Indic
        {u"987654321९"_s, false}, // one Devanagari digit
        {u"９８７６５４３２１０"_s, false}, // full-width
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isValidPhone(c.text), c.valid);
    }
}

TEST(TokenPriorityTest, OnlyRealBooleansCountAndOnlineBookingsNeverJumpTheQueue)
{
    const struct
    {
        const char *name;
        ValueMap fields;
        bool vip;
        bool emergency;
    } cases[] = {
        {"plain", {}, false, false},
        {"vip", {{u"isVip"_s, true}}, true, false},
        {"emergency", {{u"isEmergency"_s, true}}, false, true},
        {"both", {{u"isVip"_s, true}, {u"isEmergency"_s, true}}, true, true},
        {"vip as text", {{u"isVip"_s, u"true"_s}}, false, false},
        {"emergency as number", {{u"isEmergency"_s, 1}}, false, false},
        {"booked vip", {{u"isVip"_s, true}, {u"bookedByCustomer"_s, true}}, false, false},
        {"booked emergency",
         {{u"isEmergency"_s, true}, {u"bookedByCustomer"_s, true}},
         false,
         false},
        {"booked as text", {{u"isVip"_s, true}, {u"bookedByCustomer"_s, u"true"_s}}, true, false},
        {"booked false", {{u"isEmergency"_s, true}, {u"bookedByCustomer"_s, false}}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Value t = token(1, c.fields);
        EXPECT_EQ(tokenIsVip(t), c.vip);
        EXPECT_EQ(tokenIsEmergency(t), c.emergency);
    }
}

TEST(CompareWaitingTokensTest, PriorityThenNumberWithUnnumberedLast)
{
    const Value emergency = token(9, {{u"isEmergency"_s, true}});
    const Value vip = token(2, {{u"isVip"_s, true}});
    const Value low = token(1);
    const Value high = token(7.0);
    const Value unnumbered = token(u"3"_s);
    const Value otherUnnumbered = token(Value());

    EXPECT_LT(compareWaitingTokens(emergency, vip), 0);
    EXPECT_GT(compareWaitingTokens(vip, emergency), 0);
    EXPECT_LT(compareWaitingTokens(vip, low), 0);
    EXPECT_LT(compareWaitingTokens(low, high), 0);
    EXPECT_GT(compareWaitingTokens(high, low), 0);
    EXPECT_EQ(compareWaitingTokens(low, token(1.0)), 0);
    EXPECT_LT(compareWaitingTokens(high, unnumbered), 0);
    EXPECT_GT(compareWaitingTokens(unnumbered, high), 0);
    EXPECT_EQ(compareWaitingTokens(unnumbered, otherUnnumbered), 0);
    // Priority outranks the missing number.
    EXPECT_LT(compareWaitingTokens(token(Value(), {{u"isVip"_s, true}}), low), 0);
}

TEST(WaitingTokensTest, EmergencyThenVipThenLowestNumber)
{
    const ValueList tokens = {
        token(1),
        token(2, {{u"isVip"_s, true}}),
        token(9, {{u"isEmergency"_s, true}}),
    };
    EXPECT_EQ(numbersOf(waitingTokens(tokens, 0)), (std::vector<qint64> {9, 2, 1}));
}

TEST(WaitingTokensTest, OnlineBookingFlaggedVipSortsAmongNormalTokens)
{
    const ValueList tokens = {
        token(5),
        token(3, {{u"isVip"_s, true}, {u"bookedByCustomer"_s, true}}),
        token(8, {{u"isVip"_s, true}}),
        token(6, {{u"isVip"_s, true}, {u"isEmergency"_s, true}}),
        token(1),
    };
    EXPECT_EQ(numbersOf(waitingTokens(tokens, 0)), (std::vector<qint64> {6, 8, 1, 3, 5}));
}

TEST(WaitingTokensTest, LeavesOutTheCurrentOtherStatusesAndUnnumberedTokens)
{
    const ValueList tokens = {
        token(4),
        token(3),
        token(2, {{u"status"_s, u"skipped"_s}}),
        token(5, {{u"status"_s, u"completed"_s}}),
        token(6, {{u"status"_s, u"pending_approval"_s}}),
        token(7, {{u"status"_s, u"Waiting"_s}}),
        token(0),
        token(u"8"_s),
        token(9.5),
        ValueMap {{u"tokenNumber"_s, 10}},
        token(11.0),
    };
    EXPECT_EQ(numbersOf(waitingTokens(tokens, 3)), (std::vector<qint64> {4, 11}));
    EXPECT_EQ(waitingTokenCount(tokens, 3), 2);
    // With nobody served every waiting numbered token takes part.
    EXPECT_EQ(numbersOf(waitingTokens(tokens, 0)), (std::vector<qint64> {3, 4, 11}));
    EXPECT_EQ(waitingTokenCount(tokens, 0), 3);
}

TEST(WaitingTokensTest, EqualTokensKeepTheirInputOrder)
{
    // Duplicated numbers (a damaged queue) must not be reordered between refreshes.
    ValueList tokens;
    for (int i = 0; i < 40; ++i)
        tokens.push_back(token(i % 2 == 0 ? 4 : 2, {{u"marker"_s, i}}));
    const ValueList waiting = waitingTokens(tokens, 0);
    ASSERT_EQ(waiting.size(), tokens.size());
    std::vector<qint64> markers;
    for (const Value &t : waiting)
        markers.push_back(*t[u"marker"].toInt());
    std::vector<qint64> expected;
    for (int i = 1; i < 40; i += 2)
        expected.push_back(i);
    for (int i = 0; i < 40; i += 2)
        expected.push_back(i);
    EXPECT_EQ(markers, expected);
}

TEST(CurrentWaitingTokenTest, FirstWaitingTokenWithTheCurrentNumber)
{
    const ValueList tokens = {
        token(5, {{u"status"_s, u"completed"_s}, {u"marker"_s, u"done"_s}}),
        token(5.0, {{u"marker"_s, u"first"_s}}),
        token(5, {{u"marker"_s, u"second"_s}}),
        token(0),
    };
    const std::optional<Value> current = currentWaitingToken(tokens, 5);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ((*current)[u"marker"], Value(u"first"_s));

    EXPECT_EQ(currentWaitingToken(tokens, 0), std::nullopt);
    EXPECT_EQ(currentWaitingToken(tokens, -1), std::nullopt);
    EXPECT_EQ(currentWaitingToken(tokens, 6), std::nullopt);
    EXPECT_EQ(currentWaitingToken({}, 1), std::nullopt);
}

} // namespace
} // namespace parvelo
