/*
 * Runs FirestoreCustomerTokenSource against a scripted server over SQLite and checks the events it
 * sends for one booking receipt. The source listens to two documents, the clinic's queue and the
 * customer's booking, and merges them into a CustomerTokenUpdate, or reports an error when a
 * document, a listener or the session does not fit. Tests seed the documents with put(), call
 * watch(), wait until the expected event has arrived and then look at the collected events. The
 * server's holds and refusals, the client's network switch and the signedIn value steer each case.
 * Checks that nothing more arrives come after settle().
 */
#include "services/customer/customer_token_source.h"

#include "models/customer/customer_booking_receipt.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "support/async/store_test_support.h"
#include "support/case_name.h"
#include "support/fakes/store/scripted_document_server.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sqlite_server_test.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::customer_token_source_test {
namespace {

using test::fields;
using test::runTask;
using test::waitUntil;
using test::with;

const QString kCustomer = u"customer-1"_s;
// The documents below are made to fit this receipt: the same business, day and token number.
const CustomerBookingReceipt kReceipt(kCustomer, u"clinic-1"_s, u"Asha Clinic"_s,
                                      QDate(2026, 3, 12), 7);
// The queue's id is the business and the day. The booking's id adds two underscores and the token
// number, and it lies under the customer's own uid.
const QString kQueuePath = u"public_queues/clinic-1_2026-03-12"_s;
const QString kBookingPath = u"users/customer-1/bookings/clinic-1_2026-03-12__7"_s;
const QString kQueueRefused = u"The clinic queue could not be verified."_s;
const QString kBookingRefused = u"This booking reference could not be verified."_s;

// currentToken equals the receipt's token 7, so with an active queue and a waiting booking the
// label is "Your turn". Cases change one field or so from here to show what that field does.
const Value kQueue = fields({{u"businessId"_s, u"clinic-1"_s},
                             {u"date"_s, u"2026-03-12"_s},
                             {u"status"_s, u"active"_s},
                             {u"currentToken"_s, 7},
                             {u"address"_s, u"Station Road, Bassi"_s},
                             {u"waitingCount"_s, 3}});
// The day is called queueDate here but date in the queue document, so the cases that falsify it
// use different field names.
const Value kBooking = fields({{u"businessId"_s, u"clinic-1"_s},
                               {u"queueDate"_s, u"2026-03-12"_s},
                               {u"tokenNumber"_s, 7},
                               {u"status"_s, u"waiting"_s}});

// An exception_ptr can be read only by throwing it again. The pointer has to hold an exception,
// since rethrowing a null one is undefined.
QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// An error of any other type becomes a marker text, so a wrong type shows up as a failed
// comparison and does not escape from the test.
QString storeCodeOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StoreException &e) {
        return e.code();
    } catch (...) {
        return u"(not a store error)"_s;
    }
}

class CustomerTokenSourceTest : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal assertion in the base class ends only its own SetUp(), so it is asked for here
        // before anything is built on the base's database.
        if (HasFatalFailure())
            return;
        server = std::make_shared<test::ScriptedDocumentServer>(sqlite);
        // The client always acts as kCustomer. The session that the source checks is the separate
        // signedIn value below, so a test can change one without the other.
        client = std::make_unique<Firestore>(server, CallerIdentity {kCustomer, {}});
        // The source gets a function and not a value, so a change of signedIn in the middle of a
        // test is seen the next time the source asks.
        source
            = std::make_unique<FirestoreCustomerTokenSource>(*client, [this] { return signedIn; });
    }
    void TearDown() override
    {
        // The subscription ends before the client does, while events, which the callback appends
        // to, still exists.
        subscription.cancel();
        runTask(client->terminate());
    }

    void watch(const CustomerBookingReceipt &receipt = kReceipt)
    {
        // The store's change feed of the seeds goes by first: the listeners meet the
        // documents on the server, not in a cache that a seed's change just filled.
        settle();
        // If the source refuses the receipt, the exception leaves before the assignment and
        // subscription keeps its earlier state.
        subscription = source->watch(
            receipt, [this](const CustomerTokenEvent &event) { events.push_back(event); });
    }
    /// Until the latest update is one the server confirmed.
    bool waitForLive()
    {
        // Looks at the latest update and passes over error events, so an error that arrives after
        // a live update does not turn this false.
        return waitUntil([&] { return !updates().empty() && updates().back().live; });
    }
    bool waitForEvents(std::size_t count)
    {
        // Counts errors as well as updates, for tests whose first event may be either.
        return waitUntil([&] { return events.size() >= count; });
    }
    // Returns copies in order of arrival, made anew on each call. A reference into the result does
    // not outlast the statement, so a test that needs an update for longer copies it. Calling
    // back() requires that at least one update has arrived.
    std::vector<CustomerTokenUpdate> updates() const
    {
        std::vector<CustomerTokenUpdate> found;
        for (const CustomerTokenEvent &event : events) {
            if (event.update)
                found.push_back(*event.update);
        }
        return found;
    }

    std::shared_ptr<test::ScriptedDocumentServer> server;
    // Declared before source, which is built on it, so that the source is destroyed first.
    std::unique_ptr<Firestore> client;
    // None stands for nobody signed in.
    std::optional<QString> signedIn = kCustomer;
    std::unique_ptr<FirestoreCustomerTokenSource> source;
    Subscription subscription;
    std::vector<CustomerTokenEvent> events;
};

TEST_F(CustomerTokenSourceTest, MergesBothServerDocumentsIntoOneLiveUpdate)
{
    put(kQueuePath, kQueue);
    put(kBookingPath, kBooking);
    watch();
    ASSERT_TRUE(waitForLive());
    // Lets any further events arrive, so that the loop below also covers those after the first
    // live update.
    settle();

    for (const CustomerTokenEvent &event : events)
        EXPECT_FALSE(event.error) << messageOf(event.error).toStdString();
    // The values are the booking's status, the queue's status, the current token, the address,
    // whether the server confirmed the data, and whether both documents exist.
    EXPECT_EQ(
        updates().back(),
        (CustomerTokenUpdate {u"waiting"_s, u"active"_s, 7, u"Station Road, Bassi"_s, true, true}));
    EXPECT_EQ(updates().back().label(7), u"Your turn"_s);
    // The queue is asked for first, then the customer's copy.
    ASSERT_GE(server->reads.size(), 2u);
    EXPECT_EQ(server->reads[0], kQueuePath);
    EXPECT_EQ(server->reads[1], kBookingPath);

    // Every later change of either document gives a new update.
    put(kQueuePath, with(kQueue, {{u"currentToken"_s, 8}}));
    ASSERT_TRUE(waitUntil([&] { return updates().back().currentToken == 8; }));
    EXPECT_EQ(updates().back().label(7), u"Waiting"_s);
    put(kBookingPath, with(kBooking, {{u"status"_s, u"completed"_s}}));
    // The booking's own status decides the label here, with the queue still at 8.
    ASSERT_TRUE(waitUntil([&] { return updates().back().label(7) == u"Completed"_s; }));
}

// The label is compared as well as the update, because different updates can share one label.
struct StoredCase
{
    const char *name;
    std::optional<Value> queue; // none: the document does not exist
    std::optional<Value> booking;
    CustomerTokenUpdate expected;
    QString label; // for token 7
};

class CustomerTokenSourceStoredTest : public CustomerTokenSourceTest,
                                      public testing::WithParamInterface<StoredCase>
{ };

// What the store hands back, doubles and texts included, reaches the card as the rules read it.
TEST_P(CustomerTokenSourceStoredTest, PublishesWhatTheDocumentsHold)
{
    const StoredCase &c = GetParam();
    // A document the case leaves out is never written, so the source's listener gets the server's
    // answer that it does not exist.
    if (c.queue)
        put(kQueuePath, *c.queue);
    if (c.booking)
        put(kBookingPath, *c.booking);
    watch();
    // A missing document still has to end in a live update: the server has confirmed that it is
    // not there.
    ASSERT_TRUE(waitForLive()) << (events.empty() ? ""
                                                  : messageOf(events.back().error).toStdString());
    EXPECT_EQ(updates().back(), c.expected);
    EXPECT_EQ(updates().back().label(7), c.label);
}

const QString kAddress = u"Station Road, Bassi"_s;

// A current token that is negative, fractional or text is read as 0, so "7" as text does not call
// token 7. A status or address that is not text becomes empty. Token 7 stays "Waiting" when the
// queue is paused or has no readable status, although the current token is 7. A skipped booking
// that awaits tests becomes diagnostic_hold. If either document is missing, the update is live but
// does not exist, and its label is "Token unavailable".
INSTANTIATE_TEST_SUITE_P(
    Documents, CustomerTokenSourceStoredTest,
    testing::Values(StoredCase {"SkippedAwaitingTests",
                                kQueue,
                                with(kBooking,
                                     {{u"status"_s, u"skipped"_s},
                                      {u"diagnosticStatus"_s, u"awaiting_tests"_s}}),
                                {u"diagnostic_hold"_s, u"active"_s, 7, kAddress, true, true},
                                u"With diagnostics"_s},
                    StoredCase {"SkippedAlone",
                                kQueue,
                                with(kBooking, {{u"status"_s, u"skipped"_s}}),
                                {u"skipped"_s, u"active"_s, 7, kAddress, true, true},
                                u"Skipped"_s},
                    StoredCase {"PausedQueueKeepsItsToken",
                                with(kQueue, {{u"status"_s, u"paused"_s}}),
                                kBooking,
                                {u"waiting"_s, u"paused"_s, 7, kAddress, true, true},
                                u"Waiting"_s},
                    StoredCase {"CurrentTokenZero",
                                with(kQueue, {{u"currentToken"_s, 0}}),
                                kBooking,
                                {u"waiting"_s, u"active"_s, 0, kAddress, true, true},
                                u"Waiting"_s},
                    StoredCase {"CurrentTokenNegative",
                                with(kQueue, {{u"currentToken"_s, -7}}),
                                kBooking,
                                {u"waiting"_s, u"active"_s, 0, kAddress, true, true},
                                u"Waiting"_s},
                    StoredCase {"CurrentTokenFractional",
                                with(kQueue, {{u"currentToken"_s, 2.5}}),
                                kBooking,
                                {u"waiting"_s, u"active"_s, 0, kAddress, true, true},
                                u"Waiting"_s},
                    StoredCase {"CurrentTokenAsText",
                                with(kQueue, {{u"currentToken"_s, u"7"_s}}),
                                kBooking,
                                {u"waiting"_s, u"active"_s, 0, kAddress, true, true},
                                u"Waiting"_s},
                    StoredCase {"StatusNotText",
                                kQueue,
                                with(kBooking, {{u"status"_s, 3}}),
                                {u""_s, u"active"_s, 7, kAddress, true, true},
                                u"Check with the clinic"_s},
                    StoredCase {"QueueStatusNotText",
                                with(kQueue, {{u"status"_s, true}}),
                                kBooking,
                                {u"waiting"_s, u""_s, 7, kAddress, true, true},
                                u"Waiting"_s},
                    StoredCase {"AddressNotText",
                                with(kQueue, {{u"address"_s, 12}}),
                                kBooking,
                                {u"waiting"_s, u"active"_s, 7, u""_s, true, true},
                                u"Your turn"_s},
                    StoredCase {"BookingMissing",
                                kQueue,
                                std::nullopt,
                                {u""_s, u"active"_s, 7, kAddress, true, false},
                                u"Token unavailable"_s},
                    StoredCase {"QueueMissing",
                                std::nullopt,
                                kBooking,
                                {u"waiting"_s, u""_s, 0, u""_s, true, false},
                                u"Token unavailable"_s}),
    test::CaseName());

// The documents are stored at the right paths, but one of them names another booking in its
// fields.
struct RefusedCase
{
    const char *name;
    Value queue;
    Value booking;
    QString message;
};

class CustomerTokenSourceRefusedTest : public CustomerTokenSourceTest,
                                       public testing::WithParamInterface<RefusedCase>
{ };

TEST_P(CustomerTokenSourceRefusedTest, ADocumentOfAnotherBookingIsAnErrorAndTheStreamGoesOn)
{
    const RefusedCase &c = GetParam();
    put(kQueuePath, c.queue);
    put(kBookingPath, c.booking);
    watch();
    // The very first event has to be the error, so no update may be published from the mismatched
    // pair before it.
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_FALSE(events.front().update);
    ASSERT_TRUE(events.front().error);
    EXPECT_EQ(messageOf(events.front().error), c.message);

    // The next snapshot publishes again.
    put(kQueuePath, kQueue);
    put(kBookingPath, kBooking);
    ASSERT_TRUE(waitUntil([&] { return !updates().empty(); }));
    EXPECT_EQ(updates().back().label(7), u"Your turn"_s);
}

// Each case changes a single field, and the message tells which of the two documents was refused.
INSTANTIATE_TEST_SUITE_P(
    Documents, CustomerTokenSourceRefusedTest,
    testing::Values(
        RefusedCase {"QueueOfAnotherBusiness", with(kQueue, {{u"businessId"_s, u"clinic-2"_s}}),
                     kBooking, kQueueRefused},
        RefusedCase {"QueueOfAnotherDate", with(kQueue, {{u"date"_s, u"2026-03-13"_s}}), kBooking,
                     kQueueRefused},
        RefusedCase {"BookingOfAnotherBusiness", kQueue,
                     with(kBooking, {{u"businessId"_s, u"clinic-2"_s}}), kBookingRefused},
        RefusedCase {"BookingOfAnotherDate", kQueue,
                     with(kBooking, {{u"queueDate"_s, u"2026-03-11"_s}}), kBookingRefused},
        RefusedCase {"BookingOfAnotherToken", kQueue, with(kBooking, {{u"tokenNumber"_s, 8}}),
                     kBookingRefused}),
    test::CaseName());

TEST_F(CustomerTokenSourceTest, ACachedSnapshotGivesAnUpdateThatIsNotLive)
{
    put(kQueuePath, kQueue);
    put(kBookingPath, kBooking);
    watch();
    ASSERT_TRUE(waitForLive());

    // No document changes here. Going offline alone has to bring a new update with live false.
    runTask(client->disableNetwork());
    ASSERT_TRUE(waitUntil([&] { return !updates().back().live; }));
    // Copied, because updates() returns a temporary.
    const CustomerTokenUpdate cached = updates().back();
    // The data stay; only the server's word on them is gone.
    EXPECT_EQ(cached.label(7), u"Your turn"_s);
    EXPECT_TRUE(cached.exists);
    EXPECT_EQ(cached.currentToken, 7);

    runTask(client->enableNetwork());
    // Live again with the documents untouched, so the same subscription recovers without a new
    // watch().
    ASSERT_TRUE(waitUntil([&] { return updates().back().live; }));
}

TEST_F(CustomerTokenSourceTest, NothingIsPublishedUntilBothDocumentsAnswered)
{
    put(kQueuePath, kQueue);
    put(kBookingPath, kBooking);
    Completion<> bookingAnswer;
    // The hold is set before watch(), so the first answer for the booking waits until
    // bookingAnswer completes. The queue's answer is not held.
    server->holds.insert(kBookingPath, bookingAnswer);
    watch();
    // Two reads mean that both documents have been asked for, so from here on only the held answer
    // is outstanding.
    ASSERT_TRUE(waitUntil([&] { return server->reads.size() >= 2; }));
    // The queue answers, and changes, while the booking's first answer is held.
    put(kQueuePath, with(kQueue, {{u"currentToken"_s, 6}}));
    settle();
    EXPECT_TRUE(events.empty());

    bookingAnswer.complete();
    ASSERT_TRUE(waitForEvents(1));
    settle();
    // One event and not two: the queue's first state, with token 7, was replaced by token 6 while
    // the booking was awaited, and the earlier state is never told.
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events.front().update);
    EXPECT_EQ(events.front().update->currentToken, 6);
}

TEST_F(CustomerTokenSourceTest, WatchRefusesAtOnceAReceiptOfNoSessionOrAnother)
{
    // The first two cases change the session and leave the receipt good. The others keep the
    // session and change the receipt: its owner, a slash in the business id, or a token number of
    // 0.
    const struct
    {
        const char *name;
        CustomerBookingReceipt receipt;
        std::optional<QString> signedIn;
    } cases[] = {
        {"another account signed in", kReceipt, u"customer-2"_s},
        {"nobody signed in", kReceipt, std::nullopt},
        {"receipt of another account",
         CustomerBookingReceipt(u"customer-2"_s, u"clinic-1"_s, u"Asha Clinic"_s,
                                QDate(2026, 3, 12), 7),
         kCustomer},
        {"receipt not valid",
         CustomerBookingReceipt(kCustomer, u"clinic/1"_s, u"Asha Clinic"_s, QDate(2026, 3, 12), 7),
         kCustomer},
        {"token number zero",
         CustomerBookingReceipt(kCustomer, u"clinic-1"_s, u"Asha Clinic"_s, QDate(2026, 3, 12), 0),
         kCustomer},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        signedIn = c.signedIn;
        // The refusal comes as an exception from watch() itself and not as an event, and all five
        // cases share one message.
        try {
            watch(c.receipt);
            ADD_FAILURE() << "watched";
        } catch (const StateError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), u"Your sign-in session changed."_s);
        }
        // The exception came before the assignment, so there is no subscription to end.
        EXPECT_FALSE(subscription.isActive());
    }
    settle();
    EXPECT_TRUE(server->reads.empty()) << "nothing is followed";
    EXPECT_TRUE(events.empty());
}

TEST_F(CustomerTokenSourceTest, AnotherAccountSignedInTurnsTheNextSnapshotIntoAnError)
{
    put(kQueuePath, kQueue);
    put(kBookingPath, kBooking);
    watch();
    ASSERT_TRUE(waitForLive());
    settle();
    // Taken after settle(), so no late update of the first state can raise the count afterwards.
    const std::size_t updated = updates().size();

    // The change alone tells the source nothing. It is noticed when the next snapshot arrives,
    // which the write below brings about.
    signedIn = u"customer-2"_s;
    put(kQueuePath, with(kQueue, {{u"currentToken"_s, 8}}));
    ASSERT_TRUE(waitUntil([&] { return events.back().error != nullptr; }));
    EXPECT_EQ(messageOf(events.back().error), u"Your sign-in session changed."_s);
    EXPECT_EQ(updates().size(), updated) << "nothing of the new snapshot is told";
}

TEST_F(CustomerTokenSourceTest, AListenerThatFailsAtOnceIsReported)
{
    put(kQueuePath, kQueue);
    put(kBookingPath, kBooking);
    // Set before watch(), so the queue's first read is refused while the booking's is answered.
    server->refusals.insert(kQueuePath, u"permission-denied"_s);
    watch();
    ASSERT_TRUE(waitForEvents(1));
    settle();
    // The booking's answer adds no event of its own, since an update needs both documents.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events.front().update);
    EXPECT_EQ(storeCodeOf(events.front().error), u"permission-denied"_s);
}

TEST_F(CustomerTokenSourceTest, AListenerErrorForgetsBothSnapshots)
{
    put(kQueuePath, kQueue);
    put(kBookingPath, kBooking);
    watch();
    ASSERT_TRUE(waitForLive());
    // Going offline first makes the listener ask the server again later, which is where a refusal
    // can reach a listener that has already been live.
    runTask(client->disableNetwork());
    ASSERT_TRUE(waitUntil([&] { return !updates().back().live; }));

    // Back online, the queue's listener asks the server again and is refused.
    server->refusals.insert(kQueuePath, u"permission-denied"_s);
    runTask(client->enableNetwork());
    ASSERT_TRUE(waitUntil([&] { return events.back().error != nullptr; }));
    EXPECT_EQ(storeCodeOf(events.back().error), u"permission-denied"_s);
    settle();
    // Counted after settle(), when the error and whatever came with the reconnection have been
    // told.
    const std::size_t told = events.size();

    // The customer's copy still answers, but the queue's last snapshot is gone: no update is
    // built on a queue the source no longer follows.
    put(kBookingPath, with(kBooking, {{u"status"_s, u"completed"_s}}));
    settle();
    EXPECT_EQ(events.size(), told);
    // The last update still shows the booking as it was before the error, so the completed status
    // was not merged with an old queue state.
    EXPECT_EQ(updates().back().tokenStatus, u"waiting"_s);
}

TEST_F(CustomerTokenSourceTest, EndingTheSubscriptionStopsBothListeners)
{
    put(kQueuePath, kQueue);
    put(kBookingPath, kBooking);
    watch();
    ASSERT_TRUE(waitForLive());
    settle();
    const std::size_t told = events.size();

    // Both documents change after this, so a listener that was still running on either of them
    // would add an event.
    subscription.cancel();
    put(kQueuePath, with(kQueue, {{u"currentToken"_s, 8}}));
    put(kBookingPath, with(kBooking, {{u"status"_s, u"completed"_s}}));
    settle();
    EXPECT_EQ(events.size(), told);
}

TEST_F(CustomerTokenSourceTest, EndingTheSubscriptionFromItsOwnEventIsSafe)
{
    put(kQueuePath, kQueue);
    put(kBookingPath, kBooking);
    int told = 0;
    // Goes to the source directly, because the fixture's watch() installs a callback that only
    // collects events. This one ends the subscription while its own event is being delivered.
    subscription = source->watch(kReceipt, [&](const CustomerTokenEvent &) {
        ++told;
        subscription.cancel();
    });
    ASSERT_TRUE(waitUntil([&] { return told == 1; }));
    // Without the cancellation this change would bring a second event and raise told to 2.
    put(kQueuePath, with(kQueue, {{u"currentToken"_s, 8}}));
    settle();
    EXPECT_EQ(told, 1);
}

} // namespace
} // namespace parvelo::customer_token_source_test
