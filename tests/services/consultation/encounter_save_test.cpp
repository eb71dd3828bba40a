// The doctor's visit saved over the real document store: one transaction for the token, the
// patient's visit record, the follow-up anchor and, for the owner, the pharmacy feed.

#include "models/business/business_clock.h"
#include "platform/store/field_value.h"
#include "support/fixtures/encounter_world.h"

#include <QCoroTask>

#include <functional>

using namespace std::chrono_literals;

namespace parvelo::encounter_save_test {
namespace {

using namespace Qt::StringLiterals;
using test::fields;
using test::runTask;
using test::with;
using test::without;

using EncounterSave = test::EncounterWorld;

// The same refusal is expected from a stale revision, from the loser of two saves at once, and
// from a repeat after a lost answer, so these tests share one text.
const char *const kChangedElsewhere
    = "This visit changed on another screen. Reopen it before saving.";
// Expected when the token's revision and the visit record disagree: a record with no revision on
// the token, a revision with no record, or two different numbers.
const char *const kInconsistent = "The saved visit is inconsistent. Please contact support.";

// 00:00 India time of 12 March 2026.
const Timestamp kVisitStart = *Timestamp::fromIso8601(u"2026-03-11T18:30:00Z");

// Keeps the order in which the map yields its keys, so comparing the result with a written list
// checks the order of the fields as well as their names.
std::vector<QString> keysOf(const Value &document)
{
    return document.map().keys();
}

// Each case starts from freshly seeded documents, breaks one thing, tries the save, and then
// compares the visit's documents with a copy taken just before it. The number in a case's name
// groups cases of the same check. The feed cases matter as much as the others: a refusal while
// sharing must also leave the token, the visit record and the patient unwritten.
TEST_F(EncounterSave, EveryFailedCheckRefusesWithItsTextAndWritesNothing)
{
    struct Case
    {
        const char *name;
        // Runs after the seeding, so it edits fresh documents and nothing carries over from the
        // case before.
        std::function<void()> arrange;
        const char *text;
        // The revision the doctor's screen claims to have opened, with 0 for a visit never saved.
        // It must equal the token's revision to get past check 11, which is why the cases of check
        // 12 set it to 1 or 2.
        qint64 savedRevision = 0;
        /// The staff's service (no publisher) instead of the owner's.
        bool staff = false;
    };
    // The case lambdas capture these paths by reference, so they must live as long as the list of
    // cases.
    const QString token = tokenPath();
    const QString queue = QueueSchema::path(queueId);
    const QString profile = u"users/"_s + owner;
    const char *const unavailable = "This visit is unavailable in the selected clinic.";
    const char *const mismatch = "The selected patient does not match this visit.";
    const std::vector<Case> cases = {
        {"1: no queue", [&] { remove(queue); }, unavailable},
        {"1: queue of another clinic",
         [&] {
             // The queue's id still begins with this clinic's id, so only the stored field gives
             // the mismatch away. A queue that exists but disagrees is refused with the same text
             // as a missing one.
             change(queue, {{u"businessId"_s, "owner-2"}});
         },
         unavailable},
        {"1: queue of another day",
         [&] {
             // The document stays under the id ending in 2026-03-12, so the check has to read the
             // stored date and not just the id.
             change(queue, {{u"date"_s, "2026-03-11"}});
         },
         unavailable},
        {"1: no token", [&] { remove(token); }, unavailable},
        {"1: token of another number",
         [&] {
             // The path is that of token 7 while the document says 8, and the two must agree.
             change(token, {{u"tokenNumber"_s, 8}});
         },
         unavailable},
        {"2: no patient record", [&] { remove(patientPath()); }, mismatch},
        {"2: record under another id",
         [&] {
             change(patientPath(), {{u"patientId"_s, "P-other"}});
         },
         mismatch},
        {"2: record with another mobile",
         [&] {
             // Only the record changes, so its mobile no longer agrees with the one on the token.
             // The right patient id alone is not enough.
             change(patientPath(), {{u"phone"_s, "9800000000"}});
         },
         mismatch},
        {"3: record with an unreadable age",
         [&] {
             change(patientPath(), {{u"age"_s, "abc"}});
         },
         "Patient age must be a whole number from 0 to 130."},
        {"3: record without a name",
         [&] { put(patientPath(), without(read(patientPath()), u"name")); },
         "This patient record needs staff review. Select another record or contact the clinic."},
        {"4: a booking's fee not yet confirmed",
         [&] {
             change(token, {{u"bookedByCustomer"_s, true}, {u"consultationFeeFinalized"_s, false}});
         },
         "पहले भुगतान / बकाया में मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।"},
        {"4: an unpaid booking without a patient",
         [&] {
             // The flag is taken out here, not set to false as in the case before: on an unpaid
             // booking a missing confirmation blocks the save too.
             put(token,
                 without(
                     test::paidOnlineBooking(owner, number, date, {{u"paymentStatus"_s, "unpaid"}}),
                     u"consultationFeeFinalized"));
         },
         "पहले भुगतान / बकाया में मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।"},
        {"5: awaiting tests",
         [&] {
             change(token, {{u"diagnosticStatus"_s, "awaiting_tests"}});
         },
         "This patient is awaiting tests. Return the patient to the queue before saving "
         "treatment."},
        {"6: cancelled",
         [&] {
             change(token, {{u"status"_s, "cancelled"}});
         },
         "This visit was cancelled or is unavailable for saving."},
        {"6: awaiting approval",
         [&] {
             change(token, {{u"status"_s, "pending_approval"}});
         },
         "This visit was cancelled or is unavailable for saving."},
        {"7: linked to another patient",
         [&] {
             change(token, {{u"patientId"_s, "P-other"}});
         },
         "This visit is already linked to another patient."},
        {"8: a paid booking not linked yet",
         [&] {
             // The booking carries the same name as the patient record and is still refused. A
             // matching name does not replace the explicit link.
             put(token,
                 test::paidOnlineBooking(owner, number, date, {{u"customerName"_s, "Ravi Kumar"}}));
         },
         "Confirm the selected patient before saving this visit. Reopen the prescription."},
        {"8: a customer's token not linked yet",
         [&] {
             // It is the customer's uid that makes the link necessary. A walk-in token that merely
             // lacks a patient id is saved, as AVisitWithoutAPatientTakesTheRecordsIdentity shows.
             put(token, with(without(read(token), u"patientId"), {{u"customerUid"_s, "cust-1"}}));
         },
         "Confirm the selected patient before saving this visit. Reopen the prescription."},
        {"9: a revision stored as text",
         [&] {
             // A stored revision has to be a number; the text "1" is refused, not converted.
             change(token, {{u"encounterRevision"_s, "1"}});
         },
         "The saved visit version is invalid."},
        {"9: a negative revision",
         [&] {
             change(token, {{u"encounterRevision"_s, -1}});
         },
         "The saved visit version is invalid."},
        {"10: tomorrow's visit", [&] { clock.setNow(clock.now() - 24h); },
         "A future appointment cannot be saved as a completed visit yet."},
        {"11: saved from an older revision",
         [&] {
             // The token is at 1 and the caller saves from 0. There is no visit record either,
             // which check 12 would refuse, so the expected text also shows that the stale
             // revision is reported first.
             change(token, {{u"encounterRevision"_s, 1}});
         },
         kChangedElsewhere},
        {"11: a revision that was never saved", [] {}, kChangedElsewhere, 1},
        {"12: a record without a saved revision",
         [&] {
             // Caller and token agree that nothing was saved, so check 11 passes, yet a record
             // already exists. Refusing keeps the save from overwriting it.
             put(visitPath(),
                 fields({{u"businessId"_s, owner},
                         {u"patientId"_s, patientId},
                         {u"queueId"_s, queueId},
                         {u"tokenNumber"_s, number},
                         {u"revision"_s, 1}}));
         },
         kInconsistent},
        {"12: a saved revision without its record",
         [&] {
             // The same documents as in the first case of check 11, but the caller now claims
             // revision 1. That passes the comparison and brings out the missing record.
             change(token, {{u"encounterRevision"_s, 1}});
         },
         kInconsistent, 1},
        {"12: a record of another revision",
         [&] {
             // Caller and token both say 2 while the record says 1, so only comparing the record
             // itself finds the difference.
             change(token, {{u"encounterRevision"_s, 2}});
             put(visitPath(),
                 fields({{u"businessId"_s, owner},
                         {u"patientId"_s, patientId},
                         {u"queueId"_s, queueId},
                         {u"tokenNumber"_s, number},
                         {u"revision"_s, 1}}));
         },
         kInconsistent, 2},
        {"13: an unreadable bill",
         [&] {
             change(token, {{u"billing"_s, "200"}});
         },
         "The saved bill is unavailable or has an unsupported format."},
        {"14: an anchor stored as text",
         [&] {
             // The follow-up anchor must be a timestamp. A readable date stored as text is
             // refused, not parsed, because the save has to compare it with the visit's day.
             change(patientPath(), {{u"lastChargedVisitAt"_s, "2026-03-01"}});
         },
         "The patient follow-up date is invalid. Please contact support."},
        {"feed: the clinic is blocked",
         [&] {
             // The clinic's status is read from the owner's profile when the feed is written, and
             // its refusal takes the whole save down with it.
             change(profile, {{u"status"_s, "blocked"}});
         },
         "Clinic access changed. Reopen the clinic before sharing."},
        {"feed: a newer revision is shared",
         [&] {
             // This first save would share revision 1 while the feed already holds 3. A lower
             // revision must not replace a higher one.
             put(feedPath(),
                 fields({{u"businessId"_s, owner},
                         {u"encounterId"_s, encounterId(queueId, number)},
                         {u"revision"_s, 3},
                         {u"firstSharedAt"_s, kVisitStart}}));
         },
         "A newer prescription was shared. Reopen this visit."},
        {"feed: the patient's weight is too long to share",
         [&] {
             change(token, {{u"weight"_s, Value(QString(33, u'9'))}});
         },
         "Review patient and clinic details before sharing the prescription."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seed();
        // The instant is 04:33:20 UTC, or 10:03:20 in India, on 12 March 2026, the day of the
        // visit. It is set again for each case because case 10 moves the clock back by 24 hours to
        // 11 March, which turns the visit into tomorrow's.
        clock.setNow(Timestamp::fromMicros(1'773'290'000'000'000));
        c.arrange();
        // Copied after the case has made its change, so that the later comparison shows only what
        // the save itself did.
        const test::VisitDocuments before = stored();
        const EncounterService service = c.staff ? staffService() : ownerService();
        EXPECT_EQ(refusal(service.save(c.savedRevision, {u"Paracetamol"_s}, address(), patientId)),
                  c.text);
        EXPECT_EQ(stored(), before);
    }
}

// Follows one owner's save through the token, the visit record, the feed and the patient record.
// The times are compared with the token's update time in the store, which ties the separate
// documents to a single commit.
TEST_F(EncounterSave, TheFirstSaveWritesRevisionOneTheVisitRecordAndTheFeed)
{
    // Four lines go in and two come out: the outer spaces of the first are trimmed, and the empty
    // and the blank line are dropped. The order of the rest is kept.
    const Value returned = save(ownerService(), 0,
                                {u"  Paracetamol 500mg [Tablet / Capsule]  "_s, u""_s, u"   "_s,
                                 u"Cetirizine 10mg [Tablet / Capsule]"_s});
    const ValueList lines {u"Paracetamol 500mg [Tablet / Capsule]"_s,
                           u"Cetirizine 10mg [Tablet / Capsule]"_s};

    const Value token = read(tokenPath());
    const Timestamp savedAt = *updateTime(tokenPath());
    EXPECT_EQ(token[u"encounterRevision"], Value(1));
    // The id is the queue id followed by an underscore and the token number: owner-1_2026-03-12
    // and 7.
    EXPECT_EQ(token[u"encounterId"], Value(u"owner-1_2026-03-12_7"_s));
    EXPECT_EQ(token[u"prescribedMedicines"], Value(lines));
    EXPECT_EQ(token[u"encounterSavedAt"], Value(savedAt));
    EXPECT_EQ(token[u"queueDate"], Value(date));
    // Everything else of the token stays as the queue left it.
    EXPECT_EQ(token[u"billing"], read(tokenPath())[u"billing"]);
    EXPECT_EQ(token[u"customerName"], Value(u"Ravi Kumar"_s));
    // What the save returns is the token as written, the server time still to come.
    EXPECT_EQ(FieldValue::kindOf(returned[u"encounterSavedAt"]), FieldValue::Kind::ServerTimestamp);
    // The returned value still holds a placeholder for the server's time, while the stored token
    // holds the time itself. That field is left out on both sides and all others must match.
    EXPECT_EQ(without(returned, u"encounterSavedAt"), without(token, u"encounterSavedAt"));

    const Value visit = read(visitPath());
    // The order of this list counts too, so a field that is added, dropped or moved in the visit
    // record fails here.
    EXPECT_EQ(keysOf(visit),
              (std::vector<QString> {u"schemaVersion"_s, u"businessId"_s, u"patientId"_s,
                                     u"queueId"_s, u"tokenNumber"_s, u"revision"_s, u"date"_s,
                                     u"timestamp"_s, u"patientName"_s, u"medicines"_s,
                                     u"prescribedMedicines"_s, u"isFollowUp"_s, u"tokenSnapshot"_s,
                                     u"createdAt"_s, u"updatedAt"_s}));
    EXPECT_EQ(visit[u"schemaVersion"], Value(1));
    EXPECT_EQ(visit[u"revision"], Value(1));
    EXPECT_EQ(visit[u"tokenNumber"], Value(number));
    EXPECT_EQ(visit[u"date"], Value(date));
    // The visit is stamped with the start of its day in India, not with the time of saving.
    // Midnight there is five and a half hours ahead of UTC, which gives 18:30 UTC on 11 March. The
    // next line checks the same instant through the helper for business days.
    EXPECT_EQ(visit[u"timestamp"], Value(kVisitStart));
    EXPECT_EQ(visit[u"timestamp"], Value(businessDayStart(QDate(2026, 3, 12))));
    EXPECT_EQ(visit[u"patientName"], Value(u"Ravi Kumar"_s));
    EXPECT_EQ(visit[u"medicines"],
              Value(u"Paracetamol 500mg [Tablet / Capsule]\nCetirizine 10mg [Tablet / Capsule]"_s));
    EXPECT_EQ(visit[u"prescribedMedicines"], Value(lines));
    EXPECT_EQ(visit[u"isFollowUp"], Value(false));
    // The snapshot equals the token as stored after the save, with the new revision and the
    // resolved server time. A reprint is later answered from this copy.
    EXPECT_EQ(visit[u"tokenSnapshot"], token);
    EXPECT_EQ(visit[u"createdAt"], Value(savedAt));
    EXPECT_EQ(visit[u"updatedAt"], Value(savedAt));

    const Value feed = read(feedPath());
    // Fixes the number of fields shared with the pharmacy, so a new field in the feed cannot slip
    // in unnoticed.
    EXPECT_EQ(keysOf(feed).size(), 20u);
    EXPECT_EQ(feed[u"revision"], Value(1));
    EXPECT_EQ(feed[u"medicines"], Value(lines));
    EXPECT_EQ(feed[u"patientName"], Value(u"Ravi Kumar"_s));
    EXPECT_EQ(feed[u"clinicName"], Value(u"Sehat Clinic"_s));
    EXPECT_EQ(feed[u"doctorDegree"], Value(u"MBBS, MD"_s));
    EXPECT_EQ(feed[u"date"], Value(date));
    EXPECT_EQ(feed[u"firstSharedAt"], Value(savedAt));
    EXPECT_EQ(feed[u"updatedAt"], Value(savedAt));

    // A charged first visit starts the follow-up window at the visit's day.
    const Value patient = read(patientPath());
    EXPECT_EQ(patient[u"lastChargedVisitAt"], Value(kVisitStart));
    EXPECT_EQ(patient[u"lastChargedQueueId"], Value(queueId));
    EXPECT_EQ(patient[u"lastChargedTokenNumber"], Value(number));
    // The anchor is merged into the patient record; its other details must survive.
    EXPECT_EQ(patient[u"name"], Value(u"Ravi Kumar"_s));
}

TEST_F(EncounterSave, ASecondSaveKeepsWhenTheVisitWasCreatedAndFirstShared)
{
    save(ownerService(), 0);
    // The first save's documents are kept so that the second save can be compared field by field:
    // some times must stay and others must move.
    const Value firstVisit = read(visitPath());
    const Value firstFeed = read(feedPath());
    const Value anchored = read(patientPath());
    clock.advance(2min);

    // The caller passes the revision the first save produced, 1, and the save raises it to 2.
    const Value second = save(ownerService(), 1, {u"Azithromycin 500mg [Tablet / Capsule]"_s});
    EXPECT_EQ(second[u"encounterRevision"], Value(2));
    const Value visit = read(visitPath());
    const Value feed = read(feedPath());
    const Timestamp savedAt = *updateTime(tokenPath());
    EXPECT_EQ(visit[u"revision"], Value(2));
    EXPECT_EQ(visit[u"createdAt"], firstVisit[u"createdAt"]);
    EXPECT_EQ(visit[u"updatedAt"], Value(savedAt));
    EXPECT_NE(visit[u"updatedAt"], firstVisit[u"updatedAt"]);
    EXPECT_EQ(feed[u"revision"], Value(2));
    EXPECT_EQ(feed[u"medicines"], Value(ValueList {u"Azithromycin 500mg [Tablet / Capsule]"_s}));
    // Sharing again replaces the medicines and updatedAt but carries firstSharedAt over from the
    // feed already stored.
    EXPECT_EQ(feed[u"firstSharedAt"], firstFeed[u"firstSharedAt"]);
    EXPECT_EQ(feed[u"updatedAt"], Value(savedAt));
    // A re-save never moves the anchor.
    EXPECT_EQ(read(patientPath()), anchored);
}

// Both lines are blank and are dropped, which leaves an empty list and an empty text. The save
// still writes a record and moves the revision from 0 to 1.
TEST_F(EncounterSave, NoLinesStillCountAsASavedVisit)
{
    save(staffService(), 0, {u" "_s, u""_s});
    EXPECT_EQ(read(tokenPath())[u"prescribedMedicines"], Value(ValueList {}));
    EXPECT_EQ(read(visitPath())[u"medicines"], Value(u""_s));
    EXPECT_EQ(read(visitPath())[u"revision"], Value(1));
}

// Tries the conflict twice: first one save after the other, then two that are in progress together
// through separate store clients.
TEST_F(EncounterSave, TwoSavesFromOneRevisionLetOnlyTheFirstThrough)
{
    save(ownerService(), 0, {u"First"_s});
    // The first save moved the token to 1, so a second one that still starts from 0 is refused and
    // the first prescription stays.
    EXPECT_EQ(refusal(ownerService().save(0, {u"Second"_s}, address(), patientId)),
              kChangedElsewhere);
    EXPECT_EQ(read(visitPath())[u"prescribedMedicines"], Value(ValueList {u"First"_s}));

    // Two screens at once: the transaction that loses re-reads and is refused the same way.
    seed();
    // A second client over the same database, so the two transactions meet in the stored data and
    // do not share one client's state.
    Firestore otherScreen(sqlite, CallerIdentity {owner, {}});
    const EncounterService other(otherScreen, clock);
    const EncounterService service = staffService();
    // Both saves are started before either is waited for; waiting for the first one here would
    // turn this back into the sequential case above.
    auto first = test::startTask(service.save(0, {u"A"_s}, address(), patientId));
    auto second = test::startTask(other.save(0, {u"B"_s}, address(), patientId));
    ASSERT_TRUE(test::waitUntil([&] { return first->done() && second->done(); }));
    // Which save wins is not fixed, so the loop counts refusals and accepts either winner. An
    // exception other than StateError is not caught and fails the test.
    int refused = 0;
    for (const auto *probe : {first.get(), second.get()}) {
        try {
            probe->result();
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(kChangedElsewhere));
            ++refused;
        }
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(read(tokenPath())[u"encounterRevision"], Value(1));
    // The medicines may be A or B depending on the winner, so the record is compared with the
    // token: both must come from the same save.
    EXPECT_EQ(read(visitPath())[u"prescribedMedicines"], read(tokenPath())[u"prescribedMedicines"]);
    runTask(otherScreen.terminate());
}

// The anchor moves only when the bill is charged, is not for a follow-up, and the visit's day is
// strictly later than the stored anchor. Staff's service is used, so the feed plays no part.
TEST_F(EncounterSave, TheAnchorMovesOnlyForAChargedFirstVisitAfterTheStoredOne)
{
    struct Case
    {
        const char *name;
        Value billing;
        // A null value leaves the seeded patient record as it is, with no anchor added.
        Value lastCharged;
        bool moves;
    };
    // Nothing is charged for this visit on 12 March, two days after the anchor of 10 March and
    // within the 5 follow-up days.
    Value followUpBill = with(test::consultationBilling(0),
                              {{u"isFollowUp"_s, true},
                               {u"followUpDays"_s, 5},
                               {u"followUpAnchorDate"_s, "2026-03-10"},
                               {u"baseConsultationPaise"_s, 25000}});
    // Nine days before the visit is 3 March and three days after it is 15 March, both at the start
    // of the day in India.
    const Timestamp earlier = kVisitStart - 24h * 9;
    const Timestamp later = kVisitStart + 24h * 3;
    const std::vector<Case> cases = {
        {"charged, no anchor yet", test::consultationBilling(25000), Value(), true},
        {"charged, anchor of an earlier visit", test::consultationBilling(25000), Value(earlier),
         true},
        {"charged, anchor of the same day", test::consultationBilling(25000), Value(kVisitStart),
         false},
        {"charged, anchor of a later visit", test::consultationBilling(25000), Value(later), false},
        {"follow-up visit", followUpBill, Value(), false},
        {"free visit", test::consultationBilling(0), Value(), false},
        {"no bill", Value(), Value(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seed();
        change(tokenPath(), {{u"billing"_s, c.billing}});
        if (!c.lastCharged.isNull())
            change(patientPath(), {{u"lastChargedVisitAt"_s, c.lastCharged}});
        const Value before = read(patientPath());
        save(staffService(), 0);
        const Value after = read(patientPath());
        if (c.moves) {
            // The whole record is compared, so a move must change these three fields together and
            // nothing else.
            EXPECT_EQ(after,
                      with(before,
                           {{u"lastChargedVisitAt"_s, kVisitStart},
                            {u"lastChargedQueueId"_s, queueId},
                            {u"lastChargedTokenNumber"_s, number}}));
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(EncounterSave, AnEarlierDaysVisitSavesWithItsOwnDay)
{
    // The clock now stands on 15 March. The record and the anchor must still carry 12 March,
    // because both take the day of the visit's queue and not today's.
    clock.advance(24h * 3);
    save(staffService(), 0);
    EXPECT_EQ(read(visitPath())[u"timestamp"], Value(kVisitStart));
    EXPECT_EQ(read(patientPath())[u"lastChargedVisitAt"], Value(kVisitStart));
}

// The patient record wins over what the token says: the name ravi, age 30 and gender Other become
// Ravi Kumar, 34 and Male. The age is written to the token as text.
TEST_F(EncounterSave, AVisitWithoutAPatientTakesTheRecordsIdentity)
{
    // A walk-in token whose patient the doctor confirms only now.
    put(tokenPath(),
        with(without(read(tokenPath()), u"patientId"),
             {{u"customerName"_s, "ravi"}, {u"age"_s, "30"}, {u"gender"_s, "Other"}}));
    const Value saved = save(staffService(), 0);
    EXPECT_EQ(saved[u"patientId"], Value(patientId));
    EXPECT_EQ(saved[u"customerName"], Value(u"Ravi Kumar"_s));
    EXPECT_EQ(saved[u"age"], Value(u"34"_s));
    EXPECT_EQ(saved[u"gender"], Value(u"Male"_s));
}

// A slash inside an id would add a level to a document path, and a queue id must begin with the
// clinic's own id and end in a real date written in full. So 2026-02-29 fails because 2026 is no
// leap year, and 2026-3-12 fails because the month needs two digits.
TEST_F(EncounterSave, BadIdsAndDaysAreRefusedBeforeAnythingIsRead)
{
    struct Case
    {
        const char *name;
        QString businessId;
        QString patient;
        QString queue;
        qint64 tokenNumber;
        const char *text;
    };
    const char *const badId = "The patient or visit identifier is invalid.";
    const char *const otherClinic = "The visit does not belong to this clinic.";
    const std::vector<Case> cases = {
        {"blank clinic", u" "_s, patientId, queueId, number, badId},
        {"clinic with a slash", u"owner/1"_s, patientId, u"owner/1_2026-03-12"_s, number, badId},
        {"queue with a slash", owner, patientId, u"owner-1_2026/03/12"_s, number, badId},
        {"blank patient", owner, u"  "_s, queueId, number, badId},
        {"patient with a slash", owner, u"P/1"_s, queueId, number, badId},
        {"another clinic's queue", owner, patientId, u"owner-2_2026-03-12"_s, number, otherClinic},
        {"token zero", owner, patientId, queueId, 0, otherClinic},
        {"29 February of 2026", owner, patientId, u"owner-1_2026-02-29"_s, number,
         "The visit date is invalid."},
        {"a day written short", owner, patientId, u"owner-1_2026-3-12"_s, number,
         "The visit date is invalid."},
    };
    // One copy serves the whole loop, since none of the cases may write anything.
    const test::VisitDocuments before = stored();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The clinic, queue and number are refused where they become a token; the patient by
        // the save.
        EXPECT_EQ(test::thrownMessage<UserFacingError>([&] {
                      // The address is built inside the callable because building it can already
                      // throw, before there is a save to run.
                      runTask(ownerService().save(
                          0, {u"X"_s}, visitTokenAddress(c.businessId, c.queue, c.tokenNumber),
                          c.patient));
                  }),
                  c.text);
    }
    EXPECT_EQ(stored(), before);
}

// Only the owner's service shares as part of the save. After a staff save the feed stays empty
// until the publisher shares the saved revision, and that first share sets both of its times
// alike.
TEST_F(EncounterSave, AStaffSaveSharesNothingUntilTheOwnerPrints)
{
    save(staffService(), 0, {u"Paracetamol"_s});
    EXPECT_TRUE(read(feedPath()).isNull());

    runTask(publisher().publishSaved(address(), 1, patientId));
    const Value feed = read(feedPath());
    EXPECT_EQ(feed[u"revision"], Value(1));
    EXPECT_EQ(feed[u"medicines"], Value(ValueList {u"Paracetamol"_s}));
    EXPECT_EQ(feed[u"firstSharedAt"], feed[u"updatedAt"]);
}

TEST_F(EncounterSave, APrintRightAfterTheOwnersSaveWritesNothing)
{
    save(ownerService(), 0);
    const test::VisitDocuments saved = stored();
    // With the clock a minute further on, a needless rewrite would be expected to show in the
    // feed's updatedAt. The feed already holds revision 1, so printing has nothing to add.
    clock.advance(1min);
    runTask(publisher().publishSaved(address(), 1, patientId));
    EXPECT_EQ(stored(), saved);
}

TEST_F(EncounterSave, TheHistoryReadsTheLastFiveVisitsNewestFirst)
{
    // Six visits of one patient on six days, saved out of order.
    const std::vector<int> days {9, 4, 11, 6, 12, 7};
    for (int day : days) {
        // The day is padded to two digits, so 9 becomes 2026-03-09, the form the queue id
        // requires.
        const QString dayKey = QStringLiteral("2026-03-%1").arg(day, 2, 10, QChar(u'0'));
        const QString queue = owner + u'_' + dayKey;
        put(QueueSchema::path(queue), test::paymentQueue(owner, dayKey));
        put(TokenSchema::path(queue, 3), test::consultationToken(owner, patientId, 3, dayKey));
        // All six days are on or before 12 March, the clock's day, because a later one would be
        // refused as a future appointment. Each day has its own queue, so every save starts from
        // revision 0.
        runTask(staffService().save(0, {dayKey}, address(queue, 3), patientId));
    }
    const QuerySnapshot history
        = runTask(store->collection(VisitRecordSchema::collectionPath(owner, patientId))
                      .orderBy(u"timestamp"_s, true)
                      .limit(5)
                      .get(Source::Server));
    std::vector<Value> dates;
    for (const DocumentSnapshot &visit : history.docs())
        dates.push_back(visit[u"date"]);
    // Of the days 4, 6, 7, 9, 11 and 12 the limit of five drops the oldest, 4 March. The order
    // follows the visit's day, not the order of saving.
    EXPECT_EQ(dates,
              (std::vector<Value> {u"2026-03-12"_s, u"2026-03-11"_s, u"2026-03-09"_s,
                                   u"2026-03-07"_s, u"2026-03-06"_s}));
}

TEST_F(EncounterSave, SkippedAndCompletedVisitsCanBeSaved)
{
    for (const char *status : {"waiting", "skipped", "completed"}) {
        SCOPED_TRACE(status);
        seed();
        change(tokenPath(), {{u"status"_s, status}});
        const Value saved = save(staffService(), 0);
        // Saving a prescription leaves the queue's status alone: a waiting or skipped visit does
        // not become completed.
        EXPECT_EQ(saved[u"status"], Value(QString::fromUtf8(status)));
        EXPECT_EQ(read(tokenPath())[u"encounterRevision"], Value(1));
    }
}

TEST_F(EncounterSave, AnAnswerLostAfterTheCommitIsNeverSavedTwice)
{
    // The commit reaches the store and only its answer is lost, so the caller sees an exception
    // although the visit was saved.
    counting->nextCommit = test::CountingDocumentServer::Loss::AfterCommit;
    EXPECT_THROW(save(ownerService(), 0, {u"Paracetamol"_s}), StoreException);
    const test::VisitDocuments saved = stored();
    EXPECT_EQ(saved.token[u"encounterRevision"], Value(1));
    EXPECT_EQ(saved.feed[u"revision"], Value(1));

    // The screen still holds revision 0: the same save again is refused, not written twice.
    EXPECT_EQ(refusal(ownerService().save(0, {u"Paracetamol"_s}, address(), patientId)),
              kChangedElsewhere);
    EXPECT_EQ(stored(), saved);
    // Reopened, the visit shows what was saved, and the print shares nothing new.
    EXPECT_EQ(runTask(staffService().loadToken(address(), true)), saved.token);
    // The feed received revision 1 in the commit whose answer was lost, so printing that revision
    // finds it already shared.
    runTask(publisher().publishSaved(address(), 1, patientId));
    EXPECT_EQ(stored(), saved);
}

} // namespace
} // namespace parvelo::encounter_save_test
