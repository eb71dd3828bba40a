// The customer's booking remote against the program's own local back end over loopback HTTP:
// a reply lost or never sent and the second press that recovers the same token, the older
// request without an age, and the booking history paged through.

#include "services/customer/customer_booking_remote.h"

#include "backend/actions/back_end_actions.h"
#include "backend/auth/auth_server.h"
#include "backend/host/back_end_host.h"
#include "backend/store/sqlite_document_server.h"
#include "models/business/business_clock.h"
#include "models/customer/booking_copy.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/http/network_http_client.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/api/secure_api_exception.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/interrupting_http_client.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/local_cloud_support.h"
#include "support/fixtures/shell/test_session.h"
#include "support/thrown_message.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::customer_booking_remote_loopback_test {
namespace {

using test::runTask;

// Serves as the owner's user id, the business id and the first part of the queue id, so the
// profile, the queue and the bookings all refer to the same business.
const QString kOwner = u"Owner0000000000000000000001"_s;

// A failing case is named by its name rather than by its bytes.
template<typename Case>
requires requires(const Case &c)
{
    std::string_view(c.name);
}
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// Runs the back end, its document store and the client side in one process on one manual clock.
// Bookings travel over HTTP, while put() and tokens() go straight to the same store, so a test can
// compare what the client was told with what was really written. SetUp builds from the servers
// outwards, because the client parts need the address of a listening host.
class BookingRemoteLoopbackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auth = std::make_unique<AuthServer>(test::quickAuthServerSettings(dir, &clock));
        SqliteDocumentServer::Options storeOptions;
        storeOptions.clock = &clock;
        sqlite = std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s),
                                                        storeOptions);
        BackEndHost::Settings hostSettings;
        // The settings carry plain pointers to the auth server and the clock, so both have to
        // outlive the host.
        hostSettings.idTokens = &auth->idTokens();
        hostSettings.auth = auth.get();
        hostSettings.clock = &clock;
        hostSettings.store = sqlite;
        host = std::make_unique<BackEndHost>(hostSettings, backEndActions());
        ASSERT_TRUE(host->listen());

        authClient = test::authClientFor(host->baseUrl(), &clock);
        // Only the secure API is given this wrapper. The auth client is made without it, so a
        // scripted fault strikes a secure action and not the sign-up.
        network = std::make_unique<test::InterruptingHttpClient>(
            std::vector<HttpClient *> {&connection});
        SecureApi::configure({host->baseUrl(), authClient.get(), network.get()});
        // The auth server chooses the uid, so the account has to exist before the user document
        // and the caller identity that are keyed by it.
        customer = runTask(authClient->createUserWithEmailAndPassword(u"ravi@example.in"_s,
                                                                      u"ravi pass 1"_s))
                       .uid;
        put(u"users/"_s + customer, {{u"role"_s, u"customer"_s}, {u"name"_s, u"Ravi"_s}});
        put(u"users/"_s + kOwner,
            test::with(test::clinicOwnerProfile(),
                       {{u"doctorDegree"_s, u"MBBS"_s},
                        {u"state"_s, u"Rajasthan"_s},
                        {u"district"_s, u"Jaipur"_s},
                        {u"tehsil"_s, u"Sanganer"_s},
                        {u"address"_s, u"Station Road"_s}}));
        // With nothing issued yet, the first booking of a test gets token 1 and the next one token
        // 2, which are the numbers the tests expect.
        put(QueueSchema::path(queueId()),
            {{u"businessId"_s, kOwner},
             {u"date"_s, today()},
             {u"currentToken"_s, 0},
             {u"totalIssued"_s, 0},
             {u"completedTokens"_s, 0},
             {u"status"_s, u"active"_s}});
        // Opened on the store itself under the customer's identity, so its reads do not pass
        // through the HTTP host.
        firestore = std::make_unique<Firestore>(sqlite, CallerIdentity {customer, {}});
    }

    void TearDown() override
    {
        // The configuration is static and points at members of this fixture, so it is cleared
        // before they are destroyed.
        SecureApi::configure({});
        // TearDown also runs when an assertion stops SetUp early, and then there may be no
        // Firestore yet.
        if (firestore)
            runTask(firestore->terminate());
    }

    /// The program's remote over this session, sending through the real secure action client
    /// and recording each payload it sends.
    CustomerBookingRemote remote()
    {
        session.emplace(
            test::testSession({.auth = *authClient,
                               .firestore = *firestore,
                               .clock = clock,
                               .urls = urls,
                               .drafts = drafts,
                               .secureAction = [this](QString action, ValueMap payload) {
                                   // Recorded before the request leaves, so one that is lost or
                                   // times out still counts in sent. The copy has to be taken
                                   // before the payload is moved on.
                                   sent.push_back(payload);
                                   return SecureApi::call(std::move(action), std::move(payload));
                               }}));
        return CustomerBookingRemote::of(*session, storage);
    }

    // Taken from the manual clock, so the queue made in SetUp and the bookings agree on the day
    // whenever the tests run.
    QString today() const { return queueDateKey(businessDate(clock.now())); }
    QString queueId() const { return kOwner + u'_' + today(); }

    // Without an age the field is left out altogether, not sent empty, which is what the recovery
    // test looks for.
    static ValueMap fields(std::optional<QString> age = u"34"_s)
    {
        ValueMap fields {{u"customerName"_s, u"रवि कुमार"_s},
                         {u"customerPhone"_s, u"9812345678"_s},
                         {u"gender"_s, u"Male"_s},
                         {u"address"_s, u"Ward 5, Bassi"_s}};
        if (age)
            fields.insert(u"age"_s, *age);
        return fields;
    }

    // Makes a new remote for each press and returns the token number. What one press leaves for
    // the next has to lie outside the remote, as the key kept in storage does.
    qint64 book(const ValueMap &details = fields())
    {
        return runTask(remote().book(kOwner, today(), details));
    }
    /// The SecureApiException that book() fails with, if it does.
    std::optional<SecureApiException> bookingFailure(const ValueMap &details = fields())
    {
        return test::thrownBy<SecureApiException>([&] { book(details); });
    }

    void put(const QString &path, const ValueMap &data)
    {
        sqlite->commitWrites({{DocumentWrite::Kind::Set, path, Value(data), {}, false}});
    }
    // Today's queue only, read from the store and not from a reply, so it shows a booking whose
    // answer never arrived.
    std::vector<StoredDocument> tokens() const
    {
        QuerySpec query;
        query.collectionPath = TokenSchema::collectionPath(queueId());
        return sqlite->query(query);
    }
    QString sentKey(size_t index) const { return sent.at(index).value(u"idempotencyKey").text(); }

    QTemporaryDir dir;
    // 12 March 2026, 10:03 India time.
    ManualClock clock {Timestamp::fromMicros(1'773'290'000'000'000)};
    // Members are destroyed in reverse order, so the host goes before the store, the auth server
    // and the clock it uses. Keep this order when adding members.
    std::unique_ptr<AuthServer> auth;
    std::shared_ptr<SqliteDocumentServer> sqlite;
    std::unique_ptr<BackEndHost> host;
    std::unique_ptr<RestAuthClient> authClient;
    NetworkHttpClient connection;
    std::unique_ptr<test::InterruptingHttpClient> network;
    std::unique_ptr<Firestore> firestore;
    QString customer;

    // Holds the key of a request not yet known to be accepted. Drafts have a storage of their own,
    // so the entry counts in the tests are about booking keys alone.
    MemorySecureStorage storage;
    MemorySecureStorage draftStorage;
    PrivateDraftStore drafts {draftStorage, clock};
    test::FakeUrlOpener urls;
    std::optional<SessionContext> session;
    std::vector<ValueMap> sent;
};

struct LostAnswer
{
    const char *name;
    test::InterruptingHttpClient::Next fault;
    /// Whether the back end booked before the answer was lost.
    bool booked;
};

class LostAnswerTest : public BookingRemoteLoopbackTest,
                       public testing::WithParamInterface<LostAnswer>
{ };

TEST_P(LostAnswerTest, ASecondPressAfterALostAnswerGetsTheSameTokenUnderTheSameKey)
{
    // Strikes one request only; the second press goes through untouched.
    network->next = GetParam().fault;
    ASSERT_TRUE(bookingFailure());
    // The store differs between the two cases, one token or none, but the client cannot tell which
    // happened and keeps its key in both.
    EXPECT_EQ(tokens().size(), GetParam().booked ? 1u : 0u);
    ASSERT_EQ(storage.entries().size(), 1u);

    // Token 1 either way: after a lost reply the back end answers with the booking it already made
    // under this key, and after a timeout it books for the first time.
    EXPECT_EQ(book(), 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sentKey(1), sentKey(0));
    EXPECT_EQ(tokens().size(), 1u);
    // Accepted: the key is gone and the next press is a new booking.
    EXPECT_TRUE(storage.entries().empty());
    EXPECT_EQ(book(), 2);
    EXPECT_NE(sentKey(2), sentKey(0));
    EXPECT_EQ(tokens().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LostAnswerTest,
    testing::Values(LostAnswer {"ReplyLostAfterTheBooking",
                                test::InterruptingHttpClient::Next::LoseReply, true},
                    LostAnswer {"TimedOutBeforeSending",
                                test::InterruptingHttpClient::Next::TimeOut, false}),
    test::CaseName());

TEST_F(BookingRemoteLoopbackTest, TwoPressesAtOnceSendOneRequestForOneToken)
{
    // The two presses come from separate remotes and both start before either is awaited, so
    // joining them cannot depend on the state of a single remote object.
    const auto first = test::startTask(remote().book(kOwner, today(), fields()));
    const auto second = test::startTask(remote().book(kOwner, today(), fields()));
    ASSERT_TRUE(
        test::waitUntil([&] { return first->done() && second->done(); }, std::chrono::seconds(30)));
    // Both callers get the number from the one request that was sent, so the second is neither
    // refused nor left waiting.
    EXPECT_EQ(first->result(), 1);
    EXPECT_EQ(second->result(), 1);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(tokens().size(), 1u);
}

TEST_F(BookingRemoteLoopbackTest, AnOlderRequestWithoutAnAgeIsRecoveredWithoutTheAge)
{
    // The booking went out without an age, and its answer was lost.
    network->next = test::InterruptingHttpClient::Next::LoseReply;
    // Leaves a token in the store and the old request's key in storage, with no age in either the
    // payload or the details it was made from.
    ASSERT_TRUE(bookingFailure(fields(std::nullopt)));
    ASSERT_EQ(tokens().size(), 1u);

    // The same details, now with an age, find that request's key and send it as it was.
    EXPECT_EQ(book(fields(u"34"_s)), 1);
    ASSERT_EQ(sent.size(), 2u);
    // The 34 given on this press is dropped: the recovered request repeats the first one, key
    // included, and so gets token 1 again instead of a second booking.
    EXPECT_FALSE(sent[1].contains(u"age"));
    EXPECT_EQ(sentKey(1), sentKey(0));
    EXPECT_EQ(tokens().size(), 1u);
    EXPECT_TRUE(storage.entries().empty());
}

TEST_F(BookingRemoteLoopbackTest, TheHistoryIsPagedThirtyAtATimeNewestFirst)
{
    // 74 earlier bookings over two businesses and the days before this one, and today's
    // request made through the remote.
    const QDate day = businessDate(clock.now());
    std::vector<DocumentWrite> writes;
    for (int i = 0; i < 74; ++i) {
        const QString business = i % 2 ? kOwner : u"Owner0000000000000000000002"_s;
        // The days run from 1 to 20 before today and then repeat, so i = 0, 20, 40 and 60 all fall
        // on yesterday with tokens 1, 21, 41 and 61. Those shared days put the order by token
        // number to the test as well as the order by date.
        const QString queue = QueueSchema::queueId(business, day.addDays(-1 - i % 20));
        const qint64 number = 1 + i;
        const std::optional<ValueMap> copy = BookingCopy::fromToken(
            queue, number,
            Value(ValueMap {{u"businessId"_s, business},
                            {u"status"_s, u"completed"_s},
                            {u"businessName"_s, QString(u"Clinic "_s + business)}}));
        ASSERT_TRUE(copy);
        writes.push_back({DocumentWrite::Kind::Set,
                          BookingCopy::path(customer, queue, number),
                          Value(*copy),
                          {},
                          false});
    }
    sqlite->commitWrites(writes);
    // Still token 1, because the earlier bookings lie in the queues of other days. It brings the
    // history to 75.
    ASSERT_EQ(book(), 1);

    std::vector<CustomerBookingReceipt> received;
    std::vector<qsizetype> sizes;
    std::optional<QString> cursor;
    do {
        // The first page is asked for without a cursor. Each page uses a new remote, so the cursor
        // alone carries the position.
        const CloudBookingPage page = runTask(remote().page(customer, cursor));
        sizes.push_back(page.receipts.size());
        received.insert(received.end(), page.receipts.cbegin(), page.receipts.cend());
        cursor = page.nextCursor;
    } while (cursor && sizes.size() < 5);

    // 74 earlier bookings and today's one make two full pages and a last one of 15, after which
    // there is no cursor.
    EXPECT_EQ(sizes, (std::vector<qsizetype> {30, 30, 15}));
    ASSERT_EQ(received.size(), 75u);
    // Today's booking leads despite its low token number, because the date is compared first.
    EXPECT_EQ(received.front().key(), queueId() + u"/1"_s);
    // The copies made in the loop are named "Clinic " and the owner's id, so this name can only
    // belong to the booking made through the remote.
    EXPECT_EQ(received.front().businessName(), u"Sehat Clinic"_s);
    for (size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].ownerUid(), customer);
        if (i > 0) {
            const CustomerBookingReceipt &before = received[i - 1];
            // Strictly greater, so a receipt repeated where two pages meet fails here as surely as
            // one out of order.
            EXPECT_TRUE(before.date() > received[i].date()
                        || (before.date() == received[i].date()
                            && before.tokenNumber() > received[i].tokenNumber()));
        }
    }
}

} // namespace
} // namespace parvelo::customer_booking_remote_loopback_test
