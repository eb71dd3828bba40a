/*
 * Tests writePaymentEntry() by adding a small action to the back end's registry and calling it
 * through the host, so that the writer runs inside a request's own transaction. The action reads
 * the account, queue and token, builds the account view from them and hands everything to the
 * writer as an online payment. For each parameter case the fixture seeds a token and, where given,
 * an account. The test then reads back the entry, the totals and the token status, or checks that
 * a refusal left all of them as they were.
 */
#include "backend/actions/back_end_actions.h"
#include "backend/actions/payments/payment_status.h"
#include "backend/actions/payments/payment_writer.h"
#include "models/payments/payment_ledger.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_seeds.h"
#include "support/fixtures/store_host_fixture.h"

#include <optional>

namespace parvelo::payment_writer_test {
namespace {

using namespace Qt::StringLiterals;
using test::with;

const QString kOwner = u"Owner0000000000000000000001"_s;
// The fixture's clock reads 29 May 2026 in India.
const QString kToday = u"2026-05-29"_s;
const QString kQueueId = kOwner + u"_"_s + kToday;
// Serves both as the entry's document id and as the intent named on the token, so the test knows
// beforehand where the entry will be.
const QString kIntentId = u"Intent000000000000000001"_s;
const QString kOnlineActor = u"online-payment"_s;
const QString kWriteAction = u"writeOnlinePaymentUnderTest"_s;
const qint64 kFee = 30000;

PaymentTarget consultationTarget()
{
    return PaymentTarget::consultation(kOwner, kQueueId, u"1"_s);
}

// What the page's confirmation will do with the writer: the account as read in the same
// transaction, the online method, the gateway's payment id as the reference.
QCoro::Task<ValueMap> writeOnlinePayment(ActionRequest request)
{
    const PaymentTarget target = consultationTarget();
    // The transaction arrives with the request, so this action has to be run by a host that
    // supplies one. The reads and the writer's changes go through the same object.
    Transaction transaction = *request.transaction;
    // The code below picks results by position: 0 is the account, 1 the queue and 2 the token.
    auto reading = transaction.getAll(
        {request.store->doc(PaymentPaths::account(target)),
         request.store->doc(PaymentPaths::queue(kQueueId)),
         request.store->doc(PaymentPaths::token(kQueueId, target.sourceId()))});
    const std::vector<DocumentSnapshot> read = co_await reading;
    // A ledger without an account yields a null Value here, and the first entry then creates the
    // account at revision 1.
    const Value account = read.at(0).exists() ? read.at(0).data() : Value();
    const std::optional<Value> token = read.at(2).dataIfExists();
    const PaymentAccountView view = PaymentAccountView::fromConsultation(
        target, read.at(1).dataIfExists(), token, PaymentTotals::fromData(account));
    PaymentEntryWrite write;
    write.entryId = kIntentId;
    write.method = kOnlinePaymentMethod.toString();
    // The optional from toInt() is taken unchecked, so a caller must send amountPaise as an
    // integer, as writeOnce() does.
    write.amountPaise = *request.payload.value(u"amountPaise"_s).toInt();
    write.reference = request.payload.value(u"reference"_s).text();
    write.actorUid = kOnlineActor;
    // The bill id and amount come from the view just read, not from the request, so the entry
    // records the bill as it stood in this transaction: id 1 at 30000.
    write.billId = Value(view.billId());
    write.sourceAmountPaise = view.amountPaise();
    const PaymentTotals totals
        = writePaymentEntry(transaction, *request.store, write, view, account, token, request.now);
    co_return ValueMap {{u"receivedPaise"_s, totals.receivedPaise}};
}

ActionRegistry actionsWithWriter()
{
    ActionRegistry registry = backEndActions();
    // The lambda captures nothing and is not a coroutine itself. It moves the request into
    // writeOnlinePayment(), whose by-value parameter keeps it alive across the co_await.
    registry.add(ActionEndpoint::SecurityApi, kWriteAction,
                 [](ActionRequest request) { return writeOnlinePayment(std::move(request)); });
    return registry;
}

// An account as the ledger stores it after a cash part payment of `cashPaise`, with `extra`
// fields beside.
ValueMap accountAfterCash(qint64 cashPaise, std::initializer_list<ValueMap::Entry> extra)
{
    PaymentTotals totals;
    totals.revision = 1;
    // The total equals the cash share because no other method has paid yet: for 10000, both are
    // 10000.
    totals.receivedPaise = cashPaise;
    totals.cashReceivedPaise = cashPaise;
    ValueMap account = consultationTarget().fields();
    account.insert(u"schemaVersion"_s, 1);
    for (const auto &[key, value] : totals.fields())
        account.insert(key, value);
    // The extra fields go in last, after the ledger's own; the cases use this to add a foreign
    // field or an unreadable one.
    for (const auto &[key, value] : extra)
        account.insert(key, value);
    return account;
}

// The test assumes this much earlier cash whenever a case has an account, so an accepted case with
// an account must be built with it.
const qint64 kCashPart = 10000;

struct OnlineWriteCase
{
    const char *name;
    qint64 amountPaise;
    // The account before the write; none when the ledger has none yet.
    std::optional<ValueMap> account;
    // The token's payment status after; empty when the write is refused.
    QString tokenStatus;
};

class PaymentWriterTest : public test::StoreHostFixture,
                          public ::testing::WithParamInterface<OnlineWriteCase>
{
public:
    void SetUp() override
    {
        startHost(actionsWithWriter());
        const Value token = with(Value(test::walkInToken(kOwner, kToday, 1, kFee)),
                                 {{u"bookedByCustomer"_s, true},
                                  {u"onlinePaymentIntentId"_s, kIntentId},
                                  {u"onlinePaymentStatus"_s, u"paid"_s}});
        seed({{u"users/"_s + kOwner, test::clinicOwnerProfile()},
              {PaymentPaths::queue(kQueueId), test::openQueue(kOwner, kToday, 1)},
              {PaymentPaths::token(kQueueId, u"1"_s), token.map()}});
        // Without an account the path stays empty, which is how a case reaches the writer's
        // new-account branch.
        if (GetParam().account)
            seed({{PaymentPaths::account(consultationTarget()), *GetParam().account}});
    }

    Reply writeOnce()
    {
        return call(kWriteAction,
                    {{u"amountPaise"_s, GetParam().amountPaise}, {u"reference"_s, u"pay_1"_s}},
                    token(kOwner));
    }
};

TEST_P(PaymentWriterTest, WritesAnOnlineEntryTheLedgerReadsBack)
{
    const OnlineWriteCase &c = GetParam();
    const QString entryPath = PaymentPaths::entry(kOwner, kIntentId);
    const QString accountPath = PaymentPaths::account(consultationTarget());
    const QString tokenPath = PaymentPaths::token(kQueueId, u"1"_s);
    // Read before the call so that the refused branch has something to compare with; it is null
    // when the case has no account.
    const Value accountBefore = document(accountPath);
    const Value tokenBefore = document(tokenPath);

    const Reply reply = writeOnce();

    if (c.tokenStatus.isEmpty()) {
        EXPECT_EQ(reply.errorCode(), Value(u"failed-precondition"_s))
            << encodeJson(reply.body).toStdString();
        // The writer touches three documents, so a refusal has to leave no entry and both other
        // documents unchanged, not just return an error.
        EXPECT_TRUE(document(entryPath).isNull());
        EXPECT_EQ(document(accountPath), accountBefore);
        EXPECT_EQ(document(tokenPath), tokenBefore);
        return;
    }
    const qint64 earlierCash = c.account ? kCashPart : 0;
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();

    // Reading the entry through the ledger's own model checks that what the writer stores is also
    // accepted on the way back.
    const PaymentReceipt entry(kIntentId, document(entryPath));
    EXPECT_EQ(entry.method(), kOnlinePaymentMethod.toString());
    EXPECT_FALSE(entry.isRefund());
    EXPECT_EQ(entry.amountPaise(), c.amountPaise);
    EXPECT_EQ(entry.data()[u"actorUid"], Value(kOnlineActor));
    EXPECT_EQ(entry.data()[u"reference"], Value(u"pay_1"_s));
    EXPECT_EQ(entry.data()[u"billId"], Value(u"1"_s));
    EXPECT_EQ(entry.data()[u"sourceAmountPaise"], Value(kFee));
    EXPECT_EQ(entry.data()[u"patientName"], Value(u"Ravi Kumar"_s));

    const Value account = document(accountPath);
    const PaymentTotals totals = PaymentTotals::fromData(account);
    const PaymentAccountView view = PaymentAccountView::fromConsultation(
        consultationTarget(), document(PaymentPaths::queue(kQueueId)), document(tokenPath), totals);
    // The seeded account is already at revision 1, so one more entry makes 2; a new account starts
    // at 1.
    EXPECT_EQ(view.totals().revision, c.account ? 2 : 1);
    EXPECT_EQ(view.totals().onlineReceivedPaise, c.amountPaise);
    EXPECT_EQ(view.totals().receivedPaise, earlierCash + c.amountPaise);
    EXPECT_EQ(view.totals().cashReceivedPaise, earlierCash);
    // For the cash case this is 30000 - 10000 - 20000 = 0, hence paid; a third alone, 10000,
    // leaves 20000 and the token unpaid.
    EXPECT_EQ(view.balancePaise(), kFee - earlierCash - c.amountPaise);
    EXPECT_EQ(document(tokenPath)[u"paymentStatus"], Value(c.tokenStatus));
    // The status stored on the token must agree with the one worked out afresh from the stored
    // totals.
    EXPECT_EQ(tokenPaymentStatus(view.amountPaise(), totals), c.tokenStatus);
    // Fields the ledger does not own stay as they were.
    if (c.account && c.account->contains(u"gatewayOrderId"_s)) {
        EXPECT_EQ(account[u"gatewayOrderId"], Value(u"order_1"_s));
    }
}

// In the last case refundedByEntryPaise holds text instead of a map. Its 20000 would fit the
// balance exactly, so the unreadable field is what causes the refusal.
INSTANTIATE_TEST_SUITE_P(
    OnlinePayments, PaymentWriterTest,
    ::testing::Values(
        OnlineWriteCase {"TheWholeFeeIntoANewAccount", kFee, std::nullopt, u"paid"_s},
        OnlineWriteCase {"APartLeavesTheTokenUnpaid", kFee / 3, std::nullopt, u"unpaid"_s},
        OnlineWriteCase {"TheRestAfterACashPartKeepingOtherFields", kFee - kCashPart,
                         accountAfterCash(kCashPart, {{u"gatewayOrderId"_s, u"order_1"_s}}),
                         u"paid"_s},
        OnlineWriteCase {"UnreadableRefundsWriteNothing", kFee - kCashPart,
                         accountAfterCash(kCashPart, {{u"refundedByEntryPaise"_s, u"x"_s}}),
                         QString()}),
    test::CaseName());

} // namespace
} // namespace parvelo::payment_writer_test
