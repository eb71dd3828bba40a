/*
 * Runs the patient identity service against a document store and checks its phone search, its
 * creation and verification of records, and its new ids. A form's details travel as a
 * PatientSelection: the search returns selections built from records, create stores a typed one,
 * and verify compares one with the record as it is now. The fixture's counters of reads and
 * commits, and a record's update time, show whether a call touched the store. A second client
 * plays another counter that changes the same records. The service must never overwrite a patient
 * who already holds the id, even when a retry follows a lost answer.
 */
#include "services/booking/patient/patient_identity_service.h"

#include "support/fixtures/patient_register_fixture.h"
#include "support/thrown_message.h"

namespace parvelo::patient_identity_service_test {
namespace {

using namespace test;

class PatientIdentityServiceTest : public PatientRegisterTest
{
protected:
    // The spaces around the name and the phone are deliberate, so that create has something to
    // trim. The address fills both address arguments, which makes the typed address equal to the
    // expected one at first.
    PatientSelection typed(const QString &patientId, const QString &age = u"34"_s,
                           const QString &address = u"Ward 5"_s) const
    {
        return PatientSelection(owner, patientId, u" Ravi Kumar "_s, u"9812345678 "_s, age,
                                u"Male"_s, address, address);
    }

    PatientIdentityService service() const { return PatientIdentityService(*store); }
};

TEST_F(PatientIdentityServiceTest, FiftyRecordsOfANumberComeBackSortedAndAFiftyFirstFails)
{
    // Names repeat in other letter cases, so the patient id decides among them.
    for (int i = 0; i < 50; ++i) {
        // The ids run against the order of writing: i = 0 gives p-49 and i = 49 gives p-00. The
        // name letter repeats every five records, so "asha a" covers ten ids from p-04 to p-49, in
        // both letter cases. A result in order of writing, or sorted with regard to case, would
        // fail.
        const QString id = u"p-%1"_s.arg(49 - i, 2, 10, QLatin1Char('0'));
        const QString name = (i % 2 ? u"asha "_s : u"Asha "_s) + QChar(u'A' + i % 5);
        put(patientPath(id), record(id, name));
    }
    // Two records that must stay out: one has another number under the same business, the other
    // has the same number under another business.
    put(patientPath(u"other-number"_s), record(u"other-number"_s, u"Zoya"_s, u"9000000000"_s));
    put(patientPath(u"other-clinic"_s, u"owner-2"_s),
        with(record(u"other-clinic"_s, u"Zoya"_s), {{u"businessId"_s, "owner-2"}}));

    const QList<PatientSelection> found = runTask(service().findByPhone(owner, u"  9812345678 "_s));
    ASSERT_EQ(found.size(), 50);
    for (int i = 1; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        const QString before = found[i - 1].name().toLower();
        const QString after = found[i].name().toLower();
        // The comparison is strict for each pair of neighbours, so a record returned twice would
        // fail as well.
        EXPECT_TRUE(before < after
                    || (before == after && found[i - 1].patientId() < found[i].patientId()));
    }
    EXPECT_EQ(found.front().name().toLower(), u"asha a"_s);
    EXPECT_EQ(found.back().name().toLower(), u"asha e"_s);

    // Fifty matches are still a full answer. One more must fail the search, because a list cut at
    // fifty could hide the very patient the counter is looking for.
    put(patientPath(u"p-50"_s), record(u"p-50"_s, u"Asha F"_s));
    EXPECT_EQ(
        thrownMessage<StateError>([&] { runTask(service().findByPhone(owner, u"9812345678"_s)); }),
        "Too many patient records use this number. Ask the clinic to review them before "
        "booking.");
}

// A search that left out the damaged record would suggest that the patient isn't registered and
// invite a second record, so one bad match fails the whole call.
TEST_F(PatientIdentityServiceTest, OneUnreadableRecordFailsTheWholeSearch)
{
    const struct
    {
        const char *name;
        Value broken;
        const char *message;
    } cases[] = {
        {"address a number", with(record(u"p-2"_s, u"Sita"_s), {{u"address"_s, 12}}),
         "This patient record needs staff review. Select another record or contact the clinic."},
        {"record of another business",
         with(record(u"p-2"_s, u"Sita"_s), {{u"businessId"_s, "owner-2"}}),
         "This patient record needs staff review. Select another record or contact the clinic."},
        {"gender in lower case", with(record(u"p-2"_s, u"Sita"_s), {{u"gender"_s, "female"}}),
         "Choose a valid patient gender."},
    };
    // This record stays readable throughout, and each case overwrites only p-2. An error therefore
    // shows that the good match was not returned alone.
    put(patientPath(u"p-1"_s), record(u"p-1"_s, u"Ravi"_s));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(patientPath(u"p-2"_s), c.broken);
        EXPECT_EQ(thrownMessage<UserFacingError>(
                      [&] { runTask(service().findByPhone(owner, u"9812345678"_s)); }),
                  c.message);
    }
    // A missing address is not damage, unlike an address of the wrong type: it reads as empty.
    // Sita is at index 1 because the result is sorted by name.
    put(patientPath(u"p-2"_s), without(record(u"p-2"_s, u"Sita"_s), u"address"));
    const QList<PatientSelection> found = runTask(service().findByPhone(owner, u"9812345678"_s));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[1].address(), QString());
}

TEST_F(PatientIdentityServiceTest, BadInputIsRefusedBeforeAnyStoreCall)
{
    const QString clinic = u"Clinic identity is invalid."_s;
    const QString patient = u"Patient identity is invalid."_s;
    const QString phone = u"Enter a valid 10-digit mobile number."_s;
    // The ids become parts of a document path, where a slash would start a new segment and "." and
    // ".." are not allowed as document ids. The calls must refuse them while they are still plain
    // text.
    const struct
    {
        const char *name;
        std::function<void()> call;
        QString message;
    } cases[] = {
        {"nine-digit number", [&] { runTask(service().findByPhone(owner, u"981234567"_s)); },
         phone},
        {"number with a letter", [&] { runTask(service().findByPhone(owner, u"98123456a8"_s)); },
         phone},
        {"business ..", [&] { runTask(service().findByPhone(u".."_s, u"9812345678"_s)); }, clinic},
        {"business with /", [&] { service().newPatientId(u"a/b"_s); }, clinic},
        {"create, patient id of spaces", [&] { runTask(service().create(typed(u"  "_s))); },
         patient},
        {"create, business .",
         [&] {
             // The selection is written out here because typed() always uses the fixture's owner,
             // and this case needs a bad business id.
             runTask(service().create(PatientSelection(u"."_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s,
                                                       {}, u"Male"_s, {}, {})));
         },
         clinic},
        {"create, age 131", [&] { runTask(service().create(typed(u"p-1"_s, u"131"_s))); },
         u"Patient age must be a whole number from 0 to 130."_s},
        {"verify, patient id ..", [&] { runTask(service().verify(typed(u".."_s))); }, patient},
        {"reference: patient id checked first",
         [&] { PatientIdentityService::patientReference(*store, u"."_s, u".."_s); }, patient},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<ArgumentError>(c.call), c.message);
    }
    // The counts are checked once after the loop, so a single read or commit by any of the cases
    // would show.
    EXPECT_EQ(counting->reads, 0);
    EXPECT_EQ(counting->commits, 0);
    EXPECT_TRUE(registerRecords().empty());
}

TEST_F(PatientIdentityServiceTest, CreateWritesTheTrimmedRecordOnceAndARetryFindsIt)
{
    const PatientSelection created = runTask(service().create(typed(u"p-1"_s)));
    EXPECT_EQ(created.name(), u"Ravi Kumar"_s);
    EXPECT_EQ(created.phone(), u"9812345678"_s);
    const Value stored = read(patientPath(u"p-1"_s));
    // The two times are set during the write and can't be known beforehand, so they are taken out
    // of the comparison and checked on their own. A new record has the same value in both.
    EXPECT_EQ(without(without(stored, u"createdAt"), u"updatedAt"),
              record(u"p-1"_s, u"Ravi Kumar"_s));
    EXPECT_TRUE(stored[u"createdAt"].isTimestamp());
    EXPECT_EQ(stored[u"updatedAt"], stored[u"createdAt"]);
    const std::optional<Timestamp> written = updateTime(patientPath(u"p-1"_s));

    // The same details again, as after a lost answer: the stored record, nothing written.
    const PatientSelection again = runTask(service().create(typed(u"p-1"_s, u"34"_s, {})));
    // The retry was typed without an address, yet it equals the first result, so an empty address
    // takes the stored one.
    EXPECT_EQ(again, created);
    const PatientSelection moved = runTask(service().create(typed(u"p-1"_s, u"34"_s, u"Gali 2"_s)));
    EXPECT_EQ(moved.address(), u"Gali 2"_s);
    // Another address is not a conflict of identity. The selection carries the typed "Gali 2"
    // beside the stored "Ward 5", and create leaves the record alone.
    EXPECT_EQ(moved.expectedPatientAddress(), u"Ward 5"_s);
    EXPECT_EQ(updateTime(patientPath(u"p-1"_s)), written);
    EXPECT_EQ(registerRecords().size(), 1u);

    // Another age under the same id may mean another person, so create refuses it: 35 was typed
    // where 34 is stored.
    EXPECT_EQ(
        thrownMessage<StateError>([&] { runTask(service().create(typed(u"p-1"_s, u"35"_s))); }),
        "This patient identity is already in use. Search and select the patient again.");
    EXPECT_EQ(updateTime(patientPath(u"p-1"_s)), written);
}

TEST_F(PatientIdentityServiceTest, ARetryAfterALostAnswerWritesOnce)
{
    // The store commits the record and then reports that it is unavailable, so the caller can't
    // tell this from a write that never happened.
    counting->nextCommit = CountingDocumentServer::Loss::AfterCommit;
    EXPECT_EQ(thrownBy<StoreException>([&] { runTask(service().create(typed(u"p-1"_s))); })->code(),
              storecode::unavailable);
    const std::optional<Timestamp> written = updateTime(patientPath(u"p-1"_s));
    // Without this check an absent record would give an empty time, and the comparison after the
    // retry would prove little.
    ASSERT_TRUE(written);
    const PatientSelection retried = runTask(service().create(typed(u"p-1"_s)));
    EXPECT_EQ(retried.patientId(), u"p-1"_s);
    EXPECT_EQ(updateTime(patientPath(u"p-1"_s)), written);
    EXPECT_EQ(registerRecords().size(), 1u);
}

// Either task may win, so the test finds out which one did and checks the rest against it. The
// ages 34 and 35 make the two selections differ and show whose record was stored.
TEST_F(PatientIdentityServiceTest, TwoCountersCreatingOneIdWithOtherDetailsLeaveOneWinner)
{
    PatientIdentityService other(*otherCounter);
    auto first = startTask(service().create(typed(u"p-1"_s, u"34"_s)));
    auto second = startTask(other.create(typed(u"p-1"_s, u"35"_s)));
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done(); }));
    const bool firstWon = !first->error();
    // Exactly one must succeed: the check fails when both win and also when both lose.
    EXPECT_NE(firstWon, !second->error());
    const auto &loser = firstWon ? second : first;
    EXPECT_EQ(thrownMessage<StateError>([&] { loser->result(); }),
              "This patient identity is already in use. Search and select the patient again.");
    EXPECT_EQ(read(patientPath(u"p-1"_s))[u"age"], Value(firstWon ? u"34"_s : u"35"_s));
    EXPECT_EQ(registerRecords().size(), 1u);
}

TEST_F(PatientIdentityServiceTest, VerifyReadsTheServerAndRefusesAChangedOrMissingRecord)
{
    put(patientPath(u"p-1"_s), record(u"p-1"_s, u"Ravi Kumar"_s));
    const QList<PatientSelection> found = runTask(service().findByPhone(owner, u"9812345678"_s));
    ASSERT_EQ(found.size(), 1);
    // A typed address is no reason to refuse. Verify returns the selection as the record has it,
    // so the result equals the one found and the word "typed" is gone.
    EXPECT_EQ(runTask(service().verify(found.front().withAddress(u"typed"_s))), found.front());

    // An age corrected at another counter after the search.
    put(patientPath(u"p-1"_s), record(u"p-1"_s, u"Ravi Kumar"_s, u"9812345678"_s, u"35"_s));
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(service().verify(found.front())); }),
              "Patient details changed. Search and select the patient again.");
    // The record is deleted through the other client, so verify has to ask the store again. It
    // gives this case its own message, apart from the one for changed details.
    runTask(otherCounter->doc(patientPath(u"p-1"_s)).remove());
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(service().verify(found.front())); }),
              "This patient record no longer exists. Search and select the patient again.");
}

TEST_F(PatientIdentityServiceTest, NewIdsAreAutomaticIdsAndWriteNothing)
{
    const QString id = service().newPatientId(owner);
    EXPECT_EQ(id.size(), 20);
    // The limit of 128 is needed because isLetterOrNumber also accepts letters and digits of other
    // scripts, such as Devanagari.
    for (QChar c : id)
        EXPECT_TRUE(c.isLetterOrNumber() && c.unicode() < 128) << id.toStdString();
    EXPECT_NE(service().newPatientId(owner), id);
    EXPECT_EQ(counting->commits, 0);
    EXPECT_EQ(PatientIdentityService::patientsCollection(*store, owner).path(),
              u"patients_history/owner-1/patients"_s);
}

} // namespace
} // namespace parvelo::patient_identity_service_test
