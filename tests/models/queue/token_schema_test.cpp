/*
 * Pins down which values count as a token number, how the same number is written as a document id,
 * and where the token is stored. Stored numbers and id texts share one range, from 1 to 2^53 - 1,
 * so a number that can be read can also be named by a path and parsed back from it.
 */
#include "models/queue/token_schema.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvelo::token_schema_test {
namespace {

// Puts the number into an otherwise ordinary token, so a refusal can only come from the number
// itself.
Value token(Value number)
{
    return ValueMap {{u"tokenNumber"_s, std::move(number)}, {u"status"_s, u"waiting"_s}};
}

TEST(TokenNumberOfTest, AcceptsOnlyWholeNumbersFromOneToTheLargestJsonInteger)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Both sides of the upper limit appear as integer and as double, since the two are stored
    // differently but must agree. The doubles 2^63 and 1e300 do not fit in qint64, and converting
    // them is undefined in C++, so the range has to be checked before any cast.
    const struct
    {
        const char *name;
        Value number;
        std::optional<qint64> expected;
    } cases[] = {
        {"int", Value(12), 12},
        {"whole double", Value(12.0), 12},
        {"one", Value(1), 1},
        {"2^53 - 1", Value(qint64(9007199254740991)), 9007199254740991},
        {"2^53 - 1 as double", Value(9007199254740991.0), 9007199254740991},
        {"2^53", Value(qint64(9007199254740992)), std::nullopt},
        {"2^53 as double", Value(9007199254740992.0), std::nullopt},
        {"int max", Value(std::numeric_limits<qint64>::max()), std::nullopt},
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
    // A map without the key and a bare number outside a map both give no value rather than an
    // error.
    EXPECT_EQ(tokenNumberOf(ValueMap {{u"status"_s, u"waiting"_s}}), std::nullopt);
    EXPECT_EQ(tokenNumberOf(Value(12)), std::nullopt);
}

TEST(TokenIdTest, ParsesOnlyTheExactDecimalFormOfATokenNumber)
{
    // Sixteen nines fit in qint64 but exceed the limit, while twenty nines overflow it; both are
    // refused. A leading zero, sign or space would give one token several ids, and the Devanagari
    // digit shows that only ASCII digits count.
    const struct
    {
        QString id;
        std::optional<qint64> expected;
    } cases[] = {
        {u"4"_s, 4},
        {u"1000000000"_s, 1000000000},
        {u"9007199254740991"_s, 9007199254740991},
        {u"9007199254740992"_s, std::nullopt},
        {u"9999999999999999"_s, std::nullopt},
        {u"99999999999999999999"_s, std::nullopt},
        {u"0"_s, std::nullopt},
        {u"04"_s, std::nullopt},
        {u"+4"_s, std::nullopt},
        {u"-4"_s, std::nullopt},
        {u" 4"_s, std::nullopt},
        {u"4/x"_s, std::nullopt},
        {u"४"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(TokenSchema::parseTokenId(c.id), c.expected);
    }
}

TEST(TokenPathTest, NamesTheTokenByItsNumberUnderItsQueue)
{
    EXPECT_EQ(TokenSchema::collectionPath(u"owner-1_2026-03-12"_s),
              u"daily_queues/owner-1_2026-03-12/tokens"_s);
    EXPECT_EQ(TokenSchema::path(u"owner-1_2026-03-12"_s, 14),
              u"daily_queues/owner-1_2026-03-12/tokens/14"_s);
    // Writing and parsing must be inverses, or a token could not be found again by its own id.
    EXPECT_EQ(TokenSchema::parseTokenId(TokenSchema::tokenId(14)), 14);
}

} // namespace
} // namespace parvelo::token_schema_test
