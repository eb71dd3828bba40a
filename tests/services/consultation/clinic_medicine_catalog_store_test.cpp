/*
 * Checks how a clinic's medicine catalogue is loaded and changed: the lists it returns, the stored
 * data it refuses, and the account and access checks around each transaction. Documents are seeded
 * in an SQLite-backed server, and the store reaches them through a wrapper that can run hooks,
 * hold reads or commits, and count commits. The signed-in uid and a manual clock are fixture state
 * the tests change while a task is suspended. Refusals are compared by exact text, mostly followed
 * by a check that the stored catalogue is unchanged.
 */
#include "services/consultation/clinic_medicine_catalog_store.h"

#include "models/pharmacy/pharmacy_membership.h"
#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/fixtures/sqlite_server_test.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::clinic_medicine_catalog_store_test {
namespace {

using test::runTask;
using test::thrownMessage;

// Serves as the clinic's id, its catalogue's document id and the uid of its owner.
const QString kClinic = u"clinic-1"_s;
const QString kCatalogPath = u"clinic_medicine_catalogs/clinic-1"_s;
const QString kLegacyPath = u"users/clinic-1/my_medicines/list"_s;
// The texts for a changed login, changed access and an unconfirmed list come with a StateError;
// the others below come with a FormatError. The tests check both type and text.
const QString kLoginChanged = u"लॉगिन बदल गया है। दवाई सूची फिर से खोलें।"_s;
const QString kAccessChanged = u"क्लिनिक एक्सेस बदल गया है। सूची फिर से खोलें।"_s;
const QString kNotConfirmed = u"दवाई सूची की ऑनलाइन पुष्टि नहीं हो सकी। फिर प्रयास करें।"_s;
const QString kLegacyMalformed = u"पुरानी दवाई सूची सही नहीं है।"_s;
const QString kBadClinicId = u"क्लिनिक की पहचान सही नहीं है।"_s;
const QString kMalformed = u"दवाई सूची सही नहीं है। सहायता से संपर्क करें।"_s;
const QString kOtherClinic = u"दवाई सूची इस क्लिनिक की नहीं है।"_s;
const QString kNameRefused = u"दवाई का नाम 1–160 अक्षरों में लिखें।"_s;
const QString kListFull = u"इस सूची में 500 दवाइयाँ हो चुकी हैं। पहले पुरानी प्रविष्टियाँ सँभालें।"_s;

ValueList texts(const QStringList &names)
{
    ValueList list;
    for (const QString &name : names)
        list.emplace_back(name);
    return list;
}

// The businessId can be set apart from the path, so a document can sit at this clinic's path and
// name another. There is no updatedAt, and the store loads it all the same.
Value catalogDocument(const QStringList &medicines, const QStringList &hidden = {},
                      const QString &businessId = kClinic)
{
    return ValueMap {{u"schemaVersion"_s, 1},
                     {u"businessId"_s, businessId},
                     {u"medicines"_s, texts(medicines)},
                     {u"hiddenMedicines"_s, texts(hidden)},
                     {u"updatedByUid"_s, kClinic}};
}

// Lets a test act before a read is answered or a commit is made, hold reads as a server that
// does not answer, and hold commits so that the client's writes stay pending.
class CatalogServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Runs on each read, before any hold, so a test can count reads or change the account while
    // one is under way.
    std::function<void()> beforeRead;
    std::function<void()> beforeCommit;
    bool holdReads = false;
    bool holdCommits = false;
    // Counts commits passed on to the inner server, after any hold. A commit the inner server then
    // rejects is counted too.
    int commits = 0;

    // The flags are cleared first so that calls made by resumed work are not held again. Taking
    // the gates out of the member keeps the loop on its own list if a resumed call changes _gates.
    void release()
    {
        holdReads = holdCommits = false;
        for (auto &gate : std::exchange(_gates, {}))
            gate.complete();
    }

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        if (beforeRead)
            beforeRead();
        if (holdReads) {
            Completion<> gate;
            // The copy kept here shares its state with the local gate, so completing it in release
            // resumes this read.
            _gates.push_back(gate);
            co_await gate;
        }
        // The documents are read after the gate opens, so a held read returns what is stored at
        // release, not at the time of the call.
        auto reading = inner()->batchGet(std::move(caller), std::move(paths));
        co_return co_await reading;
    }

    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        // Acting here changes documents after the transaction's read but before its commit, which
        // is how a conflict is made.
        if (beforeCommit)
            beforeCommit();
        if (holdCommits) {
            Completion<> gate;
            _gates.push_back(gate);
            co_await gate;
        }
        ++commits;
        auto committing = inner()->commit(std::move(caller), std::move(writes));
        co_return co_await committing;
    }

private:
    std::vector<Completion<>> _gates;
};

class ClinicMedicineCatalogStoreTest : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal failure in the base only returns from its own SetUp, so without this check the
        // lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        server = std::make_shared<CatalogServer>(sqlite);
        // The client's caller stays the clinic for the whole test. Changing uid alters only what
        // the store's callback reports, not who the server sees.
        firestore = std::make_unique<Firestore>(server, CallerIdentity {kClinic, {}});
    }

    // Each call builds a new store without an operator session, so it acts for the clinic's own
    // account. The callback reads uid when called, which lets a test switch accounts halfway.
    FirestoreClinicMedicineCatalogStore store()
    {
        return FirestoreClinicMedicineCatalogStore(
            *firestore, [this] { return uid; }, clock);
    }

    // Commits straight to SQLite, past the wrapper's hooks and commit count. It is also used on
    // paths that hold no document.
    void removeDocument(const QString &path)
    {
        DocumentWrite write;
        write.kind = DocumentWrite::Kind::Delete;
        write.path = path;
        sqlite->commitWrites({write});
    }

    // Marks a name as available or hidden; an empty canContinue means no access check. The store
    // is a temporary that is gone once this returns, while the task may still be suspended, so the
    // task must carry what it needs itself.
    QCoro::Task<ClinicMedicineCatalog> change(const QString &name, bool available = true,
                                              std::function<bool()> canContinue = {})
    {
        return store().setAvailability(kClinic, available, std::move(canContinue), name);
    }

    std::optional<QString> uid = kClinic;
    // Time moves only when a test advances it, so timeouts need no real waiting.
    ManualClock clock;
    std::shared_ptr<CatalogServer> server;
    std::unique_ptr<Firestore> firestore;
};

TEST_F(ClinicMedicineCatalogStoreTest, LoadsTheCatalogueWithItsLegacyList)
{
    put(kCatalogPath, catalogDocument({u"Zinc Syrup"_s}, {u"Dolo 650 Tablet"_s}));
    // Legacy names come back exactly as stored, odd spacing included, although the catalogue's own
    // names must be normalised.
    put(kLegacyPath, ValueMap {{u"medicines"_s, texts({u"  old  spelling "_s, u"Pan 40"_s})}});
    const ClinicMedicineCatalog catalog = runTask(store().load(kClinic));
    EXPECT_EQ(catalog.medicines(), QStringList {u"Zinc Syrup"_s});
    EXPECT_EQ(catalog.hiddenMedicines(), QStringList {u"Dolo 650 Tablet"_s});
    EXPECT_EQ(catalog.legacy(), (QStringList {u"  old  spelling "_s, u"Pan 40"_s}));
}

TEST_F(ClinicMedicineCatalogStoreTest, MissingDocumentsLoadEmpty)
{
    const ClinicMedicineCatalog nothing = runTask(store().load(kClinic));
    EXPECT_TRUE(nothing.medicines().isEmpty());
    EXPECT_TRUE(nothing.hiddenMedicines().isEmpty());
    EXPECT_TRUE(nothing.legacy().isEmpty());

    // A null list and a document without the field both count as empty. A value of another type is
    // refused, as the next test shows.
    put(kLegacyPath, ValueMap {{u"medicines"_s, Value()}});
    EXPECT_TRUE(runTask(store().load(kClinic)).legacy().isEmpty());
    put(kLegacyPath, ValueMap {{u"other"_s, 1}});
    EXPECT_TRUE(runTask(store().load(kClinic)).legacy().isEmpty());
}

TEST_F(ClinicMedicineCatalogStoreTest, LoadRefusesWhatItCannotTrust)
{
    const struct
    {
        const char *name;
        // An empty optional leaves that document out of the store for the case.
        std::optional<Value> catalog;
        std::optional<Value> legacy;
        QString error;
    } cases[] = {
        {"legacy list a text", std::nullopt, Value(ValueMap {{u"medicines"_s, u"Dolo"_s}}),
         kLegacyMalformed},
        {"legacy list with a number", std::nullopt,
         Value(ValueMap {{u"medicines"_s, ValueList {Value(u"Dolo"_s), Value(650)}}}),
         kLegacyMalformed},
        {"catalogue of another clinic", catalogDocument({}, {}, u"clinic-2"_s), std::nullopt,
         kOtherClinic},
        {"catalogue not normalised", catalogDocument({u"Dolo  650"_s}), std::nullopt, kMalformed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.catalog)
            put(kCatalogPath, *c.catalog);
        if (c.legacy)
            put(kLegacyPath, *c.legacy);
        EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(store().load(kClinic)); }), c.error);
        // Both documents go, or a bad one would decide the next case's error.
        removeDocument(kCatalogPath);
        removeDocument(kLegacyPath);
    }
}

TEST_F(ClinicMedicineCatalogStoreTest, LoadChecksTheUserAndTheClinicBeforeReading)
{
    int reads = 0;
    server->beforeRead = [&reads] { ++reads; };
    uid = std::nullopt;
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(store().load(kClinic)); }), kLoginChanged);
    // An empty uid is treated like nobody signed in.
    uid = u""_s;
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(store().load(kClinic)); }), kLoginChanged);
    // The login has to be valid again, or the ids below would be refused with the login text
    // before being judged.
    uid = kClinic;
    // Ids with outer spaces are refused rather than trimmed, and a slash is refused because it
    // would split the document path.
    for (const QString &id : {u""_s, u" clinic-1"_s, u"clinic-1 "_s, u"clinic/1"_s}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(store().load(id)); }), kBadClinicId);
    }
    EXPECT_EQ(reads, 0);
}

TEST_F(ClinicMedicineCatalogStoreTest, AUserChangeDuringTheReadsRefusesTheLoad)
{
    put(kCatalogPath, catalogDocument({u"Zinc Syrup"_s}));
    server->holdReads = true;
    TaskProbe<ClinicMedicineCatalog> loading(store().load(kClinic));
    // Lets the load get past its first login check and wait at the held read, so that the change
    // of uid falls between the two.
    settle();
    uid = u"someone-else"_s;
    server->release();
    ASSERT_TRUE(waitUntil([&] { return loading.done(); }));
    // The documents arrived and are well formed, so this refusal can come only from checking the
    // login again after the reads.
    EXPECT_EQ(thrownMessage<StateError>([&] { loading.result(); }), kLoginChanged);
}

TEST_F(ClinicMedicineCatalogStoreTest, DataWithPendingLocalWritesIsNotTrusted)
{
    server->holdCommits = true;
    // The held commit leaves this write in the client but not on the server. The load must not
    // pass such unconfirmed data off as the stored list.
    auto writing = firestore->doc(kLegacyPath).set(ValueMap {{u"medicines"_s, ValueList {}}});
    settle();
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(store().load(kClinic)); }), kNotConfirmed);
    server->release();
    // Waits until the write is acknowledged; the same load then succeeds.
    runTask(std::move(writing));
    EXPECT_TRUE(runTask(store().load(kClinic)).legacy().isEmpty());
}

TEST_F(ClinicMedicineCatalogStoreTest, ALoadTheServerDoesNotAnswerTimesOutAfterFifteenSeconds)
{
    server->holdReads = true;
    TaskProbe<ClinicMedicineCatalog> loading(store().load(kClinic));
    settle();
    // The limit is approached from both sides: still waiting at 14 seconds, timed out at 15.
    clock.advance(std::chrono::seconds(14));
    settle();
    EXPECT_FALSE(loading.done());
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return loading.done(); }));
    EXPECT_TRUE(test::thrownBy<ClinicMedicineCatalogTimeout>([&] { loading.result(); }));
    // Opens the held gate so the abandoned read can finish before the fixture goes away.
    server->release();
    settle();
}

TEST_F(ClinicMedicineCatalogStoreTest, TheFirstChangeCreatesTheWholeDocument)
{
    put(kLegacyPath, ValueMap {{u"medicines"_s, texts({u"Pan 40"_s})}});
    // Outer spaces are dropped and inner runs become one space, while letter case and brackets
    // stay.
    const ClinicMedicineCatalog written
        = runTask(change(u"  Paracetamol   500mg [Tablet / Capsule] "_s));
    EXPECT_EQ(written.medicines(), QStringList {u"Paracetamol 500mg [Tablet / Capsule]"_s});
    // The catalogue returned by a change leaves the legacy list out, even though one is stored;
    // load is what supplies it.
    EXPECT_TRUE(written.legacy().isEmpty());

    const Value stored = read(kCatalogPath);
    // Comparing the full key list catches a missing field as well as an extra one.
    EXPECT_EQ(stored.map().keys(),
              (std::vector<QString> {u"schemaVersion"_s, u"businessId"_s, u"medicines"_s,
                                     u"hiddenMedicines"_s, u"updatedAt"_s, u"updatedByUid"_s}));
    EXPECT_EQ(stored[u"schemaVersion"], Value(1));
    EXPECT_EQ(stored[u"businessId"], Value(kClinic));
    EXPECT_EQ(stored[u"medicines"], Value(texts({u"Paracetamol 500mg [Tablet / Capsule]"_s})));
    EXPECT_EQ(stored[u"hiddenMedicines"], Value(ValueList {}));
    EXPECT_TRUE(stored[u"updatedAt"].isTimestamp());
    EXPECT_EQ(stored[u"updatedByUid"], Value(kClinic));
    // The legacy list is read, never written.
    EXPECT_EQ(read(kLegacyPath)[u"medicines"], Value(texts({u"Pan 40"_s})));
}

TEST_F(ClinicMedicineCatalogStoreTest, ChangesMoveNamesBetweenTheLists)
{
    put(kCatalogPath, catalogDocument({u"Zinc Syrup"_s, u"Pan 40 Tablet"_s, u"Dolo 650 Tablet"_s}));
    // Names match regardless of case, and the new spelling wins. Zinc, Pan, Dolo becomes dolo,
    // Zinc, Pan: the old entry is dropped and the new one goes to the front.
    runTask(change(u"dolo 650 tablet"_s));
    EXPECT_EQ(read(kCatalogPath)[u"medicines"],
              Value(texts({u"dolo 650 tablet"_s, u"Zinc Syrup"_s, u"Pan 40 Tablet"_s})));
    // Hiding takes the name out of medicines and puts it in hiddenMedicines, leaving the order of
    // the others as it was.
    const ClinicMedicineCatalog hidden = runTask(change(u"Zinc Syrup"_s, false));
    EXPECT_EQ(hidden.medicines(), (QStringList {u"dolo 650 tablet"_s, u"Pan 40 Tablet"_s}));
    EXPECT_EQ(read(kCatalogPath)[u"hiddenMedicines"], Value(texts({u"Zinc Syrup"_s})));
}

TEST_F(ClinicMedicineCatalogStoreTest, RefusedChangesWriteNothing)
{
    // Exactly the 500 names the limit allows, so one new name is too many.
    QStringList full;
    for (int i = 1; i <= 500; ++i)
        full.append(u"Medicine "_s + QString::number(i));
    const struct
    {
        const char *name;
        std::optional<Value> stored;
        QString medicine;
        QString error;
    } cases[] = {
        {"a full list", catalogDocument(full), u"New Syrup"_s, kListFull},
        {"a name with a tab", catalogDocument({u"Zinc Syrup"_s}), u"Zinc\tSyrup"_s, kNameRefused},
        {"an empty name", std::nullopt, u"   "_s, kNameRefused},
        {"a malformed stored list", catalogDocument({u"Zinc Syrup"_s, u"ZINC SYRUP"_s}),
         u"New Syrup"_s, kMalformed},
        {"another clinic's document", catalogDocument({}, {}, u"clinic-2"_s), u"New Syrup"_s,
         kOtherClinic},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        removeDocument(kCatalogPath);
        if (c.stored)
            put(kCatalogPath, *c.stored);
        // Where nothing is stored, comparing with this value also shows that the refused change
        // created no document.
        const Value before = read(kCatalogPath);
        const int commitsBefore = server->commits;
        EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(change(c.medicine)); }), c.error);
        EXPECT_EQ(read(kCatalogPath), before);
        // The refusal must come before a commit is sent, not from the server turning one down.
        EXPECT_EQ(server->commits, commitsBefore);
    }

    // Re-adding one of the 500 only moves it to the front.
    removeDocument(kCatalogPath);
    put(kCatalogPath, catalogDocument(full));
    EXPECT_EQ(runTask(change(u"Medicine 250"_s)).medicines().front(), u"Medicine 250"_s);
    EXPECT_EQ(read(kCatalogPath)[u"medicines"].list().size(), 500u);
}

TEST_F(ClinicMedicineCatalogStoreTest, AccessIsCheckedBeforeAndInsideTheTransactionOnly)
{
    put(kCatalogPath, catalogDocument({u"Zinc Syrup"_s}));
    const Value before = read(kCatalogPath);
    // The check runs before the transaction, then before and after its read.
    for (int allowed = 0; allowed < 3; ++allowed) {
        SCOPED_TRACE(allowed);
        int calls = 0;
        // Answers true for the first allowed calls and false after. With allowed at 2, the checks
        // before the transaction and before its read pass, and the one after the read refuses.
        const auto canContinue = [&calls, allowed] { return calls++ < allowed; };
        EXPECT_EQ(
            thrownMessage<StateError>([&] { runTask(change(u"New Syrup"_s, true, canContinue)); }),
            kAccessChanged);
        EXPECT_EQ(read(kCatalogPath), before);
    }

    // After the commit nothing is asked: the write stands and is reported as done.
    int calls = 0;
    // A fourth call would answer false, so a check after the commit would turn this finished write
    // into a refusal.
    const auto canContinue = [&calls] { return calls++ < 3; };
    const ClinicMedicineCatalog written = runTask(change(u"New Syrup"_s, true, canContinue));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(written.medicines(), (QStringList {u"New Syrup"_s, u"Zinc Syrup"_s}));
    EXPECT_EQ(read(kCatalogPath)[u"medicines"], Value(texts({u"New Syrup"_s, u"Zinc Syrup"_s})));
}

TEST_F(ClinicMedicineCatalogStoreTest, AUserChangeRefusesTheChangeWithTheLoginText)
{
    put(kCatalogPath, catalogDocument({u"Zinc Syrup"_s}));
    const Value before = read(kCatalogPath);
    uid = std::nullopt;
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(change(u"New Syrup"_s)); }), kLoginChanged);

    // A user change while the transaction reads is reported as such, even when the access
    // check would refuse too.
    uid = kClinic;
    int calls = 0;
    server->beforeRead = [this] { uid = u"someone-else"_s; };
    // The two checks before the read pass and a third would refuse. Since calls stays at 2, the
    // login is compared first once the read returns.
    EXPECT_EQ(thrownMessage<StateError>(
                  [&] { runTask(change(u"New Syrup"_s, true, [&calls] { return calls++ < 2; })); }),
              kLoginChanged);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(read(kCatalogPath), before);
}

TEST_F(ClinicMedicineCatalogStoreTest, AConcurrentChangeIsReadAgainAndKept)
{
    put(kCatalogPath, catalogDocument({u"Zinc Syrup"_s}));
    bool interleaved = false;
    server->beforeCommit = [&] {
        // Interferes with the first commit only; otherwise each retry would meet a fresh conflict.
        if (std::exchange(interleaved, true))
            return;
        // Another counter adds a name between this transaction's read and its commit.
        put(kCatalogPath, catalogDocument({u"Pan 40 Tablet"_s, u"Zinc Syrup"_s}));
    };
    const ClinicMedicineCatalog written = runTask(change(u"Dolo 650 Tablet"_s));
    // The first attempt was built on Zinc alone. The retry reads Pan and Zinc and puts Dolo in
    // front, so neither change is lost.
    EXPECT_EQ(written.medicines(),
              (QStringList {u"Dolo 650 Tablet"_s, u"Pan 40 Tablet"_s, u"Zinc Syrup"_s}));
    EXPECT_EQ(read(kCatalogPath)[u"medicines"],
              Value(texts({u"Dolo 650 Tablet"_s, u"Pan 40 Tablet"_s, u"Zinc Syrup"_s})));
}

// A medical store operator's change is judged again on the server's account and link, in
// the catalogue's own transaction: the screen may still grant access (canContinue true) after
// the clinic removed the link or the operator was blocked.
TEST_F(ClinicMedicineCatalogStoreTest, AnOperatorsChangeNeedsTheServersAccountAndLinkToTheClinic)
{
    using test::kStorePhone;
    using test::kStoreUid;
    using test::storeAccount;
    using test::with;
    const QString accountPath = u"users/"_s + kStoreUid;
    // The link's path is made from the clinic and the operator's phone number. The cases also
    // alter those values inside the document, so finding a link at the right path is not enough.
    const QString linkPath = PharmacyMembershipSchema::path(kClinic, kStorePhone);
    const Value link = test::storeLink(kClinic).second;
    const struct
    {
        const char *name;
        std::optional<Value> account;
        std::optional<Value> link;
        // Whether the change must go through; if not, it must fail with the access text and leave
        // the catalogue alone.
        bool written;
    } cases[] = {
        {"linked store", storeAccount(), link, true},
        {"legacy staff", with(storeAccount(u"staff"_s), {{u"providerLegacyAccess"_s, true}}), link,
         true},
        {"link removed", storeAccount(), with(link, {{u"active"_s, false}}), false},
        {"link missing", storeAccount(), std::nullopt, false},
        {"link naming another clinic", storeAccount(),
         with(link, {{u"businessId"_s, u"clinic-2"_s}}), false},
        {"link of another number", storeAccount(),
         with(link, {{u"phoneE164"_s, u"+919800000000"_s}}), false},
        {"operator blocked", with(storeAccount(), {{u"adminAccessBlocked"_s, true}}), link, false},
        {"operator not active", storeAccount(u"pharmacy"_s, u"blocked"_s), link, false},
        {"account missing", std::nullopt, link, false},
        {"staff without legacy access", storeAccount(u"staff"_s), link, false},
    };
    uid = kStoreUid;
    // The session names the operator's uid and phone, which makes the store judge the account and
    // link as well. Its uid must match the one signed in.
    const FirestoreClinicMedicineCatalogStore operatorStore(
        *firestore, [this] { return uid; }, clock, PharmacyReaderSession {kStoreUid, kStorePhone});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        removeDocument(kCatalogPath);
        put(kCatalogPath, catalogDocument({u"Zinc Syrup"_s}));
        // Account and link are cleared for each case, so a missing one is really missing and not
        // left from the case before.
        removeDocument(accountPath);
        removeDocument(linkPath);
        if (c.account)
            put(accountPath, *c.account);
        if (c.link)
            put(linkPath, *c.link);
        const Value before = read(kCatalogPath);
        // Yields kNothingThrown when the change succeeds, so a single call serves both outcomes.
        const test::ThrownMessage refusal = thrownMessage<StateError>([&] {
            runTask(operatorStore.setAvailability(
                kClinic, true, [] { return true; }, u"Paracetamol 500mg [Tablet / Capsule]"_s));
        });
        if (c.written) {
            EXPECT_EQ(refusal, test::kNothingThrown);
            // The one seeded name plus the new one.
            EXPECT_EQ(read(kCatalogPath)[u"medicines"].list().size(), 2u);
        } else {
            EXPECT_EQ(refusal, kAccessChanged);
            EXPECT_EQ(read(kCatalogPath), before);
        }
    }

    // A session of another account than the one signed in never reaches the store.
    uid = u"store-2"_s;
    // The last case left an account that would be refused with the access text. Getting the login
    // text instead shows that the session is compared with the signed-in uid first.
    EXPECT_EQ(thrownMessage<StateError>([&] {
                  runTask(operatorStore.setAvailability(kClinic, true, {}, u"Zinc Syrup"_s));
              }),
              kLoginChanged);
}

} // namespace
} // namespace parvelo::clinic_medicine_catalog_store_test
