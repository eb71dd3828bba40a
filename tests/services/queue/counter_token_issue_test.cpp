// Counter tokens issued by the program's own services over loopback HTTP: the local auth
// server, the back end host and the SQLite document store, as local mode runs them.

#include "backend/actions/back_end_actions.h"
#include "backend/auth/auth_server.h"
#include "backend/host/back_end_host.h"
#include "backend/store/sqlite_document_server.h"
#include "models/api/action_error_codes.h"
#include "models/billing/billing.h"
#include "models/booking/patient_schema.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_logic.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/http/network_http_client.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_service.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/local_cloud_support.h"

#include "support/async/run_task.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/interrupting_http_client.h"
#include "support/fakes/manual_clock.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>

using namespace std::chrono_literals;

namespace parvelo::counter_token_issue_test {
namespace {

using namespace Qt::StringLiterals;
using test::clinicOwnerProfile;
using test::runTask;

// Both the patient record and the token data are built with this id, so a token refers to a
// patient that the store holds.
const QString kPatientId = u"P-ravi-0001"_s;

// Gives the event loop a turn before every read, so that actions running at once interleave
// inside their transactions as they would against a remote store.
class InterleavingDocumentServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // The coroutine is a static function that takes its arguments by value: its frame owns the
        // server pointer, the caller and the paths, and needs nothing from this object after it
        // suspends.
        return readLater(inner(), std::move(caller), std::move(paths));
    }

private:
    static QCoro::Task<std::vector<std::optional<StoredDocument>>>
    readLater(std::shared_ptr<DocumentServer> server, CallerIdentity caller,
              std::vector<QString> paths)
    {
        // Even a wait of zero suspends until the event loop runs again, which is when another
        // action can get in between two reads.
        co_await QCoro::sleepFor(0ms);
        auto reading = server->batchGet(std::move(caller), std::move(paths));
        co_return co_await reading;
    }
};

class CounterTokenIssue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order below matters: the host is given the auth server and the store, its base URL
        // is used once it listens, and the profile and patient paths need the uid that sign-up
        // returns.
        ASSERT_TRUE(dir.isValid());
        auth = std::make_unique<AuthServer>(test::quickAuthServerSettings(dir, &clock));

        SqliteDocumentServer::Options storeOptions;
        // The auth server, the store, the host and the auth client share one clock, so their times
        // agree with the date in today.
        storeOptions.clock = &clock;
        sqlite = std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s),
                                                        storeOptions);
        BackEndHost::Settings hostSettings;
        hostSettings.idTokens = &auth->idTokens();
        hostSettings.auth = auth.get();
        hostSettings.clock = &clock;
        // Just the back end reads through the interleaving wrapper. The fixture's own put, read
        // and tokenCount go to sqlite directly, and so do the Firestore clients.
        hostSettings.store = std::make_shared<InterleavingDocumentServer>(sqlite);
        host = std::make_unique<BackEndHost>(hostSettings, backEndActions());
        ASSERT_TRUE(host->listen());

        authClient = test::authClientFor(host->baseUrl(), &clock);
        for (auto &connection : connections)
            connection = std::make_unique<NetworkHttpClient>();
        std::vector<HttpClient *> inner;
        for (auto &connection : connections)
            inner.push_back(connection.get());
        // The interrupting client gets bare pointers, so the connections must outlive it.
        network = std::make_unique<test::InterruptingHttpClient>(std::move(inner));
        // This configuration is shared by the whole process and points to members of this fixture;
        // TearDown has to reset it.
        SecureApi::configure({host->baseUrl(), authClient.get(), network.get()});

        owner = runTask(authClient->createUserWithEmailAndPassword(u"owner@example.in"_s,
                                                                   u"owner pass 1"_s))
                    .uid;
        put(u"users/"_s + owner, clinicOwnerProfile());
        put(patientPath(), patientRecord());
        firestore = std::make_unique<Firestore>(sqlite, CallerIdentity {owner, {}});
        today = businessDate(clock.now());
    }

    void TearDown() override
    {
        // Drops the pointers to authClient and network before those members are destroyed, so a
        // later test cannot reach them.
        SecureApi::configure({});
        // TearDown also runs when SetUp stopped at a failed ASSERT, and firestore is then still
        // null.
        if (firestore)
            runTask(firestore->terminate());
    }

    ValueMap patientRecord() const { return test::patientRecord(owner, kPatientId); }
    static ValueMap tokenData() { return test::patientTokenData(kPatientId); }
    QString patientPath() const { return PatientSchema::path(owner, kPatientId); }
    QString queueId() const { return QueueSchema::queueId(owner, today); }
    QString queuePath() const { return QueueSchema::path(queueId()); }

    // Writes straight to the store, past the back end, and replaces the whole document. The
    // blocked-clinic test depends on that: putting the plain profile again removes
    // adminAccessBlocked.
    void put(const QString &path, const ValueMap &data)
    {
        sqlite->commitWrites({{DocumentWrite::Kind::Set, path, Value(data), {}, false}});
    }
    // A missing document reads as a null Value, so comparing with Value() checks that nothing was
    // written at the path.
    Value read(const QString &path) const
    {
        const auto found = sqlite->getDocuments({path});
        return found.at(0) ? found.at(0)->data : Value();
    }
    // Counts the stored token documents of today's queue, independently of its totalIssued
    // counter, so the two can be checked against each other.
    size_t tokenCount() const
    {
        QuerySpec query;
        query.collectionPath = TokenSchema::collectionPath(queueId());
        return sqlite->query(query).size();
    }

    QueueService service() { return QueueService(*firestore, SecureApi::callFunction()); }

    // The key identifies the request: sending the same key and data again yields the token already
    // made, while a new key yields the next number.
    IssuedToken issue(const QString &key, const ValueMap &data = tokenData())
    {
        QueueService queue = service();
        return runTask(queue.issueTokenWithReceipt(today, key, owner, data));
    }

    /// The failure of an issue that is expected to fail.
    SecureApiException issueFailure(const QString &key, const ValueMap &data = tokenData())
    {
        // The exception is returned so that the caller can check its code and message. If the
        // issue succeeds, the test is marked as failed and an empty exception is returned, because
        // the function still needs a value.
        try {
            issue(key, data);
        } catch (const SecureApiException &e) {
            return e;
        }
        ADD_FAILURE() << "the issue should have failed";
        return SecureApiException(QString());
    }

    // Members are destroyed in reverse order, so this order keeps what is pointed to alive longer:
    // network goes before connections, host before auth, and the clock and the folder with the
    // database file go last.
    QTemporaryDir dir;
    // 12 March 2026, 10:03 India time.
    ManualClock clock {Timestamp::fromMicros(1'773'290'000'000'000)};
    std::unique_ptr<AuthServer> auth;
    std::shared_ptr<SqliteDocumentServer> sqlite;
    std::unique_ptr<BackEndHost> host;
    std::unique_ptr<RestAuthClient> authClient;
    // As many connections as there are counters in the eight-counter test.
    std::array<std::unique_ptr<NetworkHttpClient>, 8> connections;
    std::unique_ptr<test::InterruptingHttpClient> network;
    std::unique_ptr<Firestore> firestore;
    QString owner;
    QDate today;
};

TEST_F(CounterTokenIssue, TheOpenedQueueNumbersItsTokensWithTheirBills)
{
    QueueService queue = service();
    runTask(queue.ensureQueue(today, owner));
    // Opening a queue issues nothing, so the counter starts at 0 and the first token gets 1.
    EXPECT_EQ(read(queuePath())[u"totalIssued"], Value(0));

    const IssuedToken first = issue(newBookingRequestId());
    ValueMap withTests = tokenData();
    withTests.insert(u"tests"_s,
                     ValueList {ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 180}},
                                ValueMap {{u"testName"_s, u"HbA1c"_s}, {u"price"_s, 420.5}}});
    const IssuedToken second = issue(newBookingRequestId(), withTests);
    // Charged today: the next consultation of the same patient falls in the follow-up window.
    put(patientPath(), [&] {
        ValueMap record = patientRecord();
        // 19800 s is 5 h 30 min, the offset of India time from UTC, which takes a UTC midnight
        // back to the start of the Indian day.
        record.insert(u"lastChargedVisitAt"_s, Timestamp::fromDate(today) - 19800s);
        return record;
    }());
    const IssuedToken third = issue(newBookingRequestId());

    EXPECT_EQ(first.tokenNumber(), 1);
    EXPECT_EQ(second.tokenNumber(), 2);
    EXPECT_EQ(third.tokenNumber(), 3);
    const BillingSnapshot consultation = BillingSnapshot::fromMap(first.token()[u"billing"]);
    EXPECT_EQ(consultation.kind(), u"consultation"_s);
    // Amounts are in paise: 25000 is Rs. 250.
    EXPECT_EQ(consultation.consultationPaise(), 25000);
    const BillingSnapshot diagnostic = BillingSnapshot::fromMap(second.token()[u"billing"]);
    EXPECT_EQ(diagnostic.kind(), u"diagnostic"_s);
    // The two tests cost 180 + 420.5 = 600.5 rupees, which is 60050 paise. A token with tests is
    // billed for them alone, so its consultation part is 0.
    EXPECT_EQ(diagnostic.diagnosticPaise(), 60050);
    EXPECT_EQ(diagnostic.consultationPaise(), 0);
    const BillingSnapshot followUp = BillingSnapshot::fromMap(third.token()[u"billing"]);
    EXPECT_TRUE(followUp.isFollowUp());
    EXPECT_EQ(followUp.consultationPaise(), 0);
    // A follow-up is charged nothing but still records the fee it would have cost.
    EXPECT_EQ(followUp.baseConsultationPaise(), 25000);
    EXPECT_EQ(third.token()[u"isFollowUp"], Value(true));

    // The receipt holds the time as the store does, not as text.
    EXPECT_EQ(first.token()[u"timestamp"], read(TokenSchema::path(queueId(), 1))[u"timestamp"]);
    EXPECT_TRUE(first.token()[u"timestamp"].toTimestamp());

    // Opening the queue again refreshes the business details and leaves the counter alone.
    ValueMap renamed = clinicOwnerProfile();
    renamed.insert(u"businessName"_s, u"Sehat Clinic & Lab"_s);
    put(u"users/"_s + owner, renamed);
    runTask(queue.ensureQueue(today, owner));
    EXPECT_EQ(read(queuePath())[u"totalIssued"], Value(3));
    EXPECT_EQ(read(queuePath())[u"businessName"], Value(u"Sehat Clinic & Lab"_s));
    EXPECT_EQ(tokenCount(), 3u);
}

TEST_F(CounterTokenIssue, AReplyLostAfterTheCommitIsRecoveredWithTheSameKey)
{
    BookingSubmission submission;
    const ValueMap prepared = submission.prepare({{u"tokenData"_s, tokenData()}});
    const QString key = prepared.value(u"idempotencyKey").text();

    // The back end does its work and commits, but the answer never arrives, so the client cannot
    // tell this from a request that was never handled.
    network->next = test::InterruptingHttpClient::Next::LoseReply;
    QueueService queue = service();
    try {
        runTask(queue.issueTokenWithReceipt(today, key, owner, tokenData()));
        FAIL() << "the reply should have been lost";
    } catch (const SecureApiException &e) {
        // An exception without a code means that no verdict came from the back end; this is what
        // makes the submission uncertain.
        EXPECT_EQ(e.code(), std::nullopt);
        // std::current_exception gives the caught exception only while it is being handled, so the
        // call belongs inside the catch block.
        submission.rejected(std::current_exception());
    }
    // The token exists, but the counter does not know it: the request stays frozen.
    EXPECT_EQ(tokenCount(), 1u);
    ASSERT_TRUE(submission.uncertain());
    ASSERT_EQ(submission.requestId(), key);

    // Preparing the pending payload again gives back the frozen key and token data, so the retry
    // is the same request.
    const ValueMap retry = submission.prepare(*submission.pendingPayload());
    const IssuedToken recovered
        = issue(retry.value(u"idempotencyKey").text(), retry.value(u"tokenData").map());
    EXPECT_EQ(recovered.tokenNumber(), 1);
    EXPECT_EQ(tokenCount(), 1u);
    // The recovery returns the stored token without counting it a second time.
    EXPECT_EQ(read(queuePath())[u"totalIssued"], Value(1));

    // The same key cannot carry other details.
    ValueMap other = tokenData();
    other.insert(u"symptoms"_s, u"cough"_s);
    // Changing the symptoms makes it a different request, so the old token must not be handed out
    // for it.
    const SecureApiException reused = issueFailure(key, other);
    EXPECT_EQ(reused.code(), u"failed-precondition"_s);
    EXPECT_EQ(reused.message(),
              u"This booking request was already used for other details. Reopen the form."_s);
    EXPECT_EQ(tokenCount(), 1u);
}

TEST_F(CounterTokenIssue, ABlockedClinicFreesTheFormWhileATimeOutKeepsTheKey)
{
    BookingSubmission submission;
    const QString firstKey
        = submission.prepare({{u"tokenData"_s, tokenData()}}).value(u"idempotencyKey").text();
    ValueMap blocked = clinicOwnerProfile();
    blocked.insert(u"adminAccessBlocked"_s, true);
    put(u"users/"_s + owner, blocked);
    try {
        issue(firstKey);
        FAIL() << "a blocked clinic must be refused";
    } catch (const SecureApiException &e) {
        EXPECT_EQ(e.code(), u"permission-denied"_s);
        EXPECT_EQ(e.message(), u"इस क्लिनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है। एडमिन से संपर्क करें।"_s);
        submission.rejected(std::current_exception());
    }
    // The refusal is definite and no token exists, so the submission drops its payload and takes a
    // new key.
    EXPECT_NE(submission.requestId(), firstKey);
    EXPECT_EQ(submission.pendingPayload(), std::nullopt);
    // The refused issue did not even create the queue document.
    EXPECT_EQ(read(queuePath()), Value());

    put(u"users/"_s + owner, clinicOwnerProfile());
    const QString secondKey
        = submission.prepare({{u"tokenData"_s, tokenData()}}).value(u"idempotencyKey").text();
    network->next = test::InterruptingHttpClient::Next::TimeOut;
    try {
        issue(secondKey);
        FAIL() << "the request should have timed out";
    } catch (const SecureApiException &e) {
        EXPECT_EQ(e.code(), std::nullopt);
        submission.rejected(std::current_exception());
    }
    // No verdict came back this time, so the key must stay: a new one could lead to a second token
    // for the same patient.
    EXPECT_EQ(submission.requestId(), secondKey);
    EXPECT_TRUE(submission.uncertain());
    // Number 1 is right whether or not the timed-out send got through, since the key is the same.
    // No ensureQueue came before, so issuing also opens the queue.
    EXPECT_EQ(issue(secondKey).tokenNumber(), 1);
}

TEST_F(CounterTokenIssue, TwoSendsOfOneRequestAtOnceMakeOneToken)
{
    const QString key = newBookingRequestId();
    QueueService first = service();
    QueueService second = service();
    const auto one = test::startTask(first.issueTokenWithReceipt(today, key, owner, tokenData()));
    const auto two = test::startTask(second.issueTokenWithReceipt(today, key, owner, tokenData()));
    // Both sends must be finished before their results are read below.
    ASSERT_TRUE(waitUntil([&] { return one->done() && two->done(); }, 30s));
    for (const auto &send : {one, two}) {
        // The later one recovers the earlier one's token, or is told to retry while the
        // earlier one is still uncommitted.
        try {
            EXPECT_EQ(send->result().tokenNumber(), 1);
        } catch (const SecureApiException &e) {
            EXPECT_EQ(e.code(), u"aborted"_s);
        }
    }
    // Whichever way the race went, there is one token document and the counter moved once.
    EXPECT_EQ(tokenCount(), 1u);
    EXPECT_EQ(read(queuePath())[u"totalIssued"], Value(1));
}

// One counter issuing `count` tokens one after another, each retried with its own key for as
// long as the outcome is unknown, as a booking form does.
QCoro::Task<void> counterIssues(QueueService *queue, QDate date, QString owner, ValueMap data,
                                int count, std::vector<qint64> *numbers)
{
    // The coroutine keeps its own copies of the date, owner and data, but queue and numbers are
    // pointers and must stay valid until it is done.
    for (int i = 0; i < count; ++i) {
        // The key is made outside the retry loop. A new key on each try would issue a second token
        // whenever the first try had committed and its reply was lost.
        const QString key = newBookingRequestId();
        for (;;) {
            // Stays empty when the failure has no code or a code that is not definite; the loop
            // then sends the same key again. A definite refusal would come back on each retry, so
            // it ends the counter.
            std::optional<QString> refusal;
            try {
                auto issuing = queue->issueTokenWithReceipt(date, key, owner, data);
                const IssuedToken issued = co_await issuing;
                numbers->push_back(issued.tokenNumber());
                break;
            } catch (const SecureApiException &e) {
                if (e.code() && isDefiniteActionErrorCode(*e.code()))
                    refusal = e.message();
            }
            if (refusal)
                throw std::runtime_error(refusal->toStdString());
        }
    }
}

TEST_F(CounterTokenIssue, EightCountersIssuingAtOnceGetEveryNumberOnce)
{
    constexpr int kCounters = 8;
    constexpr int kEach = 100;
    std::vector<std::unique_ptr<Firestore>> stores;
    std::vector<QueueService> queues;
    for (int i = 0; i < kCounters; ++i)
        stores.push_back(std::make_unique<Firestore>(sqlite, CallerIdentity {owner, {}}));
    // All services are in place before a task takes the address of one, because growth of the
    // vector would move them. For the same reason numbers gets its full size at the start.
    for (const auto &store : stores)
        queues.emplace_back(*store, SecureApi::callFunction());
    std::vector<std::vector<qint64>> numbers(kCounters);
    std::vector<std::shared_ptr<TaskProbe<void>>> counters;
    for (int i = 0; i < kCounters; ++i)
        counters.push_back(
            test::startTask(counterIssues(&queues[static_cast<size_t>(i)], today, owner,
                                          tokenData(), kEach, &numbers[static_cast<size_t>(i)])));
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(counters.begin(), counters.end(),
                               [](const auto &counter) { return counter->done(); });
        },
        240s));
    for (const auto &counter : counters)
        EXPECT_NO_THROW(counter->result());

    std::vector<qint64> all;
    for (const auto &mine : numbers) {
        // Each counter's own tokens come in the order it issued them.
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    // Comparing the sorted numbers with 1 to 800 (8 × 100) catches both faults at once: a number
    // given twice and a number left out.
    std::vector<qint64> expected(kCounters * kEach);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(tokenCount(), expected.size());
    EXPECT_EQ(read(queuePath())[u"totalIssued"], Value(kCounters * kEach));
    // Numbers follow the order of the commits, so the issue times rise with them.
    std::optional<Timestamp> previous;
    for (qint64 n = 1; n <= kCounters * kEach; ++n) {
        const std::optional<Timestamp> at
            = read(TokenSchema::path(queueId(), n))[u"timestamp"].toTimestamp();
        ASSERT_TRUE(at);
        if (previous) {
            // The comparison is strict, so two tokens with an equal time fail as well.
            EXPECT_LT(*previous, *at) << "token " << n;
        }
        previous = at;
    }
    for (const auto &store : stores)
        runTask(store->terminate());
}

} // namespace
} // namespace parvelo::counter_token_issue_test
