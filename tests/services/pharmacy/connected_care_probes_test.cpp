// The probes of the other side of connected care over the real store: which links and bills
// make a "yes", and that only what the server confirmed does.

#include "services/pharmacy/connected_care_probes.h"

#include "models/diagnostics/pathology_bill.h"
#include "models/diagnostics/pathology_membership.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/store/firestore.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/fixtures/sqlite_server_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::connected_care_probes_test {
namespace {

using namespace test;

// The signed-in user as the probes see it, with the store's number unless another is given;
// std::nullopt makes a user without one.
AuthUser operatorUser(std::optional<QString> phone = kStorePhone)
{
    AuthUser user;
    user.uid = kStoreUid;
    user.phoneNumber = std::move(phone);
    return user;
}

/// A lab's link of `phone` to clinic `businessId`, under its own id.
std::pair<QString, Value> labLinkOf(const QString &businessId, const QString &phone,
                                    bool active = true)
{
    // A lab's link has the same fields as a store's here, so the store builder supplies them and
    // only the path and the active flag are set anew.
    ValueMap data = storeLink(businessId, phone).second.map();
    data.insert(u"active"_s, active);
    return {PathologyMembershipSchema::path(businessId, phone), Value(data)};
}

// Runs the probes with a real client against the test server and a fake sign-in. Its members are
// public because the seed functions in the tables below work on it from outside the class.
class ConnectedCareProbesTest : public SqliteServerTest
{
public:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before the server is used.
        if (HasFatalFailure())
            return;
        // The client's identity is fixed here, while the probes ask `auth` who is signed in. A row
        // that changes the user in `auth` leaves the client's identity as it was.
        client = std::make_unique<Firestore>(sqlite, CallerIdentity {kStoreUid, kStorePhone});
        auth.setUser(operatorUser());
    }
    void TearDown() override { runTask(client->terminate()); }

    // Makes a new object on each call. In watchMemberships(...) calls it is gone at the end of the
    // statement, so the watch has to go on without it.
    ConnectedCareProbes probes() { return ConnectedCareProbes(auth, *client); }
    using SqliteServerTest::put;

    /// The answers of the membership probe of `pathology`: until the first "yes", or for a
    /// while after the first answer when none comes.
    std::vector<bool> answers(bool pathology)
    {
        // Declared before the subscription, so it is still there when the subscription ends; the
        // callback writes to it by reference.
        std::vector<bool> heard;
        const Subscription watching
            = probes().watchMemberships(pathology, [&](bool linked) { heard.push_back(linked); });
        waitUntil([&] { return !heard.empty(); });
        // A first "no" may be just the cache speaking, so a later "yes" gets 300 ms to arrive.
        // Rows that expect "no" use up the whole wait.
        waitUntil([&] { return heard.back(); }, std::chrono::milliseconds(300));
        return heard;
    }

    FakeAuthClient auth;
    std::unique_ptr<Firestore> client;
};

// One membership case: what to seed, which side to ask and the answer expected in the end.
struct LinkRow
{
    const char *name;
    // Runs after SetUp and before the probe, so it can store documents as well as change who is
    // signed in.
    std::function<void(ConnectedCareProbesTest &)> seed;
    bool pathology;
    bool linked;
};

// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const LinkRow &row, std::ostream *out)
{
    *out << row.name;
}

// Returns a seed that stores a pharmacy link of `phone` to clinic b1. The arguments are captured
// by value, because the table is built at program start and the seed runs much later.
std::function<void(ConnectedCareProbesTest &)> storeLinkAs(const QString &phone, bool active)
{
    return [phone, active](ConnectedCareProbesTest &t) {
        ValueMap data = storeLink(u"b1"_s, phone).second.map();
        data.insert(u"active"_s, active);
        t.put(PharmacyMembershipSchema::path(u"b1"_s, phone), Value(data));
    };
}

// The same for a lab's link, which lies under the pathology path and so should count for the lab
// side alone.
std::function<void(ConnectedCareProbesTest &)> labLinkAs(const QString &phone, bool active)
{
    return [phone, active](ConnectedCareProbesTest &t) {
        const auto [path, data] = labLinkOf(u"b1"_s, phone, active);
        t.put(path, data);
    };
}

// Beside the two plain "yes" rows, the others each break one condition: the link is revoked,
// belongs to another number, is of the other side or does not exist, or the user has no number.
const LinkRow kLinkRows[] = {
    {"AStoresActiveLink", storeLinkAs(kStorePhone, true), false, true},
    {"ALabsActiveLink", labLinkAs(kStorePhone, true), true, true},
    {"ALabsRevokedLink", labLinkAs(kStorePhone, false), true, false},
    {"ALabLinkOfAnotherNumber", labLinkAs(u"+919800000001"_s, true), true, false},
    {"AStoreLinkAskedOfTheLabSide", storeLinkAs(kStorePhone, true), true, false},
    {"NoLink", [](ConnectedCareProbesTest &) {}, false, false},
    {"AUserWithoutANumber",
     [](ConnectedCareProbesTest &t) {
         // The link is active and of the store's number, so the missing number is all that can
         // make this a "no".
         storeLinkAs(kStorePhone, true)(t);
         t.auth.setUser(operatorUser(std::nullopt));
     },
     false, false},
};

class MembershipProbeTest : public ConnectedCareProbesTest,
                            public ::testing::WithParamInterface<LinkRow>
{ };

TEST_P(MembershipProbeTest, SaysYesOnlyForAnActiveLinkOfTheNumber)
{
    const LinkRow &row = GetParam();
    // Seeding comes before the watch starts, so the first answer from the server already reflects
    // it.
    row.seed(*this);
    const std::vector<bool> heard = answers(row.pathology);
    ASSERT_FALSE(heard.empty());
    // Just the last answer counts: an active link may first be answered with "no" from the cache.
    EXPECT_EQ(heard.back(), row.linked);
}

INSTANTIATE_TEST_SUITE_P(Links, MembershipProbeTest, ::testing::ValuesIn(kLinkRows), CaseName());

// Offline the cache answers first, and that is a "no" even for an active link; the server's
// confirmation turns it into a "yes".
TEST_F(ConnectedCareProbesTest, ACachedLinkIsANoUntilTheServerConfirmsIt)
{
    const auto [path, data] = labLinkOf(u"b1"_s, kStorePhone);
    put(path, data);
    // Reading the collection while online fills the client's cache; without it the offline watch
    // would have no link to answer from.
    runTask(client->collection(PathologyMembershipSchema::collection.toString()).get());
    runTask(client->disableNetwork());

    std::vector<bool> heard;
    const Subscription watching
        = probes().watchMemberships(true, [&](bool linked) { heard.push_back(linked); });
    ASSERT_TRUE(waitUntil([&] { return !heard.empty(); }));
    // Exactly one answer so far, and a "no", although the cached link is active and of the right
    // number.
    EXPECT_EQ(heard, std::vector<bool> {false});
    runTask(client->enableNetwork());
    // The same watch is still open, so this shows that it corrects itself once the network is
    // back, with no new call to the probe.
    ASSERT_TRUE(waitUntil([&] { return heard.back(); }));
}

// One bill case, in the same shape as the link rows; `found` is the single answer of hasBills().
struct BillsRow
{
    const char *name;
    std::function<void(ConnectedCareProbesTest &)> seed;
    bool pathology;
    bool found;
};

void PrintTo(const BillsRow &row, std::ostream *out)
{
    *out << row.name;
}

// Stores a lab bill that belongs to the signed-in user by its path and by its pathologyUid field.
void labBill(ConnectedCareProbesTest &t)
{
    t.put(PathologyBillSchema::bill(kStoreUid, u"b1_2025-03-04_1_1"_s),
          fields({{u"pathologyUid"_s, kStoreUid}}));
}

// The pharmacy counterpart, with its own path and its own owner field, pharmacyUid.
void storeBill(ConnectedCareProbesTest &t)
{
    t.put(PharmacyBillingSchema::bill(kStoreUid, u"bill-1"_s),
          fields({{u"pharmacyUid"_s, kStoreUid}}));
}

// Each side is asked about its own bill, about the other side's bill and about another user's
// bill. The last lies under that user's path and carries that user's uid.
const BillsRow kBillsRows[] = {
    {"ALabBillFromBefore", labBill, true, true},
    {"NoLabBill", [](ConnectedCareProbesTest &) {}, true, false},
    {"AnotherUsersLabBill",
     [](ConnectedCareProbesTest &t) {
         t.put(PathologyBillSchema::bill(u"someone"_s, u"b1_2025-03-04_1_1"_s),
               fields({{u"pathologyUid"_s, u"someone"_s}}));
     },
     true, false},
    {"ALabBillIsNoStoreBill", labBill, false, false},
    {"AStoreBillFromBefore", storeBill, false, true},
    {"AStoreBillIsNoLabBill", storeBill, true, false},
    {"AnotherUsersStoreBill",
     [](ConnectedCareProbesTest &t) {
         t.put(PharmacyBillingSchema::bill(u"someone"_s, u"bill-1"_s),
               fields({{u"pharmacyUid"_s, u"someone"_s}}));
     },
     false, false},
    {"StoreBillOffline",
     [](ConnectedCareProbesTest &t) {
         storeBill(t);
         // The bill is on the server, but the client cannot reach it, so the answer is a "no" and
         // not an error.
         runTask(t.client->disableNetwork());
     },
     false, false},
    {"NobodySignedIn",
     [](ConnectedCareProbesTest &t) {
         labBill(t);
         // The bill stays in place and the client keeps its identity, so the "no" comes from the
         // missing user.
         t.auth.setUser(std::nullopt);
     },
     true, false},
    {"Offline",
     [](ConnectedCareProbesTest &t) {
         labBill(t);
         runTask(t.client->disableNetwork());
     },
     true, false},
};

class BillsProbeTest : public ConnectedCareProbesTest,
                       public ::testing::WithParamInterface<BillsRow>
{ };

TEST_P(BillsProbeTest, SaysYesOnlyForAConfirmedBillOfTheAskedSide)
{
    const BillsRow &row = GetParam();
    row.seed(*this);
    // hasBills() answers once and does not keep watching, so there is no series of answers to wait
    // for as in the membership tests.
    EXPECT_EQ(runTask(probes().hasBills(row.pathology)), row.found);
}

INSTANTIATE_TEST_SUITE_P(Bills, BillsProbeTest, ::testing::ValuesIn(kBillsRows), CaseName());

} // namespace
} // namespace parvelo::connected_care_probes_test
