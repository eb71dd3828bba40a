/*
 * Drives the booking controller without its form: a test sets the access, types, presses, and
 * compares what the fake back end received with what the controller reports. A fresh press(true)
 * registers a politician visit and ends in a visitId, while a fresh press(false) issues an office
 * token and opens a slip. Both go through the booking submission, which freezes the payload under
 * a request id, keeps it through a failure and drops it on success. That frozen request also
 * travels in the draft data, so another controller can restore it and send it again.
 */
#include "ui/visitors/visitor_booking_controller.h"

#include "models/drafts/private_draft_scope.h"
#include "models/visitors/politician_visit.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "services/drafts/private_draft_controller.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/shell/test_session.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::visitor_booking_controller_test {
namespace {

using namespace test;

const QString kRegisterAction = PoliticianVisitSchema::registerAction.toString();
// The fixture's clock stands on this date, so day 0 means kToday and day 1 means kTomorrow.
// Changing kNow means changing both strings.
const QString kToday = u"2026-01-05"_s;
const QString kTomorrow = u"2026-01-06"_s;

// The defaults describe an owner who may book. Each refusal changes one argument, so a failing row
// points to the single condition that was not honoured.
BusinessAccess accessTo(const QString &businessId, bool canControlQueue = true,
                        bool registrationPending = false)
{
    BusinessAccess::Fields fields;
    fields.allowed = true;
    fields.registrationPending = registrationPending;
    fields.canControlQueue = canControlQueue;
    fields.businessId = businessId;
    fields.role = u"owner"_s;
    return BusinessAccess(fields);
}

/// The slip as the form opens it: counted, and closed at once.
QCoro::Task<> countSlip(std::shared_ptr<QList<qint64>> shown, IssuedToken token)
{
    // Both parameters are taken by value, so the coroutine's frame holds its own share of the list
    // and its own token. Token 3 leaves the list as {3}.
    shown->append(token.tokenNumber());
    co_return;
}

/// The controller alone, without its form: the owner signed in, an access the test sets, and
/// a back end whose answers the test scripts.
class VisitorBookingControllerTest : public BusinessAccessWorld
{
protected:
    static inline const Timestamp kNow = *Timestamp::fromIso8601(u"2026-01-05T10:00:00Z"_s);

    void SetUp() override
    {
        // The base fixture is set up first, so the clock and the signed-in owner set here are the
        // ones in force when make() builds a session.
        BusinessAccessWorld::SetUp();
        clock.setNow(kNow);
        auth.addAccount(ownerUid, u"owner@example.in"_s, u"secret1"_s);
        auth.setCurrentUser(ownerUid);
    }

    void TearDown() override
    {
        // Waits for the draft store to finish its work before the base class takes its world down,
        // so that no draft task is still running by then.
        runTask(drafts.whenIdle());
        BusinessAccessWorld::TearDown();
    }

    // The controller asks for access through a callback that reads the member at each call, so a
    // test may swap it at any time. That callback captures this, so the controller must not
    // outlive the fixture. The slip list is captured as a shared pointer: clear it in place,
    // because assigning a new list would leave existing controllers writing to the old one.
    std::unique_ptr<VisitorBookingController> make(StaffBookingKind kind = StaffBookingKind::walkIn,
                                                   const QString &businessId = ownerUid)
    {
        return std::make_unique<VisitorBookingController>(
            testSession({.auth = auth,
                         .firestore = *client,
                         .clock = clock,
                         .urls = urls,
                         .drafts = drafts,
                         .secureAction = backEnd.call()}),
            businessId, kind, [this] { return access(); },
            [shown = slips](IssuedToken token) { return countSlip(shown, std::move(token)); });
    }

    static void fill(VisitorBookingController &booking)
    {
        // The spaces around name, address and reason are deliberate: the payload checks expect the
        // name trimmed to राम कुमार.
        booking.setTyping({.name = u"  राम कुमार "_s,
                           .phone = u"9876543210"_s,
                           .address = u" वार्ड 4, सीकर "_s,
                           .reason = u"  सड़क की मरम्मत  "_s});
        booking.setGender(u"Male"_s);
    }

    /// The office's token `number` for the day `dateKey`, as the back end confirms it.
    static ValueMap tokenReply(const QString &dateKey, qint64 number)
    {
        // The number appears at the top level and again inside data, both from one argument, so
        // the two always agree. Callers pass the day they expect the request to name.
        return {{u"tokenNumber"_s, Value(number)},
                {u"data"_s,
                 Value(ValueMap {{u"businessId"_s, ownerUid},
                                 {u"queueDate"_s, dateKey},
                                 {u"tokenNumber"_s, Value(number)},
                                 {u"customerName"_s, u"राम कुमार"_s}})}};
    }

    FakeAuthClient auth;
    FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Built from draftStorage, so it must stay declared below it: members are constructed in
    // declaration order and destroyed in reverse.
    PrivateDraftStore drafts {draftStorage, clock};
    FakeSecureAction backEnd;
    std::function<BusinessAccess()> access = [] { return accessTo(ownerUid); };
    std::shared_ptr<QList<qint64>> slips = std::make_shared<QList<qint64>>();
};

TEST_F(VisitorBookingControllerTest, APressWithoutTheRightToBookHereFreezesAndSendsNothing)
{
    const struct
    {
        const char *name;
        bool onPolitician;
        // A function, not a ready value, so that the last row can throw when asked for the scope.
        // The message of that StateError is then what the user sees.
        std::function<BusinessAccess()> access;
        bool signedIn;
        QString shown;
    } refusals[] = {
        {"politician, another business", true, [] { return accessTo(u"other-office"_s); }, true,
         PoliticianVisitText::notAuthorised},
        {"politician, registration still open", true, [] { return accessTo(ownerUid, true, true); },
         true, PoliticianVisitText::notAuthorised},
        {"politician, no queue control", true, [] { return accessTo(ownerUid, false); }, true,
         PoliticianVisitText::notAuthorised},
        {"politician, nobody signed in", true, [] { return accessTo(ownerUid); }, false,
         u"फिर से लॉगिन करके विजिटर रजिस्टर करें।"_s},
        {"office, another business", false, [] { return accessTo(u"other-office"_s); }, true,
         u"Reopen your authorized business dashboard before booking."_s},
        {"office, no queue control", false, [] { return accessTo(ownerUid, false); }, true,
         u"Reopen your authorized business dashboard before booking."_s},
        {"no scope to ask", false,
         []() -> BusinessAccess { throw StateError(u"No business scope here."_s); }, true,
         u"No business scope here."_s},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        access = refusal.access;
        auth.setCurrentUser(refusal.signedIn ? std::optional(ownerUid) : std::nullopt);
        const auto booking = make();
        fill(*booking);
        // Read before the press, to prove below that a refusal does not use up the request id.
        const QString key = booking->bookingSubmission().requestId();
        runTask(booking->press(refusal.onPolitician));
        EXPECT_EQ(booking->error(), refusal.shown);
        EXPECT_FALSE(booking->busy());
        EXPECT_FALSE(booking->done());
        // Nothing frozen: the next press sends what is typed then, under the same key.
        EXPECT_FALSE(booking->bookingSubmission().pendingPayload());
        EXPECT_EQ(booking->bookingSubmission().requestId(), key);
        EXPECT_TRUE(booking->mayPress());
    }
    // Checked once after the loop: none of the seven refused presses may have reached the back
    // end.
    EXPECT_TRUE(backEnd.sent().isEmpty());
}

TEST_F(VisitorBookingControllerTest, AnOfficeTokenCarriesItsKindAndDayAndOpensItsSlipOnce)
{
    const struct
    {
        const char *name;
        StaffBookingKind kind;
        QString date;
        bool isVip;
        bool isEmergency;
    } kinds[] = {
        {"walk-in, for tomorrow", StaffBookingKind::walkIn, kTomorrow, false, false},
        {"VIP, always today", StaffBookingKind::vip, kToday, true, false},
        {"emergency, always today", StaffBookingKind::emergency, kToday, false, true},
    };
    for (const auto &row : kinds) {
        SCOPED_TRACE(row.name);
        // The list is shared by all controllers of the fixture, so it is emptied for each row;
        // otherwise the second row would find {3, 3}.
        slips->clear();
        const auto booking = make(row.kind);
        fill(*booking);
        // Every kind asks for tomorrow, but only the walk-in row sends 2026-01-06. VIP and
        // emergency bookings still send 2026-01-05.
        booking->setDay(1);
        backEnd.setReply(tokenReply(row.date, 3));
        runTask(booking->press(false));

        const FakeSecureAction::Sent &sent = backEnd.sent().back();
        EXPECT_EQ(sent.action, u"issueCounterToken"_s);
        EXPECT_EQ(sent.payload[u"date"].toText(), row.date);
        const ValueMap tokenData = sent.payload[u"tokenData"].map();
        EXPECT_EQ(tokenData[u"customerName"].toText(), u"राम कुमार"_s);
        EXPECT_EQ(tokenData[u"gender"].toText(), u"Male"_s);
        // Tests for the key, not its value: a flag that does not apply is left out of the payload,
        // not sent as false.
        EXPECT_EQ(tokenData.contains(u"isVip"_s), row.isVip);
        EXPECT_EQ(tokenData.contains(u"isEmergency"_s), row.isEmergency);
        ASSERT_TRUE(booking->issuedToken());
        EXPECT_EQ(booking->issuedToken()->tokenNumber(), 3);
        EXPECT_EQ(*slips, QList<qint64> {3});
        EXPECT_FALSE(booking->busy());
        EXPECT_FALSE(booking->bookingSubmission().pendingPayload());
        // Done: a second press issues nothing more.
        runTask(booking->press(false));
    }
    // Two presses in each of three rows make six, yet only three requests went out.
    EXPECT_EQ(backEnd.sent().size(), 3);
}

TEST_F(VisitorBookingControllerTest, TheFrozenRequestIsOnTheDeviceBeforeItLeavesAndGoneOnceDone)
{
    const auto booking = make();
    ASSERT_TRUE(booking->startDraft(
        ownerUid, [] { return true; }, true));
    // Loading the draft goes on after startDraft returns, so the test waits for it to end before
    // typing.
    ASSERT_TRUE(waitUntil([&] { return !booking->draft()->loading(); }));
    fill(*booking);
    // Must name the same scope the controller saves under. A wrong one would make the final check
    // pass for nothing, which is why the record is first required to exist.
    const PrivateDraftScope scope(ownerUid, ownerUid, PrivateDraftKind::visitorBooking.toString(),
                                  u"Politician_walkIn"_s, 0);
    // Holding the back end stops the press halfway, so the device can be inspected while the
    // request is under way. For the same reason the press is started with startTask: waiting for
    // it here would never end, as the release comes later.
    backEnd.hold();
    backEnd.setReply({{u"visitId"_s, u"v_1"_s}});
    const auto pressing = startTask(booking->press(true));
    ASSERT_TRUE(waitUntil([&] { return backEnd.waiting() == 1; }));

    const std::optional<PrivateDraftRecord> kept = runTask(drafts.load(scope));
    ASSERT_TRUE(kept);
    const Value submission = Value(kept->data())[u"bookingSubmission"];
    // The saved id and payload are those of the request now waiting, so a restart at this point
    // could send the same request again.
    EXPECT_EQ(submission[u"id"].toText(), booking->bookingSubmission().requestId());
    EXPECT_EQ(submission[u"payload"][u"name"].toText(), u"राम कुमार"_s);
    EXPECT_TRUE(booking->busy());
    EXPECT_FALSE(booking->mayPress());

    backEnd.release();
    ASSERT_TRUE(waitUntil([&] { return pressing->done(); }));
    EXPECT_EQ(booking->visitId(), u"v_1"_s);
    // Success removes the draft, so a finished booking cannot be restored and sent a second time.
    EXPECT_FALSE(runTask(drafts.load(scope)));
}

TEST_F(VisitorBookingControllerTest, ARequestKeptInADraftGoesAgainUnchangedAndOnlyForItsBusiness)
{
    const auto first = make();
    fill(*first);
    // After a timeout nobody knows whether the visit was registered, so the frozen request has to
    // survive the error for a later retry.
    backEnd.failWith(std::make_exception_ptr(SecureApiException(u"Timed out"_s)));
    runTask(first->press(true));
    ASSERT_TRUE(first->bookingSubmission().pendingPayload());
    EXPECT_EQ(first->error(), u"Timed out"_s);
    const ValueMap kept = first->draftData();
    const QString key = first->bookingSubmission().requestId();

    // Another office's form never sends this office's request.
    const auto elsewhere = make(StaffBookingKind::walkIn, u"other-office"_s);
    elsewhere->restoreDraft(kept);
    runTask(elsewhere->press(true));
    // The single request is the first controller's own. The other office's form sends nothing, yet
    // keeps the pending request instead of discarding it.
    EXPECT_EQ(backEnd.sent().size(), 1);
    EXPECT_FALSE(elsewhere->busy());
    EXPECT_TRUE(elsewhere->bookingSubmission().pendingPayload());

    // Whatever is typed or shown now, the press recovers exactly the frozen visit.
    const auto second = make();
    second->restoreDraft(kept);
    second->setTyping({.name = u"श्याम"_s, .phone = u"12"_s, .address = {}, .reason = {}});
    // A null exception pointer ends the scripted failure, so the next call gets the reply set
    // below.
    backEnd.failWith(nullptr);
    backEnd.setReply({{u"visitId"_s, u"v_1"_s}});
    // Pressed with false, as for an office token, yet the action sent is still the visit
    // registration: the frozen request decides, not the side now shown.
    runTask(second->press(false));
    ASSERT_EQ(backEnd.sent().size(), 2);
    EXPECT_EQ(backEnd.sent().at(1).action, kRegisterAction);
    // Equal payloads include the same idempotency key, which lets a back end recognise a repeat
    // instead of registering a second visit. The newly typed name and phone appear nowhere in it.
    EXPECT_EQ(backEnd.sent().at(1).payload, backEnd.sent().at(0).payload);
    EXPECT_EQ(backEnd.sent().at(1).payload[u"idempotencyKey"].toText(), key);
    EXPECT_EQ(second->visitId(), u"v_1"_s);
    EXPECT_FALSE(second->error());
}

TEST_F(VisitorBookingControllerTest, ARestoredDraftComesBackAsTheFormCanTakeIt)
{
    const struct
    {
        const char *name;
        StaffBookingKind kind;
        // Holds only the fields under test, so each row also shows that missing ones come back
        // empty, unset or as day 0. For the phone, 98a76-543210123 loses its signs to become
        // 9876543210123, and its first ten digits, 9876543210, are kept.
        ValueMap stored;
        QString phone;
        std::optional<QString> gender;
        // Day 1 survives only for a walk-in draft kept today. Kept on 2026-01-04 it meant
        // 2026-01-05, which is now today, so it falls back to 0, as do a VIP booking and the
        // unknown day 7.
        int day;
    } stored[] = {
        {"phone with signs, too long",
         StaffBookingKind::walkIn,
         {{u"phone"_s, u"98a76-543210123"_s}},
         u"9876543210"_s,
         std::nullopt,
         0},
        {"known gender",
         StaffBookingKind::walkIn,
         {{u"gender"_s, u"Female"_s}},
         {},
         u"Female"_s,
         0},
        {"gender spelt otherwise",
         StaffBookingKind::walkIn,
         {{u"gender"_s, u"female"_s}},
         {},
         std::nullopt,
         0},
        {"gender not text",
         StaffBookingKind::walkIn,
         {{u"gender"_s, Value(qint64(1))}},
         {},
         std::nullopt,
         0},
        {"tomorrow kept today",
         StaffBookingKind::walkIn,
         {{u"day"_s, Value(qint64(1))}, {u"date"_s, kToday}},
         {},
         std::nullopt,
         1},
        {"tomorrow kept on an earlier day",
         StaffBookingKind::walkIn,
         {{u"day"_s, Value(qint64(1))}, {u"date"_s, u"2026-01-04"_s}},
         {},
         std::nullopt,
         0},
        {"tomorrow for a kind that books today",
         StaffBookingKind::vip,
         {{u"day"_s, Value(qint64(1))}, {u"date"_s, kToday}},
         {},
         std::nullopt,
         0},
        {"a day that is no choice",
         StaffBookingKind::walkIn,
         {{u"day"_s, Value(qint64(7))}, {u"date"_s, kToday}},
         {},
         std::nullopt,
         0},
    };
    for (const auto &draft : stored) {
        SCOPED_TRACE(draft.name);
        const auto booking = make(draft.kind);
        // The typed fields come back to the caller and are also held by the controller, so the
        // phone is checked in both places.
        const VisitorBookingTyping typing = booking->restoreDraft(draft.stored);
        EXPECT_EQ(typing.phone, draft.phone);
        EXPECT_EQ(booking->typing().phone, draft.phone);
        EXPECT_EQ(booking->gender(), draft.gender);
        EXPECT_EQ(booking->day(), draft.day);
        // The corrected day is what gets saved next, so a stale or unknown value does not return
        // with the following draft.
        EXPECT_EQ(booking->draftData()[u"day"].toInt(), draft.day);
        EXPECT_FALSE(booking->bookingSubmission().pendingPayload());
    }
}

} // namespace
} // namespace parvelo::visitor_booking_controller_test
