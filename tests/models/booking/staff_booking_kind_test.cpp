/*
 * Fixes the order, names and receipt texts of the booking kinds, and checks that a kind compares
 * directly with a bare enumerator. A reordered or renamed kind fails here.
 */
#include "models/booking/staff_booking_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace parvelo::staff_booking_kind_test {
namespace {

TEST(StaffBookingKind, KeepsItsOrderNamesAndReceiptLabels)
{
    struct Case
    {
        StaffBookingKind kind;
        int index;
        const char *name;
        const char *label;
    };
    const Case cases[] = {
        {StaffBookingKind::walkIn, 0, "walkIn", "WALK-IN ENTRY"},
        {StaffBookingKind::vip, 1, "vip", "VIP ENTRY"},
        {StaffBookingKind::emergency, 2, "emergency", "EMERGENCY ENTRY"},
    };
    // Stops the test on a different count, because the loop below indexes values by the row's
    // position.
    ASSERT_EQ(StaffBookingKind::values.size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StaffBookingKind::values[std::size_t(c.index)], c.kind);
        EXPECT_EQ(c.kind.index(), c.index);
        EXPECT_EQ(c.kind.name().toStdString(), c.name);
        EXPECT_EQ(c.kind.receiptLabel().toStdString(), c.label);
        EXPECT_EQ(c.kind.receiptCategory(false).toStdString(), c.label);
        // A free follow-up wraps the normal label: vip gives "FREE FOLLOW-UP (VIP ENTRY)".
        EXPECT_EQ(c.kind.receiptCategory(true).toStdString(),
                  std::string("FREE FOLLOW-UP (") + c.label + ")");
    }
}

TEST(StaffBookingKind, ComparesWithItsEnumerators)
{
    const StaffBookingKind kind = StaffBookingKind::vip;
    EXPECT_TRUE(kind == StaffBookingKind::vip);
    EXPECT_FALSE(kind == StaffBookingKind::walkIn);
    // Wrapping the enumerator compares two StaffBookingKind objects, unlike the lines above.
    EXPECT_TRUE(kind != StaffBookingKind(StaffBookingKind::emergency));
}

} // namespace
} // namespace parvelo::staff_booking_kind_test
