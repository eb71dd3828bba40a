/*
 * Checks small rules about a patient's visit: reading its stored revision, deciding whether a paid
 * booking still needs a patient, and naming its record. The first two read fields of a token
 * document and are strict about the stored type, so a value that merely looks right does not
 * count.
 */
#include "models/consultation/encounter_rules.h"

#include "platform/errors.h"
#include "support/fixtures/document_builders.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

namespace parvelo::encounter_rules_test {
namespace {

using namespace Qt::StringLiterals;
using test::fields;
using test::with;

TEST(EncounterRevision, ReadsOnlyAWholeNumberOfZeroOrMore)
{
    struct Case
    {
        const char *name;
        Value stored;
        std::optional<qint64> revision; // none: refused
    };
    // The stored type decides, not just the amount: 2.0 and the text 2 are refused although both
    // could be read as two. A missing revision counts as 0.
    const std::vector<Case> cases = {
        {"absent", Value(), 0},
        {"zero", Value(0), 0},
        {"three", Value(3), 3},
        {"negative", Value(-1), std::nullopt},
        {"fraction", Value(1.5), std::nullopt},
        {"whole double", Value(2.0), std::nullopt},
        {"text", Value(u"2"_s), std::nullopt},
        {"boolean", Value(true), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // For the absent case the token gets another field instead, so it is a real map without a
        // revision.
        const Value token = c.stored.isNull() ? fields({{u"tokenNumber"_s, 4}})
                                              : fields({{u"encounterRevision"_s, c.stored}});
        if (c.revision) {
            EXPECT_EQ(encounterRevision(token), *c.revision);
        } else {
            EXPECT_EQ(test::thrownMessage<StateError>([&] { encounterRevision(token); }),
                      "The saved visit version is invalid.");
        }
    }
    // A field that is present but null reads as 0, just like a missing one.
    EXPECT_EQ(encounterRevision(fields({{u"encounterRevision"_s, Value()}})), 0);
}

TEST(RequiresPatientLink, OnlyAPaidFinalisedBookingWithoutAPatient)
{
    // This token meets every condition for needing a link. Most cases change one field of it,
    // which shows that each condition is needed by itself.
    const Value booking = fields({{u"bookedByCustomer"_s, true},
                                  {u"consultationFeeFinalized"_s, true},
                                  {u"paymentStatus"_s, "paid"}});
    struct Case
    {
        const char *name;
        Value token;
        bool needsLink;
    };
    // The flags must be real booleans and the payment status must match in exact letters: the text
    // true and PAID both fail. A null patient id counts as no patient.
    const std::vector<Case> cases = {
        {"paid, finalised booking", booking, true},
        {"patient id stored as null", with(booking, {{u"patientId"_s, Value()}}), true},
        {"already linked", with(booking, {{u"patientId"_s, "P-1"}}), false},
        {"counter token", with(booking, {{u"bookedByCustomer"_s, false}}), false},
        {"booking flag as text", with(booking, {{u"bookedByCustomer"_s, "true"}}), false},
        {"fee not finalised", with(booking, {{u"consultationFeeFinalized"_s, false}}), false},
        {"finalised flag missing", test::without(booking, u"consultationFeeFinalized"), false},
        {"unpaid", with(booking, {{u"paymentStatus"_s, "unpaid"}}), false},
        {"paid in capitals", with(booking, {{u"paymentStatus"_s, "PAID"}}), false},
        {"not a map", Value(u"token"_s), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requiresPatientLink(c.token), c.needsLink);
    }
}

TEST(EncounterId, NamesTheVisitRecordUnderThePatient)
{
    // The id joins the day's id and the token number with an underscore, and it forms the last
    // part of the visit's path under the patient.
    EXPECT_EQ(encounterId(u"owner-1_2026-03-12"_s, 7), u"owner-1_2026-03-12_7"_s);
    EXPECT_EQ(VisitRecordSchema::path(u"owner-1"_s, u"P-1"_s, u"owner-1_2026-03-12_7"_s),
              u"patients_history/owner-1/patients/P-1/visits/owner-1_2026-03-12_7"_s);
}

} // namespace
} // namespace parvelo::encounter_rules_test
