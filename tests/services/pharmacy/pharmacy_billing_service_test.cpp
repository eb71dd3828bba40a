// The medical store's packing drafts and bills over real transactions of the document store:
// the draft's lock, the pinned prescription, a bill written once whatever reply is lost, the
// session checked before, inside and after every write, and the history's India-time days.

#include "services/pharmacy/pharmacy_billing_service.h"

#include "models/accounts/user_schema.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/fakes/reply_losing_document_server.h"
#include "support/fixtures/pharmacy/pharmacy_billing_documents.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/fixtures/sqlite_server_test.h"
#include "support/thrown_message.h"

#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_billing_service_test {
namespace {

using namespace test;

const QString kClinic = u"clinic-1"_s;
// The expected texts are compared whole with what the service throws, so rewording a message there
// means changing it here too.
const QString kSessionChanged = u"लॉगिन बदल गया है। फिर से लॉगिन करें।"_s;
const QString kOtherDevice = u"पैकिंग या बिल दूसरे डिवाइस से बदला है। दोबारा खोलकर जाँचें।"_s;
const QString kBillIdUsed = u"बिल नंबर पहले इस्तेमाल हुआ है। बिल सूची से जाँचें।"_s;
const QString kOriginalMissing = u"मूल बिल उपलब्ध नहीं है। बिल सूची से जाँचें।"_s;

/// Both medicines packed, at ₹125.50 and ₹40: ₹165.50 before the discount.
const PharmacyPackingLines kPacked {PharmacyPackingLine(true, 12550),
                                    PharmacyPackingLine(true, 4000)};

/// What a billing operation threw: its text and whether its outcome is open.
struct Refusal
{
    QString message;
    // Defaults to false, so an expectation written as Refusal {kOtherDevice} also asserts that the
    // outcome is certain: nothing was left possibly written.
    bool uncertain = false;

    friend bool operator==(const Refusal &, const Refusal &) = default;
    // GoogleTest finds this by argument-dependent lookup and prints the text and the flag when a
    // comparison fails, instead of raw bytes.
    friend void PrintTo(const Refusal &r, std::ostream *out)
    {
        *out << '"' << r.message.toStdString() << '"' << (r.uncertain ? " (uncertain)" : "");
    }
};

// Catches PharmacyBillingException alone. A FormatError or StoreException passes through and fails
// the test, so a refusal of the wrong type cannot be taken for the right one.
template<typename F>
Refusal refusalOf(F &&call)
{
    try {
        std::forward<F>(call)();
    } catch (const PharmacyBillingException &error) {
        return {error.message(), error.uncertain()};
    }
    // A sentinel rather than a failure here, so the caller's EXPECT_EQ shows the expected refusal
    // beside "nothing thrown".
    return {kNothingThrown};
}

/// Counts the server's reads and runs a hook after each read and after each commit: a second
/// device or a sign-out that lands at that very moment.
class HookedDocumentServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Counts calls, not documents: one batchGet for four paths adds one.
    int reads = 0;
    // An empty hook is skipped. Tests set the hooks to change the session in the middle of an
    // operation and reset them to nullptr before the next step.
    std::function<void()> afterRead;
    std::function<void()> afterCommit;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        ++reads;
        // The hook is copied when the call is made, so replacing afterRead later does not affect a
        // read already under way.
        return hooked(inner()->batchGet(std::move(caller), std::move(paths)), afterRead);
    }
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        // A query is counted but runs no hook, so afterRead fires on document reads alone.
        ++reads;
        return ForwardingDocumentServer::runQuery(std::move(caller), std::move(query));
    }
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        return hooked(inner()->commit(std::move(caller), std::move(writes)), afterCommit);
    }

private:
    // Static, with both parameters taken by value, so the coroutine's frame owns all it uses after
    // its first suspension and needs no reference to the server.
    template<typename T>
    static QCoro::Task<T> hooked(QCoro::Task<T> task, std::function<void()> hook)
    {
        // If the wrapped call throws, the exception leaves here and the hook does not run. When it
        // succeeds, the hook runs before the caller gets the result, so the caller resumes in the
        // world the hook has already changed.
        T result = co_await task;
        if (hook)
            hook();
        co_return result;
    }
};

// Puts the real client in front of two test servers and the SQLite one. Tests change stored
// documents or the session between or during operations, then check both the refusal and what was
// stored.
class PharmacyBillingStoreTest : public SqliteServerTest
{
public:
    using SqliteServerTest::put;
    using SqliteServerTest::read;

    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the setup would go on with a server that may not exist.
        if (HasFatalFailure())
            return;
        // Calls go from the client through hooked, then losing, to sqlite. The hook server is
        // outermost, so it sees a commit's result only after the reply-losing server has let it
        // through.
        losing = std::make_shared<ReplyLosingDocumentServer>(sqlite);
        hooked = std::make_shared<HookedDocumentServer>(losing);
        client = std::make_unique<Firestore>(hooked, CallerIdentity {kStoreUid, kStorePhone});
        // The account, the clinic link and the shared prescription are what a save or a bill
        // depends on. The stale-world rows below break them one at a time.
        put(UserSchema::path(kStoreUid), storeAccount());
        const auto [linkId, link] = storeLink(kClinic);
        put(PharmacyMembershipSchema::collection.toString() + u'/' + linkId, link);
        put(feedPath(), feedDocument(kClinic, kStoreToday, 1, kStoreMorning));
    }
    void TearDown() override
    {
        // The client is still null when SetUp returned early, and TearDown runs even then.
        if (client)
            runTask(client->terminate());
    }

    QString encounter() const { return feedEncounterId(kClinic, kStoreToday, 1); }
    QString feedPath() const { return PharmacyFeedSchema::path(kClinic, encounter()); }
    QString draftPath() const { return PharmacyBillingSchema::draft(kStoreUid, encounter()); }
    QString billPath(const QString &id) const { return PharmacyBillingSchema::bill(kStoreUid, id); }
    QString linkPath() const { return PharmacyMembershipSchema::path(kClinic, kStorePhone); }

    /// The shared prescription as the screen shows it now.
    PharmacyPrescription prescription()
    {
        // Reads the feed document anew on each call. A test that needs the prescription as it was
        // before a change must keep a copy taken before that change.
        return PharmacyPrescription::fromData(encounter(), read(feedPath()), kClinic, kStoreToday);
    }
    void change(const QString &path, std::initializer_list<ValueMap::Entry> changes)
    {
        // Writes the whole document back with the named top-level fields replaced. A nested map is
        // replaced as a whole, so to alter one field inside it the caller must rebuild that map
        // first.
        put(path, with(read(path), changes));
    }
    void remove(const QString &path)
    {
        DocumentWrite removal;
        removal.kind = DocumentWrite::Kind::Delete;
        removal.path = path;
        // Commits straight to the SQLite server, past the hooks and the read counter, so arranging
        // a scene does not disturb what a test measures.
        sqlite->commitWrites({removal});
    }

    FirestorePharmacyBillingStore store()
    {
        // The lambda reads current at each call rather than copying it, which is how a hook's
        // change becomes visible to an operation already running. Each call builds a new store,
        // which as a temporary lives until the enclosing runTask has finished.
        return FirestorePharmacyBillingStore(*client, [this] { return current; });
    }

    // The expected value is the work revision the caller last saw, with 0 for no draft yet. An
    // empty latestBillId likewise says that the caller has seen no bill.
    PharmacyPackingDraft save(qint64 expected, qint64 discount = 0,
                              const PharmacyPackingLines &lines = kPacked,
                              const QString &latestBillId = {})
    {
        return runTask(store().saveDraft(
            PharmacyDraftSave {prescription(), lines, discount, latestBillId, expected}, session));
    }
    PharmacyBillIssue firstBill(const QString &id, qint64 expected, qint64 discount = 1000)
    {
        // The two empty values are the corrected bill's id and the reason, both of which a first
        // bill must leave blank.
        return PharmacyBillIssue {id, prescription(), kPacked, discount, {}, {}, expected};
    }
    PharmacyBill issue(const PharmacyBillIssue &bill)
    {
        return runTask(store().issueBill(bill, session));
    }
    /// The ids of the operator's stored bills, read straight from the server.
    std::vector<QString> storedBills()
    {
        std::vector<QString> ids;
        // Asks for the server's answer so that the client's cache cannot hide a missing or an
        // extra bill. This query raises hooked->reads, so compare the counter before calling it.
        // Without an explicit order Firestore sorts by document id.
        const QuerySnapshot bills = runTask(
            client->collection(PharmacyBillingSchema::bills(kStoreUid)).get(Source::Server));
        for (const DocumentSnapshot &document : bills.docs())
            ids.push_back(document.id());
        return ids;
    }
    // Gives 0 when the field holds no integer, which matches the revision a caller expects where
    // no draft exists.
    qint64 storedWorkRevision() { return read(draftPath())[u"workRevision"].toInt().value_or(0); }

    // The fixture keeps its own handles to both wrappers so that a test can arm a lost reply or a
    // hook after the client has been built on them.
    std::shared_ptr<ReplyLosingDocumentServer> losing;
    std::shared_ptr<HookedDocumentServer> hooked;
    std::unique_ptr<Firestore> client;
    // The session passed into each operation, as captured by the caller. The store compares it
    // with current, so a test simulates a sign-out by changing current and leaving this alone.
    const PharmacyReaderSession session {kStoreUid, kStorePhone};
    /// What the reader's controller says the session is now.
    std::optional<PharmacyReaderSession> current = session;
};

TEST_F(PharmacyBillingStoreTest, TheFirstSaveWritesWorkRevisionOneAndTheNextMovesItOn)
{
    // The second medicine has a price but is not packed. It is kept in the draft and stored with a
    // leading tilde, giving "12550,~700".
    const PharmacyPackingLines lines {PharmacyPackingLine(true, 12550),
                                      PharmacyPackingLine(false, 700)};
    const PharmacyPackingDraft first = save(0, 550, lines);
    // After the empty latest bill id come the prescription revision and then the work revision.
    // Both are 1 here, so swapping them would go unnoticed in this line; the draft compared after
    // a bill has 1 and 2.
    EXPECT_EQ(first, PharmacyPackingDraft(kClinic, encounter(), {}, 1, 1, 550, lines));

    const Value stored = read(draftPath());
    // The count makes the test fail on an extra field that the checks below would not name.
    EXPECT_EQ(stored.map().size(), 9);
    EXPECT_EQ(stored[u"schemaVersion"], Value(1));
    EXPECT_EQ(stored[u"businessId"], Value(kClinic));
    EXPECT_EQ(stored[u"encounterId"], Value(encounter()));
    EXPECT_EQ(stored[u"prescriptionRevision"], Value(1));
    EXPECT_EQ(stored[u"workRevision"], Value(1));
    EXPECT_EQ(stored[u"lineState"], Value(u"12550,~700"_s));
    EXPECT_EQ(stored[u"discountPaise"], Value(550));
    EXPECT_EQ(stored[u"latestBillId"], Value(u""_s));
    // Only the type is checked, since the test cannot know the time in advance.
    EXPECT_TRUE(stored[u"updatedAt"].isTimestamp());
    EXPECT_EQ(PharmacyPackingDraft::fromData(stored), first);

    EXPECT_EQ(save(1, 0).workRevision(), 2);
    EXPECT_EQ(storedWorkRevision(), 2);
}

TEST_F(PharmacyBillingStoreTest, ASecondSaveFromOneWorkRevisionIsRefused)
{
    // The first save takes the draft from 0 to 1 and the second from 1 to 2, so both 1 and 0 are
    // out of date below.
    save(0);
    save(1, 100);
    // The other device last saw revision 1.
    EXPECT_EQ(refusalOf([&] { save(1, 200); }), (Refusal {kOtherDevice}));
    // Expecting 0 claims that there is no draft. It is refused in the same way as an old revision,
    // so a late first save cannot overwrite existing work.
    EXPECT_EQ(refusalOf([&] { save(0, 200); }), (Refusal {kOtherDevice}));
    // Still the 100 of the second save: neither refused attempt left its 200 behind.
    EXPECT_EQ(read(draftPath())[u"discountPaise"], Value(100));
}

TEST_F(PharmacyBillingStoreTest, ASaveAfterABillKeepsTheBillItLastSaw)
{
    save(0);
    // Issuing a bill also moves the draft on, from 1 to 2, and records bill-1 as its latest.
    issue(firstBill(u"bill-1"_s, 1));
    // A device that has not seen the bill saves over a draft it no longer knows.
    EXPECT_EQ(refusalOf([&] { save(2, 0, kPacked, {}); }), (Refusal {kOtherDevice}));
    const PharmacyPackingDraft saved = save(2, 0, kPacked, u"bill-1"_s);
    EXPECT_EQ(saved.latestBillId(), u"bill-1"_s);
    EXPECT_EQ(read(draftPath())[u"latestBillId"], Value(u"bill-1"_s));
    EXPECT_EQ(storedWorkRevision(), 3);
}

// Each row is a save the store refuses before it reads anything.
TEST_F(PharmacyBillingStoreTest, BadSavesAreRefusedBeforeAnyRead)
{
    // The rows cover a line count that differs from the prescription's two medicines, a discount
    // of 101 against a packed total of 100 (the unpacked 5000 does not count), a negative discount
    // and a price beyond the limit.
    const struct
    {
        const char *name;
        PharmacyPackingLines lines;
        qint64 discount;
        const char *message;
        // Says which exception type carries the message: FormatError for bad amounts, the store's
        // own exception otherwise.
        bool format;
    } rows[] = {
        {"lines of another medicine list",
         {PharmacyPackingLine(true, 100)},
         0,
         "दवाइयों की सूची बदल गई है। पर्चा दोबारा खोलें।",
         false},
        {"a discount above the packed prices",
         {PharmacyPackingLine(true, 100), PharmacyPackingLine(false, 5000)},
         101,
         "डिस्काउंट पैक की गई दवाइयों की कुल कीमत से अधिक नहीं हो सकता।",
         true},
        {"a negative discount", kPacked, -1, "डिस्काउंट राशि अमान्य है।", true},
        {"a price out of range",
         {PharmacyPackingLine(true, 1'000'000'000), PharmacyPackingLine::notPacked},
         0,
         "Invalid medicine price.",
         true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The save helper calls prescription() itself, so the fixture's read has to bypass the
        // hooked server for this comparison to hold.
        const int readsBefore = hooked->reads;
        const auto saving = [&] { save(0, row.discount, row.lines); };
        if (row.format)
            EXPECT_EQ(thrownMessage<FormatError>(saving), row.message);
        else
            EXPECT_EQ(refusalOf(saving), (Refusal {QString::fromUtf8(row.message)}));
        EXPECT_EQ(hooked->reads, readsBefore);
    }
    // Checked once after the loop, because no row may have created a draft.
    EXPECT_TRUE(read(draftPath()).isNull());
}

TEST_F(PharmacyBillingStoreTest, ABillIsWrittenWithTheDraftAndReadBackFromTheServer)
{
    save(0);
    // The packed total is 12550 + 4000 = 16550 paise, and the discount of 1000 leaves 15550.
    const PharmacyBill bill = issue(firstBill(u"bill-1"_s, 1, 1000));

    EXPECT_EQ(bill.billId(), u"bill-1"_s);
    EXPECT_EQ(bill.billNumber(), u"MB-bill-1"_s);
    EXPECT_EQ(bill.pharmacyUid(), kStoreUid);
    EXPECT_EQ(bill.prescription(), prescription());
    EXPECT_EQ(bill.lines(), kPacked);
    EXPECT_EQ(bill.discountPaise(), 1000);
    EXPECT_EQ(bill.totalPaise(), 15550);
    EXPECT_EQ(bill.medicalName(), u"Asha Medical"_s);
    EXPECT_EQ(bill.phoneE164(), kStorePhone);
    EXPECT_EQ(bill.correctsBillId(), u""_s);

    const Value stored = read(billPath(u"bill-1"_s));
    EXPECT_EQ(stored.map().size(), 14);
    // The bill holds a full copy of the shared prescription document, not a reference to it, so a
    // later change by the doctor does not alter what was billed.
    EXPECT_EQ(stored[u"prescription"], read(feedPath()));
    EXPECT_EQ(stored[u"subtotalPaise"], Value(16550));
    EXPECT_EQ(stored[u"totalPaise"], Value(15550));
    EXPECT_EQ(stored[u"unpricedCount"], Value(0));
    EXPECT_EQ(stored[u"medical"][u"operatorName"], Value(u"Ravi"_s));
    // The bill and the draft are written in one commit and so carry the same server time. Two
    // separate commits could differ here.
    EXPECT_EQ(stored[u"createdAt"], read(draftPath())[u"updatedAt"]);

    const PharmacyPackingDraft draft = PharmacyPackingDraft::fromData(read(draftPath()));
    // The prescription revision stays 1 while the work revision goes from 1 to 2. The draft also
    // takes over the bill's discount and id.
    EXPECT_EQ(draft, PharmacyPackingDraft(kClinic, encounter(), u"bill-1"_s, 1, 2, 1000, kPacked));
    EXPECT_EQ(runTask(store().loadBill(u"bill-1"_s, session)), bill);
}

TEST_F(PharmacyBillingStoreTest, ABillWithoutADraftNeedsWorkRevisionZero)
{
    // With no draft stored, the bill creates one at work revision 1 in the same step.
    EXPECT_EQ(issue(firstBill(u"bill-1"_s, 0)).billId(), u"bill-1"_s);
    EXPECT_EQ(storedWorkRevision(), 1);
}

TEST_F(PharmacyBillingStoreTest, ACorrectionNamesTheLatestBillAndKeepsIt)
{
    save(0);
    issue(firstBill(u"bill-1"_s, 1));
    // The second medicine is returned: it keeps its price but is no longer packed, so the
    // corrected total is 12550.
    const PharmacyPackingLines returned {PharmacyPackingLine(true, 12550),
                                         PharmacyPackingLine(false, 4000)};
    // The draft is at 2 after the save and the first bill, and this correction moves it to 3. The
    // blanks around the reason are trimmed before it is stored.
    const PharmacyBill corrected = issue(PharmacyBillIssue {
        u"bill-2"_s, prescription(), returned, 0, u"bill-1"_s, u"  एक दवा वापस "_s, 2});
    EXPECT_EQ(corrected.correctsBillId(), u"bill-1"_s);
    EXPECT_EQ(corrected.correctionReason(), u"एक दवा वापस"_s);
    EXPECT_EQ(corrected.totalPaise(), 12550);
    // The corrected bill remains beside its correction; a bill is not overwritten.
    EXPECT_EQ(storedBills(), (std::vector<QString> {u"bill-1"_s, u"bill-2"_s}));
    const Value draft = read(draftPath());
    EXPECT_EQ(draft[u"latestBillId"], Value(u"bill-2"_s));
    EXPECT_EQ(draft[u"workRevision"], Value(3));

    // A correction must name the draft's latest bill: the first one no longer is.
    EXPECT_EQ(refusalOf([&] {
                  issue(PharmacyBillIssue {u"bill-3"_s, prescription(), kPacked, 0, u"bill-1"_s,
                                           u"फिर से"_s, 3});
              }),
              (Refusal {kOtherDevice}));
}

TEST_F(PharmacyBillingStoreTest, ADiscountEqualToTheSubtotalStoresATotalOfNothing)
{
    save(0);
    // The discount's upper bound is inclusive: 16550 - 16550 = 0 is accepted, while 16551 is
    // refused in the bad-request table.
    const PharmacyBill bill = issue(firstBill(u"bill-1"_s, 1, 16550));
    EXPECT_EQ(bill.totalPaise(), 0);
    EXPECT_EQ(read(billPath(u"bill-1"_s))[u"totalPaise"], Value(0));
}

// A lost reply leaves the caller not knowing; the retry under the same id finds the bill and
// writes nothing more.
TEST_F(PharmacyBillingStoreTest, ARetryAfterALostReplyMakesNoSecondBill)
{
    save(0);
    // The commit naming this path is applied but its reply is lost, so the bill exists although
    // the caller sees a failure.
    losing->loseReplyTo = billPath(u"bill-1"_s);
    // The failure arrives as the StoreException itself, not as a billing refusal, so refusalOf
    // would not catch it.
    const std::optional<StoreException> lost
        = thrownBy<StoreException>([&] { issue(firstBill(u"bill-1"_s, 1)); });
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->code(), u"unavailable"_s);
    EXPECT_EQ(losing->lostReplies, 1);

    // Still expects revision 1 although the lost commit moved the draft to 2. It succeeds because
    // the existing bill is found under its id before the draft's revision could refuse it.
    const PharmacyBill bill = issue(firstBill(u"bill-1"_s, 1));
    EXPECT_EQ(bill.billId(), u"bill-1"_s);
    EXPECT_EQ(storedBills(), std::vector<QString> {u"bill-1"_s});
    EXPECT_EQ(storedWorkRevision(), 2);

    // The same id with other contents, here a discount of 2000 instead of 1000, is no retry and
    // must not return the earlier bill as if it matched.
    EXPECT_EQ(refusalOf([&] { issue(firstBill(u"bill-1"_s, 1, 2000)); }), (Refusal {kBillIdUsed}));
    EXPECT_EQ(storedBills(), std::vector<QString> {u"bill-1"_s});
}

TEST_F(PharmacyBillingStoreTest, ARetryFindingTheBillStillNeedsAnActiveAccount)
{
    save(0);
    issue(firstBill(u"bill-1"_s, 1));
    // Blocked after the bill was written, so the retry would find a matching bill. The account
    // check must still come before that bill is handed back.
    change(UserSchema::path(kStoreUid), {{u"adminAccessBlocked"_s, true}});
    EXPECT_EQ(refusalOf([&] { issue(firstBill(u"bill-1"_s, 1)); }),
              (Refusal {u"बिल देखने के लिए सक्रिय अकाउंट आवश्यक है।"_s}));
}

/// One request that the store refuses before it reads anything.
struct BadRequest
{
    const char *name;
    // Alters a first bill that is valid as it stands, so each row breaks one thing and the message
    // can be traced to it.
    std::function<void(PharmacyBillIssue &)> change;
    const char *message;
    /// A FormatError rather than the store's own exception.
    bool format = false;
    /// Who the reader says is signed in, and whom the caller captured.
    std::optional<PharmacyReaderSession> signedIn = PharmacyReaderSession {kStoreUid, kStorePhone};
    PharmacyReaderSession asked = {kStoreUid, kStorePhone};
};

void PrintTo(const BadRequest &row, std::ostream *out)
{
    *out << row.name;
}

// The first line carries a price yet is not packed, which shows that a price alone does not make a
// line billable.
const PharmacyPackingLines kNothingPacked {PharmacyPackingLine(false, 12550),
                                           PharmacyPackingLine::notPacked};

// No bill-0 is stored. That does not matter, because these requests are refused before the
// original bill would be looked up.
void correctsWith(PharmacyBillIssue &bill, QString reason)
{
    bill.correctsBillId = u"bill-0"_s;
    bill.correctionReason = std::move(reason);
}

// The limits are tested one step outside: 301 characters against 300, a discount of 16551 against
// 16550, and an id of 257. In the last row the signed-in and asked sessions are equal, so the
// phone number's form is the cause and not a mismatch.
const BadRequest kBadRequests[] = {
    {"FirstBillWithAReason", [](auto &b) { b.correctionReason = u"गलती"_s; },
     "संशोधित बिल का कारण लिखें (अधिकतम 300 अक्षर)।"},
    {"CorrectionWithABlankReason", [](auto &b) { correctsWith(b, u"   "_s); },
     "संशोधित बिल का कारण लिखें (अधिकतम 300 अक्षर)।"},
    {"CorrectionWith301Characters", [](auto &b) { correctsWith(b, QString(301, u'क')); },
     "संशोधित बिल का कारण लिखें (अधिकतम 300 अक्षर)।"},
    {"NothingPacked", [](auto &b) { b.lines = kNothingPacked; },
     "बिल के लिए कम से कम एक दवाई पैक करें।"},
    {"LinesOfAnotherMedicineList", [](auto &b) { b.lines = {PharmacyPackingLine(true, 100)}; },
     "दवाइयों की सूची बदल गई है। पर्चा दोबारा खोलें।"},
    {"DiscountAboveThePackedPrices", [](auto &b) { b.discountPaise = 16551; },
     "डिस्काउंट पैक की गई दवाइयों की कुल कीमत से अधिक नहीं हो सकता।", true},
    {"NegativeDiscount", [](auto &b) { b.discountPaise = -1; }, "डिस्काउंट राशि अमान्य है।", true},
    {"BillIdWithASlash", [](auto &b) { b.billId = u"a/b"_s; }, "Invalid record ID.", true},
    {"BillIdWithABlank", [](auto &b) { b.billId = u" bill-1"_s; }, "Invalid record ID.", true},
    {"EmptyBillId", [](auto &b) { b.billId.clear(); }, "Invalid record ID.", true},
    {"BillIdOf257", [](auto &b) { b.billId = QString(257, u'b'); }, "Invalid record ID.", true},
    {"CorrectedBillIdWithASlash",
     [](auto &b) {
         // This helper sets the corrected id to bill-0, so the bad id must be assigned after it.
         correctsWith(b, u"गलती"_s);
         b.correctsBillId = u"x/y"_s;
     },
     "Invalid record ID.", true},
    {"AnotherOperatorSignedIn", [](auto &) {}, "लॉगिन बदल गया है। फिर से लॉगिन करें।", false,
     PharmacyReaderSession {u"store-2"_s, kStorePhone}},
    {"NobodySignedIn", [](auto &) {}, "लॉगिन बदल गया है। फिर से लॉगिन करें।", false, std::nullopt},
    {"ASessionWithoutAnIndianMobile", [](auto &) {}, "लॉगिन बदल गया है। फिर से लॉगिन करें।", false,
     PharmacyReaderSession {kStoreUid, u"9812345678"_s},
     PharmacyReaderSession {kStoreUid, u"9812345678"_s}},
};

class BadRequestTest : public PharmacyBillingStoreTest,
                       public ::testing::WithParamInterface<BadRequest>
{ };

TEST_P(BadRequestTest, IsRefusedBeforeAnyRead)
{
    const BadRequest &row = GetParam();
    // Expecting 0 is right here because no draft exists, so a stale revision cannot be the reason
    // for a refusal.
    PharmacyBillIssue request = firstBill(u"bill-1"_s, 0, 0);
    row.change(request);
    current = row.signedIn;
    const int readsBefore = hooked->reads;
    // Calls the store directly instead of through issue(), since the row chooses the session the
    // caller captured.
    const auto issuing = [&] { runTask(store().issueBill(request, row.asked)); };
    if (row.format)
        EXPECT_EQ(thrownMessage<FormatError>(issuing), row.message);
    else
        EXPECT_EQ(refusalOf(issuing), (Refusal {QString::fromUtf8(row.message)}));
    // Compared before storedBills(), whose own query would raise the counter.
    EXPECT_EQ(hooked->reads, readsBefore);
    current = session;
    EXPECT_TRUE(storedBills().empty());
}

INSTANTIATE_TEST_SUITE_P(Issue, BadRequestTest, ::testing::ValuesIn(kBadRequests), CaseName());

/// A change to what the transaction reads, made after the screen took its prescription.
struct StaleWorld
{
    const char *name;
    // Takes the fixture by reference, which is why put and read are made public there: these
    // lambdas are not members of it.
    std::function<void(PharmacyBillingStoreTest &)> change;
    const char *message;
};

void PrintTo(const StaleWorld &row, std::ostream *out)
{
    *out << row.name;
}

// Plain character pointers to suit the table's message field. The third repeats the text of
// kOtherDevice, so the two must be changed together.
const char *const kNoAccessText = "इस क्लिनिक की मेडिकल अनुमति उपलब्ध नहीं है।";
const char *const kChangedText = "डॉक्टर ने पर्चा बदला है। नया पर्चा देखकर पैकिंग दोबारा जाँचें।";
const char *const kOtherDeviceText = "पैकिंग या बिल दूसरे डिवाइस से बदला है। दोबारा खोलकर जाँचें।";

// The rows change the clinic link, the account, the prescription and the draft in turn. For the
// link and the account the operator gets one and the same text, whatever the cause.
const StaleWorld kStaleWorlds[] = {
    {"LinkRemoved",
     [](auto &t) {
         t.change(t.linkPath(), {{u"active"_s, false}});
     },
     kNoAccessText},
    {"LinkOfAnotherClinic",
     [](auto &t) {
         // The link is still active at its usual path but names another clinic, so its contents
         // must be checked as well as its existence.
         t.change(t.linkPath(), {{u"businessId"_s, u"clinic-2"_s}});
     },
     kNoAccessText},
    {"AccountDeactivated",
     [](auto &t) {
         t.change(UserSchema::path(kStoreUid), {{u"accountDeactivated"_s, true}});
     },
     kNoAccessText},
    {"AccountOfACustomer",
     [](auto &t) { t.put(UserSchema::path(kStoreUid), storeAccount(u"customer"_s)); },
     kNoAccessText},
    {"AccountGone", [](auto &t) { t.remove(UserSchema::path(kStoreUid)); }, kNoAccessText},
    {"PrescriptionGone", [](auto &t) { t.remove(t.feedPath()); }, "डॉक्टर का पर्चा अब उपलब्ध नहीं है।"},
    {"NewRevisionByTheDoctor",
     [](auto &t) {
         t.change(t.feedPath(), {{u"revision"_s, qint64(2)}});
     },
     kChangedText},
    {"SharedAgain",
     [](auto &t) {
         // The revision stays 1 and the time moves by one microsecond, so comparing revisions
         // alone would miss this change.
         t.change(t.feedPath(), {{u"updatedAt"_s, kStoreMorning + std::chrono::microseconds(1)}});
     },
     kChangedText},
    {"MedicineTextChanged",
     [](auto &t) {
         // Revision, time and the number of medicines stay the same. Only the text differs, which
         // shows that the prescription's contents are compared too.
         t.change(t.feedPath(),
                  {{u"medicines"_s,
                    ValueList {Value(u"Paracetamol 650mg"_s), Value(u"Cetirizine 10mg"_s)}}});
     },
     kChangedText},
    {"AnotherDeviceSaved",
     [](auto &t) {
         // The draft moves to 2 while the requests below still expect 1.
         t.change(t.draftPath(), {{u"workRevision"_s, qint64(2)}});
     },
     kOtherDeviceText},
    {"AnotherDeviceIssuedABill",
     [](auto &t) {
         // The work revision still matches. The requests name no earlier bill, so the stored
         // bill-0 is what refuses them.
         t.change(t.draftPath(), {{u"latestBillId"_s, u"bill-0"_s}});
     },
     kOtherDeviceText},
    {"StoredDraftOfAnotherVisit",
     [](auto &t) {
         // The draft sits at the right path with the right revision but names another visit, so it
         // must not be taken as this prescription's packing.
         t.change(t.draftPath(), {{u"encounterId"_s, u"other"_s}});
     },
     kOtherDeviceText},
};

class StaleWorldTest : public PharmacyBillingStoreTest,
                       public ::testing::WithParamInterface<StaleWorld>
{ };

TEST_P(StaleWorldTest, RefusesTheSaveAndTheBillAndWritesNothing)
{
    const StaleWorld &row = GetParam();
    save(0);
    // Must come before the row's change: it stands for the screen's old view. Reading it
    // afterwards would fetch the new prescription and hide the staleness.
    const PharmacyPrescription shown = prescription();
    row.change(*this);
    // Taken after the change, because some rows edit the draft themselves. The final comparison is
    // then about the two refused calls alone.
    const Value draftBefore = read(draftPath());
    const Refusal expected {QString::fromUtf8(row.message)};
    EXPECT_EQ(refusalOf([&] {
                  // Expects 1, the revision left by the save above, so in the rows that leave the
                  // draft alone the refusal has its cause elsewhere.
                  runTask(store().saveDraft({shown, kPacked, 0, {}, 1}, session));
              }),
              expected);
    EXPECT_EQ(refusalOf([&] {
                  runTask(store().issueBill({u"bill-1"_s, shown, kPacked, 0, {}, {}, 1}, session));
              }),
              expected);
    EXPECT_EQ(read(draftPath()), draftBefore);
    EXPECT_TRUE(storedBills().empty());
}

INSTANTIATE_TEST_SUITE_P(Transaction, StaleWorldTest, ::testing::ValuesIn(kStaleWorlds),
                         CaseName());

/// A bill that a correction may not name.
struct Uncorrectable
{
    const char *name;
    std::function<void(PharmacyBillingStoreTest &)> change;
};

void PrintTo(const Uncorrectable &row, std::ostream *out)
{
    *out << row.name;
}

const Uncorrectable kUncorrectables[] = {
    {"Missing", [](auto &t) { t.remove(t.billPath(u"bill-1"_s)); }},
    {"AnotherPatients",
     [](auto &t) {
         // The patient id is inside the nested prescription map, so the whole map is copied,
         // altered and put back.
         const Value copy = t.read(t.billPath(u"bill-1"_s))[u"prescription"];
         t.change(t.billPath(u"bill-1"_s),
                  {{u"prescription"_s, with(copy, {{u"patientId"_s, u"patient-9"_s}})}});
     }},
    {"AnotherVisits",
     [](auto &t) {
         t.change(t.billPath(u"bill-1"_s), {{u"encounterId"_s, u"other"_s}});
     }},
    {"AnotherOperators",
     [](auto &t) {
         t.change(t.billPath(u"bill-1"_s), {{u"pharmacyUid"_s, u"store-2"_s}});
     }},
};

class UncorrectableTest : public PharmacyBillingStoreTest,
                          public ::testing::WithParamInterface<Uncorrectable>
{ };

TEST_P(UncorrectableTest, IsNotCorrected)
{
    save(0);
    issue(firstBill(u"bill-1"_s, 1));
    // The draft still names bill-1 as its latest and is at revision 2, as the request expects. The
    // stored bill itself is thus the sole reason for the refusal.
    GetParam().change(*this);
    EXPECT_EQ(refusalOf([&] {
                  issue(PharmacyBillIssue {u"bill-2"_s, prescription(), kPacked, 0, u"bill-1"_s,
                                           u"दवा वापस"_s, 2});
              }),
              (Refusal {kOriginalMissing}));
    // Still the 2 left by the first bill, so the refused correction changed neither the draft nor
    // the list of bills.
    EXPECT_EQ(storedWorkRevision(), 2);
    EXPECT_TRUE(read(billPath(u"bill-2"_s)).isNull());
}

INSTANTIATE_TEST_SUITE_P(Correction, UncorrectableTest, ::testing::ValuesIn(kUncorrectables),
                         CaseName());

TEST_F(PharmacyBillingStoreTest, AReasonOfThreeHundredCharactersCorrects)
{
    save(0);
    issue(firstBill(u"bill-1"_s, 1));
    const PharmacyBill corrected = issue(PharmacyBillIssue {u"bill-2"_s, prescription(), kPacked, 0,
                                                            u"bill-1"_s, QString(300, u'क'), 2});
    // The limit of 300 is inclusive; the bad-request table refuses 301.
    EXPECT_EQ(corrected.correctionReason().size(), 300);
}

// A sign-out between the transaction's reads and its write stops the write; one after the
// commit leaves the write done, and the caller told that the outcome is open.
TEST_F(PharmacyBillingStoreTest, ASessionChangeAroundTheCommitIsToldApart)
{
    const PharmacyReaderSession other {u"store-2"_s, kStorePhone};
    // Fires as soon as the save's read returns, so the session check before the write sees the
    // other operator. Nothing has been written, hence the refusal is certain.
    hooked->afterRead = [&] { current = other; };
    EXPECT_EQ(refusalOf([&] { save(0); }), (Refusal {kSessionChanged, false}));
    EXPECT_TRUE(read(draftPath()).isNull());

    // A bill reads its id, then the four documents it stands on in one call: the sign-out
    // lands after that last read.
    current = session;
    int reads = 0;
    hooked->afterRead = [&] {
        if (++reads == 2)
            current = other;
    };
    EXPECT_EQ(refusalOf([&] { issue(firstBill(u"bill-1"_s, 0)); }),
              (Refusal {kSessionChanged, false}));
    // Exactly two reads also show that the refused transaction was not started again.
    EXPECT_EQ(reads, 2);
    EXPECT_TRUE(storedBills().empty());

    hooked->afterRead = nullptr;
    current = session;
    // The write has already succeeded when this runs, so the store can no longer refuse it and
    // reports the outcome as uncertain.
    hooked->afterCommit = [&] { current = other; };
    EXPECT_EQ(refusalOf([&] { save(0); }), (Refusal {kSessionChanged, true}));
    // The draft was written even though the save threw. The bill below therefore expects revision
    // 1.
    EXPECT_EQ(storedWorkRevision(), 1);

    current = session;
    EXPECT_EQ(refusalOf([&] { issue(firstBill(u"bill-1"_s, 1)); }),
              (Refusal {kSessionChanged, true}));
    EXPECT_EQ(storedBills(), std::vector<QString> {u"bill-1"_s});

    // The screen kept the attempt: the same bill, once the operator is back.
    hooked->afterCommit = nullptr;
    current = session;
    // Sends the original request unchanged, with expected revision 1 while the draft is at 2, and
    // gets the stored bill back without a second write.
    EXPECT_EQ(issue(firstBill(u"bill-1"_s, 1)).billId(), u"bill-1"_s);
    EXPECT_EQ(storedWorkRevision(), 2);
    EXPECT_EQ(storedBills(), std::vector<QString> {u"bill-1"_s});
}

TEST_F(PharmacyBillingStoreTest, ABillThatCannotBeReadBackConfirmedIsAnOpenOutcome)
{
    // A bill that is absent on read-back is reported as uncertain, since its absence does not
    // prove that an earlier write failed for good.
    EXPECT_EQ(refusalOf([&] { runTask(store().loadBill(u"bill-9"_s, session)); }),
              (Refusal {u"सेव बिल की पुष्टि नहीं हो सकी। फिर प्रयास करें।"_s, true}));

    // The document is in this operator's own collection but names store-2 as its owner, so the
    // path alone is not enough to accept it.
    put(billPath(u"bill-8"_s), storeBillDocument(u"store-2"_s, kClinic, 1, kStoreMorning));
    EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(store().loadBill(u"bill-8"_s, session)); }),
              "Invalid bill owner.");
    // A slash separates path segments in the store, so such an id would point somewhere else and
    // is refused as malformed.
    EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(store().loadBill(u"bill/8"_s, session)); }),
              "Invalid record ID.");
}

Timestamp utc(const QDate &date, const QTime &time)
{
    return Timestamp::fromDateTime(QDateTime(date, time, Qt::UTC));
}

// India's 4 March runs from 18:30 UTC on the 3rd to 18:30 UTC on the 4th.
TEST_F(PharmacyBillingStoreTest, ADaysBillsAreThoseOfItsIndianHoursNewestFirst)
{
    const QDate third(2025, 3, 3);
    const QDate fourth(2025, 3, 4);
    // India is five and a half hours ahead of UTC, so 06:30 UTC is noon there. The first row is
    // one millisecond before the day begins and the last falls exactly on its end, which fixes the
    // start as inclusive and the end as exclusive.
    const struct
    {
        const char *id;
        Timestamp at;
    } seeded[] = {
        {"before", utc(third, QTime(18, 29, 59, 999))},
        {"first", utc(third, QTime(18, 30))},
        {"noon", utc(fourth, QTime(6, 30))},
        {"last", utc(fourth, QTime(18, 29, 59))},
        {"next-day", utc(fourth, QTime(18, 30))},
    };
    for (const auto &bill : seeded)
        put(billPath(QString::fromUtf8(bill.id)),
            storeBillDocument(kStoreUid, kClinic, 1, bill.at));

    // Both dates are inclusive Indian calendar days, so one day is asked for by giving it twice.
    const auto idsOn = [&](QDate from, QDate to) {
        std::vector<QString> ids;
        const PharmacyBillPage page = runTask(store().loadBills({from, to, {}}, session));
        for (const PharmacyBill &bill : page.bills)
            ids.push_back(bill.billId());
        return ids;
    };
    EXPECT_EQ(idsOn(fourth, fourth), (std::vector<QString> {u"last"_s, u"noon"_s, u"first"_s}));
    EXPECT_EQ(idsOn(fourth.addDays(1), fourth.addDays(1)), std::vector<QString> {u"next-day"_s});
    // The row at 18:29:59.999 UTC is the last millisecond of the 3rd in India. It joins the three
    // of the 4th, while next-day stays out.
    EXPECT_EQ(idsOn(third, fourth).size(), 4u);
    EXPECT_EQ(thrownMessage<FormatError>([&] {
                  runTask(store().loadBills({fourth, third, {}}, session));
              }),
              "Invalid bill date range.");
}

TEST_F(PharmacyBillingStoreTest, ThirtyOneBillsMakeAFullPageAndOneMore)
{
    // Two share an instant: the id orders them.
    for (int i = 0; i < 31; ++i)
        put(billPath(u"bill-%1"_s.arg(i, 2, 10, QChar(u'0'))),
            storeBillDocument(kStoreUid, kClinic, 1,
                              kStoreMorning + std::chrono::seconds(i == 30 ? 29 : i)));
    const QDate day(2025, 3, 4);
    const PharmacyBillPage first = runTask(store().loadBills({day, day, {}}, session));
    // Thirty is the page size. The thirty-first bill shows up only as hasMore and is left for the
    // next page.
    ASSERT_EQ(first.bills.size(), 30);
    EXPECT_TRUE(first.hasMore);
    // Bills 29 and 30 share the time of 29 seconds, and the higher id comes first, in line with
    // the newest-first order.
    EXPECT_EQ(first.bills.front().billId(), u"bill-30"_s);
    EXPECT_EQ(first.bills[1].billId(), u"bill-29"_s);

    // The first page runs from bill-30 down to bill-01. Passing that last bill as the cursor
    // leaves just bill-00, neither repeated nor skipped.
    const PharmacyBillPage second
        = runTask(store().loadBills({day, day, first.bills.back()}, session));
    ASSERT_EQ(second.bills.size(), 1);
    EXPECT_EQ(second.bills.front().billId(), u"bill-00"_s);
    EXPECT_FALSE(second.hasMore);
}

TEST_F(PharmacyBillingStoreTest, AHistoryPageRefusesAForeignCursorAndAForeignBill)
{
    const QDate day(2025, 3, 4);
    // Built in memory and not stored, so the refusal is about the cursor itself and not about a
    // bill found in the history.
    const PharmacyBill foreign = PharmacyBill::fromData(
        u"bill-x"_s, storeBillDocument(u"store-2"_s, kClinic, 1, kStoreMorning));
    EXPECT_EQ(thrownMessage<FormatError>([&] {
                  runTask(store().loadBills({day, day, foreign}, session));
              }),
              "Invalid bill cursor.");

    // One bill with another owner makes the whole page fail; it is not quietly left out.
    put(billPath(u"bill-x"_s), storeBillDocument(u"store-2"_s, kClinic, 1, kStoreMorning));
    EXPECT_EQ(thrownMessage<FormatError>([&] {
                  runTask(store().loadBills({day, day, {}}, session));
              }),
              "Invalid bill owner.");

    current.reset();
    EXPECT_EQ(refusalOf([&] {
                  runTask(store().loadBills({day, day, {}}, session));
              }),
              (Refusal {kSessionChanged}));
}

/// What the draft's stream delivered, in order.
struct HeardDrafts
{
    std::vector<PharmacySnapshot<std::optional<PharmacyPackingDraft>>> snapshots;
    std::vector<QString> errors;
    // Declared last, so it is destroyed before the two vectors its callbacks write to.
    Subscription subscription;

    // The callbacks capture this, so the object must stay where it is, neither moved nor copied,
    // while the subscription is alive.
    void follow(const PharmacyStream<std::optional<PharmacyPackingDraft>> &stream)
    {
        PharmacyStreamCallbacks<std::optional<PharmacyPackingDraft>> callbacks;
        callbacks.onNext = [this](const auto &s) { snapshots.push_back(s); };
        // Collects store failures by their code and user-facing errors by their text in one list,
        // so a test must know which kind it expects. An exception of another type would escape
        // from the callback.
        callbacks.onError = [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const StoreException &failure) {
                errors.push_back(failure.code());
            } catch (const UserFacingError &failure) {
                errors.push_back(failure.message());
            }
        };
        subscription = stream(std::move(callbacks));
    }
};

TEST_F(PharmacyBillingStoreTest, TheDraftStreamCountsOnlyWhatTheServerConfirmed)
{
    HeardDrafts heard;
    // The store is a temporary that ends with this statement, while the subscription lives on in
    // heard.
    heard.follow(store().watchDraft(prescription(), session));
    ASSERT_TRUE(waitUntil([&] { return !heard.snapshots.empty(); }));
    EXPECT_FALSE(heard.snapshots.back().value);

    const PharmacyPackingDraft saved = save(0, 100);
    // Earlier snapshots may come from the cache or hold no draft, so this waits for one that is
    // both confirmed and filled before comparing.
    ASSERT_TRUE(waitUntil(
        [&] { return heard.snapshots.back().isConfirmed() && heard.snapshots.back().value; }));
    EXPECT_EQ(*heard.snapshots.back().value, saved);

    // Offline, the cache answers: no draft while it waits.
    runTask(client->disableNetwork());
    // A second listener started offline. Although the draft was saved and confirmed above, a
    // cached answer is delivered without a value, so the screen cannot build on an unconfirmed
    // draft.
    HeardDrafts cached;
    cached.follow(store().watchDraft(prescription(), session));
    ASSERT_TRUE(waitUntil([&] { return !cached.snapshots.empty(); }));
    EXPECT_TRUE(cached.snapshots.front().isFromCache);
    EXPECT_FALSE(cached.snapshots.front().value);
    // Restores the connection before TearDown terminates the client.
    runTask(client->enableNetwork());
}

TEST_F(PharmacyBillingStoreTest, TheDraftStreamRefusesAnotherPrescriptionsDraftAndASessionChange)
{
    save(0);
    // The draft stays at this visit's path but names another clinic, so the stream must deliver an
    // error instead of the draft.
    change(draftPath(), {{u"businessId"_s, u"clinic-2"_s}});
    HeardDrafts heard;
    heard.follow(store().watchDraft(prescription(), session));
    ASSERT_TRUE(waitUntil([&] { return !heard.errors.empty(); }));
    EXPECT_EQ(heard.errors.front(), u"Packing belongs to a different prescription."_s);

    current.reset();
    // With nobody signed in the call itself throws, so there is no stream to subscribe to and no
    // error callback to wait for.
    EXPECT_EQ(refusalOf([&] { store().watchDraft(prescription(), session); }),
              (Refusal {kSessionChanged}));
    current = session;
    HeardDrafts later;
    later.follow(store().watchDraft(prescription(), session));
    // The session ends after subscribing, so the check has to happen on delivery as well. The
    // stored draft still names clinic-2, so getting the session message first also shows that the
    // session is checked before the draft's contents.
    current.reset();
    ASSERT_TRUE(waitUntil([&] { return !later.errors.empty(); }));
    EXPECT_EQ(later.errors.front(), kSessionChanged);
}

TEST_F(PharmacyBillingStoreTest, NewBillIdsAreFreshDocumentIds)
{
    const QString a = store().newBillId();
    const QString b = store().newBillId();
    // Firestore's generated document ids have 20 characters. The ids come from two separate store
    // objects, so their difference does not rest on state kept in one of them.
    EXPECT_EQ(a.size(), 20);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace parvelo::pharmacy_billing_service_test
