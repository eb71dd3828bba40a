/*
 * Checks the conversions between rupees, carried in a Value as an int or a double, and whole
 * paise, carried as a qint64. Typed text goes through parseMoneyInput to rupees, moneyToPaise
 * turns rupees into paise, and paiseToRupees leads back. formatMoney refuses bad rupees with the
 * same messages as moneyToPaise, while paymentMoney prints paise directly, sign included. The
 * tests share only two message constants, so they can run in any order.
 */
#include "models/billing/billing.h"

#include "platform/errors.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvelo::money_test {
namespace {

using test::thrownMessage;

// Both texts start with "Amount", the label used when the caller passes none, as formatMoney and
// the unlabelled moneyToPaise calls show.
constexpr const char *kInvalidAmount = "Amount must be a valid non-negative amount.";
constexpr const char *kTooPrecise = "Amount must have at most two decimal places.";

// A wrong type, a negative and a non-finite number give kInvalidAmount. A finite amount above the
// limit has no message of its own and gives kTooPrecise.
TEST(MoneyToPaiseTest, ConvertsRupeesOrFails)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
    // In doubles 19.99 * 100 is 1998.9999999999998, so truncating would lose a paisa. Noise of
    // 0.0000001 paise (1.000000001 rupees) is accepted, but 0.00001 paise (1.0000001) is refused.
    // 90071992547410 rupees would be 9007199254741000 paise, past 2^53 - 1, the last of the
    // consecutive integers a double holds exactly. 184467440737095517 * 100 wraps to 84 in 64
    // bits, which would pass for a valid amount if the size were checked after multiplying.
    const struct
    {
        const char *name;
        Value rupees;
        qint64 paise; // used when error is null
        // Null marks a row that must convert; otherwise this is the full message and paise is not
        // looked at.
        const char *error;
    } cases[] = {
        {"whole int", Value(150), 15000, nullptr},
        {"half rupee", Value(150.5), 15050, nullptr},
        {"binary noise below", Value(19.99), 1999, nullptr},
        {"binary noise above", Value(0.1 + 0.2), 30, nullptr},
        {"tiny noise", Value(1.000000001), 100, nullptr},
        {"zero", Value(0), 0, nullptr},
        {"negative zero", Value(-0.0), 0, nullptr},
        {"largest int", Value(qint64(90071992547409)), 9007199254740900, nullptr},
        {"largest whole double", Value(90071992547409.0), 9007199254740900, nullptr},
        {"int one too large", Value(qint64(90071992547410)), 0, kTooPrecise},
        {"double one too large", Value(90071992547410.0), 0, kTooPrecise},
        // Multiplied first, these would wrap to a small or negative product.
        {"int near int64 max", Value(int64Max), 0, kTooPrecise},
        {"int wrapping to small", Value(qint64(184467440737095517)), 0, kTooPrecise},
        {"huge double", Value(1e300), 0, kTooPrecise},
        {"half paisa", Value(10.005), 0, kTooPrecise},
        {"tenth of a paisa", Value(0.001), 0, kTooPrecise},
        {"noise beyond tolerance", Value(1.0000001), 0, kTooPrecise},
        {"negative int", Value(-1), 0, kInvalidAmount},
        {"negative paisa", Value(-0.01), 0, kInvalidAmount},
        {"int64 min", Value(std::numeric_limits<qint64>::min()), 0, kInvalidAmount},
        {"text", Value(u"150"_s), 0, kInvalidAmount},
        {"null", Value(), 0, kInvalidAmount},
        {"bool", Value(true), 0, kInvalidAmount},
        {"nan", Value(std::nan("")), 0, kInvalidAmount},
        {"infinity", Value(inf), 0, kInvalidAmount},
        {"negative infinity", Value(-inf), 0, kInvalidAmount},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error)
            EXPECT_EQ(thrownMessage<StateError>([&] { moneyToPaise(c.rupees); }), c.error);
        else
            EXPECT_EQ(moneyToPaise(c.rupees), c.paise);
    }
}

TEST(MoneyToPaiseTest, LabelStartsBothMessages)
{
    // The label replaces only the first word, so callers can name their own field in either
    // message.
    EXPECT_EQ(thrownMessage<StateError>([] { moneyToPaise(Value(-1), u"Test price"_s); }),
              "Test price must be a valid non-negative amount.");
    EXPECT_EQ(thrownMessage<StateError>([] { moneyToPaise(Value(1.234), u"Test price"_s); }),
              "Test price must have at most two decimal places.");
}

// Space around the text is dropped, leading zeros are harmless ("007" is 7), and zero decimals
// still count as whole, so "150.00" equals Value(150).
TEST(ParseMoneyInputTest, ReturnsRupeesAsIntWhenWholeElseDouble)
{
    const struct
    {
        QString text;
        Value rupees;
    } cases[] = {
        {u"150"_s, Value(150)},      {u"  150 \t"_s, Value(150)},
        {u"150.50"_s, Value(150.5)}, {u"150.5"_s, Value(150.5)},
        {u"150.00"_s, Value(150)},   {u"0.05"_s, Value(0.05)},
        {u"19.99"_s, Value(19.99)},  {u"0"_s, Value(0)},
        {u"007"_s, Value(7)},        {u"90071992547409.91"_s, Value(90071992547409.91)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(parseMoneyInput(c.text, u"Consultation fee"_s), c.rupees);
    }
}

// One message covers every refusal here. Digits are needed on both sides of a point, at most two
// after it, and only ASCII digits count: Devanagari and Arabic-Indic ones are refused.
TEST(ParseMoneyInputTest, RefusesAnythingButPlainRupees)
{
    const QString notPlain[] = {
        u""_s,      u"  "_s,  u"150."_s, u".5"_s,      u"1,000"_s,   u"-5"_s,
        u"-1"_s,    u"+5"_s,  u"1e3"_s,  u"150.505"_s, u"150.555"_s, u"150 .5"_s,
        u"1.2.3"_s, u"१५०"_s, u"١٥٠"_s,  u"inf"_s,     u"NaN"_s,
    };
    for (const QString &text : notPlain) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(thrownMessage<StateError>([&] { parseMoneyInput(text, u"Consultation fee"_s); }),
                  "Consultation fee must be a non-negative amount with up to two decimals.");
    }
}

// These texts have a plain shape, so the size limit refuses them and the message is the one
// moneyToPaise gives. The twenty nines do not even fit in a qint64.
TEST(ParseMoneyInputTest, TooLargeAmountsFailThroughMoneyToPaise)
{
    for (const QString &text :
         {u"90071992547410"_s, u"99999999999999999999"_s, u"90071992547410.5"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(thrownMessage<StateError>([&] { parseMoneyInput(text, u"Service fee"_s); }),
                  "Service fee must have at most two decimal places.");
    }
    // Far past the range of a double the text reads as infinity.
    EXPECT_EQ(thrownMessage<StateError>([] { parseMoneyInput(QString(400, u'9'), u"Fee"_s); }),
              "Fee must be a valid non-negative amount.");
}

// 15000 paise gives the int 150, while 15050 leaves a remainder of 50 and gives 150.5. The last
// row takes the largest allowed amount.
TEST(PaiseToRupeesTest, IntForWholeRupeesElseDouble)
{
    EXPECT_EQ(paiseToRupees(15000), Value(150));
    EXPECT_EQ(paiseToRupees(0), Value(0));
    EXPECT_EQ(paiseToRupees(15050), Value(150.5));
    EXPECT_EQ(paiseToRupees(5), Value(0.05));
    EXPECT_EQ(paiseToRupees(1999), Value(19.99));
    EXPECT_EQ(paiseToRupees(kMaxMoneyPaise), Value(90071992547409.91));
}

// 150.5 is padded to "150.50", and 1234.56 gets no grouping separator. Whether the Value holds an
// int or a double makes no difference: 150 and 150.0 both print "150".
TEST(FormatMoneyTest, WholeRupeesWithoutDecimalsElseTwo)
{
    const struct
    {
        Value rupees;
        const char *text;
    } cases[] = {
        {Value(150), "150"},      {Value(150.0), "150"},       {Value(0), "0"},
        {Value(150.5), "150.50"}, {Value(250.5), "250.50"},    {Value(0.05), "0.05"},
        {Value(19.99), "19.99"},  {Value(1234.56), "1234.56"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatMoney(c.rupees).toStdString(), c.text);
    }
    // Text is refused even when it reads as a number; only parseMoneyInput takes strings.
    EXPECT_EQ(thrownMessage<StateError>([] { formatMoney(Value(-1)); }), kInvalidAmount);
    EXPECT_EQ(thrownMessage<StateError>([] { formatMoney(Value(u"150"_s)); }), kInvalidAmount);
    EXPECT_EQ(thrownMessage<StateError>([] { formatMoney(Value(std::nan(""))); }), kInvalidAmount);
    EXPECT_EQ(thrownMessage<StateError>([] { formatMoney(Value(10.005)); }), kTooPrecise);
}

// Integer division turns -5 / 100 into 0 and loses the sign, so "-0.05" needs the sign handled
// apart from the rupees. The int64 minimum has no positive counterpart in qint64, so plain
// negation would overflow. The limit on rupee amounts does not apply here.
TEST(PaymentMoneyTest, AlwaysTwoDecimalsWithSign)
{
    const struct
    {
        qint64 paise;
        const char *text;
    } cases[] = {
        {0, "0.00"},
        {5, "0.05"},
        {15000, "150.00"},
        {123456, "1234.56"},
        {-5, "-0.05"},
        {-15000, "-150.00"},
        {std::numeric_limits<qint64>::max(), "92233720368547758.07"},
        {std::numeric_limits<qint64>::min(), "-92233720368547758.08"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(paymentMoney(c.paise).toStdString(), c.text);
    }
}

} // namespace
} // namespace parvelo::money_test
