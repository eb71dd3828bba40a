#include "platform/errors.h"
#include "platform/value.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::value_test {
namespace {

Timestamp iso(const char16_t *text)
{
    const auto t = Timestamp::fromIso8601(QStringView(text));
    if (!t)
        throw std::runtime_error("bad timestamp in test");
    return *t;
}

// Which of the strict readers answer for each type: only the reader of the value's own type
// (and toNumber for both number types).
TEST(ValueTest, ReadersAnswerOnlyForTheirOwnType)
{
    const Value values[] = {
        Value(),
        Value(true),
        Value(12),
        Value(12.0),
        Value(u"12"_s),
        Value(Timestamp::fromMicros(12)),
        Value::bytes(QByteArray("12")),
        Value(ValueList {Value(12)}),
        Value(ValueMap {{u"12"_s, Value(12)}}),
    };
    for (const Value &v : values) {
        SCOPED_TRACE(v.debugString().toStdString());
        const auto type = v.type();
        EXPECT_EQ(v.isNull(), type == Value::Type::Null);
        EXPECT_EQ(v.toBool().has_value(), type == Value::Type::Bool);
        EXPECT_EQ(v.toInt().has_value(), type == Value::Type::Int);
        EXPECT_EQ(v.toDouble().has_value(), type == Value::Type::Double);
        EXPECT_EQ(v.toNumber().has_value(),
                  type == Value::Type::Int || type == Value::Type::Double);
        EXPECT_EQ(v.toText().has_value(), type == Value::Type::Text);
        EXPECT_EQ(v.toTimestamp().has_value(), type == Value::Type::Timestamp);
        EXPECT_EQ(v.toBytes().has_value(), type == Value::Type::Bytes);
        EXPECT_EQ(v.list().empty(), type != Value::Type::List);
        EXPECT_EQ(v.map().isEmpty(), type != Value::Type::Map);
        EXPECT_EQ(v.text().isEmpty(), type != Value::Type::Text);
        EXPECT_EQ(v.isTrue(), type == Value::Type::Bool);
    }
}

TEST(ValueTest, NumbersAreNeverGuessed)
{
    EXPECT_EQ(Value(u"12"_s).toNumber(), std::nullopt);
    EXPECT_EQ(Value(12.0).toInt(), std::nullopt);
    EXPECT_EQ(Value(12.5).toInt(), std::nullopt);
    EXPECT_EQ(Value(12).toDouble(), std::nullopt);
    EXPECT_EQ(Value(12).toNumber(), 12.0);
    EXPECT_FALSE(Value(1).isTrue());
    EXPECT_FALSE(Value(u"true"_s).isTrue());
    EXPECT_FALSE(Value(false).isTrue());
}

TEST(ValueTest, ConstructorsGiveTheExpectedType)
{
    struct Case
    {
        const char *name;
        Value value;
        Value::Type type;
    };
    const Case cases[] = {
        {"nullptr", Value(nullptr), Value::Type::Null},
        {"utf8 literal", Value("टोकन"), Value::Type::Text},
        // A char16_t pointer once converted to bool.
        {"utf16 literal", Value(u"टोकन"), Value::Type::Text},
        {"QLatin1StringView", Value(QLatin1StringView("abc")), Value::Type::Text},
        {"QStringView", Value(QStringView(u"abc")), Value::Type::Text},
        {"short", Value(short(-3)), Value::Type::Int},
        {"unsigned", Value(3u), Value::Type::Int},
        {"size_t", Value(std::size_t(3)), Value::Type::Int},
        {"float", Value(1.5f), Value::Type::Double},
        {"bool", Value(false), Value::Type::Bool},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.type(), c.type);
    }
    EXPECT_EQ(Value(u"टोकन").text(), QString::fromUtf8("टोकन"));
    EXPECT_EQ(Value(std::numeric_limits<qint64>::min()).toInt(),
              std::numeric_limits<qint64>::min());

    // Pointers, characters and byte arrays must not quietly become bools or texts.
    static_assert(!std::is_constructible_v<Value, const QObject *>);
    static_assert(!std::is_constructible_v<Value, QObject *>);
    static_assert(!std::is_constructible_v<Value, const char8_t *>);
    static_assert(!std::is_constructible_v<Value, char>);
    static_assert(!std::is_constructible_v<Value, QByteArray>);
}

TEST(ValueTest, UnsignedIntegersAbove64BitSignedRangeAreRefused)
{
    constexpr auto max = quint64(std::numeric_limits<qint64>::max());
    EXPECT_EQ(Value(max).toInt(), std::numeric_limits<qint64>::max());
    EXPECT_THROW(Value(max + 1), ArgumentError);
    EXPECT_THROW(Value(std::numeric_limits<quint64>::max()), ArgumentError);
    EXPECT_THROW(Value(std::numeric_limits<unsigned long long>::max()), ArgumentError);
}

TEST(ValueTest, Equality)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        Value a;
        Value b;
        bool equal;
    };
    const Case cases[] = {
        {"int and double", Value(1), Value(1.0), false},
        {"int and text", Value(1), Value("1"), false},
        {"bool and int", Value(true), Value(1), false},
        {"null and empty text", Value(), Value(""), false},
        {"null and empty list", Value(), Value(ValueList {}), false},
        {"empty list and empty map", Value(ValueList {}), Value(ValueMap {}), false},
        {"text and bytes", Value("ab"), Value::bytes("ab"), false},
        {"timestamp and its micros", Value(Timestamp::fromMicros(5)), Value(5), false},
        {"NaN and NaN", Value(nan), Value(nan), true},
        {"NaN and a number", Value(nan), Value(0.0), false},
        {"zero and negative zero", Value(0.0), Value(-0.0), true},
        {"list of int and list of double", Value(ValueList {1, 2}), Value(ValueList {1, 2.0}),
         false},
        {"list order matters", Value(ValueList {1, 2}), Value(ValueList {2, 1}), false},
        {"maps in another order",
         Value(ValueMap {{u"a"_s, 1}, {u"b"_s, ValueMap {{u"x"_s, 1}, {u"y"_s, 2}}}}),
         Value(ValueMap {{u"b"_s, ValueMap {{u"y"_s, 2}, {u"x"_s, 1}}}, {u"a"_s, 1}}), true},
        {"map missing a null member", Value(ValueMap {{u"a"_s, 1}, {u"b"_s, Value()}}),
         Value(ValueMap {{u"a"_s, 1}}), false},
        {"nested int and double", Value(ValueMap {{u"a"_s, ValueList {ValueMap {{u"n"_s, 7}}}}}),
         Value(ValueMap {{u"a"_s, ValueList {ValueMap {{u"n"_s, 7.0}}}}}), false},
        {"same bytes", Value::bytes("\x00\x01"), Value::bytes("\x00\x01"), true},
        {"timestamps", Value(iso(u"2026-01-05T10:00:00Z")),
         Value(iso(u"2026-01-05T15:30:00+05:30")), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_TRUE(c.a == c.a);
    }
}

TEST(ValueTest, MapKeepsInsertionOrderAndReplacesInPlace)
{
    ValueMap map {{u"zeta"_s, 1}, {u"alpha"_s, 2}, {u"mid"_s, 3}, {u"alpha"_s, 4}};
    map.insert(u"beta"_s, 5);
    map.insert(u"zeta"_s, 6);
    EXPECT_EQ(map.keys(), (std::vector<QString> {u"zeta"_s, u"alpha"_s, u"mid"_s, u"beta"_s}));
    EXPECT_EQ(map[u"alpha"], Value(4));
    EXPECT_EQ(map[u"zeta"], Value(6));
    EXPECT_TRUE(map.remove(u"alpha"));
    EXPECT_FALSE(map.remove(u"alpha"));
    EXPECT_EQ(map.keys(), (std::vector<QString> {u"zeta"_s, u"mid"_s, u"beta"_s}));

    const Value value(map);
    std::vector<QString> walked;
    for (const auto &[key, item] : value.map())
        walked.push_back(key);
    EXPECT_EQ(walked, map.keys());
}

// Large maps switch to a hashed lookup; order, replacement and removal must not change.
TEST(ValueTest, LargeMapBehavesLikeASmallOne)
{
    ValueMap map;
    std::vector<QString> expectedKeys;
    for (int i = 0; i < 1000; ++i) {
        const QString key = QStringLiteral("k%1").arg((i * 7919) % 1000);
        map.insert(key, i);
        expectedKeys.push_back(key);
    }
    for (int i = 0; i < 1000; i += 3)
        map.insert(expectedKeys[std::size_t(i)], -i);
    for (int i = 0; i < 1000; i += 5) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(map.remove(expectedKeys[std::size_t(i)]));
    }
    std::vector<QString> remaining;
    for (int i = 0; i < 1000; ++i) {
        const QString &key = expectedKeys[std::size_t(i)];
        if (i % 5 == 0) {
            EXPECT_FALSE(map.contains(key));
            continue;
        }
        remaining.push_back(key);
        ASSERT_NE(map.find(key), nullptr) << key.toStdString();
        EXPECT_EQ(*map.find(key), Value(i % 3 == 0 ? -i : i));
    }
    EXPECT_EQ(map.keys(), remaining);

    // Shrinking below the indexed size and growing again keeps lookups right.
    for (std::size_t i = 10; i < remaining.size(); ++i)
        map.remove(remaining[i]);
    EXPECT_EQ(map.size(), 10);
    map.insert(u"new"_s, 1);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(map.contains(remaining[i]));
    EXPECT_FALSE(map.contains(remaining[10]));
    EXPECT_EQ(map.keys().back(), u"new"_s);
}

TEST(ValueTest, NestedAccess)
{
    const Value doc(ValueMap {
        {u"patient"_s, ValueMap {{u"name"_s, "सीता"}, {u"visits"_s, ValueList {1, 2.5, Value()}}}},
        {u"note"_s, Value()},
    });
    EXPECT_EQ(doc["patient"]["name"].text(), QString::fromUtf8("सीता"));
    EXPECT_EQ(doc["patient"]["visits"].list().at(1), Value(2.5));
    EXPECT_TRUE(doc["patient"]["missing"]["deeper"].isNull());
    EXPECT_TRUE(doc["patient"]["name"]["not a map"].isNull());
    EXPECT_TRUE(doc.contains(u"note"));
    EXPECT_FALSE(doc.contains(u"missing"));
    EXPECT_TRUE(Value(5).list().empty());
}

TEST(ValueTest, CopiesShareDataAndSourcesStayDetached)
{
    ValueMap source {{u"a"_s, ValueList {1, 2}}};
    const Value original(source);
    source.insert(u"b"_s, 3);
    EXPECT_FALSE(original.contains(u"b"));

    const Value copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(&copy.map(), &original.map());
    EXPECT_EQ(&copy["a"].list(), &original["a"].list());

    const Value text(QString(1000, u'x'));
    const Value textCopy = text; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(textCopy.text().constData(), text.text().constData());
}

TEST(ValueTest, DebugStringShowsTypes)
{
    EXPECT_EQ(Value(1).debugString(), u"1"_s);
    EXPECT_EQ(Value(1.0).debugString(), u"1.0"_s);
    EXPECT_EQ(Value(0.1).debugString(), u"0.1"_s);
    EXPECT_EQ(Value("1").debugString(), u"\"1\""_s);
    EXPECT_EQ(Value(ValueMap {{u"b"_s, true}, {u"a"_s, Value()}}).debugString(),
              u"{\"b\": true, \"a\": null}"_s);
}

struct IsoCase
{
    const char *name;
    const char16_t *text;
    qint64 micros;
    const char16_t *canonical;
};

void PrintTo(const IsoCase &c, std::ostream *os)
{
    *os << c.name;
}

class TimestampIsoTest : public testing::TestWithParam<IsoCase>
{ };

TEST_P(TimestampIsoTest, ParsesAndWritesBack)
{
    const IsoCase &c = GetParam();
    const auto parsed = Timestamp::fromIso8601(QStringView(c.text));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->micros(), c.micros);
    EXPECT_EQ(parsed->toIso8601(), QStringView(c.canonical).toString());
    EXPECT_EQ(Timestamp::fromIso8601(parsed->toIso8601()), parsed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TimestampIsoTest,
    testing::Values(IsoCase {"Epoch", u"1970-01-01T00:00:00Z", 0, u"1970-01-01T00:00:00.000000Z"},
                    IsoCase {"Micros", u"2026-01-05T10:00:00.123456Z", 1'767'607'200'123'456,
                             u"2026-01-05T10:00:00.123456Z"},
                    IsoCase {"ShortFraction", u"2026-01-05T10:00:00.1Z", 1'767'607'200'100'000,
                             u"2026-01-05T10:00:00.100000Z"},
                    IsoCase {"NanosTruncated", u"2026-01-05T10:00:00.123456789Z",
                             1'767'607'200'123'456, u"2026-01-05T10:00:00.123456Z"},
                    IsoCase {"IndiaOffset", u"2026-01-05T15:30:00+05:30", 1'767'607'200'000'000,
                             u"2026-01-05T10:00:00.000000Z"},
                    IsoCase {"IndiaOffsetAcrossMidnight", u"2026-01-06T00:15:00.5+05:30",
                             1'767'638'700'500'000, u"2026-01-05T18:45:00.500000Z"},
                    IsoCase {"NegativeOffset", u"2026-01-05T04:00:00-06:00", 1'767'607'200'000'000,
                             u"2026-01-05T10:00:00.000000Z"},
                    IsoCase {"JustBeforeEpoch", u"1969-12-31T23:59:59.999999Z", -1,
                             u"1969-12-31T23:59:59.999999Z"},
                    IsoCase {"HalfSecondBeforeEpoch", u"1969-12-31T23:59:59.5Z", -500'000,
                             u"1969-12-31T23:59:59.500000Z"},
                    IsoCase {"Year1900", u"1900-01-01T00:00:00Z", -2'208'988'800'000'000,
                             u"1900-01-01T00:00:00.000000Z"},
                    IsoCase {"FirstYear", u"0001-01-01T00:00:00Z", -62'135'596'800'000'000,
                             u"0001-01-01T00:00:00.000000Z"},
                    IsoCase {"LastYear", u"9999-12-31T23:59:59.999999Z", 253'402'300'799'999'999,
                             u"9999-12-31T23:59:59.999999Z"},
                    IsoCase {"LeapDay", u"2024-02-29T12:00:00Z", 1'709'208'000'000'000,
                             u"2024-02-29T12:00:00.000000Z"}),
    test::CaseName());

TEST(TimestampTest, RefusesMalformedTexts)
{
    const char16_t *texts[] = {
        u"",
        u"2026-01-05",
        u"2026-01-05T10:00:00",
        u"2026-01-05 10:00:00Z",
        u"2026-01-05t10:00:00Z",
        u"2026-01-05T10:00:00z",
        u"2026-1-5T10:00:00Z",
        u"2026-01-05T10:00Z",
        u"2026-02-30T00:00:00Z",
        u"2025-02-29T00:00:00Z",
        u"0000-01-01T00:00:00Z",
        u"2026-13-01T00:00:00Z",
        u"2026-01-05T24:00:00Z",
        u"2026-01-05T10:60:00Z",
        u"2026-01-05T10:00:60Z",
        u"2026-01-05T10:00:00.Z",
        u"2026-01-05T10:00:00.1234567890Z",
        u"2026-01-05T10:00:00+0530",
        u"2026-01-05T10:00:00+24:00",
        u"2026-01-05T10:00:00+05:60",
        u"2026-01-05T10:00:00Z\n", // "$" in a pattern accepts a final line break
        u" 2026-01-05T10:00:00Z",
        u"२०२६-01-05T10:00:00Z",
        u"+2026-01-05T10:00:00Z",
    };
    for (const char16_t *text : texts) {
        SCOPED_TRACE(QStringView(text).toString().toStdString());
        EXPECT_EQ(Timestamp::fromIso8601(QStringView(text)), std::nullopt);
    }
}

TEST(TimestampTest, WholeNumbersRoundTowardsThePast)
{
    struct Case
    {
        qint64 micros;
        qint64 msecs;
        QDate date;
    };
    const Case cases[] = {
        {0, 0, QDate(1970, 1, 1)},
        {999, 0, QDate(1970, 1, 1)},
        {-1, -1, QDate(1969, 12, 31)},
        {-1000, -1, QDate(1969, 12, 31)},
        {-1001, -2, QDate(1969, 12, 31)},
        {-86'400'000'000, -86'400'000, QDate(1969, 12, 31)},
        {-86'400'000'001, -86'400'001, QDate(1969, 12, 30)},
        {1'767'657'599'999'999, 1'767'657'599'999, QDate(2026, 1, 5)},
        {1'767'657'600'000'000, 1'767'657'600'000, QDate(2026, 1, 6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.micros);
        const auto t = Timestamp::fromMicros(c.micros);
        EXPECT_EQ(t.msecs(), c.msecs);
        EXPECT_EQ(t.date(), c.date);
        EXPECT_EQ(t.toDateTime().toMSecsSinceEpoch(), c.msecs);
        EXPECT_EQ(Timestamp::fromIso8601(t.toIso8601()), t);
    }
}

TEST(TimestampTest, DatesAndDateTimes)
{
    for (const QDate date : {QDate(1970, 1, 1), QDate(1969, 12, 31), QDate(1, 1, 1),
                             QDate(2026, 3, 31), QDate(9999, 12, 31)}) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(Timestamp::fromDate(date).date(), date);
        EXPECT_EQ(Timestamp::fromDate(date).toIso8601().left(10), date.toString(Qt::ISODate));
    }
    const QDateTime india(QDate(2026, 1, 6), QTime(0, 15), QTimeZone(19'800));
    EXPECT_EQ(Timestamp::fromDateTime(india), iso(u"2026-01-05T18:45:00Z"));
    EXPECT_EQ(Timestamp::fromDateTime(india).date(), QDate(2026, 1, 5));
    EXPECT_EQ(Timestamp::fromDateTime(india).toDateTime().timeSpec(), Qt::UTC);

    EXPECT_THROW(Timestamp::fromDate(QDate()), ArgumentError);
    EXPECT_THROW(Timestamp::fromDateTime(QDateTime()), ArgumentError);
    // Far enough out that the microseconds would overflow.
    EXPECT_THROW(Timestamp::fromDate(QDate(300'000, 1, 1)), ArgumentError);
    EXPECT_THROW(Timestamp::fromDate(QDate(-300'000, 1, 1)), ArgumentError);
    EXPECT_THROW(Timestamp::fromDateTime(QDateTime(QDate(300'000, 1, 1), QTime(0, 0), Qt::UTC)),
                 ArgumentError);
}

TEST(TimestampTest, Arithmetic)
{
    const Timestamp t = iso(u"2026-01-05T18:29:59.999999Z");
    EXPECT_EQ(t + 1us, iso(u"2026-01-05T18:30:00Z"));
    EXPECT_EQ((t + 20s) - t, std::chrono::microseconds(20s));
    EXPECT_LT(t, t + 1us);
    EXPECT_EQ(Timestamp::fromMSecs(-1).micros(), -1000);
}

} // namespace
} // namespace parvelo::value_test
