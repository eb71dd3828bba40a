/*
 * Checks that values encoded as byte strings sort the way the query engine sorts the values
 * themselves, so that SQLite can keep an index in order by comparing bytes. Two tests draw random
 * values and tuples from a seeded generator and compare the sign of both orders. A third does the
 * same for a fixed table of difficult pairs, and the last tests the size limit of single-field
 * indexes. The seed goes into the failure trace, and setting it in the environment repeats the
 * run.
 */
#include "backend/store/index_key.h"
#include "platform/store/query_spec.h"
#include "support/qt_printers.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace parvelo::index_key_test {
namespace {

using namespace Qt::StringLiterals;

// From here on a double can no longer hold each integer: 2^53 + 1 rounds to 2^53. Comparing an int
// with a double by converting the int would therefore call different numbers equal.
constexpr qint64 kTwo53 = qint64(1) << 53;

// SQLite's blob order: memcmp over the common length, then the shorter first.
int blobOrder(const QByteArray &a, const QByteArray &b)
{
    // The bytes are compared as unsigned. If they agree over the common length the sizes decide,
    // so the key 01 sorts before 01 00, and an empty key before any other.
    const qsizetype n = std::min(a.size(), b.size());
    if (const int c = n ? std::memcmp(a.constData(), b.constData(), size_t(n)) : 0)
        return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Reduces a comparison result to its sign, because the query engine may return any negative or
// positive number while blobOrder() returns -1, 0 or 1.
int normalised(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The first field that differs decides. If none does, the shorter tuple comes first, which is the
// rule the composite keys must reproduce.
int compareTuples(const std::vector<Value> &a, const std::vector<Value> &b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (const int c = queryengine::compareValues(a[i], b[i]))
            return normalised(c);
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Makes a text of one UTF-16 unit, which allows an unpaired surrogate or NUL that could not be
// written as an ordinary character.
QString unit(char16_t u)
{
    return QString(QChar(u));
}

// Values drawn from small pools of edge cases, so that equal and adjacent values across
// types meet often.
class ValueGenerator
{
public:
    explicit ValueGenerator(unsigned seed)
        : _random(seed)
    { }

    // Lists and maps are the last two of nine cases and are drawn at depths 0 and 1. At depth 2
    // just the seven plain kinds remain, so the recursion ends.
    Value any(int depth = 0)
    {
        switch (pick(depth < 2 ? 9 : 7)) {
        case 0:
            return Value();
        case 1:
            return Value(pick(2) == 1);
        case 2:
            return Value(anInt());
        case 3:
            return Value(aDouble());
        case 4:
            return Value(aTimestamp());
        case 5:
            return Value(aText());
        case 6:
            return Value::bytes(someBytes());
        case 7: {
            ValueList list;
            for (int i = pick(4); i > 0; --i)
                list.push_back(any(depth + 1));
            return Value(std::move(list));
        }
        default: {
            ValueMap map;
            // The keys are short, so two maps often share some. A key drawn twice fills one entry,
            // so the map may have fewer entries than were drawn.
            for (int i = pick(4); i > 0; --i)
                map.insert(aText(2), any(depth + 1));
            return Value(std::move(map));
        }
        }
    }

    /// A number next to `value` in the order (the adjacent int or double, or the same number
    /// in the other type), so that the lowest bits of both forms are checked; else any value.
    Value neighbour(const Value &value)
    {
        constexpr double inf = std::numeric_limits<double>::infinity();
        if (const auto i = value.toInt()) {
            switch (pick(4)) {
            case 0:
                // At either end of the range the value itself is returned, because stepping past
                // it would overflow a signed integer, which is undefined.
                return *i == std::numeric_limits<qint64>::max() ? *i : *i + 1;
            case 1:
                return *i == std::numeric_limits<qint64>::min() ? *i : *i - 1;
            case 2:
                // Beyond 2^53 this may be a different number, not the same one in the other type:
                // 2^53 + 1 becomes 2^53, and the order must still tell them apart.
                return double(*i);
            default:
                return std::nextafter(double(*i), pick(2) ? inf : -inf);
            }
        }
        if (const auto d = value.toDouble()) {
            // Within int64: -2^63 <= d < 2^63.
            if (pick(2) && std::trunc(*d) == *d && *d >= -9223372036854775808.0
                && *d < 9223372036854775808.0)
                return qint64(*d);
            return std::nextafter(*d, pick(2) ? inf : -inf);
        }
        return any();
    }

    // Gives none to three values. Starting at depth 1 allows a list or map as a field, but with
    // plain values inside it.
    std::vector<Value> tuple()
    {
        std::vector<Value> values;
        for (int i = pick(4); i > 0; --i)
            values.push_back(any(1));
        return values;
    }

private:
    // Returns 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_random); }

    qint64 anInt()
    {
        constexpr auto min = std::numeric_limits<qint64>::min();
        constexpr auto max = std::numeric_limits<qint64>::max();
        // The ints 1024 and 1025 lie on either side of the 1024.5 in the pool of doubles, so whole
        // and fractional numbers of the same size meet.
        static const qint64 pool[]
            = {0,       1,           -1,  7,       -7,  kTwo53 - 1, kTwo53, kTwo53 + 1, -kTwo53 - 1,
               -kTwo53, -kTwo53 + 1, min, min + 1, max, max - 1,    1024,   1025,       -1025};
        // A quarter of the draws span the whole range. A quarter of the remainder, 3/16, are small
        // numbers, and the last 9/16 come from the pool.
        if (pick(4) == 0)
            return std::uniform_int_distribution<qint64>(min, max)(_random);
        if (pick(4) == 0)
            return std::uniform_int_distribution<qint64>(-40, 40)(_random);
        return pool[pick(std::size(pool))];
    }

    double aDouble()
    {
        constexpr double inf = std::numeric_limits<double>::infinity();
        // The pool steps by 2 above 2^53 because 2^53 + 1 is not a double. Just below 2^63 the
        // doubles lie 1,024 apart, so the largest int64 falls between the last of them and 2^63
        // itself.
        static const double pool[] = {0.0,
                                      -0.0,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN(),
                                      inf,
                                      -inf,
                                      7.0,
                                      -7.0,
                                      0.5,
                                      -0.5,
                                      double(kTwo53),
                                      double(kTwo53) + 2,
                                      -double(kTwo53),
                                      std::nextafter(double(kTwo53), 0.0),
                                      9223372036854775808.0, // 2^63, just past int64 max
                                      std::nextafter(9223372036854775808.0, 0.0),
                                      -9223372036854775808.0, // int64 min
                                      std::nextafter(-9223372036854775808.0, 0.0),
                                      std::nextafter(-9223372036854775808.0, -inf),
                                      std::numeric_limits<double>::denorm_min(),
                                      -std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::min(),
                                      std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::lowest(),
                                      1.0 + std::numeric_limits<double>::epsilon(),
                                      1024.5};
        // Each of the first three cases takes a fifth of the draws, and the pool takes the other
        // two fifths.
        switch (pick(5)) {
        case 0: {
            // Any bit pattern: subnormals, NaNs with payloads, huge and tiny exponents.
            const quint64 bits = std::uniform_int_distribution<quint64>()(_random);
            return std::bit_cast<double>(bits);
        }
        case 1: {
            // An int's neighbourhood as a double.
            const double d = double(anInt());
            // The three steps give the double itself, the next one below and the next one above.
            const int step = pick(3);
            return step == 0 ? d : std::nextafter(d, step == 1 ? -inf : inf);
        }
        case 2:
            // Gives quarters from -20 to 20, which binary holds exactly. The whole ones often
            // equal the small ints of anInt(), which tests that both types give one key.
            return std::uniform_int_distribution<int>(-80, 80)(_random) / 4.0;
        default:
            return pool[pick(std::size(pool))];
        }
    }

    Timestamp aTimestamp()
    {
        static const qint64 pool[] = {0,
                                      -1,
                                      1,
                                      1'767'225'600'000'000,
                                      std::numeric_limits<qint64>::min(),
                                      std::numeric_limits<qint64>::max()};
        // A default distribution starts at 0, so the random third has no negative times. Those
        // come from the pool.
        if (pick(3) == 0)
            return Timestamp::fromMicros(std::uniform_int_distribution<qint64>()(_random));
        return Timestamp::fromMicros(pool[pick(std::size(pool))]);
    }

    QString aText(int maxParts = 4)
    {
        // Code points around every UTF-8 length boundary, the surrogate range's edges,
        // NUL, case and trailing-space neighbours, and unpaired surrogates.
        static const QString pool[] = {
            u"a"_s,       u"b"_s,       u"A"_s,          u" "_s,      unit(0),         unit(0x01),
            unit(0x7F),   unit(0x80),   unit(0x7FF),     unit(0x800), u"ह"_s,          unit(0xD7FF),
            unit(0xE000), unit(0xFFFF), u"\U00010000"_s, u"😀"_s,      u"\U0010FFFF"_s, unit(0xD800),
            unit(0xDBFF), unit(0xDC00), unit(0xDFFF),
        };
        QString text;
        // Parts are joined without regard to surrogates, so a high one followed by a low one
        // becomes a real pair: D800 and then DC00 make U+10000.
        for (int i = pick(maxParts + 1); i > 0; --i)
            text += pool[pick(std::size(pool))];
        return text;
    }

    QByteArray someBytes()
    {
        // Bytes on both sides of 7F show up a signed comparison, which would put 80 before 7F.
        static const char pool[] = {'\x00', '\x01', '\x7f', '\x80', '\xff', 'a'};
        QByteArray bytes;
        for (int i = pick(5); i > 0; --i)
            bytes.append(pool[pick(std::size(pool))]);
        return bytes;
    }

    // Each draw advances this state, so a seed repeats a run as long as the draws and their order
    // stay the same.
    std::mt19937_64 _random;
};

// Without the variable, each run takes a new seed and so tests other values. Text that is not a
// number reads as 0.
unsigned testSeed()
{
    // PARVELO_TEST_SEED replays a failure.
    if (const char *fixed = std::getenv("PARVELO_TEST_SEED"))
        return unsigned(std::strtoul(fixed, nullptr, 10));
    return std::random_device()();
}

// Checks equality as well as order: values the query engine calls equal, such as 7 and 7.0, must
// give identical keys.
TEST(IndexKey, ByteOrderOfKeysIsTheOrderOfValues)
{
    const unsigned seed = testSeed();
    SCOPED_TRACE("PARVELO_TEST_SEED=" + std::to_string(seed));
    ValueGenerator generator(seed);
    for (int i = 0; i < 30'000; ++i) {
        const Value a = generator.any();
        // Two independent values often differ in type, which settles their order at once. Every
        // third pair is therefore made of neighbours, where the last bits of the number decide.
        const Value b = i % 3 == 0 ? generator.neighbour(a) : generator.any();
        const int expected = normalised(queryengine::compareValues(a, b));
        const int actual = blobOrder(indexKey(a), indexKey(b));
        ASSERT_EQ(actual, expected)
            << a.debugString().toStdString() << " vs " << b.debugString().toStdString();
    }
}

TEST(IndexKey, ByteOrderOfCompositeKeysIsFieldByField)
{
    const unsigned seed = testSeed();
    SCOPED_TRACE("PARVELO_TEST_SEED=" + std::to_string(seed));
    ValueGenerator generator(seed);
    for (int i = 0; i < 20'000; ++i) {
        std::vector<Value> a = generator.tuple();
        // The start of b may be replaced from a, by half the shorter length plus one. Two tuples
        // of three then share two values, and with lengths 2 and 3 the whole of a begins b, so
        // that length alone decides. The number copied never exceeds the shorter length.
        std::vector<Value> b = generator.tuple();
        // Share a prefix half of the time, so that later fields and lengths decide.
        if (i % 2 == 0 && !a.empty() && !b.empty())
            std::copy(a.begin(), a.begin() + std::min(a.size(), b.size()) / 2 + 1, b.begin());
        const int expected = compareTuples(a, b);
        const int actual = blobOrder(compositeIndexKey(a), compositeIndexKey(b));
        ASSERT_EQ(actual, expected) << Value(ValueList(a)).debugString().toStdString() << " vs "
                                    << Value(ValueList(b)).debugString().toStdString();
    }
}

TEST(IndexKey, SubtleCasesOrderAsTheQueryEngineDoes)
{
    const double two63 = 9223372036854775808.0;
    // The order column is the expected sign. U+FFFF must sort before the emoji, as it does in
    // UTF-8, where it starts with EF against F0; by UTF-16 units the emoji's D83D would come
    // first. In the empty map case the first element decides, although that list is longer.
    const struct
    {
        const char *name;
        Value a;
        Value b;
        int order;
    } cases[] = {
        {"int and equal double", Value(7), Value(7.0), 0},
        {"negative zero and zero", Value(-0.0), Value(0), 0},
        {"2^53+1 int above the double 2^53", Value(kTwo53 + 1), Value(double(kTwo53)), 1},
        {"2^53-1 int below the double 2^53", Value(kTwo53 - 1), Value(double(kTwo53)), -1},
        {"int64 max below the double 2^63", Value(std::numeric_limits<qint64>::max()), Value(two63),
         -1},
        {"int64 min equals the double -2^63", Value(std::numeric_limits<qint64>::min()),
         Value(-two63), 0},
        {"NaN before minus infinity", Value(std::nan("")),
         Value(-std::numeric_limits<double>::infinity()), -1},
        {"NaNs are equal", Value(std::nan("")), Value(-std::nan("")), 0},
        {"smallest subnormal above zero", Value(std::numeric_limits<double>::denorm_min()),
         Value(0), 1},
        {"-1 above -2.5", Value(-1), Value(-2.5), 1},
        {"booleans before numbers", Value(true), Value(std::nan("")), -1},
        {"timestamps before texts",
         Value(Timestamp::fromMicros(std::numeric_limits<qint64>::max())), Value(u""_s), -1},
        {"text with NUL after its prefix", Value(u"a\0b"_s), Value(u"a"_s), 1},
        {"NUL before SOH", Value(u"a\0"_s), Value(u"a\x01"_s), -1},
        {"U+FFFF before a non-BMP text", Value(unit(0xFFFF)), Value(u"😀"_s), -1},
        {"unpaired high surrogate before its pairs", Value(unit(0xD800) + u"z"_s),
         Value(u"\U00010000"_s), -1},
        {"bytes with a zero byte after empty bytes", Value::bytes(QByteArray(1, '\0')),
         Value::bytes(QByteArray()), 1},
        {"bytes are unsigned", Value::bytes("\x80"), Value::bytes("\x7f"), 1},
        {"shorter list first", Value(ValueList {1}), Value(ValueList {1, Value()}), -1},
        {"empty map inside a list before a map with an empty key",
         Value(ValueList {Value(ValueMap {}), 5}),
         Value(ValueList {Value(ValueMap {{u""_s, Value()}})}), -1},
        {"maps by sorted keys first", Value(ValueMap {{u"b"_s, 0}, {u"a"_s, 9}}),
         Value(ValueMap {{u"a"_s, 9}, {u"c"_s, 0}}), -1},
        {"maps with equal keys by values", Value(ValueMap {{u"a"_s, 1}}),
         Value(ValueMap {{u"a"_s, 1.5}}), -1},
        {"lists before maps", Value(ValueList {Value(ValueMap {})}), Value(ValueMap {}), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is checked against the query engine first, so a wrong expectation stops the
        // test here and is not taken for a fault of the keys.
        ASSERT_EQ(normalised(queryengine::compareValues(c.a, c.b)), c.order) << "the case itself";
        EXPECT_EQ(blobOrder(indexKey(c.a), indexKey(c.b)), c.order);
    }

    // The shorter of two tuples that agree so far sorts first, whatever the next field is.
    const std::vector<Value> prefix {Value(u"waiting"_s)};
    // The extra field is null, so an encoding that gave null no bytes would make the two keys
    // equal.
    const std::vector<Value> longer {Value(u"waiting"_s), Value()};
    EXPECT_EQ(blobOrder(compositeIndexKey(prefix), compositeIndexKey(longer)), -1);
}

// The limit applies to the whole value in UTF-8 bytes. A text of 1,500 bytes fits alone but no
// longer fits inside a list, and 500 Devanagari letters of three bytes each fit where 501 do not.
TEST(IndexKey, SingleFieldIndexesHoldValuesUpTo1500Bytes)
{
    const struct
    {
        const char *name;
        Value value;
        bool indexable;
    } cases[] = {
        {"null", Value(), true},
        {"number", Value(2.5), true},
        {"bytes", Value::bytes("x"), true},
        {"1500 ASCII bytes", Value(QString(1500, u'a')), true},
        {"1501 ASCII bytes", Value(QString(1501, u'a')), false},
        {"1500 bytes of Devanagari", Value(u"ह"_s.repeated(500)), true},
        {"1503 bytes of Devanagari", Value(u"ह"_s.repeated(501)), false},
        {"list", Value(ValueList {1}), true},
        {"map", Value(ValueMap {}), true},
        {"list holding a long text", Value(ValueList {Value(QString(1500, u'a'))}), false},
        {"map of many entries", Value([] {
             // Each entry is short, so this map is refused for the sum of its entries and not for
             // any one of them.
             ValueMap many;
             for (int i = 0; i < 200; ++i)
                 many.insert(QString::number(i), Value(i));
             return many;
         }()),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSingleFieldIndexable(c.value), c.indexable);
    }
}

} // namespace
} // namespace parvelo::index_key_test
