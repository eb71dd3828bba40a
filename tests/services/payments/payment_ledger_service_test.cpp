/*
 * Checks the payment ledger service against a local store, with the sign-in, the clock and the
 * back end's actions played by the test. Documents are seeded on a SQLite-backed server, the
 * service reads them through a Firestore client, and a wrapper between the two can hold commits or
 * change the world in the middle of a read. Failures are compared as the text staff would see, so
 * most refusals are told apart by their exact message. The identity, the token listeners, the
 * clock and the seeded documents are shared between a test and the service, and tests change them
 * directly to act out a new sign-in or a changed permission. The second fixture adds a log of the
 * values a live permission stream delivers.
 */
#include "services/payments/payment_ledger_service.h"

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "services/api/secure_api_exception.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/diagnostic_documents.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/payment_ledger_documents.h"
#include "support/fixtures/payments/pharmacy_ledger_seeds.h"
#include "support/fixtures/sqlite_server_test.h"
#include "support/thrown_message.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::payment_ledger_service_test {
namespace {

using test::fields;
using test::runTask;
using test::thrownMessage;
using test::with;

// Messages that several tests expect. They are compared for equality, so a change of wording in
// the service, even of punctuation, must be repeated here.
constexpr const char *kLogin = "भुगतान के लिए फिर लॉगिन करें।";
constexpr const char *kChanged = "लॉगिन बदल गया है। भुगतान स्क्रीन दोबारा खोलें।";
constexpr const char *kNotConfirmed = "रसीद की पुष्टि नहीं मिली। इसी अनुरोध से फिर जाँचें।";
constexpr const char *kAskOwner = "संचालक से स्टाफ की भुगतान अनुमति चालू करवाएँ।";
constexpr const char *kFallback = "भुगतान की पुष्टि नहीं हुई। इंटरनेट और अनुमति जाँचें। रसीद की "
                                  "जाँच किए बिना दोबारा पैसे न लें।";

const QString kClinic = u"clinic-1"_s;
// Diagnostic order ids further down are built by appending to this id, for example
// clinic-1_2026-03-12_7_1, so changing it changes those too.
const QString kQueue = u"clinic-1_2026-03-12"_s;
// A staff grant is stored under the clinic and a phone number, so the signed-in identity and the
// seeded grant must both use this number for staff to be let in.
const QString kPhone = u"+919812345678"_s;

// The message of whatever a task ended with, through the screens' own reading of it.
template<typename T>
test::ThrownMessage failureOf(QCoro::Task<T> task)
{
    // The task's result is dropped, as callers want just the failure. A task that succeeds yields
    // the kNothingThrown marker, which makes a test expecting a refusal fail with a readable
    // mismatch and lets the agreement test below use the same helper for success.
    try {
        runTask(std::move(task));
    } catch (...) {
        // Exception types that paymentError does not pass on come out as kFallback. Expecting a
        // specific text here therefore also checks that the service threw a type whose message
        // reaches the staff.
        return test::ThrownMessage(paymentError(std::current_exception()));
    }
    return test::ThrownMessage(test::kNothingThrown);
}

// Holds this client's commits while told to, so that its writes stay pending; lets a test act
// while a read is on its way.
class HeldCommitServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Affects commits that arrive from now on; one that has already passed the check in commit()
    // goes through.
    void hold() { _holding = true; }
    void release()
    {
        // Cleared before any gate opens, so that a commit started by a resumed one is not parked
        // again with nobody left to release it.
        _holding = false;
        // The exchange empties the member first. Completing a gate can resume a waiting commit at
        // once, and code running from there may add to _gates without disturbing this loop. Gates
        // open in the order the commits arrived.
        for (auto &gate : std::exchange(_gates, {}))
            gate.complete();
    }

    /// Runs before every read is answered.
    std::function<void()> beforeRead;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // Runs at the moment of the call, before the inner server is asked. By then the service
        // has already noted who is signed in, which is what lets a test swap the user in the
        // middle of a load.
        if (beforeRead)
            beforeRead();
        return inner()->batchGet(std::move(caller), std::move(paths));
    }

    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        // The same hook as in batchGet, so that one beforeRead covers document lookups and queries
        // alike.
        if (beforeRead)
            beforeRead();
        return inner()->runQuery(std::move(caller), std::move(query));
    }

    // The arguments are taken by value because this coroutine may stay suspended at the gate long
    // after the caller's own copies are gone. They are moved on to the inner server once the gate
    // has opened.
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        if (_holding) {
            Completion<> gate;
            // The list holds a copy while this frame awaits its own object. The two must share one
            // state, or completing the copy in release() would not resume the commit.
            _gates.push_back(gate);
            co_await gate;
        }
        auto committing = inner()->commit(std::move(caller), std::move(writes));
        co_return co_await committing;
    }

private:
    bool _holding = false;
    std::vector<Completion<>> _gates;
};

// The service over the real local store, with the signed-in identity, the ID-token stream and
// both secure actions in the test's hands.
class PaymentLedgerServiceTest : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so without this check the
        // code below would go on with a server that was not set up.
        if (HasFatalFailure())
            return;
        held = std::make_shared<HeldCommitServer>(sqlite);
        // The store keeps this caller for the whole test. Tests that sign in as staff change what
        // the service is told through the identity connection, not who the store speaks as.
        store = std::make_unique<Firestore>(held, CallerIdentity {kClinic, {}});
        PaymentLedgerService::Connections connections;
        // Reads the fixture's member afresh at each call, so assigning to identity is a change of
        // user that the service is not notified of.
        connections.identity = [this] { return identity; };
        connections.idTokenChanges
            = [this](std::function<void()> onChange, std::function<void()> onError) {
                  // Keeps the change and error callbacks as a pair for the test to fire. A
                  // std::list is needed here: the iterator held by the Subscription stays valid
                  // while other listeners come and go, so cancelling erases exactly its own entry.
                  tokenListeners.push_back({std::move(onChange), std::move(onError)});
                  auto it = std::prev(tokenListeners.end());
                  return Subscription([this, it] { tokenListeners.erase(it); });
              };
        connections.recordPayment = [call = recordAction.call()](ValueMap payload) {
            return call(u"recordPayment"_s, std::move(payload));
        };
        connections.finalizeConsultationFee = [call = finalizeAction.call()](ValueMap payload) {
            return call(u"finalizeConsultationFee"_s, std::move(payload));
        };
        // One manual clock fills both clock parameters, so time moves when a test calls advance()
        // and a 30-second wait costs nothing.
        service = std::make_unique<PaymentLedgerService>(*store, clock, clock, connections);

        // The common starting point: an active owner, and token 7 of the queue with a bill of
        // 15000 paise. No account document is written, which stands for a bill on which nothing
        // has been paid yet.
        put(PaymentPaths::profile(kClinic), Value(test::activeOwner()));
        put(PaymentPaths::queue(kQueue), test::paymentQueue(kClinic));
        put(PaymentPaths::token(kQueue, u"7"_s), test::paymentToken(kClinic, 7, 15000));
    }

    void TearDown() override
    {
        // The service was built on a reference to the store, so it has to go before the store is
        // terminated. The store itself is still null if SetUp stopped early.
        service.reset();
        if (store)
            runTask(store->terminate());
    }

    static PaymentTarget target() { return PaymentTarget::consultation(kClinic, kQueue, u"7"_s); }

    // A request that fits the seeded token: bill 7 with 15000 paise expected and the same amount
    // paid. Tests spoil one aspect of it, or change the operation id to get a separate entry.
    PaymentRecordRequest cashPayment(const QString &operationId = u"op-1"_s) const
    {
        PaymentRecordRequest request {target()};
        request.operationId = operationId;
        request.amountPaise = 15000;
        request.expectedBillId = u"7"_s;
        request.expectedAmountPaise = 15000;
        return request;
    }

    // The back end's side as far as the client sees it: the entry under the operation id and
    // the reply naming it.
    void answerRecordingLikeTheBackEnd()
    {
        recordAction.onCall([this] {
            // Reads the payload of the call being answered, so it relies on the fake having logged
            // a call before it runs this hook.
            const ValueMap payload = recordAction.sent().back().payload;
            const QString id = payload[u"operationId"].text();
            // The entry must exist before the reply is given, because the service reads it back
            // once the reply arrives. For op-1 this stores an entry under the id op-1 and then
            // answers with entryId op-1.
            put(PaymentPaths::entry(kClinic, id),
                test::ledgerEntry(target(), "payment",
                                  payload[u"method"].text().toUtf8().constData(),
                                  payload[u"amountPaise"].toInt().value_or(0)));
            recordAction.setReply({{u"entryId"_s, id}});
        });
    }

    // Switches the identity and writes the staff profile and grant in full, which also undoes
    // whatever an earlier case changed in those two documents. The owner's profile is left as the
    // test has it.
    void staffSignedIn(bool canManagePayments)
    {
        identity = PaymentIdentity {u"staff-1"_s, kPhone};
        put(PaymentPaths::profile(u"staff-1"_s), Value(test::activeStaff(kClinic)));
        put(PaymentPaths::staffGrant(kClinic, kPhone),
            with(Value(test::staffGrant(kClinic, kPhone)),
                 {{u"canManagePayments"_s, canManagePayments}}));
    }

    // Deletes on the server directly, past the client and the commit gate, so the client learns of
    // it as a change made elsewhere. Tests also call it for documents that do not exist.
    void removeDocument(const QString &path)
    {
        DocumentWrite write;
        write.kind = DocumentWrite::Kind::Delete;
        write.path = path;
        sqlite->commitWrites({write});
    }

    void fireTokenChange()
    {
        // Goes through a copy because a listener may cancel its subscription while it runs, which
        // erases its entry from the real list.
        for (const auto &listener : std::list(tokenListeners))
            listener.first();
    }

    // Members are destroyed in reverse order, so the service goes before the store, clock, actions
    // and listener list it was given. Keep it declared last.
    std::optional<PaymentIdentity> identity = PaymentIdentity {kClinic, std::nullopt};
    std::list<std::pair<std::function<void()>, std::function<void()>>> tokenListeners;
    test::FakeSecureAction recordAction;
    test::FakeSecureAction finalizeAction;
    // An instant that falls on the day named in kQueue. The paging test starts its entries at the
    // same instant.
    ManualClock clock {Timestamp::fromMicros(1'773'290'000'000'000)};
    std::shared_ptr<HeldCommitServer> held;
    std::unique_ptr<Firestore> store;
    std::unique_ptr<PaymentLedgerService> service;
};

TEST_F(PaymentLedgerServiceTest, EveryOperationNeedsASignedInUser)
{
    identity.reset();
    EXPECT_EQ(service->currentUid(), std::nullopt);
    EXPECT_EQ(failureOf(service->load(target())), kLogin);
    EXPECT_EQ(failureOf(service->record(cashPayment())), kLogin);
    EXPECT_EQ(failureOf(service->receipts({kClinic})), kLogin);
    EXPECT_EQ(failureOf(service->loadReceipt(kClinic, u"op-1"_s)), kLogin);
    EXPECT_EQ(failureOf(service->finalizeConsultationFee(target(), u"patient-1"_s)), kLogin);
    // watchAccess returns a Subscription rather than a task, so its refusal is thrown straight
    // from the call and is caught without running anything.
    EXPECT_EQ(thrownMessage<StateError>([&] { service->watchAccess(kClinic, false, [](bool) {}); }),
              kLogin);
    // A refusal for want of a sign-in has to come before either action is called, or money could
    // be recorded for nobody.
    EXPECT_TRUE(recordAction.sent().isEmpty());
    EXPECT_TRUE(finalizeAction.sent().isEmpty());
}

TEST_F(PaymentLedgerServiceTest, SameComparesUidAndPhone)
{
    // A copy of the session, as an operation takes at its start. The steps below change one part
    // of the live identity at a time: a phone number appears, the uid differs, nobody is signed
    // in. The last gives the message for a changed login, not the one asking for a login.
    const PaymentIdentity captured = service->_session();
    EXPECT_EQ(thrownMessage<StateError>([&] { service->_same(captured); }), test::kNothingThrown);
    identity->phoneNumber = kPhone;
    EXPECT_EQ(thrownMessage<StateError>([&] { service->_same(captured); }), kChanged);
    identity = PaymentIdentity {u"someone-else"_s, std::nullopt};
    EXPECT_EQ(thrownMessage<StateError>([&] { service->_same(captured); }), kChanged);
    identity.reset();
    EXPECT_EQ(thrownMessage<StateError>([&] { service->_same(captured); }), kChanged);
}

TEST_F(PaymentLedgerServiceTest, LoadBuildsTheAccountFromTheServer)
{
    // With no account document the amount comes from the token's bill: 15000 due, nothing
    // received, 15000 left. The account written next has 5000 received, which leaves 15000 - 5000
    // = 10000.
    const PaymentAccountView fresh = runTask(service->load(target()));
    EXPECT_EQ(fresh.totals(), PaymentTotals::zero()) << "a missing account has nothing recorded";
    EXPECT_EQ(fresh.amountPaise(), 15000);
    EXPECT_EQ(fresh.balancePaise(), 15000);
    EXPECT_TRUE(fresh.isSimpleConsultation());

    const PaymentTotals paid = PaymentTotals::zero().withEntry(false, u"cash", 5000);
    put(PaymentPaths::account(target()), test::ledgerAccount(target(), paid));
    const PaymentAccountView loaded = runTask(service->load(target()));
    EXPECT_EQ(loaded.totals(), paid);
    EXPECT_EQ(loaded.balancePaise(), 10000);
}

TEST_F(PaymentLedgerServiceTest, LoadRefusals)
{
    const PaymentTotals paid = PaymentTotals::zero().withEntry(false, u"cash", 5000);
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        PaymentTarget target;
        const char *expected;
    } cases[] = {
        {"account of another token",
         [&] {
             // The account lies at the path of token 7 but says it belongs to token 8. The path
             // alone is not taken as proof of whose account it is.
             put(PaymentPaths::account(target()),
                 with(test::ledgerAccount(target(), paid), {{u"sourceId"_s, u"8"_s}}));
         },
         target(), "भुगतान खाता मेल नहीं खाता।"},
        {"account that does not add up",
         [&] {
             // The totals hold one cash payment of 5000, so a received sum of 1 contradicts them
             // and the account is refused rather than recalculated.
             put(PaymentPaths::account(target()),
                 with(test::ledgerAccount(target(), paid), {{u"receivedPaise"_s, 1}}));
         },
         target(), "भुगतान खाते का जोड़ मेल नहीं खाता।"},
        {"pharmacy bill of the signed-in pharmacy", [&] {},
         PaymentTarget::pharmacy(u"clinic-2"_s, u"encounter-1"_s, kClinic),
         "पहले इस मरीज का मेडिकल बिल सेव करें।"},
        {"token without bill",
         [&] {
             put(PaymentPaths::token(kQueue, u"7"_s),
                 test::without(test::paymentToken(kClinic, 7, 15000), u"billing"));
         },
         target(),
         "इस पुराने टोकन में सत्यापित बिल नहीं है। पहले बिल की जाँच करें; paid निशान को रसीद "
         "नहीं माना जाएगा।"},
        {"blocked owner",
         [&] {
             put(PaymentPaths::profile(kClinic),
                 with(Value(test::activeOwner()), {{u"adminAccessBlocked"_s, true}}));
         },
         target(), "भुगतान खाते की सक्रिय अनुमति नहीं है।"},
        {"staff without the payment right", [&] { staffSignedIn(false); }, target(), kAskOwner},
        {"malformed target", [] {}, PaymentTarget::consultation(kClinic, u"a/b"_s, u"7"_s),
         "भुगतान की पहचान सही नहीं है।"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back what earlier cases changed, so that each refusal has a single cause. Without
        // it the blocked owner, for one, would also decide the cases after it.
        identity = PaymentIdentity {kClinic, std::nullopt};
        put(PaymentPaths::profile(kClinic), Value(test::activeOwner()));
        put(PaymentPaths::token(kQueue, u"7"_s), test::paymentToken(kClinic, 7, 15000));
        removeDocument(PaymentPaths::account(target()));
        c.arrange();
        EXPECT_EQ(failureOf(service->load(c.target)), c.expected);
    }
}

TEST_F(PaymentLedgerServiceTest, ATestBillAccountIsLoadedFromTheSavedBill)
{
    const QString order = kQueue + u"_7_1"_s;
    const PaymentTarget testBill = PaymentTarget::diagnostic(kClinic, order);
    // The cases write wrong contents to this one correct path, so what is tested is the check of
    // the bill's own fields and not the lookup.
    const QString billPath = PaymentPaths::diagnosticBill(testBill);
    const Value bill = test::clinicTestBill(kClinic, order);
    const struct
    {
        const char *name;
        std::optional<Value> stored;
        const char *expected;
    } cases[] = {
        {"no bill saved yet", std::nullopt, "पहले क्लिनिक टेस्ट बिल सेव करें।"},
        {"bill of schema 2", with(bill, {{u"schemaVersion"_s, 2}}),
         "The saved test bill is invalid."},
        {"another clinic's bill", test::clinicTestBill(u"clinic-2"_s, order),
         "टेस्ट बिल की पहचान मेल नहीं खाती।"},
        {"another order's bill", test::clinicTestBill(kClinic, kQueue + u"_8_1"_s),
         "टेस्ट बिल की पहचान मेल नहीं खाती।"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            put(billPath, *c.stored);
        else
            removeDocument(billPath);
        EXPECT_EQ(failureOf(service->load(testBill)), c.expected);
    }

    put(billPath, bill);
    const PaymentAccountView opened = runTask(service->load(testBill));
    EXPECT_EQ(opened.billId(), order);
    EXPECT_EQ(opened.patientName(), u"Asha Devi");
    EXPECT_EQ(opened.amountPaise(), 15000);
    EXPECT_EQ(opened.balancePaise(), 15000);
    EXPECT_TRUE(opened.canCollect());
    // A test bill belongs to no queue token, so there is no token view, although the rest of the
    // account opens as for a consultation.
    EXPECT_FALSE(opened.tokenView());

    const PaymentTotals part = PaymentTotals::zero().withEntry(false, u"cash", 5000);
    put(PaymentPaths::account(testBill), test::ledgerAccount(testBill, part));
    EXPECT_EQ(runTask(service->load(testBill)).balancePaise(), 10000);
    // The account's key is checked against the target as for a consultation.
    put(PaymentPaths::account(testBill),
        with(test::ledgerAccount(testBill, part), {{u"sourceId"_s, QString(kQueue + u"_8_1"_s)}}));
    EXPECT_EQ(failureOf(service->load(testBill)), "भुगतान खाता मेल नहीं खाता।");
}

// A medical store's account: the operator's own ledger, the draft naming the latest bill, the
// bills as the store wrote them.
TEST_F(PaymentLedgerServiceTest, APharmacyAccountIsLoadedFromTheLatestBill)
{
    const char *missing = "पहले इस मरीज का मेडिकल बिल सेव करें।";
    const char *notPayable = "भुगतान से पहले सभी दवाइयों की कीमत वाला नया संशोधित बिल सेव करें। "
                             "पुराना बिल सुरक्षित रहेगा।";
    const PaymentTarget account = test::storeTarget();
    const QString draftPath = PaymentPaths::pharmacyDraft(account);
    const QString firstBill = PaymentPaths::pharmacyBill(account, u"bill-1"_s);
    const QString otherEncounter
        = test::feedEncounterId(test::kBillingClinic, test::kStoreToday, 8);
    identity = PaymentIdentity {test::kStoreUid, std::nullopt};
    put(PaymentPaths::profile(test::kStoreUid), test::storeAccount());
    // One line priced at 12550 and one packed without a price. The missing price makes the whole
    // bill unpayable, even though a partial sum could be worked out.
    const Value unpriced = test::issuedBillDocument(
        {PharmacyPackingLine(true, 12550), PharmacyPackingLine::packedWithoutPrice}, 0);
    const struct
    {
        const char *name;
        PaymentTarget target;
        std::optional<Value> draft;
        std::optional<Value> bill;
        const char *expected;
    } cases[] = {
        {"no draft", account, std::nullopt, test::issuedBillDocument(), missing},
        {"no bill issued yet", account, test::packingDraftDocument(QString()), std::nullopt,
         missing},
        {"another business",
         PaymentTarget::pharmacy(u"clinic-2"_s, test::kBillingEncounter, test::kStoreUid),
         test::packingDraftDocument(u"bill-1"_s), test::issuedBillDocument(), missing},
        {"the latest bill missing", account, test::packingDraftDocument(u"bill-1"_s), std::nullopt,
         "सेव किया मेडिकल बिल नहीं मिला।"},
        {"an unpriced medicine", account, test::packingDraftDocument(u"bill-1"_s), unpriced,
         notPayable},
        {"a bill of another uid", account, test::packingDraftDocument(u"bill-1"_s),
         test::issuedBillDocument(test::kPricedLines, test::kPricedDiscount, {}, {}, u"store-2"_s),
         notPayable},
        {"another store's ledger",
         PaymentTarget::pharmacy(test::kBillingClinic, test::kBillingEncounter, u"store-2"_s),
         test::packingDraftDocument(u"bill-1"_s), test::issuedBillDocument(),
         "यह मेडिकल खाता आपका नहीं है।"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The draft's path follows the case's own target, so a case aimed at another business or
        // store finds a draft there and is refused for the intended reason, not for a missing
        // draft.
        const QString draftOfTarget = PaymentPaths::pharmacyDraft(c.target);
        if (c.draft)
            put(draftOfTarget, *c.draft);
        else
            removeDocument(draftOfTarget);
        if (c.bill)
            put(firstBill, *c.bill);
        else
            removeDocument(firstBill);
        EXPECT_EQ(failureOf(service->load(c.target)), c.expected);
        // Removed right away because the paths differ from case to case, and a draft left behind
        // would still be there after the loop.
        removeDocument(draftOfTarget);
    }

    // Another visit's draft that names this visit's bill.
    const PaymentTarget otherVisit
        = PaymentTarget::pharmacy(test::kBillingClinic, otherEncounter, test::kStoreUid);
    // A fully priced bill again, so that the mismatch of visits is the one thing left that can
    // cause the refusal.
    put(firstBill, test::issuedBillDocument());
    put(PaymentPaths::pharmacyDraft(otherVisit), test::packingDraftDocument(u"bill-1"_s));
    EXPECT_EQ(failureOf(service->load(otherVisit)), notPayable);

    put(draftPath, test::packingDraftDocument(u"bill-1"_s));
    const PaymentAccountView opened = runTask(service->load(account));
    EXPECT_EQ(opened.billId(), u"bill-1");
    EXPECT_EQ(opened.patientName(), u"Patient 7");
    EXPECT_EQ(opened.amountPaise(), test::kPricedTotal);
    EXPECT_EQ(opened.balancePaise(), test::kPricedTotal);
    EXPECT_TRUE(opened.canCollect());
    EXPECT_FALSE(opened.tokenView());

    // A correction issued over an unpriced bill is what the account collects from then on.
    put(firstBill, unpriced);
    EXPECT_EQ(failureOf(service->load(account)), notPayable);
    // The correction names bill-1 and gives a reason. Its second medicine is not packed, so it
    // needs no price and adds nothing: with no discount the total is the first line, 12550. Packed
    // without a price, the same line would block payment.
    put(PaymentPaths::pharmacyBill(account, u"bill-2"_s),
        test::issuedBillDocument({PharmacyPackingLine(true, 12550), PharmacyPackingLine::notPacked},
                                 0, u"bill-1"_s, u"एक दवा वापस"_s));
    // Saving the new bill is not enough; the account moves on to it once the draft names bill-2.
    put(draftPath, test::packingDraftDocument(u"bill-2"_s));
    const PaymentAccountView corrected = runTask(service->load(account));
    EXPECT_EQ(corrected.billId(), u"bill-2");
    EXPECT_EQ(corrected.amountPaise(), 12550);
}

TEST_F(PaymentLedgerServiceTest, ASignInDuringALoadAbortsIt)
{
    held->beforeRead = [this] { identity = PaymentIdentity {u"staff-1"_s, kPhone}; };
    EXPECT_EQ(failureOf(service->load(target())), kChanged);
    held->beforeRead = [this] { identity->phoneNumber = kPhone; };
    // The previous hook left staff-1 signed in, so the owner is restored before the next load
    // starts. The hook then gives the same uid a phone number.
    identity = PaymentIdentity {kClinic, std::nullopt};
    EXPECT_EQ(failureOf(service->load(target())), kChanged)
        << "a new phone number is a new identity";
    held->beforeRead = {};
    identity = PaymentIdentity {kClinic, std::nullopt};
    put(PaymentPaths::entry(kClinic, u"op-1"_s),
        test::ledgerEntry(target(), "payment", "cash", 15000));
    // Signing out in the middle of a read reports a changed login rather than asking for one,
    // because the operation did begin with a valid session.
    held->beforeRead = [this] { identity.reset(); };
    EXPECT_EQ(failureOf(service->loadReceipt(kClinic, u"op-1"_s)), kChanged);
    identity = PaymentIdentity {kClinic, std::nullopt};
    EXPECT_EQ(failureOf(service->receipts({kClinic})), kChanged);
}

TEST_F(PaymentLedgerServiceTest, GrantedStaffLoadsTheClinicsAccount)
{
    staffSignedIn(true);
    EXPECT_EQ(runTask(service->load(target())).amountPaise(), 15000);
}

TEST_F(PaymentLedgerServiceTest, RecordSendsThePayloadAndReadsTheEntryBack)
{
    answerRecordingLikeTheBackEnd();
    PaymentRecordRequest request = cashPayment();
    // The surrounding spaces are there to be trimmed: the payload sent below carries "counter 2".
    request.note = u"  counter 2 "_s;
    const PaymentReceipt receipt = runTask(service->record(request));
    EXPECT_EQ(receipt.id(), u"op-1");
    EXPECT_EQ(receipt.amountPaise(), 15000);
    ASSERT_EQ(recordAction.sent().size(), 1);
    EXPECT_EQ(recordAction.sent()[0].action, u"recordPayment");
    // Comparing with the request's own payload() shows that the service sends it unchanged, which
    // a retry under the same id depends on.
    EXPECT_EQ(recordAction.sent()[0].payload, request.payload());
    EXPECT_EQ(recordAction.sent()[0].payload[u"note"], Value(u"counter 2"_s));
}

TEST_F(PaymentLedgerServiceTest, RecordRefusesBeforeSending)
{
    PaymentRecordRequest zero = cashPayment();
    zero.amountPaise = 0;
    PaymentRecordRequest upiTest = cashPayment();
    upiTest.target = PaymentTarget::diagnostic(kClinic, u"order-9"_s);
    upiTest.method = PaymentMethod::upi;
    PaymentRecordRequest badTarget = cashPayment();
    // An empty queue id makes the target itself unusable, which is reported with a different
    // message from the faults in the request's figures.
    badTarget.target = PaymentTarget::consultation(kClinic, QString(), u"7"_s);
    EXPECT_EQ(failureOf(service->record(zero)), "राशि, भुगतान संदर्भ और रिफंड का कारण जाँचें।");
    EXPECT_EQ(failureOf(service->record(upiTest)), "राशि, भुगतान संदर्भ और रिफंड का कारण जाँचें।");
    EXPECT_EQ(failureOf(service->record(badTarget)), "भुगतान खाता इस बिल से मेल नहीं खाता।");
    // The three requests must be stopped on this side; once sent, a refused one could still have
    // been recorded.
    EXPECT_TRUE(recordAction.sent().isEmpty());
}

TEST_F(PaymentLedgerServiceTest, RecordFailuresKeepTheEntryForARetry)
{
    // A reply lost after the back end wrote the entry: the retry under the same id gets it.
    recordAction.failWith(std::make_exception_ptr(SecureApiException(u"time-out"_s)));
    EXPECT_EQ(failureOf(service->record(cashPayment())), "time-out");
    // Clears the failure so that the next call is answered. The failed call stays in the log,
    // which lets the payloads of both attempts be compared.
    recordAction.failWith(nullptr);
    answerRecordingLikeTheBackEnd();
    EXPECT_EQ(runTask(service->record(cashPayment())).id(), u"op-1");
    // Equal payloads include the operation id. A retry that made a new id would ask for a second
    // payment instead of the first one's receipt.
    EXPECT_EQ(recordAction.sent()[0].payload, recordAction.sent()[1].payload);

    // The reply names another entry.
    recordAction.onCall({});
    recordAction.setReply({{u"entryId"_s, u"op-other"_s}});
    EXPECT_EQ(failureOf(service->record(cashPayment(u"op-2"_s))),
              "रसीद की पहचान की पुष्टि नहीं हुई। उसी अनुरोध से फिर जाँचें।");

    // The reply is right but no entry can be read back.
    recordAction.setReply({{u"entryId"_s, u"op-3"_s}});
    EXPECT_EQ(failureOf(service->record(cashPayment(u"op-3"_s))), kNotConfirmed);

    // Another user signs in while the action runs.
    recordAction.onCall([this] { identity = PaymentIdentity {u"staff-1"_s, kPhone}; });
    recordAction.setReply({{u"entryId"_s, u"op-4"_s}});
    EXPECT_EQ(failureOf(service->record(cashPayment(u"op-4"_s))), kChanged);
}

TEST_F(PaymentLedgerServiceTest, AReadBackThatFindsNoServerIsRetriedUnderTheSameId)
{
    answerRecordingLikeTheBackEnd();
    // Holds the reply back, which gives the test a fixed point between sending the request and
    // reading the entry. The wait below makes sure the call has got that far before the network
    // goes.
    recordAction.hold();
    const auto recording = test::startTask(service->record(cashPayment()));
    ASSERT_TRUE(test::waitUntil([&] { return recordAction.waiting() == 1; }));
    // The back end has committed; the connection drops before the entry is read back.
    runTask(store->disableNetwork());
    recordAction.release();
    ASSERT_TRUE(test::waitUntil([&] { return recording->done(); }));
    try {
        // Rethrows what the task ended with. Getting past this line means that a payment was
        // reported as confirmed while the server could not be asked.
        recording->result();
        ADD_FAILURE() << "an unconfirmed entry was taken for a receipt";
    } catch (...) {
        EXPECT_EQ(paymentError(std::current_exception()), QString::fromUtf8(kNotConfirmed));
    }

    runTask(store->enableNetwork());
    recordAction.hold(false);
    const PaymentReceipt receipt = runTask(service->record(cashPayment()));
    EXPECT_EQ(receipt.id(), u"op-1");
    ASSERT_EQ(recordAction.sent().size(), 2);
    // The fake writes the entry at the same path both times, so repeating op-1 leaves one entry,
    // and the second attempt gets its receipt.
    EXPECT_EQ(recordAction.sent()[0].payload, recordAction.sent()[1].payload);
}

TEST_F(PaymentLedgerServiceTest, LoadReceiptTrustsOnlyTheServer)
{
    put(PaymentPaths::entry(kClinic, u"op-1"_s),
        test::ledgerEntry(target(), "payment", "cash", 15000));
    EXPECT_EQ(runTask(service->loadReceipt(kClinic, u"op-1"_s)).method(), u"cash");
    EXPECT_EQ(failureOf(service->loadReceipt(kClinic, u"op-missing"_s)), kNotConfirmed);
    // This entry exists but has an amount of 0, so it is reported as invalid, with a different
    // message from the one for an entry that was not found.
    put(PaymentPaths::entry(kClinic, u"op-0"_s),
        test::ledgerEntry(target(), "payment", "cash", 15000, {{u"amountPaise"_s, 0}}));
    EXPECT_EQ(failureOf(service->loadReceipt(kClinic, u"op-0"_s)), "रसीद की सर्वर से पुष्टि नहीं हुई।");
    EXPECT_EQ(failureOf(service->loadReceipt(kClinic, u"op-1/x"_s)), "भुगतान की पहचान सही नहीं है।");

    // Offline, an entry that this client only wrote locally is never taken for a receipt.
    runTask(store->disableNetwork());
    // The write is left unawaited because it cannot finish while the network is off. The handle is
    // kept so that the write stays pending during the reads below.
    auto pending = store->doc(PaymentPaths::entry(kClinic, u"op-local"_s))
                       .set(test::ledgerEntry(target(), "payment", "cash", 15000));
    Q_UNUSED(pending);
    EXPECT_EQ(failureOf(service->loadReceipt(kClinic, u"op-local"_s)), kNotConfirmed);
    EXPECT_EQ(failureOf(service->loadReceipt(kClinic, u"op-1"_s)), kNotConfirmed)
        << "offline, even a cached entry is no confirmation";
}

TEST_F(PaymentLedgerServiceTest, ReceiptsComeInPagesNewestFirst)
{
    const PaymentTarget other = PaymentTarget::consultation(kClinic, kQueue, u"8"_s);
    const Timestamp start = Timestamp::fromMicros(1'773'290'000'000'000);
    // Integer division puts entries in pairs with equal times: e000 and e001 at 0 s, e098 and e099
    // at 49 s, e100 alone at 50 s. Ids are padded to three digits so that their text order is also
    // their numeric order.
    for (int i = 0; i < 101; ++i) {
        put(PaymentPaths::entry(kClinic, u"e%1"_s.arg(i, 3, 10, QChar(u'0'))),
            test::ledgerEntry(target(), "payment", "cash", 100 + i,
                              {{u"createdAt"_s, start + std::chrono::seconds(i / 2)}}));
    }
    // Shares its time with the oldest entries but belongs to token 8, so it must stay out of the
    // pages for one account and show up in the day window.
    put(PaymentPaths::entry(kClinic, u"other"_s),
        test::ledgerEntry(other, "payment", "upi", 5, {{u"createdAt"_s, start}}));

    const PaymentReceiptPage first = runTask(service->receipts({kClinic, target().accountId()}));
    ASSERT_EQ(first.receipts.size(), 100u);
    EXPECT_TRUE(first.more);
    EXPECT_EQ(first.receipts.front().id(), u"e100");
    EXPECT_EQ(first.receipts[1].id(), u"e099") << "equal times go by id, descending";
    ASSERT_TRUE(first.cursor);
    // The page ends between e001 and e000, which have the same time. A cursor that carried the
    // time alone would skip e000 or repeat e001; it has to carry the id as well.
    EXPECT_EQ(first.cursor->id(), u"e001");
    const PaymentReceiptPage second
        = runTask(service->receipts({kClinic, target().accountId(), first.cursor}));
    ASSERT_EQ(second.receipts.size(), 1u);
    EXPECT_EQ(second.receipts[0].id(), u"e000");
    EXPECT_FALSE(second.more);

    // The day window: start inclusive, end exclusive, every account.
    PaymentReceiptQuery window {kClinic};
    window.start = start;
    // A window of one second takes in what was created at 0 s and leaves out e002 and e003, which
    // sit exactly on its end. At equal times the ids descend, so "other" comes before e001 and
    // e000.
    window.end = start + std::chrono::seconds(1);
    const PaymentReceiptPage day = runTask(service->receipts(window));
    QStringList ids;
    for (const auto &receipt : day.receipts)
        ids.append(receipt.id());
    EXPECT_EQ(ids, QStringList({u"other"_s, u"e001"_s, u"e000"_s}));
    EXPECT_FALSE(day.more);

    // Leaves exactly 100 entries for the account. A full page alone must not be taken to mean that
    // more follow.
    removeDocument(PaymentPaths::entry(kClinic, u"e100"_s));
    const PaymentReceiptPage exact = runTask(service->receipts({kClinic, target().accountId()}));
    EXPECT_EQ(exact.receipts.size(), 100u);
    EXPECT_FALSE(exact.more) << "exactly 100 entries fit one page";

    // One entry with an amount of 0 makes the whole page fail. Leaving it out silently would show
    // staff a list with a payment missing.
    put(PaymentPaths::entry(kClinic, u"e050"_s),
        test::ledgerEntry(target(), "payment", "cash", 0, {{u"createdAt"_s, start}}));
    EXPECT_EQ(failureOf(service->receipts({kClinic, target().accountId()})),
              "रसीद की सर्वर से पुष्टि नहीं हुई।");

    runTask(store->disableNetwork());
    EXPECT_EQ(failureOf(service->receipts({kClinic})), "रसीदें सर्वर से जाँची नहीं जा सकीं।");
}

TEST_F(PaymentLedgerServiceTest, FinalizeSendsTheTokenAndReloads)
{
    EXPECT_EQ(failureOf(service->finalizeConsultationFee(
                  PaymentTarget::diagnostic(kClinic, u"order-9"_s), u"patient-1"_s)),
              "यह परामर्श बिल नहीं है।");
    // A diagnostic target is turned away before the action is called.
    EXPECT_TRUE(finalizeAction.sent().isEmpty());

    finalizeAction.setReply(
        {{u"patientId"_s, u"patient-1"_s}, {u"consultationFeeFinalized"_s, true}});
    const PaymentAccountView view
        = runTask(service->finalizeConsultationFee(target(), u"patient-1"_s));
    // The reply holds no amount, so the 15000 here comes from loading the account again after the
    // action.
    EXPECT_EQ(view.amountPaise(), 15000);
    ASSERT_EQ(finalizeAction.sent().size(), 1);
    // Compares the complete payload, so an extra field fails the test too. No amount is sent.
    EXPECT_EQ(finalizeAction.sent()[0].payload,
              ValueMap({{u"businessId"_s, kClinic},
                        {u"queueId"_s, kQueue},
                        {u"tokenId"_s, u"7"_s},
                        {u"patientId"_s, u"patient-1"_s}}));
}

TEST_F(PaymentLedgerServiceTest, NewOperationIdsAreFreshAndFitThePattern)
{
    const QString a = service->newOperationId();
    const QString b = service->newOperationId();
    EXPECT_NE(a, b);
    // The id is used as the document id of the ledger entry, so it may not contain a slash. The
    // pattern also limits it to 128 characters.
    const QRegularExpression pattern(u"^[A-Za-z0-9_-]{1,128}$"_s);
    EXPECT_TRUE(pattern.match(a).hasMatch()) << a.toStdString();
}

// The live permission: what a counter sees while the owner changes the grant.
class PaymentAccessWatchTest : public PaymentLedgerServiceTest
{
protected:
    Subscription watch(const QString &ownerId, bool pharmacy = false)
    {
        return service->watchAccess(ownerId, pharmacy,
                                    [this](bool value) { values.push_back(value); });
    }
    // The first answers may come from the cache, which counts as refused; what matters is
    // where the stream settles, and that it never repeats itself.
    bool settlesOn(bool expected)
    {
        // Returns as soon as the latest value matches, even if more are on their way. Tests that
        // need a steady state call settle() afterwards.
        const bool settled
            = test::waitUntil([&] { return !values.empty() && values.back() == expected; });
        // Checks the whole log, not just its end: false, true, false passes, while true, true
        // fails at index 1.
        for (std::size_t i = 1; i < values.size(); ++i)
            EXPECT_NE(values[i - 1], values[i]) << "a repeated value at " << i;
        return settled;
    }

    // Shared by all watches in a test, so it has to be cleared before a second watch is judged.
    std::vector<bool> values;
};

TEST_F(PaymentAccessWatchTest, OwnerIsAllowed)
{
    const Subscription subscription = watch(kClinic);
    // Delivery after the call has returned gives the caller time to store the Subscription, which
    // a listener that wants to cancel needs.
    EXPECT_TRUE(values.empty()) << "nothing is delivered inside the call";
    EXPECT_TRUE(settlesOn(true));
}

TEST_F(PaymentAccessWatchTest, StaffFollowsTheGrant)
{
    staffSignedIn(false);
    const Subscription subscription = watch(kClinic);
    ASSERT_TRUE(settlesOn(false));
    settle();

    put(PaymentPaths::staffGrant(kClinic, kPhone),
        with(Value(test::staffGrant(kClinic, kPhone)), {{u"canManagePayments"_s, true}}));
    ASSERT_TRUE(settlesOn(true));

    // Unrelated changes re-evaluate but repeat nothing.
    const std::vector<bool> before = values;
    // Changes just the name, so the permission is worked out again with the same answer. Together
    // with the token change this gives two chances for a repeated value.
    put(PaymentPaths::profile(kClinic), with(Value(test::activeOwner()), {{u"name"_s, u"Dr"_s}}));
    fireTokenChange();
    settle();
    EXPECT_EQ(values, before);

    // The payment right stays true here and the fixture's last argument is what differs, so the
    // right alone does not open the ledger.
    put(PaymentPaths::staffGrant(kClinic, kPhone),
        with(Value(test::staffGrant(kClinic, kPhone, false)), {{u"canManagePayments"_s, true}}));
    EXPECT_TRUE(settlesOn(false));
    put(PaymentPaths::staffGrant(kClinic, kPhone),
        with(Value(test::staffGrant(kClinic, kPhone)), {{u"canManagePayments"_s, true}}));
    EXPECT_TRUE(settlesOn(true));
    put(PaymentPaths::profile(kClinic),
        with(Value(test::activeOwner()), {{u"accountDeactivated"_s, true}}));
    EXPECT_TRUE(settlesOn(false)) << "a deactivated business closes its ledger to staff";
}

TEST_F(PaymentAccessWatchTest, AnUnconfirmedGrantNeverOpensTheLedger)
{
    staffSignedIn(false);
    const Subscription subscription = watch(kClinic);
    ASSERT_TRUE(settlesOn(false));

    // Written on this computer and not yet accepted by the server: the profile and the
    // business stay confirmed, only the grant is pending.
    held->hold();
    auto pending = store->doc(PaymentPaths::staffGrant(kClinic, kPhone))
                       .set(with(Value(test::staffGrant(kClinic, kPhone)),
                                 {{u"canManagePayments"_s, true}}));
    const auto writing = test::startTask(std::move(pending));
    settle();
    // The token change and the 30-second timer are the other two triggers for a new decision.
    // Neither may let the pending grant count.
    fireTokenChange();
    clock.advance(std::chrono::seconds(30));
    settle();
    // Searches every value delivered so far, so even a brief opening would fail the test.
    EXPECT_TRUE(std::find(values.begin(), values.end(), true) == values.end());

    held->release();
    ASSERT_TRUE(test::waitUntil([&] { return writing->done(); }));
    EXPECT_TRUE(settlesOn(true)) << "once the server has it, the grant counts";

    // Offline, whatever the cache holds counts as missing.
    runTask(store->disableNetwork());
    EXPECT_TRUE(settlesOn(false));
}

TEST_F(PaymentAccessWatchTest, ASilentChangeOfUserIsCaughtByTheTimer)
{
    const Subscription subscription = watch(kClinic);
    ASSERT_TRUE(settlesOn(true));
    // Lets the first snapshots finish, so that none arrives after the identity changes and reveals
    // the new user before the timer does.
    settle();
    identity = PaymentIdentity {u"someone-else"_s, std::nullopt};
    // Nothing announces the change, so the old answer still stands after 29 seconds. One more
    // second completes the 30 of the periodic check, which then closes the ledger.
    clock.advance(std::chrono::seconds(29));
    settle();
    EXPECT_EQ(values.back(), true);
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(settlesOn(false));
}

TEST_F(PaymentAccessWatchTest, AFailedTokenStreamForgetsWhatItKnew)
{
    const Subscription subscription = watch(kClinic);
    ASSERT_TRUE(settlesOn(true));
    settle();
    // Fires the error callbacks, again through a copy of the list. The user and the documents are
    // as before, yet the answer must fall back to refused.
    for (const auto &listener : std::list(tokenListeners))
        listener.second();
    EXPECT_TRUE(settlesOn(false));
    put(PaymentPaths::profile(kClinic), with(Value(test::activeOwner()), {{u"name"_s, u"Dr"_s}}));
    EXPECT_TRUE(settlesOn(true)) << "the next confirmed snapshot decides again";
}

TEST_F(PaymentAccessWatchTest, AListenerMayCancelFromInsideTheTimersDecision)
{
    // Declared before the watch is started because the listener captures it by reference and
    // cancels through it.
    Subscription subscription;
    subscription = service->watchAccess(kClinic, false, [this, &subscription](bool value) {
        values.push_back(value);
        // The first answers may be false while only the cache has spoken. Cancelling is therefore
        // tied to a false that follows a true, or the watch would end before it had opened.
        const bool wasAllowed = std::find(values.begin(), values.end(), true) != values.end();
        if (!value && wasAllowed)
            subscription.cancel();
    });
    ASSERT_TRUE(settlesOn(true));
    settle();
    identity = PaymentIdentity {u"someone-else"_s, std::nullopt};
    // The timer fires inside this call, so the watch is cancelled while its own timer is still
    // delivering the decision.
    clock.advance(std::chrono::seconds(30));
    // Runs the deletions that cancelling put off, so an object still in use would show up inside
    // this test.
    flushDeferredDeletes();
    EXPECT_FALSE(subscription.isActive());
    EXPECT_EQ(values.back(), false);
}

TEST_F(PaymentAccessWatchTest, PharmacyLedgerIsTheOwnersOnly)
{
    const Subscription own = watch(kClinic, true);
    EXPECT_TRUE(settlesOn(true));
    settle();
    // The first watch remains active and has logged a true; clearing keeps that value out of the
    // checks on the second.
    values.clear();
    const Subscription other = watch(u"pharmacy-2"_s, true);
    EXPECT_TRUE(settlesOn(false));
}

// The live permission and the check inside a payment's transaction read the same documents
// and must agree: a ledger that opens for a payment its transaction refuses (or the reverse)
// leaves the counter unable to collect.
TEST_F(PaymentAccessWatchTest, TheLiveStreamAndTheTransactionAgree)
{
    const QString ownerPath = PaymentPaths::profile(kClinic);
    const QString staffPath = PaymentPaths::profile(u"staff-1"_s);
    const QString grantPath = PaymentPaths::staffGrant(kClinic, kPhone);
    // Reads the stored document and overlays a few fields, so a case differs from the valid state
    // in just what it names.
    const auto change
        = [this](const QString &path, std::initializer_list<ValueMap::Entry> changes) {
              put(path, with(read(path), changes));
          };
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        // Null means that access is granted. Otherwise it is the text the transaction must fail
        // with; the stream can merely say false.
        const char *expected;
    } cases[] = {
        {"owner active", [] {}, nullptr},
        {"owner deactivated",
         [&] {
             change(ownerPath, {{u"accountDeactivated"_s, true}});
         },
         "भुगतान खाते की सक्रिय अनुमति नहीं है।"},
        {"owner blocked",
         [&] {
             change(ownerPath, {{u"adminAccessBlocked"_s, true}});
         },
         "भुगतान खाते की सक्रिय अनुमति नहीं है।"},
        {"staff granted", [&] { staffSignedIn(true); }, nullptr},
        {"staff without the payment right", [&] { staffSignedIn(false); }, kAskOwner},
        {"grant disabled",
         [&] {
             staffSignedIn(true);
             change(grantPath, {{u"enabled"_s, false}});
         },
         kAskOwner},
        {"grant for another phone",
         [&] {
             staffSignedIn(true);
             change(grantPath, {{u"phoneE164"_s, u"+919800000001"_s}});
         },
         kAskOwner},
        {"grant of another business",
         [&] {
             staffSignedIn(true);
             change(grantPath, {{u"businessId"_s, u"clinic-2"_s}});
         },
         kAskOwner},
        {"staff deactivated",
         [&] {
             staffSignedIn(true);
             change(staffPath, {{u"accountDeactivated"_s, true}});
         },
         "भुगतान खाते की सक्रिय अनुमति नहीं है।"},
        {"staff blocked",
         [&] {
             staffSignedIn(true);
             change(staffPath, {{u"adminAccessBlocked"_s, true}});
         },
         "भुगतान खाते की सक्रिय अनुमति नहीं है।"},
        {"staff of a deactivated owner",
         [&] {
             staffSignedIn(true);
             change(ownerPath, {{u"accountDeactivated"_s, true}});
         },
         "इस क्लिनिक का भुगतान खाता सक्रिय नहीं है।"},
        {"staff of a blocked owner",
         [&] {
             staffSignedIn(true);
             change(ownerPath, {{u"adminAccessBlocked"_s, true}});
         },
         "इस क्लिनिक का भुगतान खाता सक्रिय नहीं है।"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the owner for the next case. Staff documents need no reset, as staffSignedIn
        // writes them anew in the cases that use them.
        identity = PaymentIdentity {kClinic, std::nullopt};
        put(ownerPath, Value(test::activeOwner()));
        c.arrange();

        PaymentLedgerService *ledger = service.get();
        const PaymentIdentity signedIn = *identity;
        const test::ThrownMessage inTransaction
            = failureOf(store->runTransaction<void>([ledger, signedIn](Transaction transaction) {
                  // The check gives no result of its own: it either throws, which aborts the
                  // transaction, or completes.
                  return ledger->_access(std::move(transaction), signedIn, kClinic, false);
              }));
        EXPECT_EQ(inTransaction, c.expected ? QString::fromUtf8(c.expected) : test::kNothingThrown);

        values.clear();
        const Subscription subscription = watch(kClinic);
        EXPECT_TRUE(settlesOn(c.expected == nullptr));
        settle();
        // An early false from the cache would already satisfy settlesOn(false), so the last value
        // is looked at again once things are quiet. This catches a stream that opens later for
        // someone the transaction refuses.
        EXPECT_EQ(values.back(), c.expected == nullptr);
    }
}

TEST_F(PaymentAccessWatchTest, CancellingStopsEverything)
{
    staffSignedIn(false);
    Subscription subscription = watch(kClinic);
    ASSERT_TRUE(settlesOn(false));
    subscription.cancel();
    // Cancelling must give up the token listener and the timer as well as the document watches;
    // either one left behind would go on making decisions.
    EXPECT_TRUE(tokenListeners.empty());
    EXPECT_EQ(clock.activeTimerCount(), 0);
    const std::vector<bool> before = values;
    // This grant would have opened the ledger had the watch still been active, so an unchanged log
    // shows that it has stopped.
    put(PaymentPaths::staffGrant(kClinic, kPhone),
        with(Value(test::staffGrant(kClinic, kPhone)), {{u"canManagePayments"_s, true}}));
    settle();
    EXPECT_EQ(values, before);
}

TEST(PaymentErrorTest, ShowsOnlyMessagesWrittenForStaff)
{
    const struct
    {
        const char *name;
        std::exception_ptr error;
        QString expected;
    } cases[] = {
        {"secure action", std::make_exception_ptr(SecureApiException(u"बैक एंड"_s, u"x"_s)),
         u"बैक एंड"_s},
        {"state", std::make_exception_ptr(StateError(u"state"_s)), u"state"_s},
        {"format", std::make_exception_ptr(FormatError(u"format"_s)), u"format"_s},
        {"argument", std::make_exception_ptr(ArgumentError(u"argument"_s)),
         QString::fromUtf8(kFallback)},
        {"store time-out",
         std::make_exception_ptr(StoreException(u"deadline-exceeded"_s, u"slow"_s)),
         QString::fromUtf8(kFallback)},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")),
         QString::fromUtf8(kFallback)},
        {"nothing", nullptr, QString::fromUtf8(kFallback)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paymentError(c.error), c.expected);
    }
}

} // namespace
} // namespace parvelo::payment_ledger_service_test
