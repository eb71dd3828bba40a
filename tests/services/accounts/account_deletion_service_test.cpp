/*
 * Runs AccountDeletionService against a test world that holds a user's profile and deletion
 * request, and checks its one-shot request and its watch. The tests put the two documents in
 * place, set the signed-in user, call the service, then read the stored request back or collect
 * the answers of the watch. Expected failures are compared by their message text. The cases of one
 * table share the same world and service, so each case puts both documents again before it acts. A
 * server wrapper ends the session between two reads, and another test takes the store offline to
 * tell cached answers from confirmed ones.
 */
#include "services/accounts/account_deletion_service.h"

#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/store_exception.h"

#include "support/async/run_task.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/accounts/account_deletion_world.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::account_deletion_service_test {
namespace {

using namespace test;
using Status = AccountDeletionRequestStatus;
using World = AccountDeletionWorld;

// The expected texts come from the constants of the service and the schema, so the tests check
// which message is chosen and not how it is worded.
const QString kSession = AccountDeletionService::sessionChangedMessage;
const QString kOwnerOnly = AccountDeletionService::ownerOnlyMessage;
const QString kClosed = AccountDeletionService::alreadyDeactivatedMessage;
const QString kDamaged = AccountDeletionRequestSchema::malformedRecordMessage;
const QString kUnknownStatus = AccountDeletionRequestSchema::unknownStatusMessage;

/// The answers of one watch, in order: views, or the texts of failures.
struct Answers
{
    // Views and failures are kept in separate lists, so the order between a view and a failure is
    // not recorded.
    std::vector<AccountDeletionView> views;
    std::vector<QString> failures;
    // Counts both kinds of answer, so one number is enough to show that nothing more arrived.
    int count = 0;
};

// The callback holds its own share of `answers`, so an answer can be stored whether or not the
// test still holds its copy. The caller keeps the returned subscription to be able to cancel the
// watch.
Subscription follow(const AccountDeletionService &service, const QString &uid,
                    std::shared_ptr<Answers> answers)
{
    return service.watch(uid, [answers](const Outcome<AccountDeletionView> &answer) {
        ++answers->count;
        if (answer) {
            answers->views.push_back(answer.value());
        } else {
            // A failure that yields no user-facing text is stored as a question mark, so it is
            // still recorded and still ends a wait for failures.
            answers->failures.push_back(
                readFailure<UserFacingError>(answer.error(), [](const UserFacingError &e) {
                    return e.message();
                }).value_or(u"?"_s));
        }
    });
}

/// The real server, with the user signed out once `signOutAfter` reads have been answered,
/// as another window of the program could do while a request runs.
class SignOutAfterRead final : public ForwardingDocumentServer
{
public:
    // The auth client is kept as a plain reference and must outlive this server, while the inner
    // server is shared.
    SignOutAfterRead(std::shared_ptr<DocumentServer> inner, FakeAuthClient &auth, int signOutAfter)
        : ForwardingDocumentServer(std::move(inner))
        , _auth(auth)
        , _signOutAfter(signOutAfter)
    { }

    // The work is done in a static coroutine that takes over the arguments, so they stay alive
    // while it is suspended. It gets only a raw pointer to this object, which must therefore live
    // until the task has finished.
    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        return answer(this, std::move(caller), std::move(paths));
    }

    // Counts answered batchGet calls, not documents.
    int reads = 0;

private:
    static QCoro::Task<std::vector<std::optional<StoredDocument>>>
    answer(SignOutAfterRead *self, CallerIdentity caller, std::vector<QString> paths)
    {
        auto reading = self->inner()->batchGet(std::move(caller), std::move(paths));
        std::vector<std::optional<StoredDocument>> documents = co_await reading;
        // The sign-out falls after the server has answered and before the caller sees the
        // documents. With `signOutAfter` 2, the first read raises the count to 1 and changes
        // nothing, and the second raises it to 2 and ends the session.
        if (++self->reads == self->_signOutAfter)
            self->_auth.setCurrentUser(std::nullopt);
        co_return documents;
    }

    FakeAuthClient &_auth;
    int _signOutAfter;
};

class AccountDeletionServiceTest : public ::testing::Test
{
protected:
    /// The status `request` answers, or the text it fails with.
    std::variant<Status, QString> send(const QString &uid = World::uid)
    {
        // Only a StateError becomes a value to compare. Another kind of exception leaves this
        // helper and fails the test.
        try {
            return runTask(service.request(uid));
        } catch (const StateError &error) {
            return error.message();
        }
    }

    // The service is built from the world's store and auth client, so the world has to be declared
    // first. It is then also destroyed last.
    World world;
    AccountDeletionService service {*world.store, world.auth};
};

TEST_F(AccountDeletionServiceTest, ARequestIsWrittenOnceForAnOwnerAndNeverOverwritten)
{
    const Value owner = World::ownerProfile();
    struct Case
    {
        const char *name;
        // An empty optional stands for a document that does not exist.
        std::optional<Value> profile;
        std::optional<Value> request;
        // Has the same type as the result of `send`, so a status and a refusal text are checked by
        // one comparison.
        std::variant<Status, QString> answer;
        // The user signed in and the uid passed to the service are set separately. By default they
        // are the same, and only the session cases at the end change one of them.
        std::optional<QString> signedIn = World::uid;
        QString uid = World::uid;
    };
    // The session cases use a valid owner profile and no request, so their refusal can only come
    // from the session check. A wrong version or requester gives the damaged text, while an
    // unexpected status has a text of its own.
    const std::vector<Case> cases {
        {"owner without a request", owner, std::nullopt, Status::pending},
        {"pending already", owner, World::requestRecord(), Status::pending},
        {"accepted already", owner, World::requestRecord(u"accepted"_s), Status::accepted},
        {"schema version 2", owner, with(World::requestRecord(), {{u"schemaVersion"_s, 2}}),
         kDamaged},
        {"sent by someone else", owner,
         with(World::requestRecord(), {{u"requestedBy"_s, u"staff-1"_s}}), kDamaged},
        {"rejected", owner, World::requestRecord(u"rejected"_s), kUnknownStatus},
        {"staff", fields({{u"role"_s, u"staff"_s}}), std::nullopt, kOwnerOnly},
        {"customer", fields({{u"role"_s, u"customer"_s}}), std::nullopt, kOwnerOnly},
        {"no profile", std::nullopt, std::nullopt, kOwnerOnly},
        {"another account's profile", with(owner, {{u"uid"_s, u"owner-2"_s}}), std::nullopt,
         kOwnerOnly},
        {"closed account", with(owner, {{u"accountDeactivated"_s, true}}), std::nullopt, kClosed},
        // The request that exists is answered before the closed account is refused.
        {"closed account with a pending request", with(owner, {{u"accountDeactivated"_s, true}}),
         World::requestRecord(), Status::pending},
        {"another user signed in", owner, std::nullopt, kSession, u"owner-2"_s},
        {"nobody signed in", owner, std::nullopt, kSession, std::nullopt},
        {"a uid that is a path", owner, std::nullopt, kSession, World::uid, World::uid + u"/x/y"_s},
        {"no uid", owner, std::nullopt, kSession, World::uid, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world.put(World::profilePath, c.profile);
        world.put(World::requestPath, c.request);
        world.auth.setCurrentUser(c.signedIn);
        // Read after the case's own writes, so a later difference in data or time can only come
        // from the service.
        const std::optional<StoredDocument> before = world.stored(World::requestPath);

        EXPECT_EQ(send(c.uid), c.answer);

        const std::optional<StoredDocument> after = world.stored(World::requestPath);
        // A status alone does not prove a write: "pending already" also answers pending, but its
        // request was there before. "Owner without a request" gives true, and "staff" gives false
        // because its answer is a text.
        const bool wrote = !c.request && std::holds_alternative<Status>(c.answer);
        if (!wrote) {
            // Nothing is written: a request that was there keeps its data and its time.
            ASSERT_EQ(after.has_value(), before.has_value());
            // When no request existed before and none exists now, there is nothing to compare. The
            // assertion above also makes it valid to read `before` here.
            if (after) {
                EXPECT_EQ(after->data, before->data);
                EXPECT_EQ(after->updateTime, before->updateTime);
            }
            continue;
        }
        ASSERT_TRUE(after);
        // A new request carries the caller's uid both as owner and as requester, and takes the
        // clinic, doctor and phone from the profile.
        EXPECT_EQ(after->data[u"status"], Value(u"pending"_s));
        EXPECT_EQ(after->data[u"ownerId"], Value(World::uid));
        EXPECT_EQ(after->data[u"requestedBy"], Value(World::uid));
        EXPECT_EQ(after->data[u"schemaVersion"], Value(1));
        EXPECT_EQ(after->data[u"clinicName"], Value(u"Asha Clinic"_s));
        EXPECT_EQ(after->data[u"doctorName"], Value(u"Dr. Asha"_s));
        EXPECT_EQ(after->data[u"phone"], Value(u"+919812345678"_s));
        // The server's time of the write, not the computer's.
        EXPECT_EQ(after->data[u"requestedAt"], Value(after->updateTime));
    }
}

TEST_F(AccountDeletionServiceTest, TheProfileIsCopiedCutToItsLimits)
{
    // This character takes two UTF-16 units in a QString, so a limit counted in units can fall in
    // the middle of it.
    const QString face = QString::fromUcs4(U"\U0001F600");
    // The business name has 250 units against a limit of 200. The name has 199 + 2 + 1 = 202
    // units, so unit 200 is the first half of the two-unit character. The phone starts with a
    // space followed by 40 digits.
    world.put(World::profilePath,
              with(World::ownerProfile(),
                   {{u"businessName"_s, QString(250, u'c')},
                    {u"name"_s, QString(QString(199, u'd') + face + u"x"_s)},
                    {u"phone"_s, QString(u" "_s + QString(40, u'9'))}}));
    // The extra parentheses keep the comma of the template arguments from splitting the macro's
    // arguments.
    ASSERT_EQ(send(), (std::variant<Status, QString>(Status::pending)));
    const std::optional<StoredDocument> written = world.stored(World::requestPath);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->data[u"clinicName"], Value(QString(200, u'c')));
    // The cut would keep half of the last character: it falls one unit earlier.
    EXPECT_EQ(written->data[u"doctorName"], Value(QString(199, u'd')));
    // The space is removed before the cut. Cutting to 30 first would keep the space and leave only
    // 29 digits.
    EXPECT_EQ(written->data[u"phone"], Value(QString(30, u'9')));
}

TEST_F(AccountDeletionServiceTest, ASignOutDuringTheTransactionWritesNothing)
{
    world.put(World::profilePath, World::ownerProfile());
    // The first read is the profile's, the second the request's.
    for (const int signOutAfter : {1, 2}) {
        SCOPED_TRACE(signOutAfter);
        world.auth.setCurrentUser(World::uid);
        // A store and a service of their own are built over the hooked server, so the reads of
        // this request are counted. The session is still the one in `world.auth`, which the hook
        // changes.
        auto hooked = std::make_shared<SignOutAfterRead>(world.server, world.auth, signOutAfter);
        Firestore store(hooked, CallerIdentity {World::uid, {}});
        const AccountDeletionService hookedService(store, world.auth);
        try {
            runTask(hookedService.request(World::uid));
            ADD_FAILURE() << "the request was sent without a session";
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), kSession);
        }
        // With 1 the request stops after the profile and never reads the request document. With 2
        // both reads are done, and the session is checked once more before anything is written.
        EXPECT_EQ(hooked->reads, signOutAfter);
        EXPECT_FALSE(world.stored(World::requestPath));
        // Each round has its own store on the same server, so it is shut down before the next
        // round builds another.
        runTask(store.terminate());
    }
}

TEST_F(AccountDeletionServiceTest, TheWatchShowsEachStateAsTheServerConfirmsIt)
{
    const Value owner = World::ownerProfile();
    const Value closed = with(owner, {{u"accountDeactivated"_s, true}});
    struct Case
    {
        const char *name;
        std::optional<Value> profile;
        std::optional<Value> request;
        // Empty when the watch is expected to fail, in which case `failure` holds the text.
        std::optional<AccountDeletionView> view;
        QString failure = {};
    };
    // The values of a view are, in order: the user is an owner, the account is closed, the server
    // has confirmed the data, and the status of the request if there is one. The staff case has
    // the closed flag set in its profile, yet its view shows false, as the flag is reported for
    // owners only.
    const std::vector<Case> cases {
        {"owner without a request", owner, std::nullopt,
         AccountDeletionView {true, false, true, std::nullopt}},
        {"pending", owner, World::requestRecord(),
         AccountDeletionView {true, false, true, Status::pending}},
        {"accepted", owner, World::requestRecord(u"accepted"_s),
         AccountDeletionView {true, false, true, Status::accepted}},
        {"closed with a pending request", closed, World::requestRecord(),
         AccountDeletionView {true, true, true, Status::pending}},
        {"closed with an accepted request", closed, World::requestRecord(u"accepted"_s),
         AccountDeletionView {true, true, true, Status::accepted}},
        // Anyone but an owner: the request is not even read.
        {"staff", fields({{u"role"_s, u"staff"_s}, {u"accountDeactivated"_s, true}}),
         World::requestRecord(), AccountDeletionView {false, false, true, std::nullopt}},
        {"customer", fields({{u"role"_s, u"customer"_s}}), std::nullopt,
         AccountDeletionView {false, false, true, std::nullopt}},
        {"no profile", std::nullopt, std::nullopt,
         AccountDeletionView {false, false, true, std::nullopt}},
        {"schema version 2", owner, with(World::requestRecord(), {{u"schemaVersion"_s, 2}}),
         std::nullopt, kDamaged},
        {"sent by someone else", owner,
         with(World::requestRecord(), {{u"requestedBy"_s, u"owner-2"_s}}), std::nullopt, kDamaged},
        {"rejected", owner, World::requestRecord(u"rejected"_s), std::nullopt, kUnknownStatus},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world.put(World::profilePath, c.profile);
        world.put(World::requestPath, c.request);
        // Every case collects into a new object, so a late answer to an earlier watch cannot mix
        // with this one.
        auto answers = std::make_shared<Answers>();
        const Subscription watching = follow(service, World::uid, answers);
        // Answers never come inside the call that starts the watch.
        EXPECT_EQ(answers->count, 0);
        // What the cache held from the case before may come first, never confirmed.
        ASSERT_TRUE(waitUntil([&] {
            return !answers->failures.empty()
                || (!answers->views.empty() && answers->views.back().confirmed);
        }));
        // When a failure is expected, `c.view` is empty and differs from every view, so no view at
        // all may be confirmed.
        for (const AccountDeletionView &early : answers->views) {
            if (early != c.view) {
                EXPECT_FALSE(early.confirmed);
            }
        }
        if (c.view) {
            EXPECT_EQ(answers->views.back(), *c.view);
            EXPECT_TRUE(answers->failures.empty());
        } else {
            // Each snapshot behind it, cached or confirmed, fails the same way.
            settle();
            for (const QString &failure : answers->failures)
                EXPECT_EQ(failure, c.failure);
        }
    }
}

TEST_F(AccountDeletionServiceTest, TheWatchFollowsChangesAndStopsAtAnotherSession)
{
    world.put(World::profilePath, World::ownerProfile());
    auto answers = std::make_shared<Answers>();
    Subscription watching = follow(service, World::uid, answers);
    // Gives an empty optional until the first view arrives, so the waits below can poll it from
    // the start.
    const auto lastView = [&] {
        return answers->views.empty() ? std::optional<AccountDeletionView>()
                                      : std::optional(answers->views.back());
    };
    ASSERT_TRUE(waitUntil([&] {
        return lastView() == AccountDeletionView {true, false, true, std::nullopt};
    }));

    // Written by this program elsewhere, then accepted by the administrators.
    world.put(World::requestPath, World::requestRecord());
    // The third value must be true, so a view that comes only from the cache does not end the
    // wait.
    ASSERT_TRUE(waitUntil([&] {
        return lastView() == AccountDeletionView {true, false, true, Status::pending};
    }));
    // These are two separate writes, so a view of a closed account with a pending request may come
    // in between. Only the final state is waited for.
    world.put(World::profilePath, with(World::ownerProfile(), {{u"accountDeactivated"_s, true}}));
    world.put(World::requestPath, World::requestRecord(u"accepted"_s));
    ASSERT_TRUE(waitUntil([&] {
        return lastView() == AccountDeletionView {true, true, true, Status::accepted};
    }));

    // The profile turns into a staff member's: the request no longer counts.
    world.put(World::profilePath, fields({{u"role"_s, u"staff"_s}}));
    ASSERT_TRUE(waitUntil([&] {
        return lastView() == AccountDeletionView {false, false, true, std::nullopt};
    }));

    world.auth.setCurrentUser(u"owner-2"_s);
    ASSERT_TRUE(waitUntil([&] { return !answers->failures.empty(); }));
    EXPECT_EQ(answers->failures.back(), kSession);
    // Both documents are changed after this point, so a watch that was still running would have
    // something new to report.
    const int answered = answers->count;
    world.put(World::profilePath, World::ownerProfile());
    world.put(World::requestPath, World::requestRecord(u"accepted"_s));
    settle();
    EXPECT_EQ(answers->count, answered);

    // Nothing at all arrives once the watch has ended.
    world.auth.setCurrentUser(World::uid);
    auto again = std::make_shared<Answers>();
    watching = follow(service, World::uid, again);
    // Cancelled before control returns to the event loop. As answers never come inside the
    // starting call, not even a first one may arrive.
    watching.cancel();
    world.put(World::requestPath, World::requestRecord());
    settle();
    EXPECT_EQ(again->count, 0);
}

TEST_F(AccountDeletionServiceTest, CachedDataIsNeverConfirmed)
{
    world.put(World::profilePath, World::ownerProfile());
    world.put(World::requestPath, World::requestRecord());
    // The documents reach the cache once, then the computer goes offline.
    runTask(world.store->doc(World::profilePath).get());
    runTask(world.store->doc(World::requestPath).get());
    runTask(world.store->disableNetwork());
    auto answers = std::make_shared<Answers>();
    const Subscription watching = follow(service, World::uid, answers);
    ASSERT_TRUE(waitUntil([&] { return !answers->views.empty(); }));
    // The status is already shown from the cache, but the third value stays false while the
    // network is off.
    EXPECT_EQ(answers->views.back(), (AccountDeletionView {true, false, false, Status::pending}));

    runTask(world.store->enableNetwork());
    // Reading the last view is valid here because the wait above has made sure that there is one.
    ASSERT_TRUE(waitUntil([&] { return answers->views.back().confirmed; }));
    EXPECT_EQ(answers->views.back(), (AccountDeletionView {true, false, true, Status::pending}));
}

} // namespace
} // namespace parvelo::account_deletion_service_test
