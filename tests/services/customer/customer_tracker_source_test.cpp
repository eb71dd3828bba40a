/*
 * Runs the customer's queue search and the waiting-token summary against a real client on an
 * SQLite-backed document server. A test stores queue documents with put, starts a live query
 * through the source, waits for a phase and then inspects the value. The scripted server sits
 * between client and store, so a test can hold an answer, refuse a query or read back what was
 * asked. Time passes only through the manual clock, which lets the time limits be tested to the
 * millisecond. The client has to be ended after the live queries, and TearDown keeps that order.
 */
#include "services/customer/customer_tracker_source.h"

#include "platform/store/firestore.h"
#include "support/async/store_test_support.h"
#include "support/case_name.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/store/scripted_document_server.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sqlite_server_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::customer_tracker_source_test {
namespace {

using test::fields;
using test::runTask;
using test::waitUntil;
using test::with;

const QString kDate = u"2026-03-12"_s;
const QString kState = u"राजस्थान (Rajasthan)"_s;
const QString kDistrict = u"जयपुर (Jaipur)"_s;
const QString kTehsil = u"बस्सी (Bassi)"_s;
// The two filters differ in the category alone. "All" is not matched as a category: the source
// leaves that condition out of the query.
const TrackerFilter kClinics {kState, kDistrict, kTehsil, u"Clinic"_s};
const TrackerFilter kAll {kState, kDistrict, kTehsil, u"All"_s};

/// An active public queue of `businessId` on kDate in the filter's place.
Value publicQueue(const QString &businessId, const QString &category = u"Clinic"_s)
{
    // The counts 4 and 9 come back in the summary test as summaryCurrent and summaryWaiting, so a
    // change here has to be made there too.
    return fields({{u"businessId"_s, businessId},
                   {u"businessName"_s, QString(businessId + u" Clinic"_s)},
                   {u"date"_s, kDate},
                   {u"status"_s, u"active"_s},
                   {u"state"_s, kState},
                   {u"district"_s, kDistrict},
                   {u"tehsil"_s, kTehsil},
                   {u"category"_s, category},
                   {u"address"_s, u"Main Road"_s},
                   {u"currentToken"_s, 4},
                   {u"waitingCount"_s, 9}});
}

// The document id is the business id, an underscore and the day, as in
// public_queues/clinic-1_2026-03-12. The source drops a queue whose id does not agree with its
// fields, so test data has to follow this form to be listed.
QString queuePath(const QString &businessId, const QString &date = kDate)
{
    return u"public_queues/"_s + businessId + u'_' + date;
}

// Keeps the order of the list, so comparing the result checks the order as well as the members.
std::vector<QString> idsOf(const FirestoreCustomerTrackerSource::QueueList &list)
{
    std::vector<QString> ids;
    for (const TrackerQueue &queue : list.items)
        ids.push_back(queue.id);
    return ids;
}

// The store's own server, with its shipped index definitions: a query they do not serve fails
// here as it would in the program.
class CustomerTrackerSourceTest : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal assertion inside the base only returns from the base's own SetUp, so this one
        // has to look before it builds on sqlite.
        if (HasFatalFailure())
            return;
        server = std::make_shared<test::ScriptedDocumentServer>(sqlite);
        client = std::make_unique<Firestore>(server, CallerIdentity {u"customer-1"_s, {}});
        // The source is built on a reference to the client, so the client is created first and,
        // being declared earlier, is destroyed later.
        source = std::make_unique<FirestoreCustomerTrackerSource>(*client);
    }
    void TearDown() override
    {
        // Both live queries are dropped before the client is terminated, so none of them is still
        // held when the client ends.
        queues.reset();
        summary.reset();
        settle();
        runTask(client->terminate());
    }

    // Builds the query and starts it. A second call replaces the query of the first, but changes
    // keeps counting across both.
    void search(const TrackerFilter &filter, const QString &dateKey = kDate)
    {
        queues = source->queues(filter, dateKey, clock, [this] { ++changes; });
        queues->start();
    }
    bool waitForPhase(LivePhase phase)
    {
        return waitUntil([&] { return queues->phase() == phase; });
    }
    // Dereferences the value without a check, so call it only once the query has reached a phase
    // that carries a list.
    const FirestoreCustomerTrackerSource::QueueList &listed() const { return *queues->value(); }

    // Declared first and so destroyed last, which keeps it alive longer than the queries that were
    // handed it.
    ManualClock clock;
    std::shared_ptr<test::ScriptedDocumentServer> server;
    std::unique_ptr<Firestore> client;
    std::unique_ptr<FirestoreCustomerTrackerSource> source;
    std::unique_ptr<LiveQuery<FirestoreCustomerTrackerSource::QueueList>> queues;
    std::unique_ptr<LiveDocument<FirestoreCustomerTrackerSource::WaitingSummary>> summary;
    int changes = 0;
};

struct CategoryCase
{
    const char *name;
    TrackerFilter filter;
    std::vector<QString> ids;
    // Whether the query is expected to carry a category condition after the five fixed ones.
    bool categoryCondition;
};

class CustomerTrackerCategoryTest : public CustomerTrackerSourceTest,
                                    public testing::WithParamInterface<CategoryCase>
{ };

TEST_P(CustomerTrackerCategoryTest, AsksForTheActiveQueuesOfThePlaceAndDay)
{
    const CategoryCase &c = GetParam();
    put(queuePath(u"clinic-1"_s), publicQueue(u"clinic-1"_s));
    put(queuePath(u"lab-1"_s), publicQueue(u"lab-1"_s, u"Pathology"_s));
    // This queue and the next two each miss one condition: status, tehsil and date in turn. A
    // condition lost from the query would let its queue into the result.
    put(queuePath(u"clinic-2"_s), with(publicQueue(u"clinic-2"_s), {{u"status"_s, u"paused"_s}}));
    put(queuePath(u"clinic-3"_s), with(publicQueue(u"clinic-3"_s), {{u"tehsil"_s, u"Other"_s}}));
    put(queuePath(u"clinic-4"_s, u"2026-03-11"_s),
        with(publicQueue(u"clinic-4"_s), {{u"date"_s, u"2026-03-11"_s}}));
    search(c.filter);
    ASSERT_TRUE(waitForPhase(LivePhase::ready)) << int(queues->phase());
    EXPECT_EQ(idsOf(listed()), c.ids);
    EXPECT_TRUE(listed().confirmed());

    ASSERT_FALSE(server->queries.empty());
    // The first recorded query is the one from search. Its shape matters as well as its result,
    // because the store serves only queries that its index definitions cover.
    const QuerySpec &asked = server->queries.front();
    EXPECT_EQ(asked.collectionPath, u"public_queues"_s);
    EXPECT_EQ(asked.limit, std::optional(100));
    EXPECT_TRUE(asked.orders.empty());
    std::vector<QString> fieldsAsked;
    for (const QuerySpec::Filter &filter : asked.filters) {
        EXPECT_EQ(filter.op, WhereOp::isEqualTo) << filter.field.toStdString();
        fieldsAsked.push_back(filter.field);
    }
    std::vector<QString> expected {u"status"_s, u"date"_s, u"state"_s, u"district"_s, u"tehsil"_s};
    if (c.categoryCondition)
        expected.push_back(u"category"_s);
    // Compares the fields as a sequence, so a missing, extra or reordered condition fails.
    EXPECT_EQ(fieldsAsked, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Categories, CustomerTrackerCategoryTest,
    testing::Values(
        CategoryCase {"All", kAll, {u"clinic-1_2026-03-12"_s, u"lab-1_2026-03-12"_s}, false},
        CategoryCase {"Clinic", kClinics, {u"clinic-1_2026-03-12"_s}, true},
        CategoryCase {"Office", {kState, kDistrict, kTehsil, u"Office"_s}, {}, true}),
    test::CaseName());

TEST_F(CustomerTrackerSourceTest, LeavesOutWhatTheQueryShouldNotHaveReturned)
{
    // Every document here carries the active status, day and place that the query asks for, so the
    // query itself would return them all. What is missing from the list was dropped by the source
    // afterwards.
    const struct
    {
        const char *id;
        Value data;
    } stored[] = {
        {"clinic-1_2026-03-12", publicQueue(u"clinic-1"_s)},
        // The document of another day that claims this one.
        {"clinic-2_2026-03-11", publicQueue(u"clinic-2"_s)},
        // An id that is not its business id and day.
        {"clinic-3_2026-03-12", publicQueue(u"clinic-9"_s)},
        {"clinic-4_2026-03-12", with(publicQueue(u"clinic-4"_s), {{u"businessId"_s, 4}})},
        {"_2026-03-12", publicQueue(u""_s)},
        {"clinic-5_2026-03-12",
         with(publicQueue(u"clinic-5"_s), {{u"businessName"_s, 5}, {u"category"_s, Value()}})},
    };
    // The path is put together by hand because queuePath could not produce an id that disagrees
    // with the fields.
    for (const auto &s : stored)
        put(u"public_queues/"_s + QString::fromUtf8(s.id), s.data);
    // Needs the filter without a category: clinic-5 has a null category, which a condition on
    // "Clinic" would have kept out.
    search(kAll);
    ASSERT_TRUE(waitForPhase(LivePhase::ready));
    ASSERT_EQ(listed().items.size(), 2u);
    EXPECT_EQ(listed().items[0],
              (TrackerQueue {u"clinic-1_2026-03-12"_s, u"clinic-1"_s, u"clinic-1 Clinic"_s,
                             u"Clinic"_s, u"Main Road"_s}));
    // A wrong type in a descriptive field does not cost the queue its place. The number 5 as a
    // name becomes "Business/Clinic" and the null category becomes "Other".
    EXPECT_EQ(listed().items[1],
              (TrackerQueue {u"clinic-5_2026-03-12"_s, u"clinic-5"_s, u"Business/Clinic"_s,
                             u"Other"_s, u"Main Road"_s}));
}

TEST_F(CustomerTrackerSourceTest, ListsAtMostAHundredInIdOrderAndFollowsChanges)
{
    // Stores 105 queues from the highest number down, so insertion order cannot pass for id order.
    // Padding to three digits, as in clinic-007, makes text order agree with number order.
    for (int n = 104; n >= 0; --n) {
        const QString id = u"clinic-%1"_s.arg(n, 3, 10, QChar(u'0'));
        put(queuePath(id), publicQueue(id));
    }
    search(kClinics);
    ASSERT_TRUE(waitForPhase(LivePhase::ready));
    const std::vector<QString> ids = idsOf(listed());
    ASSERT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids.front(), u"clinic-000_2026-03-12"_s);
    EXPECT_EQ(ids.back(), u"clinic-099_2026-03-12"_s);

    // A queue that pauses leaves the list, and the next one by id takes its place.
    put(queuePath(u"clinic-000"_s),
        with(publicQueue(u"clinic-000"_s), {{u"status"_s, u"paused"_s}}));
    // With clinic-000 paused, 104 queues still match, and the first hundred of them run from
    // clinic-001 to clinic-100.
    ASSERT_TRUE(waitUntil([&] { return idsOf(listed()).front() == u"clinic-001_2026-03-12"_s; }));
    EXPECT_EQ(idsOf(listed()).back(), u"clinic-100_2026-03-12"_s);
}

TEST_F(CustomerTrackerSourceTest, FlagsCachedSnapshots)
{
    put(queuePath(u"clinic-1"_s), publicQueue(u"clinic-1"_s));
    search(kClinics);
    ASSERT_TRUE(waitForPhase(LivePhase::ready));
    ASSERT_TRUE(listed().confirmed());

    runTask(client->disableNetwork());
    // The list is read again on each poll, since losing the network delivers a new snapshot: the
    // same queue, now marked as cached.
    ASSERT_TRUE(waitUntil([&] { return listed().isFromCache; }));
    EXPECT_FALSE(listed().confirmed());
    EXPECT_EQ(idsOf(listed()), std::vector<QString> {u"clinic-1_2026-03-12"_s});

    runTask(client->enableNetwork());
    ASSERT_TRUE(waitUntil([&] { return listed().confirmed(); }));
}

TEST_F(CustomerTrackerSourceTest, AnOfflineSearchAnswersFromTheEmptyCache)
{
    put(queuePath(u"clinic-1"_s), publicQueue(u"clinic-1"_s));
    // The network goes off before the first search, so the client has never read the stored queue.
    // The search still becomes ready, with an empty list, and isFromCache tells this apart from a
    // place without queues.
    runTask(client->disableNetwork());
    search(kClinics);
    ASSERT_TRUE(waitForPhase(LivePhase::ready));
    EXPECT_TRUE(listed().items.empty());
    EXPECT_TRUE(listed().isFromCache);
}

TEST_F(CustomerTrackerSourceTest, TimesOutAfterTwentySecondsAndALateAnswerStillLands)
{
    put(queuePath(u"clinic-1"_s), publicQueue(u"clinic-1"_s));
    Completion<> answer;
    // Keeps the query unanswered until answer completes.
    server->holds.insert(u"public_queues"_s, answer);
    search(kClinics);
    // Makes sure the request is really waiting at the server before the clock moves.
    ASSERT_TRUE(waitUntil([&] { return !server->queries.empty(); }));

    // One millisecond short of the limit the query must still be loading; the next single
    // millisecond has to tip it over.
    clock.advance(FirestoreCustomerTrackerSource::firstEventLimit - std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(queues->phase(), LivePhase::loading);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitForPhase(LivePhase::timedOut));
    EXPECT_GE(changes, 1);

    // Timing out is not final. The query goes on listening, so an answer five seconds past the
    // limit still turns it ready.
    clock.advance(std::chrono::seconds(5));
    answer.complete();
    ASSERT_TRUE(waitForPhase(LivePhase::ready));
    EXPECT_EQ(idsOf(listed()), std::vector<QString> {u"clinic-1_2026-03-12"_s});
}

TEST_F(CustomerTrackerSourceTest, ARefusedQueryFailsWithTheStoresCode)
{
    const char *codes[] = {"permission-denied", "unavailable"};
    for (const char *code : codes) {
        SCOPED_TRACE(code);
        server->refusals.insert(u"public_queues"_s, QString::fromUtf8(code));
        // Starts a fresh query for each code, so the failed phase seen below cannot be left over
        // from the round before.
        search(kClinics);
        ASSERT_TRUE(waitForPhase(LivePhase::failed));
        // The error is kept as an exception pointer, so it is thrown again to read its code, which
        // must arrive unchanged.
        EXPECT_EQ(test::storeCodeOf([&] { std::rethrow_exception(queues->error()); }),
                  QString::fromUtf8(code));
    }
}

TEST_F(CustomerTrackerSourceTest, WaitingTokensFollowOneQueuesSummary)
{
    const QString id = u"clinic-1_2026-03-12"_s;
    put(queuePath(u"clinic-1"_s), publicQueue(u"clinic-1"_s));
    summary = source->waitingTokens(id, clock, [] {});
    summary->start();
    ASSERT_TRUE(waitUntil([&] { return summary->phase() == LivePhase::ready; }));
    ASSERT_EQ(summary->value()->items.size(), 1u);
    // The summary renames the stored fields: waitingCount becomes summaryWaiting and currentToken
    // becomes summaryCurrent.
    EXPECT_EQ(summary->value()->items.front(),
              fields({{u"summaryWaiting"_s, 9}, {u"summaryCurrent"_s, 4}}));
    EXPECT_TRUE(summary->value()->confirmed());

    // Absent values stay null, as stored; a text stays a text for the card to judge.
    put(queuePath(u"clinic-1"_s),
        fields({{u"businessId"_s, u"clinic-1"_s}, {u"waitingCount"_s, u"many"_s}}));
    ASSERT_TRUE(waitUntil([&] {
        return summary->value()->items.front()
            == fields({{u"summaryWaiting"_s, u"many"_s}, {u"summaryCurrent"_s, Value()}});
    }));

    // A deleted queue empties the summary's items; it does not end the listening, as the offline
    // check after it shows.
    sqlite->commitWrites({DocumentWrite {
        DocumentWrite::Kind::Delete, queuePath(u"clinic-1"_s), Value(), {}, false}});
    ASSERT_TRUE(waitUntil([&] { return summary->value()->items.empty(); }));

    runTask(client->disableNetwork());
    ASSERT_TRUE(waitUntil([&] { return summary->value()->isFromCache; }));
}

TEST_F(CustomerTrackerSourceTest, WaitingTokensHaveTheSameTimeLimit)
{
    Completion<> answer;
    // The hold is keyed by the document's own path here, because the summary reads one document
    // and not the collection.
    server->holds.insert(queuePath(u"clinic-1"_s), answer);
    summary = source->waitingTokens(u"clinic-1_2026-03-12"_s, clock, [] {});
    summary->start();
    clock.advance(FirestoreCustomerTrackerSource::firstEventLimit);
    ASSERT_TRUE(waitUntil([&] { return summary->phase() == LivePhase::timedOut; }));
    answer.complete();
    ASSERT_TRUE(waitUntil([&] { return summary->phase() == LivePhase::ready; }));
    // No queue was stored in this test, so the late answer is a ready summary without items.
    EXPECT_TRUE(summary->value()->items.empty());
}

} // namespace
} // namespace parvelo::customer_tracker_source_test
