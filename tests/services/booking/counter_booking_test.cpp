// One counter booking against the program's own local back end over loopback HTTP, with a
// network that can lose the reply after the back end committed the token.

#include "services/booking/counter_booking.h"

#include "backend/actions/back_end_actions.h"
#include "backend/auth/auth_server.h"
#include "backend/host/back_end_host.h"
#include "backend/store/sqlite_document_server.h"
#include "models/booking/patient_schema.h"
#include "models/booking/staff_booking_draft.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/errors.h"
#include "platform/http/network_http_client.h"
#include "platform/json.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "support/async/run_task.h"
#include "support/fakes/interrupting_http_client.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/local_cloud_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace parvelo::counter_booking_test {

using namespace Qt::StringLiterals;
using test::runTask;

// The first two texts are handed to the booking as its own fallbacks, one for a failed issue and
// one for a failed recovery. The last is never passed in: a test that expects it proves that the
// back end's refusal reached the screen in its own words.
const QString kPatientId = u"P-ravi-0001"_s;
const QString kIssueFailed = u"Could not issue the token."_s;
const QString kRecoveryFailed = u"The previous booking is not confirmed."_s;
const QString kBlocked = u"इस क्लिनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है। एडमिन से संपर्क करें।"_s;

// The members run from what is depended on to what depends on it, and C++ destroys them in
// reverse. The host holds plain pointers to the clock and the auth server, and the network holds
// one to the connection, so a member moved above the one it points to would be left dangling at
// the end of a test.
class CounterBookingTest : public ::testing::Test
{
protected:
    // The order matters: the host needs the auth server's token checker and the store, the clients
    // need the address that the host has only after it listens, and the profile and patient paths
    // need the uid from the sign-up. A failed assertion returns early and leaves the later members
    // null.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auth = std::make_unique<AuthServer>(test::quickAuthServerSettings(dir, &clock));
        SqliteDocumentServer::Options storeOptions;
        storeOptions.clock = &clock;
        sqlite = std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s),
                                                        storeOptions);
        BackEndHost::Settings hostSettings;
        hostSettings.idTokens = &auth->idTokens();
        hostSettings.auth = auth.get();
        hostSettings.clock = &clock;
        hostSettings.store = sqlite;
        host = std::make_unique<BackEndHost>(hostSettings, backEndActions());
        ASSERT_TRUE(host->listen());

        authClient = test::authClientFor(host->baseUrl(), &clock);
        // Only the calls made through SecureApi are given this network. The auth client is built
        // without it, so an interruption set by a test hits the booking request and not the
        // sign-up.
        network = std::make_unique<test::InterruptingHttpClient>(
            std::vector<HttpClient *> {&connection});
        SecureApi::configure({host->baseUrl(), authClient.get(), network.get()});
        owner = runTask(authClient->createUserWithEmailAndPassword(u"owner@example.in"_s,
                                                                   u"owner pass 1"_s))
                    .uid;
        // The profile and the patient record go straight into the store, so this setup uses up no
        // interruption and adds nothing to the network's count of sent requests.
        putProfile(false);
        put(PatientSchema::path(owner, kPatientId), test::patientRecord(owner, kPatientId));
        // This client opens the same document store that the host writes to, under the owner's
        // identity, so the booking and the back end see one set of records.
        firestore = std::make_unique<Firestore>(sqlite, CallerIdentity {owner, {}});
    }

    // SecureApi keeps its configuration beyond one test, with plain pointers to this fixture's
    // clients, so it is cleared before they are destroyed. The null check covers a SetUp that
    // stopped early, since the test framework runs TearDown even then.
    void TearDown() override
    {
        SecureApi::configure({});
        if (firestore)
            runTask(firestore->terminate());
    }

    // Two bookings made here share the store and the back end but no booking state, which lets one
    // test use a second booking as the program after a restart.
    std::unique_ptr<CounterBooking> booking()
    {
        return std::make_unique<CounterBooking>(
            *firestore, SecureApi::callFunction(), owner,
            CounterBooking::Texts {kIssueFailed, kRecoveryFailed});
    }

    // The day comes from the manual clock, which no test here moves, so two calls give equal
    // requests. The checks of a frozen request against a new one rely on that.
    CounterBookingRequest request() const
    {
        return {QueueDay(owner, businessDate(clock.now())), test::patientTokenData(kPatientId),
                std::nullopt};
    }

    /// A fresh attempt of `request`, from the press to the back end's answer.
    static std::optional<IssuedToken> book(CounterBooking &booking,
                                           const CounterBookingRequest &request)
    {
        // The steps have a fixed order: start takes the booking, freeze fixes the details under
        // the key, and send carries them out. When freeze refuses, nothing is sent and the caller
        // sees an empty result. The checks are not fatal ones because those can't be used in a
        // function that returns a value.
        EXPECT_TRUE(booking.start());
        EXPECT_TRUE(booking.busy());
        if (!booking.freeze(request))
            return std::nullopt;
        return runTask(booking.send());
    }

    // The write must replace the whole document, because putProfile(false) lifts a block by
    // leaving the field out, not by writing false.
    void put(const QString &path, const ValueMap &data)
    {
        sqlite->commitWrites({{DocumentWrite::Kind::Set, path, Value(data), {}, false}});
    }
    void putProfile(bool blocked)
    {
        ValueMap profile = test::clinicOwnerProfile();
        if (blocked)
            profile.insert(u"adminAccessBlocked"_s, true);
        put(u"users/"_s + owner, profile);
    }
    // Counts the tokens in the store itself, in this owner's queue for the clock's business date.
    // It therefore sees a token whose reply never reached the booking.
    size_t tokenCount() const
    {
        QuerySpec query;
        query.collectionPath
            = TokenSchema::collectionPath(QueueSchema::queueId(owner, businessDate(clock.now())));
        return sqlite->query(query).size();
    }

    QTemporaryDir dir;
    // 12 March 2026, 10:03 India time.
    ManualClock clock {Timestamp::fromMicros(1'773'290'000'000'000)};
    std::unique_ptr<AuthServer> auth;
    std::shared_ptr<SqliteDocumentServer> sqlite;
    std::unique_ptr<BackEndHost> host;
    std::unique_ptr<RestAuthClient> authClient;
    NetworkHttpClient connection;
    std::unique_ptr<test::InterruptingHttpClient> network;
    std::unique_ptr<Firestore> firestore;
    QString owner;
};

TEST_F(CounterBookingTest, AnIssuedTokenFreesTheBookingAndTheNextOneTakesANewKey)
{
    const auto counter = booking();
    const QString key = counter->idempotencyKey();
    const std::optional<IssuedToken> token = book(*counter, request());
    ASSERT_TRUE(token) << counter->failureText().value_or(QString()).toStdString();
    EXPECT_EQ(token->tokenNumber(), 1);
    EXPECT_FALSE(counter->busy());
    EXPECT_FALSE(counter->hasPending());
    EXPECT_EQ(counter->failureText(), std::nullopt);
    // The old key would answer with this token once more.
    EXPECT_NE(counter->idempotencyKey(), key);

    // The details are the same as before, so only the new key makes this a second booking. Under
    // the old key the answer would be token 1 again and the count would stay at 1.
    const std::optional<IssuedToken> next = book(*counter, request());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->tokenNumber(), 2);
    EXPECT_EQ(tokenCount(), 2u);
}

TEST_F(CounterBookingTest, ARefusalIsShownAndTheRetryAfterItIsANewRequest)
{
    // The block is set after the sign-up and the host's start, so the refusal depends on the back
    // end reading the profile when the request comes in.
    putProfile(true);
    const auto counter = booking();
    const QString key = counter->idempotencyKey();
    EXPECT_FALSE(book(*counter, request()));
    // The text is the back end's own and not the general kIssueFailed, so the counter learns why
    // the booking was refused.
    EXPECT_EQ(counter->failureText(), kBlocked);
    EXPECT_FALSE(counter->busy());
    // Nothing was written: the booking is free, and the same details go out as a new request.
    EXPECT_FALSE(counter->hasPending());
    EXPECT_NE(counter->idempotencyKey(), key);
    EXPECT_EQ(tokenCount(), 0u);

    putProfile(false);
    const std::optional<IssuedToken> token = book(*counter, request());
    ASSERT_TRUE(token);
    // The refused attempt used up no number: the first token after the block is lifted is still 1.
    EXPECT_EQ(token->tokenNumber(), 1);
}

// Covers the case where the back end has committed and the counter has only an error. A new key
// here would give the patient a second token, so the frozen details and the key must stay together
// until a recovery gets the answer.
TEST_F(CounterBookingTest, ALostReplyIsRecoveredUnderTheSameKeyAsTheSameToken)
{
    const auto counter = booking();
    const QString key = counter->idempotencyKey();
    network->next = test::InterruptingHttpClient::Next::LoseReply;
    EXPECT_FALSE(book(*counter, request()));
    EXPECT_FALSE(counter->busy());
    EXPECT_TRUE(counter->failureText().has_value());
    // The token exists but the counter cannot know it: the request stays frozen as it was.
    EXPECT_EQ(tokenCount(), 1u);
    ASSERT_TRUE(counter->hasPending());
    EXPECT_EQ(counter->idempotencyKey(), key);
    const std::optional<CounterBookingRequest> pending = counter->pending();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->day, request().day);
    EXPECT_EQ(Value(pending->tokenData), Value(request().tokenData));

    // Other details while it waits are refused and change nothing.
    CounterBookingRequest other = request();
    other.tokenData.insert(u"symptoms"_s, u"cough"_s);
    // Start succeeds because the failed send left the booking idle. The refusal comes from freeze,
    // which compares the new details with the frozen ones, and it must also end the busy state
    // that start began.
    ASSERT_TRUE(counter->start());
    EXPECT_FALSE(counter->freeze(other));
    EXPECT_FALSE(counter->busy());
    EXPECT_EQ(counter->idempotencyKey(), key);

    // Recover needs no start before it. It sends the frozen request under its old key, and the
    // back end answers with the token it already has: number 1, with the count still at 1.
    const std::optional<IssuedToken> recovered = runTask(counter->recover());
    ASSERT_TRUE(recovered) << counter->failureText().value_or(QString()).toStdString();
    EXPECT_EQ(recovered->tokenNumber(), 1);
    EXPECT_EQ(tokenCount(), 1u);
    EXPECT_FALSE(counter->hasPending());
    EXPECT_FALSE(counter->busy());
}

TEST_F(CounterBookingTest, ABookingInDoubtSurvivesARestartInTheFormsDraft)
{
    // The draft and the key are declared outside the block so that they outlive the first booking,
    // which is destroyed at its end as it would be when the program closes.
    StaffBookingDraft draft;
    QString key;
    {
        const auto before = booking();
        key = before->idempotencyKey();
        // After a time-out the booking can't tell whether the token was written. The test doesn't
        // check it at this point either: the recovery must end with exactly one token in both
        // cases.
        network->next = test::InterruptingHttpClient::Next::TimeOut;
        EXPECT_FALSE(book(*before, request()));
        ASSERT_TRUE(before->hasPending());
        draft.bookingSubmission = before->toDraft();
        draft.writtenOn = businessDate(clock.now());
    }
    // The draft store keeps the draft as JSON text.
    const Value stored = decodeJson(encodeJson(Value(draft.toMap())));

    const auto after = booking();
    // The submission passes through the map and the JSON text on its way back, so a key or a
    // payload field lost in either conversion would show up in the checks below.
    after->restore(StaffBookingDraft::fromMap(stored.map()).bookingSubmission);
    ASSERT_TRUE(after->hasPending());
    EXPECT_EQ(after->idempotencyKey(), key);
    // The doubt itself must survive too. A restored request that counted as unsent could be
    // replaced by other details while its token already exists.
    EXPECT_TRUE(after->submission().uncertain());
    const std::optional<IssuedToken> recovered = runTask(after->recover());
    ASSERT_TRUE(recovered) << after->failureText().value_or(QString()).toStdString();
    EXPECT_EQ(recovered->tokenNumber(), 1);
    EXPECT_EQ(tokenCount(), 1u);
}

TEST_F(CounterBookingTest, EveryFailureLeavesTheBookingIdleWithItsText)
{
    // Builds the saved form that restore reads, a key under id and the request under payload. A
    // case can so begin with a pending request without a failed send before it.
    const auto frozenDraft = [&](ValueMap payload) {
        return Value(ValueMap {{u"id"_s, u"key_0123456789-AB"_s}, {u"payload"_s, payload}});
    };
    // Two kinds of bad input: a payload without its token data, which can't be turned back into a
    // request, and a customer name of one space, which is present but blank.
    ValueMap unreadable = request().toPayload();
    unreadable.remove(u"tokenData"_s);
    ValueMap noName = request().tokenData;
    noName.insert(u"customerName"_s, u" "_s);

    // An empty text means that the case only requires some failure text to be there, as for the
    // time-out, whose wording is left open.
    const struct
    {
        const char *name;
        std::function<void(CounterBooking &)> attempt;
        QString text;
    } cases[] = {
        {"an access check before the send",
         [](CounterBooking &counter) {
             // The failure comes before freeze, so there is no request yet. The message of the
             // thrown error becomes the text as it stands.
             counter.start();
             counter.fail(std::make_exception_ptr(StateError(u"No access."_s)));
         },
         u"No access."_s},
        {"a patient detail before the send",
         [](CounterBooking &counter) {
             counter.start();
             counter.fail(std::make_exception_ptr(ArgumentError(u"Enter the patient name."_s)));
         },
         u"Enter the patient name."_s},
        {"a request the client refuses",
         [&](CounterBooking &counter) {
             CounterBookingRequest nameless = request();
             nameless.tokenData = noName;
             book(counter, nameless);
         },
         u"Enter a name and a valid 10-digit mobile number."_s},
        {"a time-out",
         [&](CounterBooking &counter) {
             network->next = test::InterruptingHttpClient::Next::TimeOut;
             book(counter, request());
         },
         {}},
        {"an unreadable request in a draft",
         [&](CounterBooking &counter) {
             // Restore reports nothing about the damaged payload. The failure shows only when
             // recover tries to use it, with the recovery text and not the issue text.
             counter.restore(frozenDraft(unreadable));
             EXPECT_FALSE(runTask(counter.recover()));
         },
         kRecoveryFailed},
        {"a recovery refused by the back end",
         [&](CounterBooking &counter) {
             // The block covers just the recovery and is lifted again, because the cases share one
             // profile and a case added after this one would otherwise be refused.
             counter.restore(frozenDraft(request().toPayload()));
             putProfile(true);
             EXPECT_FALSE(runTask(counter.recover()));
             putProfile(false);
         },
         kBlocked},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new booking for each case keeps a pending request or a text of one case out of the
        // next. The store is shared, which does no harm because no tokens are counted here.
        const auto counter = booking();
        int changes = 0;
        QObject::connect(counter.get(), &CounterBooking::changed, counter.get(),
                         [&changes] { ++changes; });
        c.attempt(*counter);
        EXPECT_FALSE(counter->busy());
        ASSERT_TRUE(counter->failureText());
        if (!c.text.isEmpty()) {
            EXPECT_EQ(*counter->failureText(), c.text);
        }
        // The screen heard of the end of the attempt.
        EXPECT_GT(changes, 0);
        // A next attempt can start at once.
        EXPECT_TRUE(counter->start());
        counter->stop();
        EXPECT_FALSE(counter->busy());
    }
}

TEST_F(CounterBookingTest, ARecoveryStartsNothingWhileBusyOrForAnotherBusiness)
{
    const auto counter = booking();
    CounterBookingRequest elsewhere = request();
    // Only the business differs and the date stays the same, so the refusal below can't be due to
    // an old day.
    elsewhere.day = QueueDay(u"another-business"_s, elsewhere.day.date());
    counter->restore(
        Value(ValueMap {{u"id"_s, u"key_0123456789-AB"_s}, {u"payload"_s, elsewhere.toPayload()}}));
    ASSERT_TRUE(counter->hasPending());
    // The count is taken before both refused recoveries and compared once at the end, so a request
    // sent by either of them would be noticed.
    const int sent = network->sent;
    // A request of another business is passed over quietly: the booking doesn't become busy and
    // shows no failure text, unlike a recovery that was tried and failed.
    EXPECT_FALSE(runTask(counter->recover()));
    EXPECT_FALSE(counter->busy());
    EXPECT_EQ(counter->failureText(), std::nullopt);

    // This draft belongs to the signed-in owner and could be recovered, so the busy state is the
    // only thing left to stop it.
    counter->restore(
        Value(ValueMap {{u"id"_s, u"key_0123456789-AB"_s}, {u"payload"_s, request().toPayload()}}));
    ASSERT_TRUE(counter->start());
    EXPECT_FALSE(counter->start());
    EXPECT_FALSE(runTask(counter->recover()));
    // The refused recovery must not release the booking, because the attempt that called start
    // still holds it.
    EXPECT_TRUE(counter->busy());
    EXPECT_EQ(network->sent, sent);
    counter->stop();
}

} // namespace parvelo::counter_booking_test
