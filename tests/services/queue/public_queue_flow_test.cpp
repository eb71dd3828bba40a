// The public queue summary as the local cloud keeps it while the program's own services open
// a queue, issue tokens over loopback and move the queue.

#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_logic.h"
#include "models/queue/queue_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_service.h"
#include "services/queue/queue_transition_service.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/local_cloud_support.h"

#include "support/async/run_task.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parvelo::public_queue_flow_test {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::with;

// Runs a whole local cloud in a temporary folder, with its actions and triggers, and reaches it as
// a signed-in owner. Changes go in through the client services, while the summary is read straight
// from the cloud's store.
class PublicQueueFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud = std::make_unique<LocalCloud>(test::quickCloudSettings(dir.path()), backEndActions(),
                                             backEndTriggers());
        cloud->start();
        auth = test::authClientFor(*cloud);
        // This setting is shared by the whole process and keeps a plain pointer to the auth
        // client, so TearDown resets it before that client is destroyed.
        SecureApi::configure({cloud->hostUrl(), auth.get(), nullptr});
        owner = runTask(
                    auth->createUserWithEmailAndPassword(u"owner@example.in"_s, u"owner pass 1"_s))
                    .uid;
        // The owner's uid exists only once the account is created, so the documents that carry it
        // in their paths are written afterwards. They go directly into the store, on the cloud's
        // own thread.
        cloud->runOnCloudThread([&] {
            cloud->store()->commitWrites(
                {{DocumentWrite::Kind::Set, u"users/"_s + owner, profile(), {}, false},
                 {DocumentWrite::Kind::Set,
                  u"patients_history/"_s + owner + u"/patients/P-ravi-0001"_s,
                  Value(with(test::patientRecord(owner, u"P-ravi-0001"_s),
                             {{u"name"_s, u"रवि कुमार"_s}, {u"address"_s, "Ward 5"}})),
                  {},
                  false}});
        });
        firestore = std::make_unique<Firestore>(cloud->clientServer(), CallerIdentity {owner, {}});
        // The day is read once, and the queue id is derived from it, so every step and the
        // expected summary refer to the same queue.
        today = businessDate(clock.now());
        queueId = QueueSchema::queueId(owner, today);
    }

    void TearDown() override
    {
        // Null if SetUp ended before creating the client.
        if (firestore)
            runTask(firestore->terminate());
        SecureApi::configure({});
        cloud->stop();
    }

    // Used for both the stored profile and the expected summary, so the place names can't drift
    // apart.
    static Value profile()
    {
        return Value(with(test::clinicOwnerProfile(),
                          {{u"state"_s, u"राजस्थान (Rajasthan)"_s},
                           {u"district"_s, u"जयपुर (Jaipur)"_s},
                           {u"tehsil"_s, u"सांगानेर (Sanganer)"_s},
                           {u"address"_s, "12 MG Road"}}));
    }

    // Lists the complete public document. The comparison is exact, so an extra field fails it too,
    // such as the name of the patient on the issued tokens.
    Value summary(const char *status, qint64 currentToken, qint64 waitingCount) const
    {
        const Value p = profile();
        return Value(ValueMap {{u"businessId"_s, owner},
                               {u"date"_s, queueDateKey(today)},
                               {u"status"_s, status},
                               {u"state"_s, p[u"state"]},
                               {u"district"_s, p[u"district"]},
                               {u"tehsil"_s, p[u"tehsil"]},
                               {u"category"_s, "Clinic"},
                               {u"businessName"_s, "Sehat Clinic"},
                               {u"address"_s, "12 MG Road"},
                               {u"currentToken"_s, currentToken},
                               {u"waitingCount"_s, waitingCount}});
    }

    // Gives a null value while the summary doesn't exist yet. Reading data after the call relies
    // on the lambda having finished by then.
    Value publicQueue() const
    {
        Value data;
        cloud->runOnCloudThread([&] {
            const auto found = cloud->store()->getDocuments({u"public_queues/"_s + queueId});
            data = found.at(0) ? found.at(0)->data : Value();
        });
        return data;
    }

    ::testing::AssertionResult settlesTo(const Value &expected)
    {
        // The summary follows a change with some delay, so it is polled until it equals the
        // expected document. On failure the message shows both.
        if (waitUntil([&] { return publicQueue() == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "reads " << publicQueue().debugString().toStdString() << "\nexpected "
            << expected.debugString().toStdString();
    }

    void issue()
    {
        QueueService queue(*firestore, SecureApi::callFunction());
        const ValueMap tokenData
            = with(test::patientTokenData(u"P-ravi-0001"_s),
                   {{u"customerName"_s, u"रवि कुमार"_s}, {u"address"_s, "Ward 5"}});
        // A new request id each time makes every call a booking of its own, even though the
        // patient and the details are the same.
        runTask(queue.issueTokenWithReceipt(today, newBookingRequestId(), owner, tokenData));
    }

    // Declared first and so destroyed last, which keeps the folder in place until the cloud that
    // uses it is gone.
    QTemporaryDir dir;
    SystemClock clock;
    std::unique_ptr<LocalCloud> cloud;
    std::unique_ptr<RestAuthClient> auth;
    std::unique_ptr<Firestore> firestore;
    QString owner;
    QDate today;
    QString queueId;
};

TEST_F(PublicQueueFlowTest, FollowsOpeningIssuesAndTransitions)
{
    QueueService queue(*firestore, SecureApi::callFunction());
    runTask(queue.ensureQueue(today, owner));
    ASSERT_TRUE(settlesTo(summary("active", 0, 0)));

    for (int i = 0; i < 3; ++i)
        issue();
    ASSERT_TRUE(settlesTo(summary("active", 0, 3)));

    QueueTransitionService transitions(*firestore, clock);
    // The two numbers are the caller's view of the queue. Each successful move raises both by one,
    // so the calls pass 0, 1, 2 and finally 3, and a step can't be left out or reordered without
    // changing those after it.
    ASSERT_TRUE(runTask(transitions.apply(QueueAction::next, u"Owner"_s, 0, 0, queueId)).ok);
    // Token 1 is being served but still counts as waiting, so the count stays at 3. It drops to 2
    // with the following "next", which completes token 1.
    ASSERT_TRUE(settlesTo(summary("active", 1, 3)));
    ASSERT_TRUE(runTask(transitions.apply(QueueAction::next, u"Owner"_s, 1, 1, queueId)).ok);
    ASSERT_TRUE(settlesTo(summary("active", 2, 2)));
    ASSERT_TRUE(runTask(transitions.apply(QueueAction::skip, u"Owner"_s, 2, 2, queueId)).ok);
    // Skipping token 2 takes it out of the count and calls token 3, the only one left.
    ASSERT_TRUE(settlesTo(summary("active", 3, 1)));
    // The status passed is the one the caller sees now. Pausing changes the status alone and
    // leaves the token and the count as they were.
    ASSERT_TRUE(runTask(transitions.toggleStatus(3, 3, u"active"_s, queueId)));
    EXPECT_TRUE(settlesTo(summary("paused", 3, 1)));
}

} // namespace
} // namespace parvelo::public_queue_flow_test
