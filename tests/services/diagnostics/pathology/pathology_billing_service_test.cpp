/*
 * Checks how the billing service issues a bill through the secure action and loads one from the
 * server. Issuing goes through fixed stages: the input and the signed-in phone are checked, the
 * request is sent, the reply is compared with the session and the order, and the stored bill is
 * read back as the answer. The fakes let a test act between these stages: action.onCall runs while
 * the request is being handled, and beforeRead runs before a document read is answered. Failures
 * are compared as text holding both kind and message, and the counts of requests and reads show
 * how far a call got.
 */
#include "services/diagnostics/pathology/pathology_billing_service.h"

#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "support/async/run_task.h"
#include "support/diagnostic_documents.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/sqlite_server_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_billing_service_test {
namespace {

using namespace test;

const QString kLab = u"lab1"_s;
const QString kOtherLab = u"lab2"_s;
const QString kPhone = u"+919812345678"_s;
// Serves as the bill's id too: a bill is stored under the id of its order, and a reply naming any
// other id is refused.
const QString kOrderId = u"b1_2025-03-04_7_1"_s;
const QString kRequestId = u"Rq0123456789abcdefgh"_s;

const QString kReview = u"Review the test prices and discount."_s;
const QString kPhoneRequired = u"Sign in with your verified laboratory mobile number."_s;
// Expected when the user, the phone or the bill id in the reply no longer fits the request that
// was sent.
const QString kSessionChanged = u"Your session or test order changed. Reopen the saved bill."_s;
// Expected when the request went out and the reply fits, but the bill can't be read back from the
// server.
const QString kNotConfirmed = u"The bill is not confirmed. Refresh before retrying."_s;
const QString kAccountChanged = u"Your account changed."_s;
const QString kOtherBill = u"This bill belongs to a different account or order."_s;

/// Runs a hook before each read is answered, as another part of the program acting meanwhile.
class HookedReadServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Stays in place for later reads until it is replaced. While it is empty, reads pass straight
    // through.
    std::function<void()> beforeRead;
    int reads = 0;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // Counted before the hook runs, so a read during which the account changes still counts.
        ++reads;
        if (beforeRead)
            beforeRead();
        return inner()->batchGet(std::move(caller), std::move(paths));
    }
};

/// How a call ended: "ok", or the failure's kind and text, so a table states both.
template<typename T>
QString outcomeOf(QCoro::Task<T> task)
{
    // Handlers are tried in order, so the broad std::exception has to come last; anything it
    // catches is marked "other" and matches no expected outcome.
    try {
        runTask(std::move(task));
    } catch (const ArgumentError &e) {
        return u"argument: "_s + e.message();
    } catch (const StateError &e) {
        return u"state: "_s + e.message();
    } catch (const std::exception &e) {
        return u"other: "_s + QString::fromUtf8(e.what());
    }
    // The task's value is dropped; tests that need the bill itself call runTask directly.
    return u"ok"_s;
}

QString argument(const QString &message)
{
    return u"argument: "_s + message;
}
QString state(const QString &message)
{
    return u"state: "_s + message;
}

/// An order of `count` tests, none done at the clinic ("Test 1", "Test 2", ...).
DiagnosticReferral orderOf(int count)
{
    ValueList tests;
    for (int i = 1; i <= count; ++i)
        tests.push_back(diagnosticTest(u"Test %1"_s.arg(i), false));
    return DiagnosticReferral::fromMap(withDiagnosticTests(diagnosticReferralDocument(), tests));
}

class PathologyBillingServiceTest : public SqliteServerTest
{
public:
    void SetUp() override
    {
        // The base prepares sqlite, which the hooked server wraps, so it must run first.
        SqliteServerTest::SetUp();
        if (HasFatalFailure())
            return;
        server = std::make_shared<HookedReadServer>(sqlite);
        store = std::make_unique<Firestore>(server, CallerIdentity {kLab, {}});
        service = std::make_unique<PathologyBillingService>(*store, auth, action.call());
        // Tests start signed in as the same operator the store speaks for; those about account
        // changes replace this user later.
        signIn(kLab, kPhone);
    }

    void TearDown() override { runTask(store->terminate()); }

    void signIn(const QString &uid, std::optional<QString> phone)
    {
        AuthUser user;
        user.uid = uid;
        // No phone and an empty phone are kept apart here, so that a test can try each of them.
        user.phoneNumber = std::move(phone);
        auth.setUser(user);
    }

    FakeAuthClient auth;
    FakeSecureAction action;
    std::shared_ptr<HookedReadServer> server;
    std::unique_ptr<Firestore> store;
    std::unique_ptr<PathologyBillingService> service;
};

struct IssueInputCase
{
    const char *name;
    int tests;
    std::vector<qint64> prices;
    // In paise, like the prices.
    qint64 discount;
    /// Whether the request goes out; one that does finds no bill, as no back end is behind.
    bool sent;
};

// Nothing leaves the computer for input the back end would refuse; the edges that it accepts
// are sent.
TEST_F(PathologyBillingServiceTest, IssueChecksPricesAndDiscountBeforeSending)
{
    constexpr qint64 kMax = PathologyBillSchema::maxPricePaise;
    // Ten prices at the limit add up to exactly the largest sum allowed, so an eleventh test
    // priced 0 is accepted and one priced 1 is a single paisa too much.
    const std::vector<qint64> tenAtMax(10, kMax);
    auto withLast = [&](qint64 last) {
        std::vector<qint64> prices = tenAtMax;
        prices.push_back(last);
        return prices;
    };
    // Most rows come in pairs on either side of a limit. The three prices 25000 + 0 + 50000 make
    // 75000, so a discount of 75000 is sent and one of 75001 is refused. Prices go with tests by
    // position, so one too few or too many is refused as well.
    const std::vector<IssueInputCase> rows {
        {"one_price_fewer", 3, {25000, 0}, 0, false},
        {"one_price_more", 3, {25000, 0, 50000, 0}, 0, false},
        {"price_above_limit", 3, {25000, kMax + 1, 50000}, 0, false},
        {"price_below_0", 3, {25000, -1, 50000}, 0, false},
        {"sum_one_paisa_above_limit", 11, withLast(1), 0, false},
        {"discount_one_paisa_above_sum", 3, {25000, 0, 50000}, 75001, false},
        {"discount_below_0", 3, {25000, 0, 50000}, -1, false},
        {"price_at_limit", 3, {25000, kMax, 50000}, 0, true},
        {"sum_at_limit", 11, withLast(0), 0, true},
        {"discount_equal_to_sum", 3, {25000, 0, 50000}, 75000, true},
        {"all_free", 3, {0, 0, 0}, 0, true},
    };
    // The reply names the order's own id, so a request that is sent passes the reply check and
    // ends at the read, which finds no bill.
    action.setReply({{u"billId"_s, u"b1_2025-03-04_7_1"_s}});
    for (const IssueInputCase &row : rows) {
        SCOPED_TRACE(row.name);
        // The list of sent requests grows over all the rows, so each row looks only at the
        // difference.
        const qsizetype before = action.sent().size();
        const QString outcome
            = outcomeOf(service->issue(orderOf(row.tests), row.prices, row.discount, kRequestId));
        EXPECT_EQ(outcome, row.sent ? state(kNotConfirmed) : argument(kReview));
        EXPECT_EQ(action.sent().size() - before, row.sent ? 1 : 0);
    }
}

TEST_F(PathologyBillingServiceTest, IssueWithoutAVerifiedPhoneSendsNothing)
{
    const DiagnosticReferral order = orderOf(3);
    for (const std::optional<QString> &phone : {std::optional<QString>(), std::optional(u""_s)}) {
        SCOPED_TRACE(phone ? "empty phone" : "no phone");
        signIn(kLab, phone);
        EXPECT_EQ(outcomeOf(service->issue(order, {0, 0, 0}, 0, kRequestId)),
                  state(kPhoneRequired));
    }
    // With nobody signed in, the message is the same as for a missing phone.
    auth.setUser(std::nullopt);
    EXPECT_EQ(outcomeOf(service->issue(order, {0, 0, 0}, 0, kRequestId)), state(kPhoneRequired));
    // Covers all three attempts above.
    EXPECT_TRUE(action.sent().isEmpty());
}

TEST_F(PathologyBillingServiceTest, IssueSendsTheOrdersTestsAndReadsBackTheStoredBill)
{
    const DiagnosticReferral order = DiagnosticReferral::fromMap(diagnosticReferralDocument());
    // The back end kept the prices of an earlier attempt; the stored bill is the answer.
    const Value stored = pathologyBillDocument(kLab);
    action.setReply({{u"billId"_s, kOrderId}});
    // Stores the bill while the request is being handled. Before that there is none, so the
    // service has to read after the reply, not earlier.
    action.onCall([&] { put(PathologyBillSchema::bill(kLab, kOrderId), stored); });

    // These prices would come to 100 + 200 + 300 - 50 = 550 paise, far from the stored bill, so
    // the total tells which of the two was returned.
    const PathologyBill bill = runTask(service->issue(order, {100, 200, 300}, 50, kRequestId));

    EXPECT_EQ(bill.data(), stored);
    EXPECT_EQ(bill.totalPaise(), 70000);
    ASSERT_EQ(action.sent().size(), 1);
    EXPECT_EQ(action.sent()[0].action, u"issuePathologyBill"_s);
    const ValueMap &payload = action.sent()[0].payload;
    const std::vector<QString> keys {u"businessId"_s, u"orderId"_s, u"requestId"_s, u"items"_s,
                                     u"discountPaise"_s};
    // Compares the whole list in its order, so an added, missing or moved field fails, not just a
    // wrong value.
    EXPECT_EQ(payload.keys(), keys);
    EXPECT_EQ(payload[u"businessId"], Value(u"b1"_s));
    EXPECT_EQ(payload[u"orderId"], Value(kOrderId));
    EXPECT_EQ(payload[u"requestId"], Value(kRequestId));
    // Names come from the order and prices from the caller, joined by position: the second price
    // goes to the second test.
    const ValueList items {
        ValueMap {{u"testName"_s, u"CBC"_s}, {u"pricePaise"_s, 100}},
        ValueMap {{u"testName"_s, u"Lipid Profile"_s}, {u"pricePaise"_s, 200}},
        ValueMap {{u"testName"_s, u"Thyroid Profile"_s}, {u"pricePaise"_s, 300}},
    };
    EXPECT_EQ(payload[u"items"], Value(items));
    EXPECT_EQ(payload[u"discountPaise"], Value(50));
}

struct ReplyCase
{
    const char *name;
    ValueMap reply;
    // What happens while the request is out; left empty when nothing does.
    std::function<void(PathologyBillingServiceTest &)> meanwhile;
    QString outcome;
};

// A reply is believed only for the session and order that asked; the bill it names must then
// be readable from the server.
TEST_F(PathologyBillingServiceTest, IssueChecksTheReplyAgainstTheSessionAndOrder)
{
    const DiagnosticReferral order = DiagnosticReferral::fromMap(diagnosticReferralDocument());
    const ValueMap confirmed {{u"billId"_s, kOrderId}};
    // The phone row keeps the same uid, so comparing uids alone would let it through. In the last
    // row the reply is right but the bill was never stored, which gives a different message.
    const std::vector<ReplyCase> rows {
        {"another_bill_id", {{u"billId"_s, u"b1_2025-03-04_8_1"_s}}, {}, state(kSessionChanged)},
        {"no_bill_id", {}, {}, state(kSessionChanged)},
        {"user_changed", confirmed,
         [](PathologyBillingServiceTest &t) { t.signIn(kOtherLab, kPhone); },
         state(kSessionChanged)},
        {"phone_changed", confirmed,
         [](PathologyBillingServiceTest &t) { t.signIn(kLab, u"+919800000000"_s); },
         state(kSessionChanged)},
        {"signed_out", confirmed,
         [](PathologyBillingServiceTest &t) { t.auth.setUser(std::nullopt); },
         state(kSessionChanged)},
        {"bill_not_yet_readable", confirmed, {}, state(kNotConfirmed)},
    };
    for (const ReplyCase &row : rows) {
        SCOPED_TRACE(row.name);
        // The row before may have changed the user or signed out, so each row starts from the same
        // session.
        signIn(kLab, kPhone);
        action.setReply(row.reply);
        action.onCall([&] {
            // Calling an empty std::function throws, and some rows leave it empty.
            if (row.meanwhile)
                row.meanwhile(*this);
        });
        EXPECT_EQ(outcomeOf(service->issue(order, {0, 0, 0}, 0, kRequestId)), row.outcome);
    }
}

TEST_F(PathologyBillingServiceTest, LoadReadsTheBillFromTheServer)
{
    const QString path = PathologyBillSchema::bill(kLab, kOrderId);
    // A missing bill is an ordinary answer, not an error.
    EXPECT_EQ(runTask(service->load(kLab, kOrderId)), std::nullopt) << "missing";

    put(path, pathologyBillDocument(kLab));
    const std::optional<PathologyBill> bill = runTask(service->load(kLab, kOrderId));
    ASSERT_TRUE(bill);
    EXPECT_EQ(bill->data(), pathologyBillDocument(kLab));
    // One read for the missing bill and one for the stored one: the earlier "missing" was not
    // remembered.
    EXPECT_EQ(server->reads, 2);
}

TEST_F(PathologyBillingServiceTest, LoadRefusesAnotherAccountsOrOrdersBill)
{
    // A well-formed bill stored where it does not belong: another operator's under this
    // operator's path, and this operator's bill under another order's id.
    put(PathologyBillSchema::bill(kLab, kOrderId), pathologyBillDocument(kOtherLab));
    put(PathologyBillSchema::bill(kLab, u"b1_2025-03-04_8_1"_s), pathologyBillDocument(kLab));

    // Finding a document at the right path is not enough; its content must name the same operator
    // and order as the request.
    EXPECT_EQ(outcomeOf(service->load(kLab, kOrderId)), state(kOtherBill));
    EXPECT_EQ(outcomeOf(service->load(kLab, u"b1_2025-03-04_8_1"_s)), state(kOtherBill));
}

TEST_F(PathologyBillingServiceTest, LoadEndsWhenTheAccountChanges)
{
    put(PathologyBillSchema::bill(kLab, kOrderId), pathologyBillDocument(kLab));

    signIn(kOtherLab, kPhone);
    EXPECT_EQ(outcomeOf(service->load(kLab, kOrderId)), state(kAccountChanged));
    // The signed-in user is compared before the server is asked.
    EXPECT_EQ(server->reads, 0) << "another account never reads this operator's bill";

    signIn(kLab, kPhone);
    // Now the account is right when the call starts and changes during the read. The read is
    // counted, but its bill must not be handed out, so the user has to be compared again
    // afterwards.
    server->beforeRead = [this] { signIn(kOtherLab, kPhone); };
    EXPECT_EQ(outcomeOf(service->load(kLab, kOrderId)), state(kAccountChanged));
    EXPECT_EQ(server->reads, 1);

    // Signing out during the read counts as a change of account too.
    server->beforeRead = [this] { auth.setUser(std::nullopt); };
    signIn(kLab, kPhone);
    EXPECT_EQ(outcomeOf(service->load(kLab, kOrderId)), state(kAccountChanged));
}

TEST_F(PathologyBillingServiceTest, BillReferenceRefusesIdsThatWouldNameAnotherPath)
{
    EXPECT_EQ(service->billReference(kLab, kOrderId).path(),
              u"pathology_billing/lab1/bills/b1_2025-03-04_7_1"_s);
    // Each bad id is tried in both places, as bill and as operator, because both become segments
    // of the path. "a/b" would add a segment and an empty id would drop one; a leading space is
    // refused as well.
    for (const QString &id : {u""_s, u"a/b"_s, u" a"_s}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_THROW((void)service->billReference(kLab, id), ArgumentError);
        EXPECT_THROW((void)service->billReference(id, kOrderId), ArgumentError);
    }
}

} // namespace
} // namespace parvelo::pathology_billing_service_test
