/*
 * Checks the list of tests on a booking and its running total, which is kept in whole paise and
 * handed out as an amount. Adding, removing and restoring must keep the list and the total in
 * step, and a refused entry must leave both as they were.
 */
#include "models/booking/test_charges.h"

#include "platform/errors.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::test_charges_test {
namespace {

TEST(TestChargesTest, SumsInPaiseAndRemovesTheRightPrice)
{
    TestCharges charges;
    EXPECT_TRUE(charges.add(u"  CBC "_s, u"100"_s));
    EXPECT_TRUE(charges.add(u"Lipid Profile"_s, u"50.50"_s));
    // In paise the sum is 10000 + 5050 + 10 = 15060, which reads back as 150.6.
    EXPECT_TRUE(charges.add(u"Sugar"_s, u"0.1"_s));
    // Doubles would give 150.60000000000002 here.
    EXPECT_EQ(charges.total(), Value(150.6));
    EXPECT_EQ(charges.tests()[0][u"testName"], Value(u"CBC"_s));
    EXPECT_EQ(charges.tests()[1][u"price"], Value(50.5));

    charges.remove(0);
    EXPECT_EQ(charges.total(), Value(50.6));
    // Removing CBC moved the others down, so index 1 is now Sugar: 5060 - 10 = 5050 paise.
    charges.remove(1);
    EXPECT_EQ(charges.total(), Value(50.5));
    EXPECT_EQ(TestCharges::storedPrice(charges.total()), u"50.5"_s);
    // An index past the end is ignored.
    charges.remove(7);
    EXPECT_EQ(charges.tests().size(), 1u);
    charges.remove(0);
    EXPECT_EQ(charges.total(), Value(qint64(0)));
    EXPECT_EQ(TestCharges::storedPrice(charges.total()), u"0"_s);
}

TEST(TestChargesTest, RefusesWithoutChangingAnything)
{
    TestCharges charges;
    ASSERT_TRUE(charges.add(u"CBC"_s, u"100"_s));
    const struct
    {
        QString name;
        QString price;
        QString message;
    } cases[] = {
        {u"Thyroid"_s, u"10.505"_s,
         u"Test price must be a non-negative amount with up to two decimals."_s},
        {u"Thyroid"_s, u"-5"_s,
         u"Test price must be a non-negative amount with up to two decimals."_s},
        {u"Thyroid"_s, u"abc"_s,
         u"Test price must be a non-negative amount with up to two decimals."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.price.toStdString());
        EXPECT_EQ(test::thrownMessage<StateError>([&] { charges.add(c.name, c.price); }),
                  c.message);
    }
    // A blank name is refused by returning false, while a bad price throws.
    EXPECT_FALSE(charges.add(u"   "_s, u"30"_s));
    EXPECT_EQ(charges.tests().size(), 1u);
    EXPECT_EQ(charges.totalPaise(), 10000);
}

TEST(TestChargesTest, RestoresAStoredListSkippingWhatItCannotRead)
{
    TestCharges charges;
    // The plain text is dropped, but "Odd" stays listed and adds nothing to the total: 100 + 50.5
    // = 150.5.
    charges.restore(Value(ValueList {
        Value(ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 100}}),
        Value(u"not a test"_s),
        Value(ValueMap {{u"testName"_s, u"Odd"_s}, {u"price"_s, u"free"_s}}),
        Value(ValueMap {{u"testName"_s, u"Lipid"_s}, {u"price"_s, 50.5}}),
    }));
    EXPECT_EQ(charges.tests().size(), 3u);
    EXPECT_EQ(charges.total(), Value(150.5));
    EXPECT_EQ(charges.toList().size(), 3u);
    // Restoring a null value clears the earlier entries instead of keeping them.
    charges.restore(Value());
    EXPECT_TRUE(charges.empty());
}

} // namespace
} // namespace parvelo::test_charges_test
