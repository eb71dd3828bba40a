/*
 * Checks what a booking draft settles on, what it writes and what it refuses when typed patient
 * details meet the stored register. A test seeds records with put, passes typed details to
 * resolve, then compares the returned selection and matches with what the register holds
 * afterwards. The counting server is the shared instrument: its counters show that nothing was
 * read or written, nextCommit makes one save fail, and holdQueries keeps a search open. The draft
 * remembers a patient between calls, so a test that needs a clean start has to replace it.
 */
#include "services/booking/patient_booking_draft.h"

#include "services/booking/patient/patient_identity_service.h"
#include "support/fixtures/patient_register_fixture.h"
#include "support/thrown_message.h"

namespace parvelo::patient_booking_draft_test {
namespace {

using namespace test;

using Loss = CountingDocumentServer::Loss;

class PatientBookingDraftTest : public PatientRegisterTest
{
protected:
    // The defaults pass the checks for a new patient, so a test that changes one argument breaks
    // one rule only.
    static TypedPatientDetails sita(const QString &age = u"7"_s,
                                    const QString &address = u"Gali 2"_s)
    {
        return {u"Sita Devi"_s, u"9812345678"_s, age, u"Female"_s, address};
    }

    // Runs a resolve to its end and lets its exception through to the caller. The fixed true is
    // the setting under which these tests create records; the first test passes false and expects
    // no commit.
    PatientBookingResolution resolve(
        const TypedPatientDetails &typed, const std::optional<PatientSelection> &preview = {},
        std::function<bool()> canContinue = [] { return true; })
    {
        return runTask(draft.resolve(typed, owner, std::move(canContinue), preview, true,
                                     PatientIdentityService(*store), clock));
    }

    PatientBookingDraft draft;
};

TEST_F(PatientBookingDraftTest, OneFittingPersonIsTakenWithoutAskingAndOthersAreListed)
{
    put(patientPath(u"p-1"_s), record(u"p-1"_s, u"Ravi Kumar"_s, u"9812345678"_s, u"42"_s));
    // An untyped gender is nullopt, while the untyped text fields are empty strings.
    const std::optional<QString> none;
    const struct
    {
        const char *name;
        TypedPatientDetails typed;
        bool settled;
    } cases[] = {
        {"name in other case and spacing",
         {u" ravi  KUMAR"_s, u"9812345678 "_s, u"42"_s, none, {}},
         true},
        {"only the number typed", {{}, u"9812345678"_s, {}, none, {}}, true},
        {"another age", {u"Ravi Kumar"_s, u"9812345678"_s, u"43"_s, none, {}}, false},
        {"another gender", {u"Ravi Kumar"_s, u"9812345678"_s, {}, u"Other"_s, {}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PatientBookingResolution resolution = runTask(draft.resolve(
            c.typed, owner, [] { return true; }, std::nullopt, false,
            PatientIdentityService(*store), clock));
        // The number alone decides who is listed, so the record appears in each row. Age 43
        // against the stored 42 still gives one match, but no selection.
        ASSERT_EQ(resolution.matches.size(), 1);
        EXPECT_EQ(resolution.selection.has_value(), c.settled);
        if (c.settled) {
            EXPECT_EQ(resolution.selection->patientId(), u"p-1"_s);
        }
    }
    EXPECT_EQ(counting->commits, 0);
    EXPECT_FALSE(draft.remembered());
}

TEST_F(PatientBookingDraftTest, ATypedAddressReplacesTheStoredOneUnlessItChangedElsewhere)
{
    // Three addresses are in play: the register holds C, the form was filled from A, and staff
    // type B.
    put(patientPath(u"p-1"_s),
        record(u"p-1"_s, u"Ravi Kumar"_s, u"9812345678"_s, u"42"_s, u"Male"_s, u"C"_s));
    const PatientSelection previewA(owner, u"p-1"_s, u"Ravi Kumar"_s, u"9812345678"_s, u"42"_s,
                                    u"Male"_s, u"A"_s, u"A"_s);
    TypedPatientDetails typed {u"Ravi Kumar"_s, u"9812345678"_s, u"42"_s, u"Male"_s, u"B"_s};
    EXPECT_EQ(thrownMessage<StateError>([&] { resolve(typed, previewA); }),
              "The patient address changed at another counter. Search again before updating it.");
    // Leaving A as it was shown counts as no edit, so the stored C is kept without an error.
    typed.address = u"A"_s;
    EXPECT_EQ(resolve(typed, previewA).selection->address(), u"C"_s);
    // Without a preview there is nothing to contradict, so B is taken and C stays on as the
    // expected stored address.
    typed.address = u"B"_s;
    const PatientSelection moved = *resolve(typed).selection;
    EXPECT_EQ(moved.address(), u"B"_s);
    EXPECT_EQ(moved.expectedPatientAddress(), u"C"_s);
}

TEST_F(PatientBookingDraftTest, ANewPatientIsCheckedBeforeAnythingIsCreated)
{
    const struct
    {
        const char *name;
        TypedPatientDetails typed;
        const char *message;
    } cases[] = {
        {"no address", sita(u"7"_s, u"  "_s), "Enter the patient address."},
        {"301 characters of address", sita(u"7"_s, QString(301, u'a')),
         "Keep the patient address within 300 characters."},
        {"no gender",
         {u"Sita"_s, u"9812345678"_s, {}, std::nullopt, u"Gali 2"_s},
         "Choose the patient gender."},
        {"age out of range", sita(u"131"_s), "Patient age must be a whole number from 0 to 130."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<ArgumentError>([&] { resolve(c.typed); }), c.message);
    }
    TypedPatientDetails nineDigits = sita();
    nineDigits.phone = u"981234567"_s;
    // A nine-digit number must be refused before the search starts, so the read counter may not
    // move from here.
    const int readsBefore = counting->reads;
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { resolve(nineDigits); }),
              "Enter a valid 10-digit mobile number.");
    EXPECT_EQ(counting->reads, readsBefore);
    EXPECT_EQ(counting->commits, 0);
    EXPECT_TRUE(registerRecords().empty());
}

TEST_F(PatientBookingDraftTest, ARetryAfterAFailedCreationNeverMakesASecondRecord)
{
    // The loss decides whether the first record exists, and the age decides whether the retry fits
    // it. Lost after the commit, age 7 is stored, so a retry with 8 finds that record but does not
    // settle. Lost before it, nothing is stored and the retry with 8 gets a new id.
    const struct
    {
        const char *name;
        Loss loss;
        QString retriedAge;
        bool sameId; // the retry reaches the first attempt's id
        bool settled; // the retry settles without the picker
    } cases[] = {
        {"lost before the server, same details", Loss::BeforeCommit, u"7"_s, true, true},
        {"lost after the commit, same details", Loss::AfterCommit, u"7"_s, true, true},
        {"lost before the server, another age", Loss::BeforeCommit, u"8"_s, false, true},
        {"lost after the commit, another age", Loss::AfterCommit, u"8"_s, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one register. A record left by the row before would be found by the search
        // and break the count of one below.
        for (const StoredDocument &document : registerRecords())
            runTask(otherCounter->doc(document.path).remove());
        draft = PatientBookingDraft();
        counting->nextCommit = c.loss;
        EXPECT_TRUE(thrownBy<StoreException>([&] { resolve(sita()); }));
        // The caller cannot tell whether a failed commit reached the server, so the id has to
        // outlive the exception.
        ASSERT_TRUE(draft.remembered());
        const QString firstId = draft.remembered()->patientId();

        const PatientBookingResolution retried = resolve(sita(c.retriedAge));
        EXPECT_EQ(retried.selection.has_value(), c.settled);
        const QString patientId = retried.selection ? retried.selection->patientId()
                                                    : retried.matches.front().patientId();
        EXPECT_EQ(patientId == firstId, c.sameId);
        EXPECT_EQ(registerRecords().size(), 1u);
        // The retry never rewrites a stored age: after a lost answer it stays 7, otherwise the
        // retried age is what was saved.
        EXPECT_EQ(read(patientPath(patientId))[u"age"],
                  Value(c.loss == Loss::AfterCommit ? u"7"_s : c.retriedAge));
    }
}

TEST_F(PatientBookingDraftTest, AFormThatChangedDuringTheSearchStops)
{
    EXPECT_EQ(thrownMessage<StateError>([&] { resolve(sita(), {}, [] { return false; }); }),
              "The booking screen changed. Please reopen it.");
    EXPECT_TRUE(registerRecords().empty());
}

TEST_F(PatientBookingDraftTest, ASearchThatDoesNotAnswerEndsAfterTwentySeconds)
{
    counting->holdQueries.emplace();
    auto resolving = startTask(draft.resolve(
        sita(), owner, [] { return true; }, std::nullopt, true, PatientIdentityService(*store),
        clock));
    // The timer must be running before the clock moves, or the advance would not count towards the
    // limit. 19,999 ms must then leave the search open, and one more ends it.
    ASSERT_TRUE(waitUntil([&] { return clock.activeTimerCount() > 0; }));
    clock.advance(std::chrono::milliseconds(19'999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(resolving->done());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return resolving->done(); }));
    EXPECT_EQ(thrownMessage<PatientLookupTimeout>([&] { resolving->result(); }),
              "The server did not respond. Check your connection and retry.");
    counting->holdQueries->complete();
}

} // namespace
} // namespace parvelo::patient_booking_draft_test
