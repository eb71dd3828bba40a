// Reading a visit's token for the doctor and for a reprint, and staff's corrections of its
// details, over the real document store.

#include "support/fixtures/encounter_world.h"

#include <functional>

namespace parvelo::encounter_token_test {
namespace {

using namespace Qt::StringLiterals;
using test::fields;
using test::runTask;
using test::with;
using test::without;

using EncounterToken = test::EncounterWorld;

// Each case spoils one stored field, or removes the token, and expects the load to refuse it. The
// last step loads an untouched token and expects it exactly as stored, even though it was never
// saved and has no prescription yet.
TEST_F(EncounterToken, LoadingRefusesATokenNoScreenShouldShow)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        const char *text;
    };
    const QString token = tokenPath();
    const char *const unavailable = "This token is unavailable. Reopen the queue.";
    const char *const review = "The saved prescription needs review.";
    const std::vector<Case> cases = {
        {"no token", [&] { remove(token); }, unavailable},
        {"another number stored",
         [&] {
             // The document stays at the path of token 7, so the load must compare the stored
             // number with the one asked for.
             change(token, {{u"tokenNumber"_s, 9}});
         },
         unavailable},
        {"revision stored as a fraction",
         [&] {
             // A revision has to be a whole number; 1.5 is refused, not rounded.
             change(token, {{u"encounterRevision"_s, 1.5}});
         },
         "The saved visit version is invalid."},
        {"prescription that is a text",
         [&] {
             change(token, {{u"prescribedMedicines"_s, "Paracetamol"}});
         },
         review},
        {"prescription with a number",
         [&] {
             // One entry that is not text spoils the whole list, even though the first is valid.
             // Dropping it silently would show an incomplete prescription.
             change(token, {{u"prescribedMedicines"_s, ValueList {u"A"_s, Value(2)}}});
         },
         review},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seed();
        c.arrange();
        EXPECT_EQ(refusal(staffService().loadToken(address())), c.text);
    }
    seed();
    EXPECT_EQ(runTask(staffService().loadToken(address())), read(tokenPath()));
}

TEST_F(EncounterToken, AReprintShowsExactlyWhatWasSaved)
{
    const char *const saveFirst = "Save this visit before printing it.";
    const char *const changed
        = "The saved prescription changed or is unavailable. Reopen this visit.";
    // The second argument asks for the saved visit, as a reprint needs it. This one was never
    // saved, so there is nothing to print.
    EXPECT_EQ(refusal(staffService().loadToken(address(), true)), saveFirst);

    runTask(staffService().save(0, {u"Paracetamol"_s}, address(), patientId));
    const Value saved = read(tokenPath());
    // Staff correct the vitals after the save; the reprint still shows the saved visit.
    change(tokenPath(), {{u"weight"_s, "64"}});
    // The live token now says 64, yet the result equals the earlier copy: a reprint is answered
    // from the snapshot in the visit record.
    EXPECT_EQ(runTask(staffService().loadToken(address(), true)), saved);

    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"no visit record", [&] { remove(visitPath()); }, changed},
        {"a record of another revision",
         [&] {
             // The token is at revision 1, and a record that claims 2 cannot be the one that
             // belongs to it.
             change(visitPath(), {{u"revision"_s, 2}});
         },
         changed},
        {"a record of another token",
         [&] {
             change(visitPath(), {{u"tokenNumber"_s, 8}});
         },
         changed},
        {"a record without its snapshot",
         [&] {
             change(visitPath(), {{u"tokenSnapshot"_s, "saved"}});
         },
         changed},
        {"a token without a patient",
         [&] { put(tokenPath(), without(read(tokenPath()), u"patientId")); }, saveFirst},
        {"a patient id with a slash",
         [&] {
             // The patient's id forms part of the visit record's path, so it is checked before it
             // is used for reading.
             change(tokenPath(), {{u"patientId"_s, "a/b"}});
         },
         "The patient or visit identifier is invalid."},
    };
    const Value visit = read(visitPath());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both documents are put back from copies because a fresh seed would return to a visit
        // that was never saved. This also undoes the weight changed above.
        put(tokenPath(), saved);
        put(visitPath(), visit);
        c.arrange();
        EXPECT_EQ(refusal(staffService().loadToken(address(), true)), c.text);
    }
}

TEST_F(EncounterToken, LoadingNeverAnswersFromTheCache)
{
    // A first load succeeds, so a cached copy could exist. With the network off the next load must
    // fail and not show a token that may be out of date.
    runTask(staffService().loadToken(address()));
    runTask(store->disableNetwork());
    EXPECT_THROW(runTask(staffService().loadToken(address())), StoreException);
    runTask(store->enableNetwork());
}

// Gives details that fit the seeded, linked token once trimmed; the outer spaces are there to test
// the trimming. The values are positional, so they must follow the order of the struct's fields.
// An empty pair of braces means the detail was not given.
EncounterDetailsUpdate details(std::function<void(EncounterDetailsUpdate &)> change = {})
{
    EncounterDetailsUpdate d {u" Ravi Kumar "_s,
                              u" 9812345678 "_s,
                              u" 35 "_s,
                              u"Male"_s,
                              u" 62.5 "_s,
                              u" 130/85 "_s,
                              {},
                              u" 78 "_s,
                              {},
                              {},
                              {}};
    // An empty std::function throws when it is called, so the default argument has to be skipped.
    if (change)
        change(d);
    return d;
}

TEST_F(EncounterToken, DetailsAreCheckedBeforeAnythingIsWritten)
{
    struct Case
    {
        const char *name;
        EncounterDetailsUpdate update;
        const char *text;
    };
    const char *const nameAndPhone = "Enter a name and a valid 10-digit mobile number.";
    const char *const addressText = "Enter the patient address (up to 300 characters).";
    // Each case changes one field of otherwise valid details. The address has 301 characters, one
    // over the limit, and ten Devanagari digits are refused because the mobile must use 0 to 9.
    // The last two cases are well formed and fail only because the token is linked to a patient.
    const std::vector<Case> cases = {
        {"blank name", details([](auto &d) { d.customerName = u"  "_s; }), nameAndPhone},
        {"nine digits", details([](auto &d) { d.customerPhone = u"981234567"_s; }), nameAndPhone},
        {"country code", details([](auto &d) { d.customerPhone = u"+919812345678"_s; }),
         nameAndPhone},
        {"Devanagari digits", details([](auto &d) { d.customerPhone = u"९८१२३४५६७८"_s; }),
         nameAndPhone},
        {"blank address", details([](auto &d) { d.address = u"   "_s; }), addressText},
        {"address of 301 characters", details([](auto &d) { d.address = QString(301, u'a'); }),
         addressText},
        {"gender in lower case", details([](auto &d) { d.gender = u"male"_s; }),
         "Choose the patient gender."},
        {"linked token, another name", details([](auto &d) { d.customerName = u"Ravi K"_s; }),
         "This visit is linked to a patient. Its identity cannot be reassigned here."},
        {"linked token, another mobile",
         details([](auto &d) { d.customerPhone = u"9800000000"_s; }),
         "This visit is linked to a patient. Its identity cannot be reassigned here."},
    };
    const test::VisitDocuments before = stored();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(staffService().updateDetails(address(), c.update)), c.text);
    }
    EXPECT_EQ(stored(), before);
    remove(tokenPath());
    // The details are valid here, so the update gets as far as the missing token.
    EXPECT_EQ(refusal(staffService().updateDetails(address(), details())),
              "The visit no longer exists.");
    // Another clinic's queue is refused where its id becomes a token, before any check of
    // the details.
    EXPECT_EQ(test::thrownMessage<UserFacingError>([&] {
                  // The gender is wrong as well, so the clinic's refusal shows which check comes
                  // first.
                  runTask(
                      staffService().updateDetails(address(u"owner-2_2026-03-12"_s),
                                                   details([](auto &d) { d.gender = u"x"_s; })));
              }),
              "The visit does not belong to this clinic.");
}

TEST_F(EncounterToken, ALinkedTokenTakesNewVitalsAndKeepsWhatWasNotGiven)
{
    // The address and spo2 are stored beforehand and are not given in the update, so they must
    // still be there afterwards.
    change(tokenPath(), {{u"address"_s, "Ward 5, Bassi"}, {u"spo2"_s, "98"}});
    const Value patient = read(patientPath());
    runTask(staffService().updateDetails(address(), details()));
    const Value token = read(tokenPath());
    EXPECT_EQ(token[u"age"], Value(u"35"_s));
    EXPECT_EQ(token[u"weight"], Value(u"62.5"_s));
    EXPECT_EQ(token[u"bp"], Value(u"130/85"_s));
    EXPECT_EQ(token[u"pulse"], Value(u"78"_s));
    EXPECT_EQ(token[u"address"], Value(u"Ward 5, Bassi"_s));
    EXPECT_EQ(token[u"spo2"], Value(u"98"_s));
    // This detail was neither stored nor given, and the update must not create it as an empty
    // field.
    EXPECT_FALSE(token.contains(u"rbs"));
    // The token's age becomes 35, but corrections for one visit do not reach the patient's own
    // record.
    EXPECT_EQ(read(patientPath()), patient);
}

TEST_F(EncounterToken, AnUnlinkedTokenMayBeRenamed)
{
    // Without a patient id the token has no fixed identity, so the new name and mobile that a
    // linked token refuses are accepted here and stored trimmed.
    put(tokenPath(), without(read(tokenPath()), u"patientId"));
    runTask(staffService().updateDetails(address(), details([](auto &d) {
                                             d.customerName = u" Sita Devi "_s;
                                             d.customerPhone = u"9800000000"_s;
                                             d.gender = u"Female"_s;
                                             d.address = u" Main Road "_s;
                                         })));
    const Value token = read(tokenPath());
    EXPECT_EQ(token[u"customerName"], Value(u"Sita Devi"_s));
    EXPECT_EQ(token[u"customerPhone"], Value(u"9800000000"_s));
    EXPECT_EQ(token[u"gender"], Value(u"Female"_s));
    EXPECT_EQ(token[u"address"], Value(u"Main Road"_s));
}

} // namespace
} // namespace parvelo::encounter_token_test
