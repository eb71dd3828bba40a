/*
 * Checks that a business's public record follows its owner's profile. Tests write profiles under
 * users; the trigger copies three texts of an active, unblocked clinical owner to the document of
 * the same uid under pharmacy_businesses, and removes that record when the profile no longer
 * qualifies. One fixture drives the trigger by hand: commit() stores a change, run() hands it over
 * and carries it out, document() reads the result. The other runs a whole local cloud and sends
 * admin commands at the same data folder, so its tests wait for the record to settle.
 */
#include "backend/admin/admin_tool.h"
#include "backend/host/local_cloud.h"
#include "backend/store/sqlite_document_server.h"
#include "backend/triggers/back_end_triggers.h"
#include "backend/triggers/clinic_public_records.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/local_cloud_support.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>

namespace parvelo::clinic_public_records_test {
namespace {

using namespace Qt::StringLiterals;
using test::fields;
using test::runTask;
using test::text;

const QString kOwner = u"owner-1"_s;
const QString kProfile = u"users/owner-1"_s;
const QString kRecord = u"pharmacy_businesses/owner-1"_s;

// Qualifies for a record on each point the steps below vary: role, status, category and no block.
// The fee and the address are not part of the record, so tests can change the fee and expect no
// write.
Value clinicOwner()
{
    return fields({{u"uid"_s, kOwner},
                   {u"role"_s, "owner"},
                   {u"status"_s, "active"},
                   {u"category"_s, "Clinic"},
                   {u"name"_s, "Dr. Meera Rao"},
                   {u"businessName"_s, "Sehat Clinic"},
                   {u"doctorDegree"_s, "MBBS, MD"},
                   {u"consultationFee"_s, 300},
                   {u"address"_s, "12 MG Road"}});
}

// Holds these three fields and no more; since whole documents are compared, a record with an extra
// field fails too. An empty text stands for a profile field that is missing or not a text.
Value record(const char *businessName, const char *name, const char *doctorDegree)
{
    return fields({{u"businessName"_s, text(businessName)},
                   {u"name"_s, text(name)},
                   {u"doctorDegree"_s, text(doctorDegree)}});
}

const Value kClinicRecord = record("Sehat Clinic", "Dr. Meera Rao", "MBBS, MD");

DocumentWrite setWrite(const QString &path, Value data)
{
    return DocumentWrite {DocumentWrite::Kind::Set, path, std::move(data), {}, false};
}

// Changes just the fields in `data` and leaves the others; a FieldValue::deleteField() value takes
// its field away.
DocumentWrite mergeWrite(const QString &path, Value data)
{
    return DocumentWrite {DocumentWrite::Kind::Merge, path, std::move(data), {}, false};
}

DocumentWrite deleteWrite(const QString &path)
{
    return DocumentWrite {DocumentWrite::Kind::Delete, path, {}, {}, false};
}

class ClinicPublicRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = openStore();
    }

    // Each call opens a further connection to the same database file, which is how a test gets a
    // second back end. The stores share the fixture's clock for their commits.
    std::shared_ptr<SqliteDocumentServer> openStore()
    {
        SqliteDocumentServer::Options options;
        options.clock = &clock;
        options.pollInterval = std::chrono::milliseconds(10);
        return std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s), options);
    }

    /// The trigger, on the fixture's clock: it runs only when run() or the clock says so.
    void start() { records = std::make_unique<ClinicPublicRecords>(store, &clock); }

    void commit(const std::vector<DocumentWrite> &writes) { store->commitWrites(writes); }

    /// Hands every committed change to the trigger and runs what it asks for, now.
    void run()
    {
        // The poll has to come first: a flush before it would find nothing asked for by the new
        // commit.
        store->pollChanges();
        records->flush();
    }

    std::optional<StoredDocument> stored(const QString &path) const
    {
        return store->getDocuments({path}).at(0);
    }

    // Null stands for a missing document, so expected values can say "no record" with Value().
    Value document(const QString &path) const
    {
        const auto found = stored(path);
        return found ? found->data : Value();
    }

    // Members are destroyed in reverse order: the trigger goes first, then the fixture's store,
    // and last the clock they point to and the folder that holds the database. Keep this order.
    QTemporaryDir dir;
    ManualClock clock {Timestamp::fromMicros(1'773'290'000'000'000)};
    std::shared_ptr<SqliteDocumentServer> store;
    std::unique_ptr<ClinicPublicRecords> records;
};

TEST_F(ClinicPublicRecordsTest, TheRecordFollowsTheOwnersProfile)
{
    start();
    commit({setWrite(kProfile, clinicOwner())});
    run();
    ASSERT_EQ(document(kRecord), kClinicRecord);

    struct Step
    {
        const char *name;
        DocumentWrite write;
        Value expected; // null: no record
    };
    const auto profileFields = [](std::initializer_list<ValueMap::Entry> entries) {
        return mergeWrite(kProfile, fields(entries));
    };
    const Value renamed = record("Sehat Clinic", "Dr. Meera Sharma", "MBBS, MD");
    // The steps build on one another: each changes the profile the step before left. The degree
    // removed in the fourth step stays away and the name 42 stays stored, so unblocking brings
    // back "Sehat Care" with two empty texts, until the whole profile is replaced. The flag stored
    // as the text "true" does not block, and " hospital " counts as a clinical category in spite
    // of its spaces and small letters.
    const std::vector<Step> steps {
        {"the doctor's name changes", profileFields({{u"name"_s, "Dr. Meera Sharma"}}), renamed},
        {"a field the record does not hold changes", profileFields({{u"consultationFee"_s, 400}}),
         renamed},
        {"the business is renamed", profileFields({{u"businessName"_s, "Sehat Care"}}),
         record("Sehat Care", "Dr. Meera Sharma", "MBBS, MD")},
        {"the degree is removed", profileFields({{u"doctorDegree"_s, FieldValue::deleteField()}}),
         record("Sehat Care", "Dr. Meera Sharma", "")},
        {"a name that is not a text reads as empty", profileFields({{u"name"_s, 42}}),
         record("Sehat Care", "", "")},
        {"blocked", profileFields({{u"adminAccessBlocked"_s, true}}), Value()},
        {"unblocked", profileFields({{u"adminAccessBlocked"_s, false}}),
         record("Sehat Care", "", "")},
        {"deactivated", profileFields({{u"accountDeactivated"_s, true}}), Value()},
        {"reactivated", profileFields({{u"accountDeactivated"_s, FieldValue::deleteField()}}),
         record("Sehat Care", "", "")},
        {"only a stored true blocks", profileFields({{u"adminAccessBlocked"_s, "true"}}),
         record("Sehat Care", "", "")},
        {"the profile is replaced whole", setWrite(kProfile, clinicOwner()), kClinicRecord},
        {"registration pending", profileFields({{u"status"_s, "pending_registration"}}), Value()},
        {"active again", profileFields({{u"status"_s, "active"}}), kClinicRecord},
        {"an office", profileFields({{u"category"_s, "Office"}}), Value()},
        {"a pathology lab", profileFields({{u"category"_s, "Pathology"}}), kClinicRecord},
        {"a politician", profileFields({{u"category"_s, "Politician"}}), Value()},
        {"a hospital", profileFields({{u"category"_s, " hospital "}}), kClinicRecord},
        {"no longer the owner", profileFields({{u"role"_s, "staff"}}), Value()},
        {"the owner again", profileFields({{u"role"_s, "owner"}}), kClinicRecord},
        {"the profile is deleted", deleteWrite(kProfile), Value()},
        {"the profile is made again", setWrite(kProfile, clinicOwner()), kClinicRecord},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        commit({step.write});
        run();
        ASSERT_EQ(document(kRecord), step.expected);
    }
}

struct CategoryCase
{
    const char *category;
    bool hasRecord;
};

class ClinicPublicRecordsCategoryTest : public ClinicPublicRecordsTest,
                                        public ::testing::WithParamInterface<CategoryCase>
{ };

TEST_P(ClinicPublicRecordsCategoryTest, OnlyAClinicalOwnerHasARecordWhateverHappensToIt)
{
    const CategoryCase &c = GetParam();
    start();
    const Value expected = c.hasRecord ? kClinicRecord : Value();
    commit({setWrite(kProfile, test::with(clinicOwner(), {{u"category"_s, text(c.category)}}))});
    run();
    EXPECT_EQ(document(kRecord), expected);
    // Suspended and let back in: a business without a record does not gain one on the way.
    for (const bool blocked : {true, false}) {
        commit({mergeWrite(kProfile, fields({{u"adminAccessBlocked"_s, blocked}}))});
        run();
    }
    EXPECT_EQ(document(kRecord), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Categories, ClinicPublicRecordsCategoryTest,
    ::testing::Values(CategoryCase {"Clinic", true}, CategoryCase {"Hospital", true},
                      CategoryCase {"Pathology", true}, CategoryCase {"Sonography", true},
                      CategoryCase {"Office", false}, CategoryCase {"Politician", false},
                      CategoryCase {"Medical", false}, CategoryCase {"Salon", false}),
    [](const ::testing::TestParamInfo<CategoryCase> &param) {
        // gtest needs these names to be unique and made of letters, digits or underscores, so a
        // category with a space would need another name here.
        return std::string(param.param.category);
    });

TEST_F(ClinicPublicRecordsTest, ARecordInStepIsNotWrittenAgain)
{
    start();
    commit({setWrite(kProfile, clinicOwner())});
    run();
    const std::optional<StoredDocument> written = stored(kRecord);
    ASSERT_TRUE(written);

    // Every rewrite would carry a later update time.
    clock.advance(std::chrono::minutes(1));
    // Neither the fee nor the UPI id is part of the record, so the profile changes while the
    // record's content stays the same.
    commit(
        {mergeWrite(kProfile, fields({{u"consultationFee"_s, 500}, {u"upiId"_s, "sehat@upi"}}))});
    run();
    records->refresh(kOwner);
    records->refresh(kOwner);
    EXPECT_EQ(stored(kRecord)->updateTime, written->updateTime);

    // A profile that is due no record, and has none, writes nothing either.
    commit({mergeWrite(kProfile, fields({{u"status"_s, "pending_registration"}}))});
    run();
    ASSERT_FALSE(stored(kRecord));
    // The removal has been handed out: only what follows is counted.
    store->pollChanges();
    int changes = 0;
    const Subscription counting = store->listenChanges([&](const auto &delivered) {
        for (const DocumentChange &change : delivered)
            changes += change.path == kRecord ? 1 : 0;
    });
    // Traced: the fee change on a pending profile leaves the count at 0, the return to active
    // makes it 1, and the last refresh() finds the record in step and adds nothing.
    commit({mergeWrite(kProfile, fields({{u"consultationFee"_s, 600}}))});
    run();
    records->refresh(kOwner);
    // The measure sees a write: the profile that qualifies again brings exactly one.
    commit({mergeWrite(kProfile, fields({{u"status"_s, "active"}}))});
    run();
    records->refresh(kOwner);
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
    // Waiting for the first write alone could miss a second that arrives later, so the feed gets
    // time to go quiet before the count is compared.
    settle();
    EXPECT_EQ(changes, 1);
}

TEST_F(ClinicPublicRecordsTest, TheStartBringsEveryRecordInStep)
{
    // Builds a qualifying profile, with `changes` on top, under its own uid both in the path and
    // in the uid field.
    const auto owner = [](const QString &uid, std::initializer_list<ValueMap::Entry> changes) {
        ValueMap profile = test::with(clinicOwner(), changes).map();
        profile.insert(u"uid"_s, uid);
        return setWrite(u"users/"_s + uid, Value(profile));
    };
    const auto recordOf = [](const QString &uid, Value data) {
        return setWrite(u"pharmacy_businesses/"_s + uid, std::move(data));
    };
    // The uids stand for ways to be out of step: missing-record has a due profile and no record,
    // stale has an old name and a category field too many, blocked and customer have a record
    // their profile does not earn, and no-profile has a record without a profile, which a walk
    // over the profiles alone would not find. The office is already right and must stay without a
    // record.
    commit({owner(u"missing-record"_s, {}), owner(u"blocked"_s, {{u"adminAccessBlocked"_s, true}}),
            recordOf(u"blocked"_s, kClinicRecord),
            owner(u"stale"_s, {{u"name"_s, "Dr. Asha Verma"}}),
            recordOf(u"stale"_s, test::with(kClinicRecord, {{u"category"_s, "Clinic"}})),
            setWrite(u"users/customer"_s, fields({{u"role"_s, "customer"}, {u"name"_s, "Ravi"}})),
            recordOf(u"customer"_s, kClinicRecord), recordOf(u"no-profile"_s, kClinicRecord),
            owner(u"office"_s, {{u"category"_s, "Office"}})});
    {
        // An earlier back end, without this trigger, took every change from the log already:
        // only the start can find these.
        const Subscription earlier = store->addWriteTrigger([](const DocumentChange &) {});
        store->pollChanges();
    }
    // No poll follows the start: the changes are used up, so flush() has only the start's own work
    // to carry out.
    start();
    records->flush();

    EXPECT_EQ(document(u"pharmacy_businesses/missing-record"_s), kClinicRecord);
    EXPECT_EQ(document(u"pharmacy_businesses/stale"_s),
              record("Sehat Clinic", "Dr. Asha Verma", "MBBS, MD"));
    for (const char *uid : {"blocked", "customer", "no-profile", "office"}) {
        SCOPED_TRACE(uid);
        EXPECT_FALSE(stored(u"pharmacy_businesses/"_s + QString::fromLatin1(uid)));
    }
}

TEST_F(ClinicPublicRecordsTest, TwoBackEndsOnOneStoreEndWithTheLatestProfile)
{
    commit({setWrite(kProfile, clinicOwner())});
    // A second process's back end: its own connection and its own trigger, on system timers.
    auto otherStore = openStore();
    auto other = std::make_unique<ClinicPublicRecords>(otherStore);
    auto here = std::make_unique<ClinicPublicRecords>(store);
    for (int n = 1; n <= 20; ++n) {
        // Odd numbers go through one store and even ones through the other, so a trigger may have
        // to act on a change made through the other connection. Multiples of 3 also block the
        // owner; n = 18 is the last of them, so n = 20 leaves the owner unblocked with the name
        // "Dr. Rao 20".
        SqliteDocumentServer &writer = n % 2 ? *store : *otherStore;
        writer.commitWrites({mergeWrite(
            kProfile,
            fields({{u"name"_s, u"Dr. Rao %1"_s.arg(n)}, {u"adminAccessBlocked"_s, n % 3 == 0}}))});
    }
    EXPECT_TRUE(waitUntil([&] {
        return document(kRecord) == record("Sehat Clinic", "Dr. Rao 20", "MBBS, MD");
    })) << document(kRecord).debugString().toStdString();
    other.reset();
    here.reset();
}

/// The administrator's command line, as the admin tool's own tests run it, beside a running
/// local cloud on the same data folder.
class ClinicPublicRecordsCloudTest : public ::testing::Test
{
protected:
    // Runs one admin command in this process and returns its exit code. The data folder is
    // appended so that the command name stays right after the program name. Both output streams
    // share one string, so a failure message shows what the command printed to either.
    int admin(QStringList arguments)
    {
        arguments.prepend(u"parvelo-admin"_s);
        arguments << u"--data"_s << dir.path();
        QString input;
        QString output;
        QTextStream in(&input);
        QTextStream out(&output);
        QTextStream err(&output);
        const int code = runAdminCommand(arguments, in, out, err);
        err.flush();
        EXPECT_EQ(code, 0) << arguments.join(u' ').toStdString() << ": " << output.toStdString();
        return code;
    }

    // Called again for the same email it updates the business, which is how the test renames the
    // doctor. It passes no degree, so the record's doctorDegree is expected to be empty.
    void seedBusiness(const QString &email, const QString &category, const QString &name)
    {
        admin({u"seed-business"_s, u"--email"_s, email, u"--category"_s, category, u"--name"_s,
               name, u"--business-name"_s, u"Sehat Clinic"_s, u"--fee"_s, u"300"_s});
    }

    Value read(const QString &path) const
    {
        Value data;
        // The store belongs to the cloud's thread, so the read is sent there. The lambda writes to
        // a local by reference, so the call must not return before it has run.
        cloud->runOnCloudThread([&] {
            const auto found = cloud->store()->getDocuments({path});
            data = found.at(0) ? found.at(0)->data : Value();
        });
        return data;
    }

    ::testing::AssertionResult settlesTo(const QString &uid, const Value &expected) const
    {
        // A null `expected` waits for the record to be gone, since read() gives null for a missing
        // document.
        const QString path = u"pharmacy_businesses/"_s + uid;
        if (waitUntil([&] { return read(path) == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << path.toStdString() << " reads " << read(path).debugString().toStdString();
    }

    // The folder is declared first, so the cloud is destroyed before its files are removed.
    QTemporaryDir dir;
    std::unique_ptr<LocalCloud> cloud;
};

TEST_F(ClinicPublicRecordsCloudTest, AdministratorsChangesReachTheRecord)
{
    ASSERT_TRUE(dir.isValid());
    const LocalCloud::Settings settings = test::quickCloudSettings(dir.path());
    struct Business
    {
        const char *email;
        const char *category;
        bool hasRecord;
        QString uid;
    };
    std::vector<Business> businesses {{"clinic@example.in", "Clinic", true, {}},
                                      {"lab@example.in", "Pathology", true, {}},
                                      {"hospital@example.in", "Hospital", true, {}},
                                      {"office@example.in", "Office", false, {}},
                                      {"leader@example.in", "Politician", false, {}}};
    {
        AdminTool accounts(settings);
        for (Business &business : businesses)
            business.uid
                = accounts.createAccount(QString::fromLatin1(business.email), u"owner pass 1"_s, {})
                      .uid;
    }
    // Made while no back end runs, as an installation is set up.
    for (const Business &business : businesses)
        seedBusiness(QString::fromLatin1(business.email), QString::fromLatin1(business.category),
                     u"Dr. Meera Rao"_s);

    // The businesses are already stored when the cloud starts, so their records have to appear
    // without any further write.
    cloud = std::make_unique<LocalCloud>(settings, ActionRegistry(), backEndTriggers());
    cloud->start();
    Firestore watching(cloud->clientServer());
    const Value seeded = record("Sehat Clinic", "Dr. Meera Rao", "");
    for (const Business &business : businesses) {
        SCOPED_TRACE(business.email);
        if (business.hasRecord) {
            ASSERT_TRUE(settlesTo(business.uid, seeded));
        }
    }
    // Checked only after the due records have appeared: before that, a missing record would prove
    // nothing.
    for (const Business &business : businesses) {
        SCOPED_TRACE(business.email);
        if (!business.hasRecord) {
            EXPECT_TRUE(read(u"pharmacy_businesses/"_s + business.uid).isNull());
        }
    }

    const QString clinic = businesses.front().uid;
    const QString email = u"clinic@example.in"_s;
    seedBusiness(email, u"Clinic"_s, u"Dr. Meera Sharma"_s);
    const Value renamed = record("Sehat Clinic", "Dr. Meera Sharma", "");
    ASSERT_TRUE(settlesTo(clinic, renamed));
    // Each state is waited for before the next command; a block undone at once could pass without
    // the record ever being removed. The undo has to bring back the latest name, not the seeded
    // one.
    for (const char *command : {"block", "deactivate"}) {
        SCOPED_TRACE(command);
        admin({QString::fromLatin1(command), u"--email"_s, email});
        ASSERT_TRUE(settlesTo(clinic, Value()));
        admin({QString::fromLatin1(command), u"--email"_s, email, u"--undo"_s});
        ASSERT_TRUE(settlesTo(clinic, renamed));
    }

    runTask(watching.terminate());
    cloud->stop();
}

} // namespace
} // namespace parvelo::clinic_public_records_test
