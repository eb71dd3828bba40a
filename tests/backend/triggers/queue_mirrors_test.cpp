/*
 * Checks the two kinds of copy that follow a day's queue: a public summary per queue with its
 * number of waiting tokens, and a booking under the customer who holds a token. Tests write the
 * profile, the queue and its tokens to a store; QueueMirrors picks the changes up in the
 * background and rewrites the copies, so checks of that work wait with settlesTo().
 * refreshPublicQueue() and refreshBooking() bring one copy up to date at once, and their results
 * are read without waiting. The last test leaves the work to a whole local cloud on its own
 * thread.
 */
#include "backend/host/local_cloud.h"
#include "backend/store/sqlite_document_server.h"
#include "backend/triggers/back_end_triggers.h"
#include "backend/triggers/queue_mirrors.h"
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

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace parvelo::queue_mirrors_test {
namespace {

using test::fields;
using test::text;

using namespace Qt::StringLiterals;
using test::runTask;

const QString kOwner = u"owner-1"_s;
// The id joins the owner's uid and the date. The queue, its public summary and the booking ids are
// built from it, so it must agree with kOwner and with the date in openedQueue(); a queue that
// contradicts its id is not listed.
const QString kQueueId = u"owner-1_2026-03-12"_s;
const QString kQueue = u"daily_queues/owner-1_2026-03-12"_s;
const QString kPublic = u"public_queues/owner-1_2026-03-12"_s;
const QString kCustomer = u"customer-7"_s;

QString tokenPath(qint64 number)
{
    return kQueue + u"/tokens/"_s + QString::number(number);
}

// bookingPath("customer-7", 1) gives users/customer-7/bookings/owner-1_2026-03-12__1: queue id and
// token number together keep bookings of different days apart in one account.
QString bookingPath(const QString &uid, qint64 number)
{
    return u"users/"_s + uid + u"/bookings/"_s + kQueueId + u"__"_s + QString::number(number);
}

const Value kProfile = fields({{u"role"_s, "owner"},
                               {u"name"_s, "Dr. Meera Rao"},
                               {u"businessName"_s, "Sehat Clinic"},
                               {u"category"_s, "Clinic"},
                               {u"state"_s, text("राजस्थान (Rajasthan)")},
                               {u"district"_s, text("जयपुर (Jaipur)")},
                               {u"tehsil"_s, text("सांगानेर (Sanganer)")},
                               {u"address"_s, "12 MG Road"}});

/// The queue as it is opened for the day.
Value openedQueue()
{
    // Takes the place from the profile, so the summary comes out the same whether it was built
    // from the profile or from the queue's own copies.
    return fields({{u"businessId"_s, kOwner},
                   {u"date"_s, "2026-03-12"},
                   {u"state"_s, kProfile[u"state"]},
                   {u"district"_s, kProfile[u"district"]},
                   {u"tehsil"_s, kProfile[u"tehsil"]},
                   {u"category"_s, "Clinic"},
                   {u"businessName"_s, "Sehat Clinic"},
                   {u"address"_s, "12 MG Road"},
                   {u"currentToken"_s, 0},
                   {u"totalIssued"_s, 0},
                   {u"completedTokens"_s, 0},
                   {u"status"_s, "active"}});
}

// The complete public document for this queue. Nothing else may be in it: a token's details or
// totalIssued showing up in the summary would make the comparison fail.
Value summary(const Value &status, qint64 currentToken, qint64 waitingCount)
{
    return fields({{u"businessId"_s, kOwner},
                   {u"date"_s, "2026-03-12"},
                   {u"status"_s, status},
                   {u"state"_s, kProfile[u"state"]},
                   {u"district"_s, kProfile[u"district"]},
                   {u"tehsil"_s, kProfile[u"tehsil"]},
                   {u"category"_s, "Clinic"},
                   {u"businessName"_s, "Sehat Clinic"},
                   {u"address"_s, "12 MG Road"},
                   {u"currentToken"_s, currentToken},
                   {u"waitingCount"_s, waitingCount}});
}

DocumentWrite setWrite(const QString &path, Value data)
{
    return DocumentWrite {DocumentWrite::Kind::Set, path, std::move(data), {}, false};
}

DocumentWrite mergeWrite(const QString &path, Value data)
{
    return DocumentWrite {DocumentWrite::Kind::Merge, path, std::move(data), {}, false};
}

DocumentWrite deleteWrite(const QString &path)
{
    return DocumentWrite {DocumentWrite::Kind::Delete, path, {}, {}, false};
}

// A console's "call next" in the client's own transaction.
QCoro::Task<void> callToken(Transaction transaction, DocumentReference queue, qint64 number)
{
    // The read comes before the write, as a Firestore transaction requires; the new revision is
    // based on it.
    auto reading = transaction.get(queue);
    const DocumentSnapshot current = co_await reading;
    ValueMap changes;
    changes.insert(u"currentToken"_s, number);
    // A queue that has no revision yet counts as 0, so the first call writes 1.
    changes.insert(u"transitionRevision"_s, current[u"transitionRevision"].toInt().value_or(0) + 1);
    transaction.set(queue, Value(changes), SetOptions {true});
}

class QueueMirrorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = openStore();
        mirrors = std::make_unique<QueueMirrors>(store);
        commit({setWrite(u"users/owner-1"_s, kProfile), setWrite(kQueue, openedQueue())});
    }

    std::shared_ptr<SqliteDocumentServer> openStore()
    {
        SqliteDocumentServer::Options options;
        options.clock = &clock;
        options.pollInterval = std::chrono::milliseconds(10);
        return std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s), options);
    }

    void commit(const std::vector<DocumentWrite> &writes) { store->commitWrites(writes); }

    /// What the back end commits for one counter issue: the token and the queue's counter.
    void issue(qint64 number, std::initializer_list<ValueMap::Entry> extra = {})
    {
        ValueMap token {{u"tokenNumber"_s, number},
                        {u"status"_s, "waiting"},
                        {u"businessId"_s, kOwner},
                        {u"queueDate"_s, "2026-03-12"},
                        {u"bookedByCustomer"_s, false}};
        for (const auto &[key, value] : extra)
            token.insert(key, value);
        // One commit for both, so no reader sees the token without the raised counter.
        commit({setWrite(tokenPath(number), Value(token)),
                mergeWrite(kQueue, fields({{u"totalIssued"_s, number}}))});
    }

    Value document(const QString &path) const
    {
        const auto found = store->getDocuments({path});
        return found.at(0) ? found.at(0)->data : Value();
    }

    /// Waits until the document reads `expected` (null: does not exist); on a time-out the
    /// assertion shows what it reads instead.
    ::testing::AssertionResult settlesTo(const QString &path, const Value &expected)
    {
        if (waitUntil([&] { return document(path) == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << path.toStdString() << " reads " << document(path).debugString().toStdString()
            << "\nexpected " << expected.debugString().toStdString();
    }

    // Destroyed in reverse order: the mirrors go first, then the fixture's store, and the clock
    // and the folder they need go last.
    QTemporaryDir dir;
    ManualClock clock {Timestamp::fromMicros(1'773'290'000'000'000)};
    std::shared_ptr<SqliteDocumentServer> store;
    std::unique_ptr<QueueMirrors> mirrors;
};

TEST_F(QueueMirrorsTest, IssuesListTheQueueWithTheProfilesPlaceAndEveryWaitingToken)
{
    ASSERT_TRUE(settlesTo(kPublic, summary(text("active"), 0, 0)));
    issue(1);
    ASSERT_TRUE(settlesTo(kPublic, summary(text("active"), 0, 1)));
    // No wait between the two issues: only the final count of 3 matters, however many runs it
    // takes. An emergency token is counted like the others.
    issue(2);
    issue(3, {{u"isEmergency"_s, true}});
    EXPECT_TRUE(settlesTo(kPublic, summary(text("active"), 0, 3)));
}

TEST_F(QueueMirrorsTest, FollowsTheQueueThroughItsTransitions)
{
    for (qint64 n = 1; n <= 3; ++n)
        issue(n);

    struct Step
    {
        const char *name;
        std::vector<DocumentWrite> writes;
        Value status;
        qint64 currentToken;
        qint64 waitingCount;
    };
    const auto queueFields = [](std::initializer_list<ValueMap::Entry> entries) {
        return mergeWrite(kQueue, fields(entries));
    };
    const auto tokenFields = [](qint64 n, std::initializer_list<ValueMap::Entry> entries) {
        return mergeWrite(tokenPath(n), fields(entries));
    };
    // The steps build on one another, and the count is the number of tokens whose status is
    // "waiting", called or not. Tokens 1 to 3 give 3; completing 1 gives 2, skipping 2 gives 1,
    // sending 3 for tests gives 0, and its return gives 1. Token 4 counts once admitted, making 2;
    // token 5 does not count, as its number is a text. Deleting token 3 leaves 4 alone, so 1. A
    // currentToken of 2.5 is not a whole number and reads as 0.
    const std::vector<Step> steps {
        {"three issued, nobody called", {}, text("active"), 0, 3},
        {"call the first: the served token still counts",
         {queueFields({{u"currentToken"_s, 1}, {u"transitionRevision"_s, 1}})},
         text("active"),
         1,
         3},
        {"next completes it",
         {tokenFields(1, {{u"status"_s, "completed"}, {u"actionBy"_s, "Staff"}}),
          queueFields({{u"currentToken"_s, 2}, {u"completedTokens"_s, 1}})},
         text("active"),
         2,
         2},
        {"skip",
         {tokenFields(2, {{u"status"_s, "skipped"}}), queueFields({{u"currentToken"_s, 3}})},
         text("active"),
         3,
         1},
        {"sent for tests",
         {tokenFields(3, {{u"status"_s, "skipped"}, {u"diagnosticStatus"_s, "awaiting_tests"}}),
          queueFields({{u"currentToken"_s, 0}})},
         text("active"),
         0,
         0},
        {"back from tests",
         {tokenFields(3, {{u"status"_s, "waiting"}, {u"diagnosticStatus"_s, "returned"}})},
         text("active"),
         0,
         1},
        {"paused", {queueFields({{u"status"_s, "paused"}})}, text("paused"), 0, 1},
        {"an online request is not waiting yet",
         {setWrite(tokenPath(4),
                   fields({{u"tokenNumber"_s, 4},
                           {u"status"_s, "pending_approval"},
                           {u"bookedByCustomer"_s, true}}))},
         text("paused"),
         0,
         1},
        {"admitted", {tokenFields(4, {{u"status"_s, "waiting"}})}, text("paused"), 0, 2},
        {"a waiting token without a valid number is not counted",
         {setWrite(tokenPath(5), fields({{u"tokenNumber"_s, "5"}, {u"status"_s, "waiting"}}))},
         text("paused"),
         0,
         2},
        {"resumed by a queue without a status",
         {setWrite(kQueue, openedQueue())},
         text("active"),
         0,
         2},
        {"status removed counts as active",
         {queueFields({{u"status"_s, FieldValue::deleteField()}, {u"currentToken"_s, 4}})},
         text("active"),
         4,
         2},
        {"a broken counter reads as nobody served",
         {queueFields({{u"currentToken"_s, 2.5}})},
         text("active"),
         0,
         2},
        {"a token deleted by hand", {deleteWrite(tokenPath(3))}, text("active"), 0, 1},
        {"closed", {queueFields({{u"status"_s, "closed"}})}, text("closed"), 0, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.writes.empty())
            commit(step.writes);
        // The wait also keeps the steps apart: the next commit comes only once this state has been
        // reached.
        ASSERT_TRUE(settlesTo(kPublic, summary(step.status, step.currentToken, step.waitingCount)));
    }
}

TEST_F(QueueMirrorsTest, RepeatedAndLateRunsEndWithTheLatestState)
{
    issue(1);
    issue(2);
    ASSERT_TRUE(settlesTo(kPublic, summary(text("active"), 0, 2)));
    // The queue moves on while a recomputation that was asked for earlier still waits.
    commit({mergeWrite(tokenPath(1), fields({{u"status"_s, "cancelled"}}))});
    // refreshPublicQueue() has done its work when it returns, so the check below reads without
    // waiting. Tokens 1 and 2 were waiting; cancelling 1 leaves a count of 1, however often it is
    // run.
    mirrors->refreshPublicQueue(kQueueId);
    mirrors->refreshPublicQueue(kQueueId);
    EXPECT_EQ(document(kPublic), summary(text("active"), 0, 1));
    // Runs still due from the commit happen now, and an older request must not put a stale count
    // over the new one.
    mirrors->flush();
    settle();
    EXPECT_EQ(document(kPublic), summary(text("active"), 0, 1));

    // A run for an id that is not a queue id writes nothing anywhere.
    mirrors->refreshPublicQueue(u"owner-1_2026-02-30"_s);
    mirrors->refreshPublicQueue(u"no-date"_s);
    EXPECT_TRUE(document(u"public_queues/owner-1_2026-02-30"_s).isNull());
    EXPECT_TRUE(document(u"public_queues/no-date"_s).isNull());
}

TEST_F(QueueMirrorsTest, TwoBackEndsOnOneStoreConvergeOnTheLatestCount)
{
    // A second process's back end: its own connection and its own trigger. Each change is
    // claimed by one of the two, in whatever order their polls come.
    auto otherStore = openStore();
    auto otherMirrors = std::make_unique<QueueMirrors>(otherStore);
    // Odd tokens go through one store, even ones through the other, and after every third token
    // the one before it is completed: 2, 5, 8 and so on up to 29.
    for (qint64 n = 1; n <= 30; ++n) {
        SqliteDocumentServer &writer = n % 2 ? *store : *otherStore;
        writer.commitWrites(
            {setWrite(tokenPath(n), fields({{u"tokenNumber"_s, n}, {u"status"_s, "waiting"}})),
             mergeWrite(kQueue, fields({{u"totalIssued"_s, n}}))});
        if (n % 3 == 0)
            writer.commitWrites(
                {mergeWrite(tokenPath(n - 1), fields({{u"status"_s, "completed"}}))});
    }
    // 30 tokens less the 10 completed leave 20. A back end that counted before the other's last
    // write must not have the last word.
    EXPECT_TRUE(settlesTo(kPublic, summary(text("active"), 0, 20)));
    otherMirrors.reset();
}

TEST_F(QueueMirrorsTest, AQueueThatIsGoneOrInconsistentIsNotListed)
{
    issue(1);
    ASSERT_TRUE(settlesTo(kPublic, summary(text("active"), 0, 1)));
    // Only the queue document goes; token 1 stays stored beneath it, so the reopened queue below
    // shows 1 waiting without a new issue.
    commit({deleteWrite(kQueue)});
    ASSERT_TRUE(settlesTo(kPublic, Value()));

    // Reopened for another business or day under this id: every service refuses it.
    for (const auto &[field, value] :
         {std::pair(u"businessId"_s, text("owner-2")), std::pair(u"date"_s, text("2026-03-13"))}) {
        SCOPED_TRACE(field.toStdString());
        commit({setWrite(kQueue, openedQueue())});
        ASSERT_TRUE(settlesTo(kPublic, summary(text("active"), 0, 1)));
        // The queue now contradicts its own id, owner-1_2026-03-12, so its summary has to be
        // removed and not just left unchanged.
        commit({mergeWrite(kQueue, fields({{field, value}}))});
        ASSERT_TRUE(settlesTo(kPublic, Value()));
    }
}

TEST_F(QueueMirrorsTest, AQueueWithoutProfileKeepsTheDetailsItWasOpenedWith)
{
    // The queue is replaced whole, so its name, place, date and status are gone too. The summary
    // must still read 2026-03-12, a date that is then left only in the queue id.
    commit({deleteWrite(u"users/owner-1"_s),
            setWrite(kQueue, fields({{u"businessId"_s, kOwner}, {u"currentToken"_s, 0}}))});
    // Without a profile and without copies the defaults of an opened queue apply.
    ASSERT_TRUE(settlesTo(kPublic,
                          fields({{u"businessId"_s, kOwner},
                                  {u"date"_s, "2026-03-12"},
                                  {u"status"_s, "active"},
                                  {u"state"_s, ""},
                                  {u"district"_s, ""},
                                  {u"tehsil"_s, ""},
                                  {u"category"_s, "Other"},
                                  {u"businessName"_s, "Clinic"},
                                  {u"address"_s, ""},
                                  {u"currentToken"_s, 0},
                                  {u"waitingCount"_s, 0}})));
    // With the profile still missing, the copies on the queue itself supply name, place and
    // category.
    commit({setWrite(kQueue, openedQueue())});
    EXPECT_TRUE(settlesTo(kPublic, summary(text("active"), 0, 0)));
}

TEST_F(QueueMirrorsTest, ACustomersTokenIsCopiedToTheirBookingsThroughItsLife)
{
    // The customer's copy in full: business, date, number and status, plus the diagnostic mark
    // when the token has one. The customer's name and the admission mark on the token are not
    // carried over.
    const auto booking = [](const char *status, std::optional<const char *> diagnostic = {}) {
        ValueMap data {{u"businessId"_s, kOwner},
                       {u"queueDate"_s, "2026-03-12"},
                       {u"tokenNumber"_s, 1},
                       {u"status"_s, status}};
        if (diagnostic)
            data.insert(u"diagnosticStatus"_s, *diagnostic);
        return Value(data);
    };
    commit({setWrite(tokenPath(1),
                     fields({{u"tokenNumber"_s, 1},
                             {u"status"_s, "pending_approval"},
                             {u"bookedByCustomer"_s, true},
                             {u"customerUid"_s, kCustomer},
                             {u"bookingAdmissionStatus"_s, "pending"},
                             {u"customerName"_s, "Ravi"}}))});
    ASSERT_TRUE(settlesTo(bookingPath(kCustomer, 1), booking("pending_approval")));

    struct Step
    {
        const char *name;
        Value changes;
        Value expected;
    };
    // Each merge keeps what the token already had, so "returned" is still there when the token is
    // completed and goes only when the mark is deleted.
    const std::vector<Step> steps {
        {"admitted",
         fields(
             {{u"status"_s, "waiting"}, {u"bookingAdmissionStatus"_s, FieldValue::deleteField()}}),
         booking("waiting")},
        {"sent for tests",
         fields({{u"status"_s, "skipped"}, {u"diagnosticStatus"_s, "awaiting_tests"}}),
         booking("skipped", "awaiting_tests")},
        {"back from tests", fields({{u"status"_s, "waiting"}, {u"diagnosticStatus"_s, "returned"}}),
         booking("waiting", "returned")},
        {"completed", fields({{u"status"_s, "completed"}, {u"actionBy"_s, "Staff"}}),
         booking("completed", "returned")},
        {"diagnostic mark removed", fields({{u"diagnosticStatus"_s, FieldValue::deleteField()}}),
         booking("completed")},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        commit({mergeWrite(tokenPath(1), step.changes)});
        ASSERT_TRUE(settlesTo(bookingPath(kCustomer, 1), step.expected));
    }

    commit({deleteWrite(tokenPath(1))});
    EXPECT_TRUE(settlesTo(bookingPath(kCustomer, 1), Value()));
}

TEST_F(QueueMirrorsTest, ACopyThatAlreadyMatchesItsTokenIsNotRewritten)
{
    // As "book" commits them: the token and the customer's copy in one write.
    const Value copy = fields({{u"businessId"_s, kOwner},
                               {u"queueDate"_s, "2026-03-12"},
                               {u"tokenNumber"_s, 1},
                               {u"status"_s, "pending_approval"}});
    commit({setWrite(tokenPath(1),
                     fields({{u"tokenNumber"_s, 1},
                             {u"status"_s, "pending_approval"},
                             {u"customerUid"_s, kCustomer},
                             {u"customerName"_s, "Ravi"}})),
            setWrite(bookingPath(kCustomer, 1), copy)});
    const Timestamp written = store->getDocuments({bookingPath(kCustomer, 1)}).at(0)->updateTime;

    // The commit clock moves, so a rewrite would show in the copy's update time.
    clock.advance(std::chrono::seconds(5));
    // The name is not part of the copy, so this change to the token must not touch it.
    commit({mergeWrite(tokenPath(1), fields({{u"customerName"_s, "Ravi Kumar"}}))});
    // Asked for directly, so the result can be read at once and does not hang on the next poll.
    mirrors->refreshBooking(kQueueId, u"1"_s, kCustomer);
    const auto unchanged = store->getDocuments({bookingPath(kCustomer, 1)}).at(0);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->data, copy);
    EXPECT_EQ(unchanged->updateTime, written);

    // A change the copy carries is still written.
    commit({mergeWrite(tokenPath(1), fields({{u"status"_s, "waiting"}}))});
    mirrors->refreshBooking(kQueueId, u"1"_s, kCustomer);
    const auto moved = store->getDocuments({bookingPath(kCustomer, 1)}).at(0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->data[u"status"_s], Value("waiting"));
    // The clock stands 5 seconds after the first write, so a real rewrite shows a different time.
    // This proves that the equal times above mean no write.
    EXPECT_NE(moved->updateTime, written);
}

TEST_F(QueueMirrorsTest, ACounterTokenIsCopiedOnlyOnceClaimedAndFollowsItsHolder)
{
    issue(2);
    // Waiting for the summary first gives the trigger time to act on the issue; without it a
    // missing booking would prove nothing.
    ASSERT_TRUE(settlesTo(kPublic, summary(text("active"), 0, 1)));
    EXPECT_TRUE(document(bookingPath(kCustomer, 2)).isNull());

    commit({mergeWrite(tokenPath(2), fields({{u"customerUid"_s, kCustomer}}))});
    const Value waiting = fields({{u"businessId"_s, kOwner},
                                  {u"queueDate"_s, "2026-03-12"},
                                  {u"tokenNumber"_s, 2},
                                  {u"status"_s, "waiting"}});
    ASSERT_TRUE(settlesTo(bookingPath(kCustomer, 2), waiting));

    // Moved to another account: the former holder's copy goes.
    commit({mergeWrite(tokenPath(2), fields({{u"customerUid"_s, "customer-8"}}))});
    ASSERT_TRUE(settlesTo(bookingPath(u"customer-8"_s, 2), waiting));
    EXPECT_TRUE(settlesTo(bookingPath(kCustomer, 2), Value()));

    // A uid that cannot name a document is never used in a path.
    commit({mergeWrite(tokenPath(2), fields({{u"customerUid"_s, "a/b"}}))});
    // The slash would split the uid into two path parts, so the token counts as held by nobody:
    // customer-8 loses the copy and no new one is made.
    EXPECT_TRUE(settlesTo(bookingPath(u"customer-8"_s, 2), Value()));
}

TEST_F(QueueMirrorsTest, WritesOfAnotherStoreClientAreFollowed)
{
    // A client of its own on the same store, with a staff identity; the mirrors have to follow its
    // writes just like those made through commit().
    Firestore counter(store, CallerIdentity {u"staff-1"_s, {}, false});
    const DocumentReference queue = counter.doc(kQueue);
    // The lambda is not a coroutine itself. A coroutine lambda would lose its capture if it were
    // destroyed while its task was suspended; callToken() takes the transaction and the queue by
    // value and keeps them in its own frame.
    const std::function<QCoro::Task<void>(Transaction)> call
        = [queue](Transaction transaction) { return callToken(std::move(transaction), queue, 1); };
    runTask(
        counter.doc(tokenPath(1))
            .set(fields(
                {{u"tokenNumber"_s, 1}, {u"status"_s, "waiting"}, {u"customerUid"_s, kCustomer}})));
    ASSERT_TRUE(settlesTo(kPublic, summary(text("active"), 0, 1)));
    runTask(counter.runTransaction(call));
    // Calling token 1 does not change its status, so the summary shows 1 as current and still 1
    // waiting.
    EXPECT_TRUE(settlesTo(kPublic, summary(text("active"), 1, 1)));
    EXPECT_EQ(document(bookingPath(kCustomer, 1))[u"status"], text("waiting"));
    runTask(counter.terminate());
}

TEST(QueueMirrorsLocalCloudTest, TheLocalCloudKeepsTheCopiesAlsoForEarlierWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const LocalCloud::Settings settings = test::quickCloudSettings(dir.path());
    const QString storePath = LocalCloud::documentStorePath(dir.path());
    // SQLite creates the database file but not its folder, and no cloud has run here yet to make
    // it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath).path()));
    {
        // Written while no back end ran, as the admin command does.
        SqliteDocumentServer offline(storePath);
        offline.commitWrites(
            {setWrite(u"users/owner-1"_s, kProfile), setWrite(kQueue, openedQueue()),
             setWrite(tokenPath(1), fields({{u"tokenNumber"_s, 1}, {u"status"_s, "waiting"}}))});
    }
    LocalCloud cloud(settings, ActionRegistry(), backEndTriggers());
    cloud.start();
    // The cloud writes on its own thread; this client's change feed wakes the waits below.
    Firestore watching(cloud.clientServer());
    // The store is the cloud's, on its own thread.
    const auto read = [&](const QString &path) {
        Value data;
        // The result is written to a local by reference, so the call may only return after the
        // lambda has run on the cloud's thread.
        cloud.runOnCloudThread([&] {
            const auto found = cloud.store()->getDocuments({path});
            data = found.at(0) ? found.at(0)->data : Value();
        });
        return data;
    };
    // The test has written nothing since the start, so token 1 can be listed only if the earlier
    // writes were picked up.
    ASSERT_TRUE(waitUntil([&] { return read(kPublic) == summary(text("active"), 0, 1); }))
        << read(kPublic).debugString().toStdString();
    // Now a change made while the cloud runs: the status follows and the count stays 1.
    cloud.runOnCloudThread([&] {
        cloud.store()->commitWrites({mergeWrite(kQueue, fields({{u"status"_s, "paused"}}))});
    });
    EXPECT_TRUE(waitUntil([&] { return read(kPublic) == summary(text("paused"), 0, 1); }))
        << read(kPublic).debugString().toStdString();
    runTask(watching.terminate());
    cloud.stop();
}

} // namespace
} // namespace parvelo::queue_mirrors_test
