/*
 * Tests the service that moves visitors through a politician's office, follows them live and
 * registers new ones. Transition tests put documents into the SQLite server, run a change through
 * the service and its Firestore client, then read the store again or compare write times to show
 * that nothing was written. When a visitor enters or leaves, the visit and its day's session,
 * which names whoever is inside, have to change together, each with its own revision. A hook
 * between client and store lets a test alter something in the middle of a transaction.
 * Registration takes another path, through a fake secure action whose sent payloads are inspected.
 */
#include "services/visitors/politician_visit_service.h"

#include "backend/store/sqlite_document_server.h"
#include "models/accounts/user_schema.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api_exception.h"
#include "services/shell/live_stream.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/sqlite_server_test.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::politician_visit_service_test {
namespace {

using test::fields;
using test::runTask;
using test::with;
using Status = PoliticianVisitStatus;
using Action = PoliticianVisitAction;
namespace Schema = PoliticianVisitSchema;
namespace Text = PoliticianVisitText;

const QString kOwner = u"owner-1"_s;
const QString kStaff = u"staff-1"_s;
const QString kStaffPhone = u"+919812345678"_s;
const QString kStranger = u"owner-2"_s;
// 15:30 in India on 5 January.
const Timestamp kNow = *Timestamp::fromIso8601(u"2026-01-05T10:00:00Z"_s);
// The same day as kToday. The watches and the registration take a date, while the documents and
// their paths use the text.
const QDate kDay(2026, 1, 5);
const QString kToday = u"2026-01-05"_s;
const QString kYesterday = u"2026-01-04"_s;
const QString kTomorrow = u"2026-01-06"_s;

// The defaults describe an office that may change visits. A test passes only the field it wants to
// break, so a refusal can be traced to that field.
Value officeProfile(std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"role"_s, u"owner"_s},
                        {u"status"_s, u"active"_s},
                        {u"category"_s, u"Politician"_s},
                        {u"businessName"_s, u"जन सेवा कार्यालय"_s}}),
                changes);
}

// The created offset moves createdAt alone, which gives the page test its order. updatedAt stays
// at kNow, so a test can tell the seeded time from one written by a change.
Value visitData(Status status, qint64 revision, const QString &date = kToday,
                std::chrono::seconds created = 0s)
{
    return fields({{u"businessId"_s, kOwner},
                   {u"date"_s, date},
                   {u"name"_s, u"राम कुमार"_s},
                   {u"phone"_s, u"+919876543210"_s},
                   {u"address"_s, u"Ward 4, Sikar"_s},
                   {u"reason"_s, u"सड़क की मरम्मत"_s},
                   {u"status"_s, politicianVisitStatusText(status)},
                   {u"revision"_s, Value(revision)},
                   {u"createdAt"_s, Value(kNow + created)},
                   {u"updatedAt"_s, Value(kNow)},
                   {u"updatedBy"_s, kOwner}});
}

// An empty current means that nobody is inside. The revision counts changes of the session and is
// independent of the visit's revision, so tests seed the two with different numbers.
Value sessionData(const QString &current, qint64 revision, const QString &date = kToday)
{
    return fields({{u"schemaVersion"_s, Value(qint64(1))},
                   {u"businessId"_s, kOwner},
                   {u"date"_s, date},
                   {u"currentVisitId"_s, current},
                   {u"revision"_s, Value(revision)},
                   {u"updatedAt"_s, Value(kNow)},
                   {u"updatedBy"_s, kOwner}});
}

/// The message a task fails with; "" when it succeeds.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    // Only a UserFacingError becomes a message. Another exception passes through and fails the
    // test instead of looking like a refusal.
    try {
        runTask(std::move(task));
    } catch (const UserFacingError &error) {
        return error.message();
    }
    return {};
}

/// Passes every call on; once a read that includes `path` has answered, runs `afterRead`
/// (once), as the owner changing something while the transaction waits would.
class ReadHookServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Compared as a whole with each path of a batch, so it must be the full document path, set
    // before the change starts.
    QString path;
    std::function<void()> afterRead;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        return hookedGet(this, std::move(caller), std::move(paths));
    }

private:
    static QCoro::Task<std::vector<std::optional<StoredDocument>>>
    hookedGet(ReadHookServer *self, CallerIdentity caller, std::vector<QString> paths)
    {
        // The paths are copied into the call because they are searched after it has answered; the
        // caller is not needed again and can be moved.
        auto running = self->inner()->batchGet(std::move(caller), paths);
        auto result = co_await running;
        const bool hit = std::find(paths.begin(), paths.end(), self->path) != paths.end();
        // The exchange empties afterRead before running it, so a retry that reads the same path
        // passes without a second run. The result was fetched earlier, so the transaction goes on
        // with the state from before the hook, and its commit has to discover the difference.
        if (hit && self->afterRead)
            std::exchange(self->afterRead, {})();
        co_return result;
    }
};

/// A politician's office over the real local store, its owner signed in, a staff member with
/// a controlling visitor grant, and a clock that stands still at 15:30 in India.
class PoliticianVisitWorld : public test::SqliteServerTest
{
public:
    using SqliteServerTest::put;
    using SqliteServerTest::read;
    using SqliteServerTest::updateTime;

protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        if (HasFatalFailure())
            return;
        // The client talks to the store through the hook, which only forwards until a test sets
        // afterRead.
        hook = std::make_shared<ReadHookServer>(sqlite);
        client = std::make_unique<Firestore>(hook, CallerIdentity {kOwner, {}});
        auth.addAccount(kOwner, u"owner1@example.in"_s, u"secret1"_s);
        auth.addAccount({kStaff, u"staff1@example.in"_s, u"secret2"_s, false, kStaffPhone, {}});
        // The stranger carries the staff member's phone number, the one the grant names, so a
        // matching phone alone cannot explain why a change under this account is refused.
        auth.addAccount({kStranger, u"other@example.in"_s, u"secret3"_s, false, kStaffPhone, {}});
        auth.setCurrentUser(kOwner);
        put(UserSchema::path(kOwner), officeProfile());
        // The last argument is the control over visits. With false the grant exists, but the
        // access tests expect the same staff member to be refused.
        put(grantPath(), StaffGrantSchema::visitorGrantData(kOwner, kStaffPhone, true));
        // Tests switch the account and move the clock after this point, and rely on the service
        // seeing both.
        service = std::make_unique<PoliticianVisitService>(secure.call(), *client, auth, clock);
    }

    void TearDown() override
    {
        // The service was built on the client, so it goes first, before the client is terminated.
        service.reset();
        runTask(client->terminate());
    }

public:
    // The grant is found by business and phone number, not by the staff account's uid. That is why
    // a staff account without a phone is refused in the access tests.
    static QString grantPath() { return StaffGrantSchema::visitorGrantPath(kOwner, kStaffPhone); }
    static QString visitPath(const QString &id) { return Schema::visitPath(kOwner, id); }
    static QString sessionPath(const QString &date = kToday)
    {
        return Schema::sessionPath(kOwner, date);
    }

    // The business is kOwner whoever acts; only the actor varies. The expected revision is the one
    // the screen last saw, and a stored visit with any other revision is answered with
    // Text::changed.
    static PoliticianVisitTransition request(Action action, const QString &visitId, qint64 expected,
                                             const QString &actor = kOwner)
    {
        PoliticianVisitTransition r;
        r.action = action;
        r.actorUid = actor;
        r.expectedRevision = expected;
        r.businessId = kOwner;
        r.visitId = visitId;
        return r;
    }

    // Hands back the task instead of its result, so a test can run it to its end, catch its
    // failure or keep two going at the same time.
    QCoro::Task<PoliticianVisit> change(Action action, const QString &visitId, qint64 expected,
                                        const QString &actor = kOwner)
    {
        return service->transition(request(action, visitId, expected, actor));
    }

    /// The visit's and the day's session's write times: equal before and after means nothing
    /// was written to either.
    std::pair<std::optional<Timestamp>, std::optional<Timestamp>>
    writeTimes(const QString &visitId, const QString &date = kToday)
    {
        return {updateTime(visitPath(visitId)), updateTime(sessionPath(date))};
    }

    void signInStaff() { auth.setCurrentUser(kStaff); }

    // Deletes directly on the SQLite server, past the client and the hook. The table-driven tests
    // also call it for documents that do not exist yet, to start each case from the same state.
    void remove(const QString &path)
    {
        DocumentWrite write;
        write.kind = DocumentWrite::Kind::Delete;
        write.path = path;
        sqlite->commitWrites({write});
    }

    ManualClock clock {kNow};
    std::shared_ptr<ReadHookServer> hook;
    std::unique_ptr<Firestore> client;
    test::FakeAuthClient auth;
    test::FakeSecureAction secure;
    std::unique_ptr<PoliticianVisitService> service;
};

// --------------------------------------------------------------------------- status table

TEST_F(PoliticianVisitWorld, EveryStatusAndActionOverRealTransactions)
{
    // Marks a pair that must be refused. Nine of the 25 pairs are allowed, and the last two rows
    // allow nothing, so those statuses are final. The table is indexed by position, so its rows
    // and columns must follow politicianVisitStatuses and politicianVisitActions.
    constexpr std::optional<Status> no = std::nullopt;
    // Rows in status order, columns call, hold, decline, complete, wait.
    const std::array<std::array<std::optional<Status>, 5>, 5> expected = {{
        {Status::called, Status::held, Status::declined, no, no},
        {no, Status::held, Status::declined, Status::completed, no},
        {Status::called, no, Status::declined, no, Status::waiting},
        {no, no, no, no, no},
        {no, no, no, no, no},
    }};
    for (std::size_t s = 0; s < politicianVisitStatuses.size(); ++s) {
        for (std::size_t a = 0; a < politicianVisitActions.size(); ++a) {
            const Status status = politicianVisitStatuses[s].status;
            const Action action = politicianVisitActions[a];
            // For example v-1-3 is a called visit being completed: the visit goes from revision 3
            // to 4 with the status completed, and its session from revision 4 to 5 with nobody
            // inside.
            const QString id = u"v-%1-%2"_s.arg(s).arg(a);
            const QString date = u"2026-01-05"_s;
            SCOPED_TRACE(id.toStdString());
            // Each pair on a day of its own would need today's date, so every pair gets a
            // fresh session: removed, or naming this visit when it is inside.
            remove(sessionPath(date));
            put(visitPath(id), visitData(status, 3, date));
            // A called visit must be the one its session names. Without this the allowed actions
            // on it would be refused with Text::changed and the table could not be checked.
            if (status == Status::called)
                put(sessionPath(date), sessionData(id, 4, date));
            // Taken after the seeding writes, so that only the change itself can make a
            // difference.
            const auto before = writeTimes(id);

            const QString failure = failureOf(change(action, id, 3));
            const Value visit = read(visitPath(id));
            const Value session = read(sessionPath(date));
            if (!expected[s][a]) {
                EXPECT_EQ(failure, Text::notAvailable);
                // A refusal must come before any write, to the visit as well as to the session.
                EXPECT_EQ(writeTimes(id), before);
                continue;
            }
            ASSERT_EQ(failure, u""_s);
            EXPECT_EQ(visit[u"status"], Value(politicianVisitStatusText(*expected[s][a])));
            EXPECT_EQ(visit[u"revision"], Value(qint64(4)));
            EXPECT_EQ(visit[u"updatedBy"], Value(kOwner));
            EXPECT_TRUE(visit[u"updatedAt"].isTimestamp());
            // Both the seeded time and the service's clock are kNow, so a different value shows
            // that the field was written anew and not from that clock.
            EXPECT_NE(visit[u"updatedAt"], Value(kNow));
            // The creation time and the reason stand for the fields that a transition has to carry
            // over untouched.
            EXPECT_EQ(visit[u"createdAt"], Value(kNow));
            EXPECT_EQ(visit[u"reason"], Value(u"सड़क की मरम्मत"_s));
            if (*expected[s][a] == Status::called) {
                EXPECT_EQ(session[u"currentVisitId"], Value(id));
                // The session was removed for this pair, so the call creates it complete with its
                // identity fields and starts counting at 1.
                EXPECT_EQ(session[u"revision"], Value(qint64(1)));
                EXPECT_EQ(session[u"schemaVersion"], Value(qint64(1)));
                EXPECT_EQ(session[u"businessId"], Value(kOwner));
                EXPECT_EQ(session[u"date"], Value(date));
                EXPECT_EQ(session[u"updatedBy"], Value(kOwner));
            } else if (status == Status::called) {
                // Whoever leaves, by hold, decline or complete, clears the name. The session
                // document stays and counts on from the seeded 4.
                EXPECT_EQ(session[u"currentVisitId"], Value(u""_s));
                EXPECT_EQ(session[u"revision"], Value(qint64(5)));
            } else {
                // The visitor was not inside, so the change has no business with the session and
                // must not create one.
                EXPECT_TRUE(session.isNull());
            }
        }
    }
}

TEST_F(PoliticianVisitWorld, TheChangedVisitIsAnsweredAsWritten)
{
    put(visitPath(u"v1"_s), visitData(Status::waiting, 1));
    const PoliticianVisit changed = runTask(change(Action::call, u"v1"_s, 1));
    EXPECT_EQ(changed.id, u"v1"_s);
    EXPECT_EQ(changed.status, Status::called);
    EXPECT_EQ(changed.revision, 2);
    EXPECT_EQ(changed.date, kToday);
    // Parsed back from the store, so the answer has to match the document as it was written,
    // beyond the few values spelled out above.
    EXPECT_EQ(changed, PoliticianVisit::fromData(u"v1"_s, read(visitPath(u"v1"_s))));
}

// --------------------------------------------------------------------------- refusals

struct RefusalCase
{
    const char *name;
    // Runs after the loop has set up an active office with no visit and no session, so it adds
    // only what the case needs.
    std::function<void(PoliticianVisitWorld &)> arrange;
    Action action;
    // The revision the caller claims to have seen, not necessarily the stored one.
    qint64 expected;
    QString message;
};

TEST_F(PoliticianVisitWorld, RefusedChangesWriteNothing)
{
    const auto visit = [](Status status, qint64 revision) {
        return [status, revision](PoliticianVisitWorld &w) {
            w.put(visitPath(u"v1"_s), visitData(status, revision));
        };
    };
    // Chains two arrangements. Both are captured by value because the returned function runs
    // later, in the loop, when these parameters are gone.
    const auto also = [](std::function<void(PoliticianVisitWorld &)> first,
                         std::function<void(PoliticianVisitWorld &)> then) {
        return [first, then](PoliticianVisitWorld &w) {
            first(w);
            then(w);
        };
    };
    const auto session = [](const QString &current) {
        return
            [current](PoliticianVisitWorld &w) { w.put(sessionPath(), sessionData(current, 7)); };
    };
    const auto profile = [](Value data) {
        return [data](PoliticianVisitWorld &w) { w.put(UserSchema::path(kOwner), data); };
    };
    // The message tells the kinds of refusal apart: someoneInside when the session names another
    // visit, changed when the stored visit or session is not what the caller must have seen,
    // inactiveOffice when the profile does not qualify. An unknown stored status has a message of
    // its own.
    const std::vector<RefusalCase> cases = {
        {"CallWhileAnotherIsInside", also(visit(Status::waiting, 2), session(u"v2"_s)),
         Action::call, 2, Text::someoneInside},
        {"CallHeldWhileAnotherIsInside", also(visit(Status::held, 2), session(u"v2"_s)),
         Action::call, 2, Text::someoneInside},
        {"StaleRevisionThoughTheStatusAllows", visit(Status::waiting, 3), Action::hold, 2,
         Text::changed},
        {"NewerExpectedRevision", visit(Status::waiting, 3), Action::hold, 4, Text::changed},
        {"MissingVisit", [](PoliticianVisitWorld &) {}, Action::call, 1, Text::changed},
        {"VisitOfAnotherBusiness",
         [](PoliticianVisitWorld &w) {
             // The document lies under this owner's path but names another business. It is
             // answered like a missing visit.
             w.put(visitPath(u"v1"_s),
                   with(visitData(Status::waiting, 1), {{u"businessId"_s, kStranger}}));
         },
         Action::call, 1, Text::changed},
        {"CompleteCalledVisitTheSessionDoesNotName",
         also(visit(Status::called, 2), session(u"v2"_s)), Action::complete, 2, Text::changed},
        {"HoldCalledVisitTheSessionDoesNotName", also(visit(Status::called, 2), session(u"v2"_s)),
         Action::hold, 2, Text::changed},
        {"DeclineCalledVisitWithEmptySession", also(visit(Status::called, 2), session(u""_s)),
         Action::decline, 2, Text::changed},
        {"CompleteCalledVisitWithoutSession", visit(Status::called, 2), Action::complete, 2,
         Text::changed},
        {"StoredStatusUnknown",
         [](PoliticianVisitWorld &w) {
             // Not one of the known status texts. The change is refused rather than the status
             // being taken for some default.
             w.put(visitPath(u"v1"_s),
                   with(visitData(Status::waiting, 1), {{u"status"_s, u"inside"_s}}));
         },
         Action::call, 1, Text::invalidStatus},
        {"OfficeCategory",
         also(visit(Status::waiting, 1), profile(officeProfile({{u"category"_s, u"Office"_s}}))),
         Action::call, 1, Text::inactiveOffice},
        {"DeactivatedOffice",
         also(visit(Status::waiting, 1),
              profile(officeProfile({{u"accountDeactivated"_s, Value(true)}}))),
         Action::call, 1, Text::inactiveOffice},
        {"BlockedOffice",
         also(visit(Status::waiting, 1),
              profile(officeProfile({{u"adminAccessBlocked"_s, Value(true)}}))),
         Action::call, 1, Text::inactiveOffice},
        {"PendingOffice",
         also(visit(Status::waiting, 1), profile(officeProfile({{u"status"_s, u"pending"_s}}))),
         Action::call, 1, Text::inactiveOffice},
        {"MissingProfile",
         also(visit(Status::waiting, 1),
              [](PoliticianVisitWorld &w) { w.remove(UserSchema::path(kOwner)); }),
         Action::call, 1, Text::inactiveOffice},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh. Without the reset a profile blocked by one case would refuse
        // the next ones for the wrong reason.
        remove(visitPath(u"v1"_s));
        remove(sessionPath());
        put(UserSchema::path(kOwner), officeProfile());
        c.arrange(*this);
        // Null in the case of the missing visit, so the comparison at the end also shows that a
        // refused call does not create one.
        const Value visitBefore = read(visitPath(u"v1"_s));
        const auto before = writeTimes(u"v1"_s);
        EXPECT_EQ(failureOf(change(c.action, u"v1"_s, c.expected)), c.message);
        EXPECT_EQ(writeTimes(u"v1"_s), before);
        EXPECT_EQ(read(visitPath(u"v1"_s)), visitBefore);
    }
}

TEST_F(PoliticianVisitWorld, ConflictsAndAccessAreTheirOwnKindsOfError)
{
    put(visitPath(u"v1"_s), visitData(Status::completed, 1));
    EXPECT_TRUE(test::thrownBy<PoliticianVisitConflict>(
        [&] { runTask(change(Action::call, u"v1"_s, 1)); }));
    // The visit is still completed, so two grounds for refusal hold now, the status and the
    // office. The test expects the one about the office.
    put(UserSchema::path(kOwner), officeProfile({{u"category"_s, u"Clinic"_s}}));
    const auto refused
        = test::thrownBy<StateError>([&] { runTask(change(Action::call, u"v1"_s, 1)); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(dynamic_cast<const PoliticianVisitConflict *>(&*refused), nullptr);
}

TEST_F(PoliticianVisitWorld, HoldingOrDecliningAWaitingVisitLeavesTheSessionAlone)
{
    // Names a visitor who is none of the three below, so a change that touched the session would
    // disturb somebody else's stay.
    put(sessionPath(), sessionData(u"inside"_s, 7));
    const std::optional<Timestamp> sessionWritten = updateTime(sessionPath());
    put(visitPath(u"w1"_s), visitData(Status::waiting, 1));
    put(visitPath(u"w2"_s), visitData(Status::waiting, 1));
    put(visitPath(u"h1"_s), visitData(Status::held, 1));
    runTask(change(Action::hold, u"w1"_s, 1));
    runTask(change(Action::decline, u"w2"_s, 1));
    runTask(change(Action::wait, u"h1"_s, 1));
    // The hold above raised w1 from revision 1 to 2, so the decline has to expect 2.
    runTask(change(Action::decline, u"w1"_s, 2));
    EXPECT_EQ(read(visitPath(u"w1"_s))[u"status"], Value(u"declined"_s));
    EXPECT_EQ(read(visitPath(u"h1"_s))[u"status"], Value(u"waiting"_s));
    // The write time catches even a rewrite with the same contents, which the comparison of values
    // below would miss.
    EXPECT_EQ(updateTime(sessionPath()), sessionWritten);
    EXPECT_EQ(read(sessionPath()), sessionData(u"inside"_s, 7));
}

TEST_F(PoliticianVisitWorld, OneVisitorInsideAtATimeAcrossTheDay)
{
    put(visitPath(u"a"_s), visitData(Status::waiting, 1));
    put(visitPath(u"b"_s), visitData(Status::waiting, 1));
    runTask(change(Action::call, u"a"_s, 1));
    // The refused call leaves b at revision 1, which is why the later call of b still expects 1.
    EXPECT_EQ(failureOf(change(Action::call, u"b"_s, 1)), Text::someoneInside);
    runTask(change(Action::hold, u"a"_s, 2));
    EXPECT_EQ(read(sessionPath())[u"currentVisitId"], Value(u""_s));
    runTask(change(Action::call, u"b"_s, 1));
    runTask(change(Action::complete, u"b"_s, 2));
    // Visit a began at 1, became 2 when called and 3 when held. A held visitor can be called again
    // once the session is empty.
    runTask(change(Action::call, u"a"_s, 3));
    const Value session = read(sessionPath());
    EXPECT_EQ(session[u"currentVisitId"], Value(u"a"_s));
    // Counted over the five changes that touched the session: a in 1, a out 2, b in 3, b out 4, a
    // in 5. The refused call in between adds nothing.
    EXPECT_EQ(session[u"revision"], Value(qint64(5)));
}

TEST_F(PoliticianVisitWorld, TwoScreensCallingAtOnceLetOnlyOneVisitorIn)
{
    put(visitPath(u"a"_s), visitData(Status::waiting, 1));
    put(visitPath(u"b"_s), visitData(Status::held, 1));
    // Both changes are under way before either is waited for, so their transactions compete for
    // the same session document.
    TaskProbe<PoliticianVisit> first(change(Action::call, u"a"_s, 1));
    TaskProbe<PoliticianVisit> second(change(Action::call, u"b"_s, 1));
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    const bool firstIn = !first.error();
    // The two outcomes must differ: exactly one call succeeds. Which one is left open, so the
    // checks below work out the winner first.
    EXPECT_NE(firstIn, !second.error());
    const auto &refused = firstIn ? second : first;
    // The loser gets the ordinary conflict that a later caller would get, not an error about the
    // store's transaction.
    EXPECT_EQ(test::thrownMessage<PoliticianVisitConflict>([&] { refused.result(); }),
              Text::someoneInside);
    const QString inside = firstIn ? u"a"_s : u"b"_s;
    const QString outside = firstIn ? u"b"_s : u"a"_s;
    EXPECT_EQ(read(sessionPath())[u"currentVisitId"], Value(inside));
    // Written once, by the winner; a second write would have made it 2. The loser's visit likewise
    // keeps its first revision.
    EXPECT_EQ(read(sessionPath())[u"revision"], Value(qint64(1)));
    EXPECT_EQ(read(visitPath(outside))[u"revision"], Value(qint64(1)));
}

TEST_F(PoliticianVisitWorld, ASessionChangedWhileTheChangeRunsIsReadAgain)
{
    put(visitPath(u"a"_s), visitData(Status::waiting, 1));
    // Another screen calls someone in after this attempt read the empty session.
    hook->path = sessionPath();
    // The write lands between the read and the commit. The first attempt saw no session and would
    // let a in; the commit must fail on the changed session, and the next attempt finds b inside.
    hook->afterRead = [this] { put(sessionPath(), sessionData(u"b"_s, 1)); };
    const auto before = updateTime(visitPath(u"a"_s));
    EXPECT_EQ(failureOf(change(Action::call, u"a"_s, 1)), Text::someoneInside);
    // An empty hook proves that the session was read and the other screen's write really happened.
    EXPECT_FALSE(hook->afterRead);
    EXPECT_EQ(updateTime(visitPath(u"a"_s)), before);
    // The other screen's session must survive as it was put, not be overwritten by the attempt
    // that had read an older state.
    EXPECT_EQ(read(sessionPath()), sessionData(u"b"_s, 1));
}

TEST_F(PoliticianVisitWorld, IdsAreCheckedBeforeAnythingIsRead)
{
    struct IdCase
    {
        const char *name;
        // Spoils one id of a request that is otherwise well formed.
        std::function<void(PoliticianVisitTransition &)> change;
    };
    const std::vector<IdCase> cases = {
        {"VisitWithASlash", [](auto &r) { r.visitId = u"a/b"_s; }},
        {"EmptyVisit", [](auto &r) { r.visitId = u""_s; }},
        {"ActorWithBlanks", [](auto &r) { r.actorUid = u" owner-1"_s; }},
        {"BusinessWithASlash", [](auto &r) { r.businessId = u"owner-1/x"_s; }},
        {"BusinessUntrimmed", [](auto &r) { r.businessId = u"owner-1 "_s; }},
    };
    for (const IdCase &c : cases) {
        SCOPED_TRACE(c.name);
        PoliticianVisitTransition r = request(Action::call, u"v1"_s, 1);
        c.change(r);
        // No visit is stored in this test, so a lookup would end in Text::changed. Ids with blanks
        // around them are refused, not trimmed.
        EXPECT_EQ(test::thrownMessage<FormatError>([&] { runTask(service->transition(r)); }),
                  Text::invalidIdentity);
    }
}

// --------------------------------------------------------------------------- who may change

struct AccessCase
{
    const char *name;
    std::function<void(PoliticianVisitWorld &)> arrange;
    // The uid named in the request, which need not be the account signed in. Two cases let them
    // differ, and both are refused.
    QString actor;
    /// "" when the change goes through.
    QString message;
};

TEST_F(PoliticianVisitWorld, OnlyTheOwnerOrStaffWhoControlVisitsChange)
{
    // Replaces the whole grant document; the outer function takes the data and the returned one
    // applies it to the fixture.
    const auto grant
        = [](Value data) { return [data](PoliticianVisitWorld &w) { w.put(grantPath(), data); }; };
    const Value controlling = StaffGrantSchema::visitorGrantData(kOwner, kStaffPhone, true);
    const std::vector<AccessCase> cases = {
        {"Owner", [](PoliticianVisitWorld &) {}, kOwner, {}},
        {"StaffWithControl", [](PoliticianVisitWorld &w) { w.signInStaff(); }, kStaff, {}},
        {"StaffWithoutControl",
         [grant](PoliticianVisitWorld &w) {
             w.signInStaff();
             grant(StaffGrantSchema::visitorGrantData(kOwner, kStaffPhone, false))(w);
         },
         kStaff, Text::inactiveOffice},
        {"StaffWithADisabledGrant",
         [grant, controlling](PoliticianVisitWorld &w) {
             // Control is still on here, so the enabled flag has to be checked as well as the
             // control.
             w.signInStaff();
             grant(with(controlling, {{u"enabled"_s, Value(false)}}))(w);
         },
         kStaff, Text::inactiveOffice},
        {"StaffWhoseGrantNamesAnotherPhone",
         [grant, controlling](PoliticianVisitWorld &w) {
             // The grant stays at the path made from the staff member's phone, and only the number
             // inside differs. Finding a document at the path is therefore not enough.
             w.signInStaff();
             grant(with(controlling, {{u"phoneE164"_s, u"+919999999999"_s}}))(w);
         },
         kStaff, Text::inactiveOffice},
        {"StaffWithoutAGrant",
         [](PoliticianVisitWorld &w) {
             w.signInStaff();
             w.remove(grantPath());
         },
         kStaff, Text::inactiveOffice},
        {"StaffWithoutAVerifiedPhone",
         [](PoliticianVisitWorld &w) {
             // Replaces the staff account with one that has no phone number, although the grant
             // itself remains in place.
             w.auth.addAccount({kStaff, u"staff1@example.in"_s, u"secret2"_s, false, {}, {}});
             w.signInStaff();
         },
         kStaff, Text::inactiveOffice},
        {"ActingForAnotherSignedInAccount", [](PoliticianVisitWorld &) {}, kStaff,
         Text::inactiveOffice},
        {"OwnerUidWhileStaffIsSignedIn", [](PoliticianVisitWorld &w) { w.signInStaff(); }, kOwner,
         Text::inactiveOffice},
        {"NobodySignedIn", [](PoliticianVisitWorld &w) { w.auth.setCurrentUser(std::nullopt); },
         kOwner, Text::inactiveOffice},
    };
    for (const AccessCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the phone that one of the cases takes away, then the owner's sign-in and the
        // controlling grant, so the order of the cases does not matter.
        auth.addAccount({kStaff, u"staff1@example.in"_s, u"secret2"_s, false, kStaffPhone, {}});
        auth.setCurrentUser(kOwner);
        put(grantPath(), controlling);
        remove(sessionPath());
        put(visitPath(u"v1"_s), visitData(Status::waiting, 1));
        c.arrange(*this);
        const auto before = writeTimes(u"v1"_s);
        EXPECT_EQ(failureOf(change(Action::call, u"v1"_s, 1, c.actor)), c.message);
        if (c.message.isEmpty()) {
            // The visit and the session record the person who acted, so a staff member's change
            // carries the staff uid and not the business id.
            EXPECT_EQ(read(visitPath(u"v1"_s))[u"updatedBy"], Value(c.actor));
            EXPECT_EQ(read(sessionPath())[u"updatedBy"], Value(c.actor));
        } else {
            EXPECT_EQ(writeTimes(u"v1"_s), before);
        }
    }
}

TEST_F(PoliticianVisitWorld, AGrantWithdrawnUnderAnOpenScreenRefusesTheNextChange)
{
    signInStaff();
    put(visitPath(u"v1"_s), visitData(Status::waiting, 1));
    // Succeeds while the grant still gives control. The visitor is then inside, so completing
    // would be allowed by status and revision, and only the grant can stop it.
    runTask(change(Action::call, u"v1"_s, 1, kStaff));
    put(grantPath(), StaffGrantSchema::visitorGrantData(kOwner, kStaffPhone, false));
    const auto before = writeTimes(u"v1"_s);
    EXPECT_EQ(failureOf(change(Action::complete, u"v1"_s, 2, kStaff)), Text::inactiveOffice);
    // The visitor stays inside as far as the store is concerned; a refusal does not clear the
    // session.
    EXPECT_EQ(writeTimes(u"v1"_s), before);
}

TEST_F(PoliticianVisitWorld, AGrantWithdrawnWhileTheChangeRunsIsReadAgainAndRefuses)
{
    signInStaff();
    put(visitPath(u"v1"_s), visitData(Status::waiting, 1));
    // The owner switches control off after this attempt read the grant: the commit finds the
    // grant changed and the next attempt reads it again.
    hook->path = grantPath();
    hook->afterRead = [this] {
        put(grantPath(), StaffGrantSchema::visitorGrantData(kOwner, kStaffPhone, false));
    };
    // The hook writes the grant and neither of these two documents, so their times must stay equal
    // in spite of it.
    const auto before = writeTimes(u"v1"_s);
    EXPECT_EQ(failureOf(change(Action::call, u"v1"_s, 1, kStaff)), Text::inactiveOffice);
    EXPECT_FALSE(hook->afterRead);
    EXPECT_EQ(writeTimes(u"v1"_s), before);
}

TEST_F(PoliticianVisitWorld, SigningOutWhileTheChangeRunsWritesNothing)
{
    put(visitPath(u"v1"_s), visitData(Status::waiting, 1));
    hook->path = visitPath(u"v1"_s);
    // The signed-in account is not a stored document, so a commit cannot notice this switch the
    // way it notices a changed grant. The service has to look at the account again after its
    // reads.
    hook->afterRead = [this] { auth.setCurrentUser(kStranger); };
    const auto before = writeTimes(u"v1"_s);
    EXPECT_EQ(failureOf(change(Action::call, u"v1"_s, 1)), Text::inactiveOffice);
    EXPECT_EQ(writeTimes(u"v1"_s), before);
}

// --------------------------------------------------------------------------- other days

TEST_F(PoliticianVisitWorld, TheVisitorLeftInsideYesterdayMayStillBeCompleted)
{
    put(visitPath(u"v1"_s), visitData(Status::called, 2, kYesterday));
    // The session belongs to the visit's day, not to the clock's, and it has to name v1 for the
    // visit to be completed.
    put(sessionPath(kYesterday), sessionData(u"v1"_s, 3, kYesterday));
    const PoliticianVisit done = runTask(change(Action::complete, u"v1"_s, 2));
    EXPECT_EQ(done.status, Status::completed);
    const Value session = read(sessionPath(kYesterday));
    EXPECT_EQ(session[u"currentVisitId"], Value(u""_s));
    EXPECT_EQ(session[u"revision"], Value(qint64(4)));
    EXPECT_EQ(session[u"date"], Value(kYesterday));
    // Completing a visitor of yesterday must not open a session for today.
    EXPECT_TRUE(read(sessionPath()).isNull());
}

TEST_F(PoliticianVisitWorld, StaffWhoControlVisitsMayCompleteYesterdaysVisitorOthersMayNot)
{
    signInStaff();
    put(visitPath(u"v1"_s), visitData(Status::called, 2, kYesterday));
    put(sessionPath(kYesterday), sessionData(u"v1"_s, 3, kYesterday));
    put(grantPath(), StaffGrantSchema::visitorGrantData(kOwner, kStaffPhone, false));
    EXPECT_EQ(failureOf(change(Action::complete, u"v1"_s, 2, kStaff)), Text::inactiveOffice);
    put(grantPath(), StaffGrantSchema::visitorGrantData(kOwner, kStaffPhone, true));
    // Works with the same expected revision 2, because the refusal just before wrote nothing.
    EXPECT_EQ(failureOf(change(Action::complete, u"v1"_s, 2, kStaff)), u""_s);
    EXPECT_EQ(read(sessionPath(kYesterday))[u"updatedBy"], Value(kStaff));
}

struct OtherDayCase
{
    // The cases together draw the rule for other days: the one change allowed is completing a
    // visitor of an earlier day whom that day's session still names.
    const char *name;
    QString date;
    Status status;
    Action action;
    /// The session of that day names the visit.
    bool inside;
    // Empty when the change goes through, which is so for one case only. That visit is a year old,
    // so there is no short limit on how far back a visitor may be completed.
    QString message;
};

TEST_F(PoliticianVisitWorld, EveryOtherChangeOfAnotherDayIsRefused)
{
    // Completing is tested for the session after the day has been accepted, so a past visit that
    // its session does not name gives Text::changed instead of Text::notAvailable. For tomorrow
    // even a visitor named as inside is refused.
    const std::vector<OtherDayCase> cases = {
        {"HoldYesterdaysVisitorInside", kYesterday, Status::called, Action::hold, true,
         Text::notAvailable},
        {"DeclineYesterdaysVisitorInside", kYesterday, Status::called, Action::decline, true,
         Text::notAvailable},
        {"CallYesterdaysWaitingVisit", kYesterday, Status::waiting, Action::call, false,
         Text::notAvailable},
        {"HoldYesterdaysWaitingVisit", kYesterday, Status::waiting, Action::hold, false,
         Text::notAvailable},
        {"PutYesterdaysHeldVisitBack", kYesterday, Status::held, Action::wait, false,
         Text::notAvailable},
        {"CompleteYesterdaysCalledVisitTheSessionDoesNotName", kYesterday, Status::called,
         Action::complete, false, Text::changed},
        {"CompleteLastYearsVisitorInside", u"2025-01-05"_s, Status::called, Action::complete, true,
         u""_s},
        {"CallTomorrowsVisit", kTomorrow, Status::waiting, Action::call, false, Text::notAvailable},
        {"CompleteTomorrowsVisitorInside", kTomorrow, Status::called, Action::complete, true,
         Text::notAvailable},
    };
    for (const OtherDayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share a date, so the session left by one would otherwise put the next
        // one's visit inside.
        remove(sessionPath(c.date));
        put(visitPath(u"v1"_s), visitData(c.status, 2, c.date));
        if (c.inside)
            put(sessionPath(c.date), sessionData(u"v1"_s, 3, c.date));
        // Looks at the session of the case's own day; the default would watch today's, which none
        // of these changes concerns.
        const auto before = writeTimes(u"v1"_s, c.date);
        EXPECT_EQ(failureOf(change(c.action, u"v1"_s, 2)), c.message);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(writeTimes(u"v1"_s, c.date), before);
        }
    }
}

TEST_F(PoliticianVisitWorld, AtIndianMidnightTheDayClosesButItsVisitorMayLeave)
{
    put(visitPath(u"in"_s), visitData(Status::waiting, 1));
    put(visitPath(u"out"_s), visitData(Status::waiting, 1));
    runTask(change(Action::call, u"in"_s, 1));
    // 18:29:59 UTC is 23:59:59 in India; a second later it is the next day there.
    clock.setNow(*Timestamp::fromIso8601(u"2026-01-05T18:29:59Z"_s));
    // The last second of the day still counts as today, so the hold goes through and raises the
    // visit to revision 2.
    EXPECT_EQ(failureOf(change(Action::hold, u"out"_s, 1)), u""_s);
    clock.setNow(*Timestamp::fromIso8601(u"2026-01-05T18:30:00Z"_s));
    // Putting a held visit back is allowed on its own day, so only the change of day can refuse it
    // here. The calendar date in UTC is still 5 January, which shows that the Indian date decides.
    EXPECT_EQ(failureOf(change(Action::wait, u"out"_s, 2)), Text::notAvailable);
    EXPECT_EQ(failureOf(change(Action::hold, u"in"_s, 2)), Text::notAvailable);
    // The visitor was called before midnight and the session of that day still names him, so
    // leaving remains possible.
    EXPECT_EQ(failureOf(change(Action::complete, u"in"_s, 2)), u""_s);
    // The default path is that of 5 January, by now the day before.
    EXPECT_EQ(read(sessionPath())[u"currentVisitId"], Value(u""_s));
}

// --------------------------------------------------------------------------- live reads

template<typename Snapshot, typename T>
std::unique_ptr<LiveStream<Snapshot, T>> started(PoliticianVisitFeed<Snapshot, T> feed)
{
    // Moves the feed's source and reader into a stream with default options and starts it. The
    // callback is empty because the tests poll phase and value through waitUntil.
    auto stream = std::make_unique<LiveStream<Snapshot, T>>(
        std::move(feed.source), std::move(feed.read), LiveOptions {}, [] {});
    stream->start();
    return stream;
}

TEST_F(PoliticianVisitWorld, TheSessionAndAVisitAreFollowedLive)
{
    put(visitPath(u"v1"_s), visitData(Status::waiting, 1));
    const auto session = started(service->watchSession(kDay, kOwner));
    const auto visit = started(service->watchVisit(kOwner, u"v1"_s));
    // Follows a visit that does not exist. It must become ready with nothing in it, not fail or
    // stay loading.
    const auto missing = started(service->watchVisit(kOwner, u"nobody"_s));
    ASSERT_TRUE(waitUntil([&] {
        return session->phase() == LivePhase::ready && visit->phase() == LivePhase::ready
            && missing->phase() == LivePhase::ready;
    }));
    // There are two levels here: the outer value says that an answer has arrived, the inner one
    // whether the document exists.
    EXPECT_EQ(*session->value(), std::nullopt);
    EXPECT_EQ(*missing->value(), std::nullopt);
    ASSERT_TRUE(visit->value()->has_value());
    EXPECT_EQ((*visit->value())->status, Status::waiting);

    runTask(change(Action::call, u"v1"_s, 1));
    // The two documents are followed by separate streams, which may deliver the change in either
    // order, so the wait asks for both.
    ASSERT_TRUE(waitUntil([&] {
        return session->value() && session->value()->has_value() && visit->value()->has_value()
            && (*visit->value())->revision == 2;
    }));
    EXPECT_EQ((*session->value())->currentVisitId, u"v1"_s);
    EXPECT_EQ((*visit->value())->status, Status::called);
}

TEST_F(PoliticianVisitWorld, AnUnreadableSessionOrVisitIsSaidSo)
{
    // One field of each document is spoilt: a text where the revision needs a number, and a status
    // that is not known. Both streams must report this as its own phase, not as a missing
    // document.
    put(sessionPath(), with(sessionData(u"v1"_s, 1), {{u"revision"_s, u"one"_s}}));
    put(visitPath(u"v1"_s), with(visitData(Status::waiting, 1), {{u"status"_s, u"inside"_s}}));
    const auto session = started(service->watchSession(kDay, kOwner));
    const auto visit = started(service->watchVisit(kOwner, u"v1"_s));
    ASSERT_TRUE(waitUntil([&] {
        return session->phase() == LivePhase::unreadable && visit->phase() == LivePhase::unreadable;
    }));
}

TEST_F(PoliticianVisitWorld, WatchesCheckTheirIdsAtOnce)
{
    // No task is run and no stream is started: the call itself must throw, before there is a feed
    // to follow.
    EXPECT_EQ(test::thrownMessage<FormatError>([&] { service->watchSession(kDay, u"a/b"_s); }),
              Text::invalidIdentity);
    EXPECT_EQ(test::thrownMessage<FormatError>([&] { service->watchVisit(kOwner, u" v1"_s); }),
              Text::invalidIdentity);
    EXPECT_EQ(test::thrownMessage<FormatError>([&] { service->watchVisit(u""_s, u"v1"_s); }),
              Text::invalidIdentity);
    // An empty list of statuses is an error, whereas no list at all means that there is no filter.
    EXPECT_EQ(test::thrownMessage<FormatError>(
                  [&] { service->watchPage(std::nullopt, kDay, kOwner, std::vector<Status> {}); }),
              Text::chooseStatus);
    EXPECT_EQ(test::thrownMessage<FormatError>(
                  [&] { service->watchPage(std::nullopt, kDay, u"x/y"_s, std::nullopt); }),
              Text::invalidIdentity);
}

TEST_F(PoliticianVisitWorld, AFullPageOffersANextOneThatMayBeEmpty)
{
    // Fifty of the day, in pairs created at the same moment so that the id breaks the tie,
    // stored out of order; one of another day.
    std::vector<DocumentWrite> writes;
    // Counts down, so v49 is stored first and must still come last. Halving i gives v48 and v49
    // the same creation time of 24 seconds, and only the id can order them.
    for (int i = 49; i >= 0; --i) {
        DocumentWrite write;
        write.path = visitPath(u"v%1"_s.arg(i, 2, 10, QChar(u'0')));
        write.data = visitData(i % 3 == 0 ? Status::held : Status::waiting, 1, kToday,
                               std::chrono::seconds(i / 2));
        writes.push_back(write);
    }
    DocumentWrite other;
    other.path = visitPath(u"yesterday"_s);
    other.data = visitData(Status::waiting, 1, kYesterday);
    writes.push_back(other);
    // Writes all 51 documents to the server in one commit, before a page is watched.
    sqlite->commitWrites(writes);

    const auto first = started(service->watchPage(std::nullopt, kDay, kOwner, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return first->phase() == LivePhase::ready; }))
        << int(first->phase());
    const PoliticianVisitPage &page = *first->value();
    // The visit of yesterday is the one missing from the 51 stored.
    ASSERT_EQ(page.visits.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(page.visits[std::size_t(i)].id, u"v%1"_s.arg(i, 2, 10, QChar(u'0')));
    // A full page promises more although nothing follows. The page can only tell that it was
    // filled, which is why the next one has to cope with being empty.
    EXPECT_TRUE(page.hasMore);
    ASSERT_TRUE(page.last);
    EXPECT_EQ(page.last->id(), u"v49"_s);

    // Continues after the last entry of the first page, with the same day, business and filter;
    // v49 must not appear again.
    const auto next = started(service->watchPage(page.last, kDay, kOwner, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return next->phase() == LivePhase::ready; }));
    EXPECT_TRUE(next->value()->visits.empty());
    EXPECT_FALSE(next->value()->hasMore);
    // An empty page has no entry to continue from.
    EXPECT_FALSE(next->value()->last);

    // A filter of the held ones, a status named twice counting once.
    const auto held = started(service->watchPage(std::nullopt, kDay, kOwner,
                                                 std::vector<Status> {Status::held, Status::held}));
    ASSERT_TRUE(waitUntil([&] { return held->phase() == LivePhase::ready; })) << int(held->phase());
    // Every third number from 0 to 48 was stored as held, which makes 17. That is below the page
    // size, so there is no next page, and the ends of the list are v00 and v48.
    ASSERT_EQ(held->value()->visits.size(), 17u);
    EXPECT_FALSE(held->value()->hasMore);
    EXPECT_EQ(held->value()->visits.front().id, u"v00"_s);
    EXPECT_EQ(held->value()->visits.back().id, u"v48"_s);
}

TEST_F(PoliticianVisitWorld, ThePageFollowsChangesOfTheDay)
{
    put(visitPath(u"v1"_s), visitData(Status::waiting, 1));
    // The filter takes the waiting and the held, so declining the only visit makes it leave the
    // page without being deleted.
    const auto open = started(service->watchPage(
        std::nullopt, kDay, kOwner, std::vector<Status> {Status::waiting, Status::held}));
    ASSERT_TRUE(waitUntil([&] { return open->phase() == LivePhase::ready; }));
    ASSERT_EQ(open->value()->visits.size(), 1u);
    runTask(change(Action::decline, u"v1"_s, 1));
    ASSERT_TRUE(waitUntil([&] { return open->value() && open->value()->visits.empty(); }));
}

// --------------------------------------------------------------------------- registration

PoliticianVisitRegistration registration()
{
    // A request that is accepted as it stands. The free texts and the phone carry blanks around
    // them to show the trimming; the ids and the key carry none.
    PoliticianVisitRegistration r;
    r.actorUid = kStaff;
    r.businessId = kOwner;
    r.date = kDay;
    // Twenty characters of letters, digits and an underscore. The cases further down refuse keys
    // of 15 and 101 characters and one with a dot.
    r.idempotencyKey = u"key_0123456789abcdef"_s;
    r.name = u"  राम कुमार "_s;
    r.phone = u" 9876543210 "_s;
    r.address = u"\tWard 4, Sikar\n"_s;
    r.reason = u"  सड़क की मरम्मत  "_s;
    return r;
}

TEST_F(PoliticianVisitWorld, RegistrationSendsTheTrimmedRequestAndAnswersTheVisit)
{
    secure.setReply({{u"visitId"_s, u"v_abc"_s}});
    EXPECT_EQ(runTask(service->registerVisit(registration())), u"v_abc"_s);
    // One registration must lead to one request, since the test looks only at the first.
    ASSERT_EQ(secure.sent().size(), 1);
    EXPECT_EQ(secure.sent().front().action, u"registerPoliticianVisit"_s);
    const ValueMap &payload = secure.sent().front().payload;
    const QStringList keys = {u"businessId"_s, u"date"_s,    u"idempotencyKey"_s, u"name"_s,
                              u"phone"_s,      u"address"_s, u"reason"_s};
    QStringList sentKeys;
    for (const auto &[key, value] : payload)
        sentKeys.append(key);
    // Comparing the lists checks the order of the keys as well, and that nothing else is sent. The
    // actor's uid is set in the request but does not appear in the payload.
    EXPECT_EQ(sentKeys, keys);
    EXPECT_EQ(payload.value(u"businessId"), Value(kOwner));
    EXPECT_EQ(payload.value(u"date"), Value(kToday));
    EXPECT_EQ(payload.value(u"idempotencyKey"), Value(u"key_0123456789abcdef"_s));
    EXPECT_EQ(payload.value(u"name"), Value(u"राम कुमार"_s));
    // Trimmed only: the number goes out as it was typed, without a country prefix being added.
    EXPECT_EQ(payload.value(u"phone"), Value(u"9876543210"_s));
    EXPECT_EQ(payload.value(u"address"), Value(u"Ward 4, Sikar"_s));
    EXPECT_EQ(payload.value(u"reason"), Value(u"सड़क की मरम्मत"_s));
}

struct RegistrationCase
{
    const char *name;
    // Changes the accepted request of registration(), mostly in one place. The cases with two
    // faults show which of them is reported first.
    std::function<void(PoliticianVisitRegistration &)> change;
    /// "" when it is sent.
    QString message;
};

TEST_F(PoliticianVisitWorld, RegistrationChecksInTheirOrderBeforeSending)
{
    // The order these cases fix is: the acting id, the name, the length of the phone, then address
    // and reason, the form of the phone, the business id and last the key. A screen showing the
    // first message depends on it.
    const std::vector<RegistrationCase> cases = {
        {"ActorWithASlash", [](auto &r) { r.actorUid = u"a/b"_s; }, Text::invalidIdentity},
        {"NoActorAndABlankBusiness",
         [](auto &r) {
             // Without an actor the business acts in its place, so its blank id is found at the
             // first step, before the empty name. With an actor given, the business id is checked
             // only near the end.
             r.actorUid.reset();
             r.businessId = u" "_s;
             r.name = u""_s;
         },
         Text::invalidIdentity},
        {"NoActorTheBusinessActs", [](auto &r) { r.actorUid.reset(); }, u""_s},
        {"ActorBeforeName",
         [](auto &r) {
             r.actorUid = u""_s;
             r.name = u""_s;
         },
         Text::invalidIdentity},
        {"BlankName", [](auto &r) { r.name = u"   "_s; }, Text::nameLimit},
        {"NameOf201", [](auto &r) { r.name = QString(201, u'न'); }, Text::nameLimit},
        {"NameOf200", [](auto &r) { r.name = QString(200, u'न'); }, u""_s},
        {"NameBeforePhone",
         [](auto &r) {
             // Both are empty, so the message shows that the name is looked at first.
             r.name = u""_s;
             r.phone = u""_s;
         },
         Text::nameLimit},
        {"BlankPhone", [](auto &r) { r.phone = u" "_s; }, Text::phoneLimit},
        {"PhoneOf31", [](auto &r) { r.phone = QString(31, u'9'); }, Text::phoneLimit},
        {"PhoneLengthBeforeAddress",
         [](auto &r) {
             // An empty phone already fails on its length, which is checked ahead of the address.
             r.phone = u""_s;
             r.address = u""_s;
         },
         Text::phoneLimit},
        {"BlankAddress", [](auto &r) { r.address = u"\n"_s; }, Text::addressLimit},
        {"AddressOf501", [](auto &r) { r.address = QString(501, u'a'); }, Text::addressLimit},
        {"BlankReason", [](auto &r) { r.reason = u""_s; }, Text::reasonLimit},
        {"ReasonOf2001", [](auto &r) { r.reason = QString(2001, u'a'); }, Text::reasonLimit},
        {"ReasonOf2000", [](auto &r) { r.reason = QString(2000, u'a'); }, u""_s},
        {"ReasonBeforePhoneForm",
         [](auto &r) {
             r.reason = u""_s;
             // Five digits pass the check of the length but not the one of the form. The message
             // about the reason shows that the form is checked only after all the lengths.
             r.phone = u"12345"_s;
         },
         Text::reasonLimit},
        {"PhoneWithPrefix", [](auto &r) { r.phone = u"+916123456789"_s; }, u""_s},
        {"PhoneStartingWith7", [](auto &r) { r.phone = u"7123456789"_s; }, u""_s},
        {"PhoneStartingWith8", [](auto &r) { r.phone = u"+918123456789"_s; }, u""_s},
        {"PhoneStartingWith5", [](auto &r) { r.phone = u"5123456789"_s; }, Text::phoneForm},
        {"PhoneStartingWith0", [](auto &r) { r.phone = u"0123456789"_s; }, Text::phoneForm},
        {"PrefixedPhoneStartingWith1", [](auto &r) { r.phone = u"+911234567890"_s; },
         Text::phoneForm},
        {"NineDigits", [](auto &r) { r.phone = u"987654321"_s; }, Text::phoneForm},
        {"ElevenDigits", [](auto &r) { r.phone = u"98765432101"_s; }, Text::phoneForm},
        {"PrefixWithoutPlus", [](auto &r) { r.phone = u"919876543210"_s; }, Text::phoneForm},
        {"PhoneWithASpace", [](auto &r) { r.phone = u"98765 43210"_s; }, Text::phoneForm},
        {"OtherCountryPrefix", [](auto &r) { r.phone = u"+449876543210"_s; }, Text::phoneForm},
        {"DevanagariDigits", [](auto &r) { r.phone = u"९८७६५४३२१०"_s; }, Text::phoneForm},
        {"BusinessWithASlash", [](auto &r) { r.businessId = u"a/b"_s; }, Text::invalidIdentity},
        {"PhoneFormBeforeBusiness",
         [](auto &r) {
             // Ten digits, but beginning with 1. The accepted numbers have ten digits starting
             // with 6, 7, 8 or 9, alone or behind +91.
             r.phone = u"1234567890"_s;
             r.businessId = u""_s;
         },
         Text::phoneForm},
        {"BusinessBeforeKey",
         [](auto &r) {
             // Both would be refused; the identity is reported before the key.
             r.businessId = u""_s;
             r.idempotencyKey = u""_s;
         },
         Text::invalidIdentity},
        {"KeyOf15", [](auto &r) { r.idempotencyKey = QString(15, u'k'); }, Text::invalidRequest},
        {"KeyOf101", [](auto &r) { r.idempotencyKey = QString(101, u'k'); }, Text::invalidRequest},
        {"KeyOf100", [](auto &r) { r.idempotencyKey = QString(100, u'k'); }, u""_s},
        {"KeyWithADot", [](auto &r) { r.idempotencyKey = u"key.0123456789abcdef"_s; },
         Text::invalidRequest},
    };
    // One reply serves all the cases that are accepted; the others must end before the secure
    // action is reached.
    secure.setReply({{u"visitId"_s, u"v_abc"_s}});
    for (const RegistrationCase &c : cases) {
        SCOPED_TRACE(c.name);
        PoliticianVisitRegistration r = registration();
        c.change(r);
        // The fake keeps the requests of earlier cases, so each case compares with the count
        // before it and not with zero.
        const qsizetype sentBefore = secure.sent().size();
        if (c.message.isEmpty()) {
            EXPECT_EQ(runTask(service->registerVisit(r)), u"v_abc"_s);
            EXPECT_EQ(secure.sent().size(), sentBefore + 1);
        } else {
            // Faults in the input are a FormatError, a different kind from the SecureApiException
            // that the back end's answers lead to.
            EXPECT_EQ(test::thrownMessage<FormatError>([&] { runTask(service->registerVisit(r)); }),
                      c.message);
            EXPECT_EQ(secure.sent().size(), sentBefore);
        }
    }
}

TEST_F(PoliticianVisitWorld, AnAnswerWithoutAUsableVisitIdCannotBeConfirmed)
{
    // Ways in which a reply can arrive without naming a visit: no field, an empty or malformed id,
    // a value that is not a text, and the id under another key.
    const std::vector<std::pair<const char *, ValueMap>> answers = {
        {"Nothing", {}},
        {"Empty", {{u"visitId"_s, u""_s}}},
        {"WithASlash", {{u"visitId"_s, u"a/b"_s}}},
        {"NotAText", {{u"visitId"_s, Value(qint64(7))}}},
        {"AnotherKey", {{u"id"_s, u"v_abc"_s}}},
    };
    for (const auto &[name, answer] : answers) {
        SCOPED_TRACE(name);
        secure.setReply(answer);
        const auto failure = test::thrownBy<SecureApiException>(
            [&] { runTask(service->registerVisit(registration())); });
        ASSERT_TRUE(failure);
        // The request was sent and answered, so the caller is told that the result could not be
        // confirmed, not that the visit was refused.
        EXPECT_EQ(failure->message(), Text::unconfirmed);
        // The missing code sets this failure apart from a refusal by the back end, which carries
        // one in the test below.
        EXPECT_FALSE(failure->code());
    }
}

TEST_F(PoliticianVisitWorld, TheBackEndsRefusalPassesUnchanged)
{
    // The fake gets a ready-made exception to throw in place of a reply, with a text and a code.
    secure.failWith(
        std::make_exception_ptr(SecureApiException(Text::notAuthorised, u"permission-denied"_s)));
    const auto failure = test::thrownBy<SecureApiException>(
        [&] { runTask(service->registerVisit(registration())); });
    ASSERT_TRUE(failure);
    // Text and code must both arrive as given, because the service adds nothing to a refusal and
    // does not replace it with its own message.
    EXPECT_EQ(failure->message(), Text::notAuthorised);
    EXPECT_EQ(failure->code(), u"permission-denied"_s);
}

} // namespace
} // namespace parvelo::politician_visit_service_test
