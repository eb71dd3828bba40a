/*
 * Pins the JSON form of Value: the exact text written, the types read back and the input refused
 * with FormatError. Most tests run encodeJson and decodeJson against each other, and some also
 * check toJson and fromJson, which go through nlohmann's ordered_json. Throughout, whole numbers
 * and doubles stay distinct and map keys keep their insertion order. encodeCanonicalJson is the
 * exception on order: it sorts keys, so equal content gives equal bytes.
 */
#include "platform/errors.h"
#include "platform/json.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvelo::json_test {
namespace {

// Wraps the number 1 in depth lists, so nestedLists(2) is [[1]] and nestedLists(0) is the bare
// number.
Value nestedLists(int depth)
{
    Value v(1);
    for (int i = 0; i < depth; ++i)
        v = Value(ValueList {v});
    return v;
}

// Builds the matching text: repeated("[", 2, "1", "]") gives [[1]]. An empty middle leaves only
// the brackets.
QByteArray repeated(const char *open, int count, const char *middle, const char *close)
{
    return QByteArray(open).repeated(count) + middle + QByteArray(close).repeated(count);
}

struct RoundTripCase
{
    const char *name;
    Value value;
    const char *json;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << c.name;
}

class JsonRoundTripTest : public testing::TestWithParam<RoundTripCase>
{ };

// The exact text matters: other programs read it, and "7" and "7.0" must stay apart.
TEST_P(JsonRoundTripTest, EncodesExactlyAndDecodesToTheSameTypes)
{
    const RoundTripCase &c = GetParam();
    // Compared as bytes, so a change in spacing, escaping or number spelling fails even if it
    // would decode to the same value.
    EXPECT_EQ(encodeJson(c.value), QByteArray(c.json));
    const Value back = decodeJson(c.json);
    EXPECT_EQ(back, c.value) << back.debugString().toStdString();
    EXPECT_EQ(back.debugString(), c.value.debugString()); // also checks map key order
}

// Each text is the only accepted spelling of its value. A whole double keeps a fraction or an
// exponent (7.0, 1e+16) so that it reads back as a double. The slash stays unescaped, while U+0001
// becomes an escape. U+FEFF has the same UTF-8 bytes as a byte-order mark, so the case with one in
// a key and two in a value checks that none is stripped inside strings. MapKeyOrder uses keys that
// are not in alphabetical order, so sorting would show.
INSTANTIATE_TEST_SUITE_P(
    Values, JsonRoundTripTest,
    testing::Values(
        RoundTripCase {"Null", Value(), "null"}, RoundTripCase {"True", Value(true), "true"},
        RoundTripCase {"Int", Value(7), "7"}, RoundTripCase {"WholeDouble", Value(7.0), "7.0"},
        RoundTripCase {"NegativeZero", Value(-0.0), "-0.0"},
        RoundTripCase {"Tenth", Value(0.1), "0.1"}, RoundTripCase {"Huge", Value(1e300), "1e+300"},
        RoundTripCase {"LargeWholeDouble", Value(1e16), "1e+16"},
        RoundTripCase {"Int64Max", Value(std::numeric_limits<qint64>::max()),
                       "9223372036854775807"},
        RoundTripCase {"Int64Min", Value(std::numeric_limits<qint64>::min()),
                       "-9223372036854775808"},
        RoundTripCase {"Escapes", Value(u"a\"b\\c\n\t\u0001/"_s), R"("a\"b\\c\n\t\u0001/")"},
        RoundTripCase {"Hindi", Value("टोकन १२ — डॉ. शर्मा"), "\"टोकन १२ — डॉ. शर्मा\""},
        RoundTripCase {"EmptyText", Value(""), "\"\""},
        RoundTripCase {"LeadingZeroWidthNoBreakSpace",
                       Value(ValueMap {{u"\uFEFFk"_s, u"\uFEFF\uFEFFx"_s}}),
                       "{\"\xEF\xBB\xBFk\":\"\xEF\xBB\xBF\xEF\xBB\xBFx\"}"},
        RoundTripCase {"EmptyList", Value(ValueList {}), "[]"},
        RoundTripCase {"EmptyMap", Value(ValueMap {}), "{}"},
        RoundTripCase {"MapKeyOrder",
                       Value(ValueMap {{u"zeta"_s, 1}, {u"alpha"_s, 2.0}, {u"mid"_s, Value()}}),
                       R"({"zeta":1,"alpha":2.0,"mid":null})"},
        RoundTripCase {
            "Nested",
            Value(ValueMap {
                {u"token"_s,
                 ValueMap {{u"number"_s, 12},
                           {u"fee"_s, 150.5},
                           {u"tags"_s, ValueList {"vip", true, Value(), 3.0}}}},
                {u"नाम"_s, ValueList {ValueList {}, ValueMap {{u"a"_s, ValueList {1, 1.0}}}}}}),
            R"({"token":{"number":12,"fee":150.5,"tags":["vip",true,null,3.0]},)"
            R"("नाम":[[],{"a":[1,1.0]}]})"}),
    test::CaseName());

TEST(JsonTest, DoublesRoundTripBitForBit)
{
    // Values that a short or careless spelling would damage: the smallest subnormal (5e-324), the
    // smallest normal, both extremes and the neighbour of 1.0. The literal 9007199254740993.0 is
    // 2^53 + 1, which a double cannot hold, so the value tested is already the rounded
    // 9007199254740992.
    const double values[] = {
        0.1,
        1.0 / 3.0,
        0.30000000000000004,
        -0.0,
        5e-324,
        2.2250738585072014e-308,
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        9007199254740993.0,
        123456789.0,
        1e-7,
        150.555,
        std::nextafter(1.0, 2.0),
    };
    for (const double d : values) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << d);
        const QByteArray json = encodeJson(Value(d));
        const auto back = decodeJson(json).toDouble();
        // The optional is dereferenced on the next line, so an empty one has to stop the test
        // here.
        ASSERT_TRUE(back.has_value()) << json.constData();
        // Compares bits because -0.0 == 0.0 is true, and a lost sign would go unnoticed.
        EXPECT_EQ(std::bit_cast<quint64>(*back), std::bit_cast<quint64>(d)) << json.constData();
    }
}

TEST(JsonTest, DecodingKeepsTheWrittenNumberKind)
{
    struct Case
    {
        const char *json;
        Value expected;
    };
    // The spelling decides the kind: a fraction or exponent makes a double, so 7e0 is 7.0 and 1e19
    // is accepted although it exceeds 64 bits. "-0" has neither and becomes the whole number 0,
    // which has no sign. 1e-400 is too small for a double and becomes 0.0.
    const Case cases[] = {
        {"7", Value(7)},
        {"-7", Value(-7)},
        {"-0", Value(0)},
        {"7.0", Value(7.0)},
        {"7e0", Value(7.0)},
        {"1E2", Value(100.0)},
        {"1e19", Value(1e19)},
        {"1e-400", Value(0.0)},
        {"9223372036854775807", Value(std::numeric_limits<qint64>::max())},
        {"-9223372036854775808", Value(std::numeric_limits<qint64>::min())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const Value v = decodeJson(c.json);
        EXPECT_EQ(v, c.expected);
        // The type is checked on its own, so the test does not hang on how equality treats 7 and
        // 7.0.
        EXPECT_EQ(v.type(), c.expected.type());
    }
}

TEST(JsonTest, TimestampsAreWrittenAsTextOnlyWhenAsked)
{
    // 15:30 at +05:30 is 10:00 UTC, which is the form expected in the text below. The microseconds
    // have to survive as well.
    const Timestamp t = *Timestamp::fromIso8601(u"2026-01-05T15:30:00.000123+05:30");
    const Value doc(ValueMap {{u"at"_s, t}});
    EXPECT_THROW(encodeJson(doc), FormatError);
    EXPECT_THROW(toJson(doc), FormatError);

    const QByteArray json = encodeJson(doc, {.timestampsAsText = true});
    EXPECT_EQ(json, QByteArray(R"({"at":"2026-01-05T10:00:00.000123Z"})"));
    const Value back = decodeJson(json);
    EXPECT_TRUE(back["at"].isText()); // never guessed back into a timestamp
    EXPECT_EQ(Timestamp::fromIso8601(back["at"].text()), t);
}

TEST(JsonTest, RefusesWhatJsonCannotCarry)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *name;
        Value value;
        // Path that the error message must contain, or null when the bad value is the root and no
        // path is checked. Indexes count from 0: in items, the 1 is at [0] and the map with the
        // price at [1].
        const char *where;
    };
    const Case cases[] = {
        {"NaN", Value(std::numeric_limits<double>::quiet_NaN()), nullptr},
        {"infinity", Value(inf), nullptr},
        {"negative infinity", Value(-inf), nullptr},
        {"bytes", Value::bytes("abc"), nullptr},
        {"NaN inside",
         Value(ValueMap {{u"items"_s, ValueList {1, ValueMap {{u"price"_s, std::nan("")}}}}}),
         "items[1].price"},
        {"bytes inside", Value(ValueList {ValueMap {{u"photo"_s, Value::bytes("\xff")}}}),
         "[0].photo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A plain try block, since EXPECT_THROW would not give access to the message. An exception
        // of another type is not caught here and fails the test.
        try {
            encodeJson(c.value);
            ADD_FAILURE() << "encoded";
        } catch (const FormatError &e) {
            if (c.where) {
                EXPECT_TRUE(e.message().contains(QLatin1StringView(c.where)))
                    << e.message().toStdString();
            }
        }
    }
}

TEST(JsonTest, RefusesMalformedInput)
{
    // Besides broken syntax, the list covers things lenient parsers let through: comments,
    // trailing commas, leading zeros, text after the value. 1e400 is well-formed but too large for
    // a double. Of the strings near the end, one has a byte that is never valid UTF-8, one stops
    // inside a three-byte character, one holds half a surrogate pair and one a raw line break.
    const char *inputs[] = {
        "",
        " ",
        "{",
        "[1,]",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({a:1})",
        "'a'",
        "nul",
        "01",
        "1.",
        ".5",
        "+1",
        "NaN",
        "Infinity",
        "1e400",
        "[1] x",
        "1 2",
        "/* note */ 1",
        "\"\xff\"",
        "\"\xe0\xa4\"",
        R"("\ud800")",
        "\"line\nbreak\"",
    };
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_THROW(decodeJson(input), FormatError);
    }
    // The length is given because the text contains a null byte. Taken as a C string it would end
    // after "[1,", and the test would check a different error.
    EXPECT_THROW(decodeJson(QByteArrayView("[1,\0 2]", 7)), FormatError);
}

TEST(JsonTest, RefusesWholeNumbersBeyond64Bits)
{
    // The first is one above the 64-bit maximum. The next fits an unsigned 64-bit integer but is
    // refused as well, so no whole number turns into a double or wraps. In the last, 1e2 and 1e20
    // are fine as doubles and only the third element is at fault.
    for (const char *input : {"9223372036854775808", "18446744073709551615", "18446744073709551616",
                              "-9223372036854775809", "123456789012345678901234567890",
                              R"({"n":[1e2, 1e20, 10000000000000000000000]})"}) {
        SCOPED_TRACE(input);
        EXPECT_THROW(decodeJson(input), FormatError);
    }
}

TEST(JsonTest, RefusesDuplicateKeys)
{
    // The repeat is found next to the first key, with a value of another kind, and deeper down
    // with a different key in between.
    EXPECT_THROW(decodeJson(R"({"a":1,"a":2})"), FormatError);
    EXPECT_THROW(decodeJson(R"({"a":{"x":1},"a":null})"), FormatError);
    EXPECT_THROW(decodeJson(R"([{"x":{"b":1,"c":2,"b":1}}])"), FormatError);
    // The same key in different objects, and keys that differ only by escaping, are fine or
    // caught as they should be.
    EXPECT_EQ(decodeJson(R"([{"a":1},{"a":2,"b":{"a":3}}])").list().size(), 2u);
    EXPECT_THROW(decodeJson(R"({"a":1,"\u0061":2})"), FormatError);
}

TEST(JsonTest, BoundsNesting)
{
    // The limit itself is allowed and one level more is refused. Lists and maps are checked
    // separately, in text and, for lists, when encoding.
    EXPECT_EQ(decodeJson(repeated("[", kJsonMaxDepth, "1", "]")), nestedLists(kJsonMaxDepth));
    EXPECT_THROW(decodeJson(repeated("[", kJsonMaxDepth + 1, "1", "]")), FormatError);
    EXPECT_NO_THROW(decodeJson(repeated("{\"a\":", kJsonMaxDepth, "1", "}")));
    EXPECT_THROW(decodeJson(repeated("{\"a\":", kJsonMaxDepth + 1, "1", "}")), FormatError);
    // Hostile depth neither overflows the stack nor builds anything.
    EXPECT_THROW(decodeJson(repeated("[", 1'000'000, "", "]")), FormatError);
    EXPECT_THROW(decodeJson(QByteArray(1'000'000, '[')), FormatError);

    EXPECT_EQ(encodeJson(nestedLists(kJsonMaxDepth)), repeated("[", kJsonMaxDepth, "1", "]"));
    EXPECT_THROW(encodeJson(nestedLists(kJsonMaxDepth + 1)), FormatError);

    // Parsed by nlohmann directly, without decodeJson, so the depth check in fromJson has to catch
    // it alone.
    auto deep = nlohmann::ordered_json::parse(repeated("[", kJsonMaxDepth + 1, "1", "]").data());
    EXPECT_THROW(fromJson(deep), FormatError);
}

TEST(JsonTest, HindiTextIsWrittenAsUtf8)
{
    const Value v(ValueMap {{u"रोगी"_s, "सीता देवी"}});
    const QByteArray json = encodeJson(v);
    EXPECT_EQ(json, QByteArray("{\"रोगी\":\"सीता देवी\"}"));
    EXPECT_EQ(decodeJson(json), v);
    // Escapes and plain UTF-8 must decode to the same text. The next line joins the pair D83D,
    // DE00 into the single character U+1F600.
    EXPECT_EQ(decodeJson(R"("\u0938\u0940\u0924\u093e")").text(), u"सीता"_s);
    EXPECT_EQ(decodeJson(R"("\ud83d\ude00")").text(), u"\U0001F600"_s);
    // A byte-order mark before the value is accepted, as other writers add one.
    EXPECT_EQ(decodeJson("\xef\xbb\xbf\"क\""), Value("क"));
}

TEST(JsonTest, LargeObjectKeepsOrder)
{
    QByteArray json = "{";
    for (int i = 0; i < 20'000; ++i) {
        if (i > 0)
            json += ',';
        // Keys run down from k19999 to k0 while values run up from 0, so k0 holds 19999. Any
        // sorting of the keys would break the checks on the first key and on the final text.
        json += "\"k" + QByteArray::number(19'999 - i) + "\":" + QByteArray::number(i);
    }
    json += '}';
    const Value v = decodeJson(json);
    ASSERT_EQ(v.map().size(), 20'000);
    EXPECT_EQ(v.map().keys().front(), u"k19999"_s);
    EXPECT_EQ(v["k0"], Value(19'999));
    EXPECT_EQ(encodeJson(v), json);
}

TEST(JsonTest, ConvertsToAndFromNlohmann)
{
    const Value v(ValueMap {{u"b"_s, 7}, {u"a"_s, 7.0}, {u"c"_s, ValueList {"x", Value()}}});
    const nlohmann::ordered_json j = toJson(v);
    // The number kind has to survive in nlohmann's own types too; otherwise 7.0 could be written
    // as 7 later.
    EXPECT_TRUE(j["b"].is_number_integer());
    EXPECT_TRUE(j["a"].is_number_float());
    EXPECT_EQ(j.begin().key(), "b");
    EXPECT_EQ(fromJson(j), v);
    EXPECT_EQ(fromJson(j).debugString(), v.debugString());

    // nlohmann's parser stores a non-negative whole number as unsigned, so this 7 takes another
    // route into fromJson than a signed one.
    EXPECT_EQ(fromJson(nlohmann::ordered_json::parse(R"({"n":7,"d":7.0})")),
              Value(ValueMap {{u"n"_s, 7}, {u"d"_s, 7.0}}));
    // An unsigned number is accepted while it fits a signed 64-bit integer and refused above that,
    // never wrapped to a negative.
    EXPECT_EQ(fromJson(nlohmann::ordered_json(std::uint64_t(5))), Value(5));
    EXPECT_THROW(fromJson(nlohmann::ordered_json(std::numeric_limits<std::uint64_t>::max())),
                 FormatError);
    EXPECT_THROW(fromJson(nlohmann::ordered_json::binary({1, 2})), FormatError);
}

TEST(CanonicalJson, SortsMapKeysAtEveryDepthByUtf16CodeUnits)
{
    // "Z" (U+005A) sorts before "a"; a key outside the BMP (a surrogate pair, 0xD83D...)
    // sorts before "\uFF21" although its code point is higher.
    const Value value(ValueMap {
        {u"b"_s, ValueList {Value(ValueMap {{u"y"_s, 1}, {u"x"_s, 1.0}})}},
        {u"a"_s, true},
        {u"Z"_s, Value()},
        {u"\uFF21"_s, 1},
        {u"\U0001F600"_s, 2},
    });
    // The emoji comes before U+FF21 because its first UTF-16 unit, D83D, is lower than FF21.
    // Sorting by code point or by UTF-8 bytes would swap them. The map inside the list is sorted
    // too, and 1.0 keeps its spelling. The byte escapes stand in ordinary literals because raw
    // strings do not interpret them.
    EXPECT_EQ(encodeCanonicalJson(value),
              QByteArray(R"({"Z":null,"a":true,"b":[{"x":1.0,"y":1}],")") + "\xF0\x9F\x98\x80"
                  + R"(":2,")" + "\xEF\xBC\xA1" + R"(":1})");
}

TEST(CanonicalJson, KeyOrderDoesNotMatterButNumberSpellingAndListOrderDo)
{
    // a and b hold the same entries in a different order and must give the same bytes. c changes 1
    // to 1.0 and d reverses the list, and either change must show.
    const Value a(ValueMap {{u"p"_s, 1}, {u"q"_s, ValueList {1, 2}}});
    const Value b(ValueMap {{u"q"_s, ValueList {1, 2}}, {u"p"_s, 1}});
    const Value c(ValueMap {{u"q"_s, ValueList {1, 2}}, {u"p"_s, 1.0}});
    const Value d(ValueMap {{u"q"_s, ValueList {2, 1}}, {u"p"_s, 1}});
    EXPECT_EQ(encodeCanonicalJson(a), encodeCanonicalJson(b));
    EXPECT_NE(encodeCanonicalJson(a), encodeCanonicalJson(c));
    EXPECT_NE(encodeCanonicalJson(a), encodeCanonicalJson(d));
}

} // namespace
} // namespace parvelo::json_test
