// Sharing a saved prescription with the clinic's medical stores, over real transactions of the
// document store: the revision rule, the document's limits and who may share.

#include "platform/store/field_value.h"
#include "support/fixtures/encounter_world.h"

#include <functional>

using namespace std::chrono_literals;

namespace parvelo::pharmacy_publisher_test {
namespace {

using namespace Qt::StringLiterals;
using test::fields;
using test::runTask;
using test::with;
using test::without;

using PharmacyPublisherTest = test::EncounterWorld;

// One share inside a transaction of its own, as the visit save makes it.
QCoro::Task<void> shareIn(Transaction transaction, PharmacyPublisher publisher, QueueDay day,
                          Value token)
{
    // The arguments of this coroutine are taken by value, so they live in its own frame while it
    // is suspended here. The clinic comes from `day` but the feed id from the token, which lets a
    // case make the two disagree.
    auto preparing = publisher.prepare(transaction, day.businessId(),
                                       pharmacyFeedIdentifier(token[u"encounterId"]));
    const PharmacyPublication publication = co_await preparing;
    // Must follow `prepare`, whose publication it takes. `day` and `token` are passed separately,
    // so "another visit's id" can hand over visit 8 for a token that was saved as number 7.
    publisher.write(transaction, publication, day, token);
}

ValueList repeated(const QString &line, int count)
{
    // Equal lines are kept, so 100 copies count as 100 medicines. `count` must not be negative, as
    // the cast would turn it into a huge size.
    return ValueList(size_t(count), Value(line));
}

TEST_F(PharmacyPublisherTest, EdgeCasesOverRealTransactions)
{
    // Write shares a token given by the case inside a transaction, while PublishSaved is the call
    // made for printing, which is given only the visit's address, revision and patient.
    enum class Via { Write, PublishSaved };
    // Unchanged is a success that must leave the document untouched; Created needs it to be absent
    // before, and Replaced needs one to keep the first share time from.
    enum class Outcome { Refused, Created, Replaced, Unchanged };
    struct Case
    {
        const char *name;
        Via via;
        /// Changes to the world after the standard one (a saved visit of revision 1 whose feed
        /// document may be there), and to the token the write shares.
        std::function<void()> arrange;
        // Laid over the saved token, for Write only; PublishSaved takes no token.
        ValueMap token;
        // Compared only when the outcome is Refused; the other cases leave it empty.
        const char *text;
        Outcome outcome;
        QString queue = queueId;
        QString uid = owner;
        // The revision asked for by PublishSaved, and the one expected in the document after
        // Replaced. A Write takes its revision from the token.
        qint64 revision = 1;
    };

    const QString id = encounterId(queueId, number);
    const QString profile = u"users/"_s + owner;
    // The feed document as the first share of revision 1 wrote it.
    const auto shared = [&](std::initializer_list<ValueMap::Entry> changes) {
        // Makes a real first share and then edits the stored document. A case can so set up an
        // earlier share that differs from the saved visit in one field and is otherwise as the
        // publisher wrote it.
        runTask(publisher().publishSaved(address(), 1, patientId));
        change(feedPath(), changes);
    };
    const ValueList hundred = repeated(u"Paracetamol 500mg [Tablet / Capsule]"_s, 100);
    // Exactly as long as a line may be; adding one more character gives the refused case of 4001.
    const QString longest(4000, u'x');
    const char *const differ = "The saved and shared prescriptions differ. Reopen and save a new "
                               "revision before printing.";
    const char *const review = "Review patient and clinic details before sharing the prescription.";
    const char *const limits
        = "Review the prescription before sharing with medicals (up to 100 medicines).";
    const char *const mismatch = "The saved prescription does not match this clinic and visit.";

    // The limits come in pairs on either side of the edge: 100 medicines create the document and
    // 101 are refused, and 4000 characters pass where 4001 fail. A blank line and a line that is a
    // number get the same text as too many medicines, yet an empty list is allowed.
    const std::vector<Case> cases = {
        {"first share creates the document", Via::Write, [] {}, {}, "", Outcome::Created},
        {"a higher revision replaces it",
         Via::Write,
         [&] { shared({}); },
         {{u"encounterRevision"_s, 2}, {u"prescribedMedicines"_s, ValueList {u"Other"_s}}},
         "",
         Outcome::Replaced,
         queueId,
         owner,
         2},
        {"the same revision unchanged writes nothing",
         Via::Write,
         [&] { shared({}); },
         {},
         "",
         Outcome::Unchanged},
        {"the same revision in another order",
         Via::Write,
         [&] {
             // The stored list holds the same two medicines as the token but the other way round.
             // Lists are compared in order, so one revision can't stand for two differently
             // ordered prescriptions.
             shared({{u"medicines"_s, ValueList {u"Cetirizine 10mg"_s, u"Paracetamol 500mg"_s}}});
         },
         {{u"prescribedMedicines"_s, ValueList {u"Paracetamol 500mg"_s, u"Cetirizine 10mg"_s}}},
         differ,
         Outcome::Refused},
        {"the same revision with another text",
         Via::Write,
         [&] {
             shared({{u"medicines"_s, ValueList {u"Paracetamol 650mg"_s}}});
         },
         {{u"prescribedMedicines"_s, ValueList {u"Paracetamol 500mg"_s}}},
         differ,
         Outcome::Refused},
        {"the same revision with another weight",
         Via::Write,
         [&] {
             // The token is left as saved, so only the weight differs. It shows that the
             // comparison at an equal revision covers patient details and not just the medicines.
             shared({{u"weight"_s, "70"}});
         },
         {},
         differ,
         Outcome::Refused},
        {"the same revision with another clinic name still passes",
         Via::Write,
         [&] {
             // The clinic's name is not part of the comparison at an equal revision. The outcome
             // is Unchanged, so "Old Name" stays in the shared document.
             shared({{u"clinicName"_s, "Old Name"}});
         },
         {},
         "",
         Outcome::Unchanged},
        {"a newer revision already shared",
         Via::Write,
         [&] {
             // The document is at revision 2 while the token still carries 1, so a late share of
             // the older prescription can't overwrite the newer one.
             shared({{u"revision"_s, 2}});
         },
         {},
         "A newer prescription was shared. Reopen this visit.",
         Outcome::Refused},
        // The write takes a real day; an impossible one is refused where the visit's ids
        // become its token, as the save that writes the feed refuses it.
        {"30 February",
         Via::Write,
         [] {},
         {{u"encounterId"_s, "owner-1_2024-02-30_7"}},
         "The visit date is invalid.",
         Outcome::Refused,
         u"owner-1_2024-02-30"_s},
        {"another visit's id",
         Via::Write,
         [] {},
         {{u"encounterId"_s, "owner-1_2026-03-12_8"}},
         mismatch,
         Outcome::Refused},
        {"another clinic on the token",
         Via::Write,
         [] {},
         {{u"businessId"_s, "owner-2"}},
         mismatch,
         Outcome::Refused},
        {"revision zero",
         Via::Write,
         [] {},
         {{u"encounterRevision"_s, 0}},
         mismatch,
         Outcome::Refused},
        {"100 medicines",
         Via::Write,
         [] {},
         {{u"prescribedMedicines"_s, hundred}},
         "",
         Outcome::Created},
        {"101 medicines",
         Via::Write,
         [] {},
         {{u"prescribedMedicines"_s, repeated(u"Paracetamol"_s, 101)}},
         limits,
         Outcome::Refused},
        {"a line of 4000 characters",
         Via::Write,
         [] {},
         {{u"prescribedMedicines"_s, ValueList {longest}}},
         "",
         Outcome::Created},
        {"a line of 4001 characters",
         Via::Write,
         [] {},
         {{u"prescribedMedicines"_s, ValueList {QString(longest + u'x')}}},
         limits,
         Outcome::Refused},
        {"a line of blanks",
         Via::Write,
         [] {},
         {{u"prescribedMedicines"_s, ValueList {u"   "_s}}},
         limits,
         Outcome::Refused},
        {"a line that is a number",
         Via::Write,
         [] {},
         {{u"prescribedMedicines"_s, ValueList {Value(5)}}},
         limits,
         Outcome::Refused},
        {"no medicines",
         Via::Write,
         [] {},
         {{u"prescribedMedicines"_s, ValueList {}}},
         "",
         Outcome::Created},
        {"no patient",
         Via::Write,
         [] {},
         {{u"patientId"_s, Value()}},
         "The prescription has no verified patient.",
         Outcome::Refused},
        {"a patient id with blanks around it",
         Via::Write,
         [] {},
         {{u"patientId"_s, " P-ravi-0001"}},
         "The prescription identifier is invalid.",
         Outcome::Refused},
        {"a document of another patient",
         Via::Write,
         [&] {
             // The feed id comes from the visit and not the patient, so the publisher finds this
             // document and must compare the patient itself.
             shared({{u"patientId"_s, "P-other"}});
         },
         {},
         "The shared prescription belongs to a different patient or visit.",
         Outcome::Refused},
        {"a blank patient name",
         Via::Write,
         [] {},
         {{u"customerName"_s, "  "}},
         review,
         Outcome::Refused},
        {"an age stored as a list",
         Via::Write,
         [] {},
         {{u"age"_s, ValueList {u"34"_s}}},
         review,
         Outcome::Refused},
        {"a clinic name of 161 characters",
         Via::Write,
         [&] {
             // The clinic's name is read from the owner's profile and not from the token, so the
             // case changes the profile. 161 characters are refused and 160, in the next case, are
             // accepted.
             change(profile, {{u"businessName"_s, Value(QString(161, u'c'))}});
         },
         {},
         review,
         Outcome::Refused},
        {"a clinic name of 160 characters",
         Via::Write,
         [&] {
             change(profile, {{u"businessName"_s, Value(QString(160, u'c'))}});
         },
         {},
         "",
         Outcome::Created},
        {"a clinic that is not active",
         Via::Write,
         [&] {
             change(profile, {{u"status"_s, "pending_registration"}});
         },
         {},
         "Clinic access changed. Reopen the clinic before sharing.",
         Outcome::Refused},
        {"a document without firstSharedAt",
         Via::Write,
         [&] {
             // A replacement carries the first share time over from the stored document. Where
             // that time is null the share is refused, even though the revision and the content
             // match.
             shared({{u"firstSharedAt"_s, Value()}});
         },
         {},
         "The shared prescription needs review. Please contact support.",
         Outcome::Refused},
        {"staff signed in",
         Via::Write,
         [] {},
         {},
         "Only the doctor can share a prescription with medicals.",
         Outcome::Refused,
         queueId,
         u"staff-1"_s},
        {"print of a saved visit", Via::PublishSaved, [] {}, {}, "", Outcome::Created},
        {"print of a cancelled visit",
         Via::PublishSaved,
         [&] {
             // Changes the token after the visit was saved. A print must look at the token as it
             // is now and not rely on the visit record alone.
             change(tokenPath(), {{u"status"_s, "cancelled"}});
         },
         {},
         "The saved prescription changed. Reopen it before printing.",
         Outcome::Refused},
        {"print of an older revision",
         Via::PublishSaved,
         [&] {
             // The token moves on to revision 2 while the print still asks for 1, the default of
             // the case.
             change(tokenPath(), {{u"encounterRevision"_s, 2}});
         },
         {},
         "The saved prescription changed. Reopen it before printing.",
         Outcome::Refused},
        {"print before any save",
         Via::PublishSaved,
         [] {},
         {},
         "Save this prescription before sharing it.",
         Outcome::Refused,
         queueId,
         owner,
         0},
        {"print of a record whose snapshot names another patient",
         Via::PublishSaved,
         [&] {
             // Changes the patient only inside the visit's tokenSnapshot and keeps the rest of it.
             // The token still names the right patient, so the refusal has to come from comparing
             // with the snapshot.
             const Value visit = read(visitPath());
             change(visitPath(),
                    {{u"tokenSnapshot"_s,
                      with(visit[u"tokenSnapshot"], {{u"patientId"_s, "P-other"}})}});
         },
         {},
         "The saved prescription needs review before sharing.",
         Outcome::Refused},
        {"print by staff",
         Via::PublishSaved,
         [] {},
         {},
         "Only the doctor can share a prescription with medicals.",
         Outcome::Refused,
         queueId,
         u"staff-1"_s},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Run for each case, so that a document shared by the case before is gone; Created asserts
        // that there was none.
        seed();
        // Set again each time because the loop moves the clock on below.
        clock.setNow(Timestamp::fromMicros(1'773'290'000'000'000));
        // A visit saved by staff: revision 1, nothing shared yet.
        runTask(staffService().save(0, {u"Paracetamol 500mg"_s}, address(), patientId));
        // Must come after the save, since many cases edit the saved token or share the visit
        // first, and before the minute passes.
        c.arrange();
        // Puts a minute between what `arrange` wrote and the share under test. Without it a
        // rewrite could get the same time as the document it replaces, and the time checks below
        // would prove nothing.
        clock.advance(1min);
        const Value before = read(feedPath());
        const std::optional<Timestamp> beforeTime = updateTime(feedPath());
        // Read after `arrange`, so the token to be shared includes the changes the case made in
        // the store.
        const Value savedToken = read(tokenPath());

        // Acts as the user of the case, although staff saved the visit: sharing depends on who
        // shares and not on who saved.
        PharmacyPublisher sharing = publisher(c.uid);
        std::function<QCoro::Task<void>()> act;
        if (c.via == Via::Write) {
            // Starts from the saved token, and fields of the case win over it: with
            // encounterRevision 2 in `c.token`, the saved 1 becomes 2 in the copy while the stored
            // token keeps 1.
            ValueMap changed = savedToken.map();
            for (const auto &[key, value] : c.token)
                changed.insert(key, value);
            const Value token(changed);
            // Captures by value, so the token and the publisher outlive this block. The day is
            // worked out only when the transaction runs its body, so the impossible 30 February is
            // met there and not while the case is being set up.
            act = [=, this] {
                return store->runTransaction<void>([=](Transaction transaction) {
                    return shareIn(transaction, sharing, address(c.queue).day(), token);
                });
            };
        } else {
            act = [=] { return sharing.publishSaved(address(c.queue), c.revision, patientId); };
        }
        const test::ThrownMessage refused = refusal(act());
        // A success is compared as well, with kNothingThrown, so an unexpected refusal fails here
        // and shows its text.
        EXPECT_EQ(refused,
                  c.outcome == Outcome::Refused ? QString::fromUtf8(c.text) : test::kNothingThrown);

        const Value after = read(feedPath());
        // A refused first share leaves no document and so no time; the default value only fills
        // the gap, and the Refused branch does not use it.
        const Timestamp now = updateTime(feedPath()).value_or(Timestamp());
        switch (c.outcome) {
        case Outcome::Refused:
        case Outcome::Unchanged:
            EXPECT_EQ(after, before);
            // Equal content is not enough: writing the same fields again would pass the check
            // above but move the update time on by the minute.
            EXPECT_EQ(updateTime(feedPath()), beforeTime);
            break;
        case Outcome::Created:
            ASSERT_TRUE(before.isNull());
            // Guards the number of fields in every created document; the next test lists them with
            // their values.
            EXPECT_EQ(after.map().size(), 20);
            // Both times must equal the document's own update time, which means the store stamped
            // them when it committed the share.
            EXPECT_EQ(after[u"firstSharedAt"], Value(now));
            EXPECT_EQ(after[u"updatedAt"], Value(now));
            EXPECT_EQ(after[u"revision"], savedToken[u"encounterRevision"]);
            EXPECT_EQ(after[u"encounterId"], Value(id));
            break;
        case Outcome::Replaced:
            // Only updatedAt moves on. The time of the first share survives each later revision.
            EXPECT_EQ(after[u"firstSharedAt"], before[u"firstSharedAt"]);
            EXPECT_EQ(after[u"updatedAt"], Value(now));
            EXPECT_NE(after[u"updatedAt"], before[u"updatedAt"]);
            // Compared with the revision of the case, which is 2, because the token in the store
            // was never changed and still says 1.
            EXPECT_EQ(after[u"revision"], Value(c.revision));
            break;
        }
    }
}

TEST_F(PharmacyPublisherTest, TheDocumentCarriesTheVisitAndTheClinicAsTyped)
{
    // Age and weight as an older desk stored them, as numbers: shared as their decimal text.
    change(tokenPath(),
           {{u"customerName"_s, "  Ravi Kumar "},
            {u"bp"_s, Value()},
            {u"age"_s, 34},
            {u"weight"_s, 61}});
    // A save by the owner shares the visit at once, with no separate call to the publisher. The
    // staff save in the test above leaves nothing shared.
    runTask(ownerService().save(0, {u"Paracetamol 500mg"_s}, address(), patientId));
    const Value feed = read(feedPath());
    // The update time the store gave the document, so the expected value can hold the exact stamps
    // without fixing the clock.
    const Timestamp at = *updateTime(feedPath());
    // What the publisher makes of the odd input: "  Ravi Kumar " loses its outer blanks, the null
    // bp becomes an empty text, and the numbers 34 and 61 become "34" and "61".
    const Value expected = fields({{u"schemaVersion"_s, 1},
                                   {u"businessId"_s, owner},
                                   {u"encounterId"_s, "owner-1_2026-03-12_7"},
                                   {u"queueId"_s, queueId},
                                   {u"date"_s, "2026-03-12"},
                                   {u"tokenNumber"_s, number},
                                   {u"patientId"_s, patientId},
                                   {u"patientName"_s, "Ravi Kumar"},
                                   {u"patientPhone"_s, "9812345678"},
                                   {u"age"_s, "34"},
                                   {u"gender"_s, "Male"},
                                   {u"weight"_s, "61"},
                                   {u"bp"_s, ""},
                                   {u"clinicName"_s, "Sehat Clinic"},
                                   {u"doctorName"_s, "Dr. Asha Verma"},
                                   {u"doctorDegree"_s, "MBBS, MD"},
                                   {u"medicines"_s, ValueList {u"Paracetamol 500mg"_s}},
                                   {u"revision"_s, 1},
                                   {u"firstSharedAt"_s, at},
                                   {u"updatedAt"_s, at}});
    EXPECT_EQ(feed, expected);
    // Compares the key lists themselves, so the order of the fields has to match too.
    EXPECT_EQ(feed.map().keys(), expected.map().keys());
}

} // namespace
} // namespace parvelo::pharmacy_publisher_test
