/*
 * Checks when a token still needs its consultation fee settled, through a table of token documents
 * passed to requiresConsultationFeeFinalization. Two builders give tokens for which the answer is
 * yes, and the rows change or remove a field to show which condition turns it to no. Newer
 * bookings are decided by an explicit flag, older ones without it by payment, patient and
 * treatment fields.
 */
#include "models/queue/follow_up_service.h"
#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::follow_up_service_test {
namespace {

using test::with;
using test::without;

// The kind is what matters to the decision: the row that swaps it for diagnostic no longer needs a
// fee settled.
ValueMap consultationBill()
{
    return ValueMap {{u"kind"_s, "consultation"}, {u"consultationPaise"_s, 20000}};
}

// An online booking of a clinic whose fee is not settled yet.
ValueMap onlineBooking()
{
    return ValueMap {{u"bookedByCustomer"_s, true},
                     {u"billing"_s, consultationBill()},
                     {u"category"_s, "Clinic"},
                     {u"consultationFeeFinalized"_s, false}};
}

// An older online booking: no flag, no patient, unpaid, never treated.
ValueMap olderBooking()
{
    // Starting from the newer booking keeps the two shapes alike except for the missing flag and
    // the added payment status. The patient link and encounter revision are absent because the
    // base has none.
    ValueMap token = onlineBooking();
    token.remove(u"consultationFeeFinalized");
    token.insert(u"paymentStatus"_s, "unpaid");
    return token;
}

TEST(ConsultationFeeFinalization, DecisionTable)
{
    // Each row differs from its builder in at most one field, so a failure points at one
    // condition. Booleans must be real ones: the text "false" does not count as an unsettled flag.
    // A null flag counts as absent and falls back to the older rules, where an encounter revision
    // of 0 still means untreated.
    const struct
    {
        const char *name;
        ValueMap token;
        bool required;
    } cases[] = {
        {"online booking, fee not settled", onlineBooking(), true},
        {"online booking, fee settled",
         with(onlineBooking(), {{u"consultationFeeFinalized"_s, true}}), false},
        {"flag stored as text", with(onlineBooking(), {{u"consultationFeeFinalized"_s, "false"}}),
         false},
        {"counter token", with(onlineBooking(), {{u"bookedByCustomer"_s, false}}), false},
        {"booked flag as text", with(onlineBooking(), {{u"bookedByCustomer"_s, "true"}}), false},
        {"no bill", without(onlineBooking(), u"billing"_s), false},
        {"diagnostic bill",
         with(onlineBooking(), {{u"billing"_s, ValueMap {{u"kind"_s, "diagnostic"}}}}), false},
        {"hospital in capitals", with(onlineBooking(), {{u"category"_s, "HOSPITAL"}}), true},
        {"absent category counts as empty", without(onlineBooking(), u"category"_s), true},
        {"pathology", with(onlineBooking(), {{u"category"_s, "Pathology"}}), false},
        {"office", with(onlineBooking(), {{u"category"_s, "Office"}}), false},
        {"older booking", olderBooking(), true},
        {"older booking with null flag",
         with(olderBooking(), {{u"consultationFeeFinalized"_s, Value()}}), true},
        {"older booking linked to a patient", with(olderBooking(), {{u"patientId"_s, "p1"}}),
         false},
        {"older booking paid", with(olderBooking(), {{u"paymentStatus"_s, "paid"}}), false},
        {"older booking treated", with(olderBooking(), {{u"encounterRevision"_s, 1}}), false},
        {"older booking, revision 0", with(olderBooking(), {{u"encounterRevision"_s, 0}}), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requiresConsultationFeeFinalization(Value(c.token)), c.required);
    }
}

} // namespace
} // namespace parvelo::follow_up_service_test
