// Linking a customer's paid booking to the chosen patient before the doctor writes: through
// the program's own secure action client to the local back end over loopback, and the client's
// own checks of the reply and of the token it reloads.

#include "backend/actions/back_end_actions.h"
#include "backend/auth/auth_server.h"
#include "backend/host/back_end_host.h"
#include "platform/auth/rest_auth_client.h"
#include "services/api/secure_api.h"
#include "support/fixtures/encounter_world.h"
#include "support/fixtures/local_cloud_support.h"

namespace parvelo::encounter_link_test {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::with;

const char *const kNotLinked = "The selected patient could not be linked. Reopen the visit.";
const char *const kVisitChanged = "This visit changed. Reopen it before saving treatment.";

class EncounterLink : public test::EncounterWorld
{
protected:
    void SetUp() override
    {
        EncounterWorld::SetUp();
        put(tokenPath(), test::paidOnlineBooking(owner, number, date));
    }

    /// A link sent nowhere: it answers `reply` and counts the calls.
    EncounterService serviceAnswering(ValueMap reply)
    {
        return EncounterService(*store, clock, std::nullopt, [this, reply](ValueMap payload) {
            ++linkCalls;
            lastPayload = payload;
            return answer(reply);
        });
    }
    static QCoro::Task<ValueMap> answer(ValueMap reply) { co_return reply; }

    int linkCalls = 0;
    ValueMap lastPayload;
};

TEST_F(EncounterLink, TheClientChecksTheReplyAndTheTokenItReloads)
{
    const Value booking = read(tokenPath());
    const ValueMap ours {{u"patientId"_s, patientId}};

    // The back end answers for another patient: nothing is reloaded.
    EXPECT_EQ(refusal(serviceAnswering({{u"patientId"_s, "P-other"}})
                          .linkSelectedPatient(address(), patientId, booking)),
              kNotLinked);
    EXPECT_EQ(refusal(serviceAnswering({}).linkSelectedPatient(address(), patientId, booking)),
              kNotLinked);
    EXPECT_EQ(lastPayload,
              (ValueMap {{u"businessId"_s, owner},
                         {u"queueId"_s, queueId},
                         {u"tokenId"_s, "7"},
                         {u"patientId"_s, patientId}}));

    // It answers as asked, but the token the server holds names nobody (or someone else).
    EXPECT_EQ(refusal(serviceAnswering(ours).linkSelectedPatient(address(), patientId, booking)),
              kVisitChanged);
    change(tokenPath(), {{u"patientId"_s, "P-other"}});
    EXPECT_EQ(refusal(serviceAnswering(ours).linkSelectedPatient(address(), patientId, booking)),
              kVisitChanged);

    // The linked token comes from the server, not from what the caller passed.
    change(tokenPath(), {{u"patientId"_s, patientId}, {u"customerName"_s, "Ravi Kumar"}});
    const Value reloaded
        = runTask(serviceAnswering(ours).linkSelectedPatient(address(), patientId, booking));
    EXPECT_EQ(reloaded, read(tokenPath()));
    EXPECT_EQ(linkCalls, 5);
}

TEST_F(EncounterLink, ATokenThatNeedsNoLinkIsReturnedAsGiven)
{
    const Value walkIn = test::consultationToken(owner, patientId, number, date);
    const Value unpaid = with(read(tokenPath()), {{u"paymentStatus"_s, "unpaid"}});
    for (const Value &token : {walkIn, unpaid}) {
        EXPECT_EQ(runTask(serviceAnswering({}).linkSelectedPatient(address(), patientId, token)),
                  token);
    }
    EXPECT_EQ(linkCalls, 0);
    EXPECT_EQ(refusal(serviceAnswering({}).linkSelectedPatient(address(), u"a/b"_s, walkIn)),
              "The patient or visit identifier is invalid.");
    // Another clinic's queue is refused where its id becomes a token.
    EXPECT_EQ(test::thrownMessage<UserFacingError>([&] {
                  runTask(serviceAnswering({}).linkSelectedPatient(address(u"owner-2_2026-03-12"_s),
                                                                   patientId, walkIn));
              }),
              "The visit does not belong to this clinic.");
}

/// The local auth server and back end on one loopback host, as local mode runs them.
class EncounterLinkOverLoopback : public test::EncounterWorld
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        auth = std::make_unique<AuthServer>(test::quickAuthServerSettings(folder, &clock));
        EncounterWorld::SetUp();
        BackEndHost::Settings settings;
        settings.idTokens = &auth->idTokens();
        settings.auth = auth.get();
        settings.clock = &clock;
        settings.store = sqlite;
        host = std::make_unique<BackEndHost>(settings, backEndActions());
        ASSERT_TRUE(host->listen());
        client = test::authClientFor(host->baseUrl(), &clock);
        SecureApi::configure({host->baseUrl(), client.get(), nullptr});
    }

    void TearDown() override
    {
        SecureApi::configure({});
        EncounterWorld::TearDown();
    }

    /// Signs the clinic's owner up and gives the world to that uid.
    QString signUpOwner()
    {
        const QString uid = runTask(client->createUserWithEmailAndPassword(u"owner@example.in"_s,
                                                                           u"owner pass 1"_s))
                                .uid;
        clinic = uid;
        clinicQueue = uid + u"_2026-03-12"_s;
        put(u"users/"_s + uid, with(test::clinicOwnerProfile(), {{u"uid"_s, uid}}));
        put(QueueSchema::path(clinicQueue), test::paymentQueue(uid));
        put(PatientSchema::path(uid, patientId), Value(test::patientRecord(uid, patientId)));
        put(TokenSchema::path(clinicQueue, number), test::paidOnlineBooking(uid, number, date));
        return uid;
    }

    std::unique_ptr<AuthServer> auth;
    std::unique_ptr<BackEndHost> host;
    std::unique_ptr<RestAuthClient> client;
    QString clinic;
    QString clinicQueue;
};

TEST_F(EncounterLinkOverLoopback, APaidBookingIsLinkedOnceAndThenSaved)
{
    signUpOwner();
    const EncounterService service(*store, clock);
    const QString path = TokenSchema::path(clinicQueue, number);
    const Value booking
        = runTask(service.loadToken(visitTokenAddress(clinic, clinicQueue, number)));
    ASSERT_TRUE(EncounterService::requiresPatientLink(booking));
    EXPECT_EQ(refusal(service.save(0, {u"Paracetamol"_s},
                                   visitTokenAddress(clinic, clinicQueue, number), patientId)),
              "Confirm the selected patient before saving this visit. Reopen the prescription.");

    const Value linked = runTask(service.linkSelectedPatient(
        visitTokenAddress(clinic, clinicQueue, number), patientId, booking));
    EXPECT_EQ(linked[u"patientId"], Value(patientId));
    EXPECT_EQ(linked[u"customerName"], Value(u"Ravi Kumar"_s));
    EXPECT_FALSE(EncounterService::requiresPatientLink(linked));
    const std::optional<Timestamp> linkedAt = updateTime(path);

    // A second link of the same visit, as after a lost reply, changes nothing.
    EXPECT_EQ(runTask(service.linkSelectedPatient(visitTokenAddress(clinic, clinicQueue, number),
                                                  patientId, booking)),
              linked);
    EXPECT_EQ(updateTime(path), linkedAt);

    // The back end's refusals reach the caller as they are.
    put(TokenSchema::path(clinicQueue, 8),
        with(test::paidOnlineBooking(clinic, 8, date), {{u"customerPhone"_s, "9800000000"}}));
    const Value other = runTask(service.loadToken(visitTokenAddress(clinic, clinicQueue, 8)));
    try {
        runTask(service.linkSelectedPatient(visitTokenAddress(clinic, clinicQueue, 8), patientId,
                                            other));
        ADD_FAILURE() << "the link should have been refused";
    } catch (const SecureApiException &e) {
        EXPECT_EQ(e.message(), u"The selected patient does not match this visit."_s);
        EXPECT_EQ(e.code(), std::optional(u"failed-precondition"_s));
    }

    const Value saved = runTask(service.save(
        0, {u"Paracetamol"_s}, visitTokenAddress(clinic, clinicQueue, number), patientId));
    EXPECT_EQ(saved[u"encounterRevision"], Value(1));
    EXPECT_EQ(saved[u"customerName"], Value(u"Ravi Kumar"_s));
}

} // namespace
} // namespace parvelo::encounter_link_test
