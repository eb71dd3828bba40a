/*
 * Checks that values survive being stored as bytes. One test sends each value through encode() and
 * decode() and compares value, type and printed form; the other feeds decode() cut, extended and
 * malformed bytes and expects FormatError. Neither opens a store, so a failure points at the codec
 * or at Value.
 */
#include "backend/store/value_codec.h"
#include "platform/errors.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace parvelo::value_codec_test {
namespace {

using namespace Qt::StringLiterals;

TEST(ValueCodec, RoundTripsEveryTypeExactly)
{
    const struct
    {
        const char *name;
        Value value;
    } cases[] = {
        {"null", Value()},
        {"false", Value(false)},
        {"true", Value(true)},
        {"int 7", Value(7)},
        {"double 7.0", Value(7.0)},
        {"negative int", Value(std::numeric_limits<qint64>::min())},
        {"large int", Value(std::numeric_limits<qint64>::max())},
        {"negative zero", Value(-0.0)},
        {"text", Value(u"नमस्ते 🙂"_s)},
        {"empty text", Value(QString())},
        {"timestamp micros", Value(Timestamp::fromMicros(1'767'225'600'123'457))},
        {"timestamp before 1970", Value(Timestamp::fromMicros(-1))},
        {"bytes", Value::bytes(QByteArray("\x00\x01\xff", 3))},
        // A reader that takes U+FEFF for a byte order mark would drop it.
        {"text and key starting with U+FEFF",
         Value(ValueMap {{u"\uFEFFkey"_s, Value(u"\uFEFF\uFEFFx"_s)}})},
        {"nested",
         Value(ValueMap {{u"z"_s, Value(ValueList {Value(1), Value(1.0), Value()})},
                         {u"a"_s, Value(ValueMap {{u"inner"_s, Value(ValueMap {})}})}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Value back = valuecodec::decode(valuecodec::encode(c.value));
        EXPECT_EQ(back, c.value);
        // The type is compared on its own, so an int 7 that came back as the double 7.0 fails here
        // whether or not the two compare equal.
        EXPECT_EQ(back.type(), c.value.type());
        EXPECT_EQ(back.debugString(), c.value.debugString()) << "same key order and number types";
    }
    // As plain doubles -0.0 == 0.0, so equality alone need not show a lost sign; signbit does.
    const Value negativeZero = valuecodec::decode(valuecodec::encode(Value(-0.0)));
    EXPECT_TRUE(std::signbit(*negativeZero.toDouble()));
}

TEST(ValueCodec, RefusesDamagedInput)
{
    const QByteArray good = valuecodec::encode(
        Value(ValueMap {{u"name"_s, u"Asha"_s}, {u"fee"_s, 250.5}, {u"n"_s, 300}}));
    // Each proper prefix is tried, from the empty input up to one byte short, so a cut is noticed
    // wherever it falls.
    for (qsizetype size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_THROW(valuecodec::decode(good.left(size)), FormatError);
    }
    EXPECT_THROW(valuecodec::decode(good + 'x'), FormatError);
    EXPECT_THROW(valuecodec::decode(QByteArray("\x2a", 1)), FormatError);
    // A count far beyond the input must not allocate for it.
    EXPECT_THROW(valuecodec::decode(QByteArray("\x08\xff\xff\xff\xff\x0f", 6)), FormatError);
}

} // namespace
} // namespace parvelo::value_codec_test
