/*
 * Checks the rules that order a day's waiting tokens and the reasons a business profile may not
 * run a queue. The priority flags feed compareWaitingTokens, waitingTokens filters and sorts by
 * the same order, and currentWaitingToken looks up the one being served. Tokens are loosely typed
 * documents, so many cases hold wrong types, duplicates or missing fields. Most expected orders
 * are written as token numbers, read through numbersOf.
 */
#include "models/queue/queue_logic.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::queue_logic_test {
namespace {

// Builds a waiting token. Extra fields are inserted last, so they can replace the number or
// status, and the number is a Value so that tests can pass a double, a text or null.
Value token(Value number, ValueMap extra = {})
{
    ValueMap map {{u"tokenNumber"_s, std::move(number)}, {u"status"_s, u"waiting"_s}};
    for (const auto &[key, value] : extra)
        map.insert(key, value);
    return map;
}

// A token without a usable number shows up as -1 instead of being dropped, so one that slips into
// a result makes the comparison fail.
std::vector<qint64> numbersOf(const ValueList &tokens)
{
    std::vector<qint64> numbers;
    for (const Value &t : tokens)
        numbers.push_back(tokenNumberOf(t).value_or(-1));
    return numbers;
}

// A flag counts when it is the boolean true; the text "true" or the number 1 does not. A real
// bookedByCustomer cancels both priorities, but the same flag as text cancels nothing, so the
// booked-as-text row stays VIP.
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
    // A whole double such as 7.0 is a proper number, while the text "3" below leaves its token
    // unnumbered and so behind 7.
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
    // Two unnumbered tokens tie although one holds text and the other null, so the comparison
    // gives them no order of its own.
    EXPECT_EQ(compareWaitingTokens(unnumbered, otherUnnumbered), 0);
    // Priority outranks the missing number.
    EXPECT_LT(compareWaitingTokens(token(Value(), {{u"isVip"_s, true}}), low), 0);
}

// The numbers run against the priorities here, so sorting by number alone would give 1, 2, 9.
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
    // Token 6 has both flags and ranks as an emergency, then comes the VIP 8. Token 3 was booked
    // online, so its VIP flag is ignored and it sorts by number between 1 and 5.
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
    // With 3 being served, 4 and 11 remain. The status match is exact, so "Waiting" and a missing
    // status are left out, and 0, the text "8" and 9.5 are not usable token numbers, whereas 11.0
    // is.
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
    // The count must follow the same filter as the list, or a desk would show a total that differs
    // from the tokens it lists.
    EXPECT_EQ(waitingTokenCount(tokens, 3), 2);
    // With nobody served every waiting numbered token takes part.
    EXPECT_EQ(numbersOf(waitingTokens(tokens, 0)), (std::vector<qint64> {3, 4, 11}));
    EXPECT_EQ(waitingTokenCount(tokens, 0), 3);
}

TEST(WaitingTokensTest, EqualTokensKeepTheirInputOrder)
{
    // Duplicated numbers (a damaged queue) must not be reordered between refreshes.
    ValueList tokens;
    // Even markers get number 4 and odd ones number 2, so there are two groups of twenty equal
    // tokens. Such a long run matters because an unstable sort can happen to keep the order of a
    // few items.
    for (int i = 0; i < 40; ++i)
        tokens.push_back(token(i % 2 == 0 ? 4 : 2, {{u"marker"_s, i}}));
    const ValueList waiting = waitingTokens(tokens, 0);
    ASSERT_EQ(waiting.size(), tokens.size());
    std::vector<qint64> markers;
    for (const Value &t : waiting)
        markers.push_back(*t[u"marker"].toInt());
    // Number 2 sorts first, so the odd markers 1, 3 ... 39 come before the even ones 0, 2 ... 38,
    // each group in input order.
    std::vector<qint64> expected;
    for (int i = 1; i < 40; i += 2)
        expected.push_back(i);
    for (int i = 0; i < 40; i += 2)
        expected.push_back(i);
    EXPECT_EQ(markers, expected);
}

TEST(CurrentWaitingTokenTest, FirstWaitingTokenWithTheCurrentNumber)
{
    // Three tokens share the number 5. The completed one is passed over and the first waiting one
    // wins, even though it stores its number as 5.0.
    const ValueList tokens = {
        token(5, {{u"status"_s, u"completed"_s}, {u"marker"_s, u"done"_s}}),
        token(5.0, {{u"marker"_s, u"first"_s}}),
        token(5, {{u"marker"_s, u"second"_s}}),
        token(0),
    };
    const std::optional<Value> current = currentWaitingToken(tokens, 5);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ((*current)[u"marker"], Value(u"first"_s));

    // Zero means nobody is served, so it finds nothing even though the list holds a waiting token
    // numbered 0.
    EXPECT_EQ(currentWaitingToken(tokens, 0), std::nullopt);
    EXPECT_EQ(currentWaitingToken(tokens, -1), std::nullopt);
    EXPECT_EQ(currentWaitingToken(tokens, 6), std::nullopt);
    EXPECT_EQ(currentWaitingToken({}, 1), std::nullopt);
}

// The client's opening and the back end's issuing show whichever refusal comes first here, so
// a profile with several faults must read the same on both sides.
TEST(QueueProfileRefusalTest, NamesTheFirstFaultInOneOrder)
{
    // The texts are compared in full, so changing a message means changing it here too.
    const QString missing = u"Business profile was not found."_s;
    const QString office = u"इस कार्यालय में विजिटर सूची खोलें; मुलाकात के लिए टोकन नहीं बनते।"_s;
    const QString blocked = u"This clinic is temporarily blocked. Contact the administrator."_s;
    const QString deactivated
        = u"This clinic account has been deactivated. Contact the administrator."_s;
    // The order is missing profile, office, blocked, deactivated. The rows peel faults off one at
    // a time: a profile with all three reads as an office, without the office category as blocked,
    // and then as deactivated. Flags that are text or numbers refuse nothing.
    const struct
    {
        const char *name;
        Value profile;
        std::optional<QString> refusal;
    } cases[] = {
        {"no profile", Value(), missing},
        {"a profile that is not a map", Value(u"clinic"_s), missing},
        {"an active clinic", ValueMap {{u"category"_s, u"Doctor"_s}}, std::nullopt},
        {"an office, blocked and deactivated",
         ValueMap {{u"category"_s, u"Politician"_s},
                   {u"adminAccessBlocked"_s, true},
                   {u"accountDeactivated"_s, true}},
         office},
        {"blocked and deactivated",
         ValueMap {{u"adminAccessBlocked"_s, true}, {u"accountDeactivated"_s, true}}, blocked},
        {"deactivated", ValueMap {{u"accountDeactivated"_s, true}}, deactivated},
        {"flags that are not booleans",
         ValueMap {{u"adminAccessBlocked"_s, u"true"_s}, {u"accountDeactivated"_s, 1}},
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queueProfileRefusal(c.profile), c.refusal);
    }
}

} // namespace
} // namespace parvelo::queue_logic_test
