/*
 * Checks the visitor case service by saving and reading cases through a real client over a local
 * SQLite store, with sign-in and clock replaced by fakes. Documents are also seeded and read back
 * beside the service, so what it returns and what it stores are judged separately. A save carries
 * the revision it expects, starting from 0; success leaves the case one revision higher, with an
 * event under that number, and a refusal leaves both untouched. Failures are compared as the text
 * visitorCaseError makes of them. Table rows that write to one store use their own case ids or
 * overwrite what the row before left.
 */
#include "services/visitors/visitor_case_service.h"

#include "backend/store/sqlite_document_server.h"
#include "models/accounts/user_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "support/async/run_task.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sqlite_server_test.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::visitor_case_service_test {
namespace {

using test::fields;
using test::runTask;
using test::with;
namespace Schema = VisitorCaseSchema;

const QString kOwner = u"owner-1"_s;
const QString kOther = u"owner-2"_s;
// The fixed present of the tests, 10:00 UTC. Other times are offsets from it: -2h is 08:00, 1h is
// 11:00. The star unwraps the parse result without a check, which holds because the literal is a
// valid ISO time.
const Timestamp kNow = *Timestamp::fromIso8601(u"2026-01-05T10:00:00Z"_s);
// Made of the owner's uid and the day of kNow. Together with a token id it determines the case id
// through visitorCaseIdForToken, and a save that names a queue has to use exactly that case id.
const QString kQueue = u"owner-1_2026-01-05"_s;

// Drafts hold a due time as QDateTime, while stored documents are compared as Timestamp, hence the
// conversion. The offset is in microseconds, so coarser literals such as -1h or 30min convert
// without a cast.
QDateTime at(std::chrono::microseconds fromNow)
{
    return (kNow + fromNow).toDateTime();
}

// Passes the service's checks as it stands: default status, no due time, no resolution note. A
// test changes what it is about, so a refusal can be traced to that change. The plus and the
// blanks of the phone are dropped in its stored search form, 919876543210.
VisitorCaseDraft draft(const QString &name = u"Ram Kumar"_s)
{
    VisitorCaseDraft d;
    d.visitorName = name;
    d.visitorPhone = u"+91 98765 43210"_s;
    d.subject = u"सड़क की मरम्मत"_s;
    return d;
}

// A profile that may save: role owner, status active, category Office. The changes are laid over
// these fields, so a changed status gives an owner who differs in nothing else.
Value ownerProfile(std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"role"_s, u"owner"_s},
                        {u"status"_s, u"active"_s},
                        {u"category"_s, u"Office"_s},
                        {u"businessName"_s, u"जन सेवा कार्यालय"_s}}),
                changes);
}

/// The error a task ends with, as the screens show it; "" when it succeeds.
template<typename T>
QString failureText(QCoro::Task<T> task)
{
    // The argument is evaluated before this block is entered, so only errors that surface while
    // the task runs become text. A function that throws at the call itself, as newId and dueQuery
    // do for a bad business, gets past it and is tested with thrownMessage instead.
    try {
        runTask(std::move(task));
    } catch (...) {
        return visitorCaseError(std::current_exception());
    }
    return {};
}

/// Passes every call on; once a read of the owner's profile has answered, runs `afterProfile`
/// (once), as a change of sign-in would while the transaction waits.
class ProfileHookServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Empty unless a test sets it; the fixture keeps the server in `hook` so that this can happen
    // after the client was built on it.
    std::function<void()> afterProfile;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // This method is no coroutine itself. It hands over to one that takes caller and paths by
        // value, so both live in the coroutine's frame until the answer has come. `self` is a
        // plain pointer, so the server has to outlive the task.
        return hookedGet(this, std::move(caller), std::move(paths));
    }

private:
    static QCoro::Task<std::vector<std::optional<StoredDocument>>>
    hookedGet(ProfileHookServer *self, CallerIdentity caller, std::vector<QString> paths)
    {
        // paths is copied here, not moved, because it is searched again once the answer is in;
        // caller is not needed afterwards and can be moved.
        auto running = self->inner()->batchGet(std::move(caller), paths);
        auto result = co_await running;
        // One batch may ask for several documents; the owner's profile being among them is enough.
        // The check comes after the answer but before it is handed on, so the service resumes with
        // the profile as it was read and a sign-in that has already changed.
        const bool profile
            = std::find(paths.begin(), paths.end(), UserSchema::path(kOwner)) != paths.end();
        // The member is emptied before the call, and the callable lives on as the temporary that
        // exchange returns. A second read of the profile therefore does not run it again, and the
        // callable may even set a new hook without destroying itself while it runs.
        if (profile && self->afterProfile)
            std::exchange(self->afterProfile, {})();
        co_return result;
    }
};

/// The owner of an office signed in over the real local store, on a clock that stands still.
class VisitorCaseWorld : public test::SqliteServerTest
{
protected:
    // Built from the bottom up: the base class's store, the hook around it, the client on the
    // hook, then the service on client, sign-in and clock. The owner's profile has to be stored as
    // well, since a save without one is refused.
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // An ASSERT that fails in the base's SetUp only leaves that function, so without this
        // check the hook would be built over a store that may not be there.
        if (HasFatalFailure())
            return;
        hook = std::make_shared<ProfileHookServer>(sqlite);
        client = std::make_unique<Firestore>(hook, CallerIdentity {kOwner, {}});
        auth.addAccount(kOwner, u"owner1@example.in"_s, u"secret1"_s);
        auth.addAccount(kOther, u"owner2@example.in"_s, u"secret2"_s);
        auth.setCurrentUser(kOwner);
        put(UserSchema::path(kOwner), ownerProfile());
        service = std::make_unique<VisitorCaseService>(*client, auth, clock);
    }

    // The service was built on *client, so it goes first; the client is terminated while the
    // server below it still exists.
    void TearDown() override
    {
        service.reset();
        runTask(client->terminate());
    }

    // An Office save by the owner for their own business, outside any queue and without a
    // follow-up note. `expected` is the revision the caller believes is stored: 0 says that no
    // case exists yet, and a success raises it by one, so three saves in a row pass 0, 1 and 2.
    static VisitorCaseSave request(const QString &caseId, qint64 expected = 0,
                                   VisitorCaseDraft d = draft())
    {
        VisitorCaseSave r;
        r.actorUid = kOwner;
        r.businessId = kOwner;
        r.category = u"Office"_s;
        r.caseId = caseId;
        r.draft = std::move(d);
        r.expectedRevision = expected;
        return r;
    }

    // Throws when the save is refused, so a bare call already asserts success. Refusals are tested
    // with failureText around service->save instead.
    VisitorCase save(VisitorCaseSave r) { return runTask(service->save(std::move(r))); }

    // Reads the raw document past the service, so a test can see fields and types that the service
    // would refuse to read. A null Value means that there is no such document.
    Value stored(const QString &caseId) { return read(Schema::casePath(kOwner, caseId)); }
    Value event(const QString &caseId, qint64 revision)
    {
        return read(Schema::eventPath(kOwner, caseId, revision));
    }

    // Without a cursor the listing starts at its first page; the cursor of a page continues behind
    // that page's last case.
    VisitorCasePage list(VisitorCaseFilter filter, const QString &search = {},
                         std::optional<DocumentSnapshot> cursor = std::nullopt)
    {
        return runTask(service->list(std::move(cursor), kOwner, filter, search));
    }

    // Keeps the page's order, because the tests compare the sorting as well as the choice of
    // cases.
    static std::vector<QString> names(const VisitorCasePage &page)
    {
        std::vector<QString> found;
        for (const VisitorCase &c : page.cases)
            found.push_back(c.draft.visitorName);
        return found;
    }

    // Stands still until a test calls setNow. Due times are judged against it, but the times
    // stamped on documents do not follow it: the resolvedAt test expects a later stamp although
    // this clock has not moved.
    ManualClock clock {kNow};
    std::shared_ptr<ProfileHookServer> hook;
    std::unique_ptr<Firestore> client;
    test::FakeAuthClient auth;
    std::unique_ptr<VisitorCaseService> service;
};

// ------------------------------------------------------------------------------ saving

struct SaveCase
{
    // Serves as trace label and, in the loop, as case id, so it has to be unique in the table and
    // free of slashes. That way a row starts without a stored case, whatever ran before it.
    const char *name;
    /// Earlier saves of the same case, each with the revision before it.
    std::vector<std::function<void(VisitorCaseSave &)>> earlier;
    // Applied to a request that already carries the right revision, so a row states only its own
    // deviation.
    std::function<void(VisitorCaseSave &)> change;
    /// visitorCaseError's text; "" when the save succeeds.
    QString refusal;
    // Called only after a save that succeeded; a row without further demands leaves it empty.
    std::function<void(const Value &stored)> check = {};
};

TEST_F(VisitorCaseWorld, EdgeCasesOfASave)
{
    const auto noChange = [](VisitorCaseSave &) {};
    // The returned callable holds the offset by value, because it runs later from the table, when
    // the parameter of this lambda is gone.
    const auto dueIn = [](std::chrono::microseconds d) {
        return [d](VisitorCaseSave &r) { r.draft.dueAt = at(d); };
    };
    // The follow-up note is probed on both sides of its limit: 4001 characters are refused, while
    // 4000 with two blanks at either end, 4004 as sent, pass because the length counts after
    // trimming.
    const std::vector<SaveCase> cases = {
        {"FirstSaveStoresRevisionOneAndItsReference",
         {},
         noChange,
         {},
         [](const Value &s) {
             EXPECT_EQ(s[u"revision"], Value(1));
             EXPECT_EQ(s[u"schemaVersion"], Value(1));
             EXPECT_EQ(s[u"referenceId"],
                       Value(visitorCaseReference(u"FirstSaveStoresRevisionOneAndItsReference"_s)));
             EXPECT_TRUE(s[u"createdAt"].isTimestamp());
             EXPECT_EQ(s[u"createdBy"], Value(kOwner));
             EXPECT_EQ(s[u"updatedBy"], Value(kOwner));
             // A case outside a queue stores empty texts and 0 for its queue reference. Later
             // saves compare these fields with the request, where a difference is a conflict.
             EXPECT_EQ(s[u"queueId"], Value(u""_s));
             EXPECT_EQ(s[u"tokenId"], Value(u""_s));
             EXPECT_EQ(s[u"tokenNumber"], Value(0));
             EXPECT_EQ(s[u"visitorPhoneSearch"], Value(u"919876543210"_s));
             EXPECT_TRUE(s[u"resolvedAt"].isNull());
             // Tells a field stored as null from one left out, which the line before does not
             // settle on its own.
             EXPECT_TRUE(s.contains(u"resolvedAt"));
         }},
        {"FirstSaveOverAnExistingCaseConflicts",
         {noChange},
         [](VisitorCaseSave &r) { r.expectedRevision = 0; },
         VisitorCaseText::conflict},
        {"StaleRevisionConflicts",
         {noChange, noChange},
         [](VisitorCaseSave &r) { r.expectedRevision = 1; },
         VisitorCaseText::conflict},
        {"ResolvedWithoutResolutionNote",
         {},
         [](VisitorCaseSave &r) { r.draft.status = VisitorCaseStatus::resolved; },
         u"समाधान का विवरण भरें।"_s},
        {"ResolvedWithADueTimeStoresNone",
         {},
         [](VisitorCaseSave &r) {
             // The due time itself would be acceptable, 11:00 being ahead of 10:00. It is the
             // resolved status that makes the service store null instead.
             r.draft.status = VisitorCaseStatus::resolved;
             r.draft.resolutionNote = u"काम हो गया"_s;
             r.draft.dueAt = at(1h);
         },
         {},
         [](const Value &s) {
             EXPECT_TRUE(s[u"dueAt"].isNull());
             EXPECT_TRUE(s[u"resolvedAt"].isTimestamp());
         }},
        {"AFutureDueTimeIsStored",
         {},
         dueIn(1h),
         {},
         [](const Value &s) { EXPECT_EQ(s[u"dueAt"], Value(kNow + 1h)); }},
        {"ANewDueTimeInThePastIsRefused", {}, dueIn(-1min), u"रिमाइंडर के लिए आगे का समय चुनें।"_s},
        {"ADueTimeOfNowIsRefused", {}, dueIn(0us), u"रिमाइंडर के लिए आगे का समय चुनें।"_s},
        // Saved at kNow - 2h for a due time of kNow - 1h, which is overdue now.
        {"AnUnchangedOverdueTimeMayStay",
         {[](VisitorCaseSave &r) { r.draft.dueAt = at(-1h); }},
         dueIn(-1h),
         {},
         [](const Value &s) {
             EXPECT_EQ(s[u"revision"], Value(2));
             EXPECT_EQ(s[u"dueAt"], Value(kNow - 1h));
         }},
        {"MovingAnOverdueTimeToAnotherPastOneIsRefused",
         {[](VisitorCaseSave &r) { r.draft.dueAt = at(-1h); }},
         dueIn(-30min),
         u"रिमाइंडर के लिए आगे का समय चुनें।"_s},
        {"PhoneOfFiveDigits",
         {},
         [](VisitorCaseSave &r) { r.draft.visitorPhone = u"12345"_s; },
         u"सही मोबाइल / संपर्क नंबर भरें।"_s},
        {"PhoneWithAPlusNotFirst",
         {},
         [](VisitorCaseSave &r) { r.draft.visitorPhone = u"98+765"_s; },
         u"सही मोबाइल / संपर्क नंबर भरें।"_s},
        {"EmptyPhone",
         {},
         [](VisitorCaseSave &r) { r.draft.visitorPhone = u""_s; },
         {},
         [](const Value &s) { EXPECT_EQ(s[u"visitorPhoneSearch"], Value(u""_s)); }},
        {"TokenNumberWithoutQueue",
         {},
         [](VisitorCaseSave &r) { r.tokenNumber = 3; },
         u"Invalid visitor queue reference."_s},
        {"TokenIdWithoutQueue",
         {},
         [](VisitorCaseSave &r) { r.tokenId = u"3"_s; },
         u"Invalid visitor queue reference."_s},
        {"QueueWithAnotherCaseId",
         {},
         [](VisitorCaseSave &r) {
             // Queue, token id and number agree with one another, but the case id is still the
             // row's name and not the one visitorCaseIdForToken gives for them.
             r.queueId = kQueue;
             r.tokenId = u"3"_s;
             r.tokenNumber = 3;
         },
         u"Invalid visitor queue reference."_s},
        {"QueueWithTokenNumberZero",
         {},
         [](VisitorCaseSave &r) {
             // Here the case id does fit queue and token, so the refusal rests on the number,
             // which keeps its default of 0.
             r.queueId = kQueue;
             r.tokenId = u"0"_s;
             r.caseId = visitorCaseIdForToken(kQueue, u"0"_s);
         },
         u"Invalid visitor queue reference."_s},
        {"AnotherUidActs",
         {},
         [](VisitorCaseSave &r) { r.actorUid = kOther; },
         u"Invalid visitor case access or changes."_s},
        {"ClinicCategory",
         {},
         [](VisitorCaseSave &r) { r.category = u"Clinic"_s; },
         u"Invalid visitor case access or changes."_s},
        {"CaseIdWithASlash",
         {},
         [](VisitorCaseSave &r) { r.caseId = u"a/b"_s; },
         u"Invalid visitor case access or changes."_s},
        {"ExpectedRevisionBelowZero",
         {},
         [](VisitorCaseSave &r) { r.expectedRevision = -1; },
         u"Invalid visitor case access or changes."_s},
        {"FollowUpNoteOf4001",
         {},
         [](VisitorCaseSave &r) { r.followUpNote = QString(4001, u'x'); },
         u"Invalid visitor case access or changes."_s},
        {"FollowUpNoteOf4000AfterTrimming",
         {},
         [](VisitorCaseSave &r) { r.followUpNote = u"  "_s + QString(4000, u'x') + u"  "_s; },
         {}},
        {"BusinessWithASlash",
         {},
         [](VisitorCaseSave &r) { r.businessId = u"a/b"_s; },
         u"Invalid business."_s},
        {"BlankBusiness",
         {},
         [](VisitorCaseSave &r) { r.businessId = u"   "_s; },
         u"Invalid business."_s},
        {"NameOf201",
         {},
         [](VisitorCaseSave &r) { r.draft.visitorName = QString(201, u'x'); },
         u"विजिटर का नाम भरें; अधिकतम 200 अक्षर।"_s},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString caseId = QString::fromUtf8(c.name);
        // The earlier saves happen at 08:00, the tested one at 10:00. For
        // AnUnchangedOverdueTimeMayStay, a due time of 09:00 is still ahead at the first save and
        // already past at the second, which may keep it but may not move it to 09:30.
        clock.setNow(kNow - 2h);
        qint64 revision = 0;
        for (const auto &earlier : c.earlier) {
            VisitorCaseSave r = request(caseId, revision);
            earlier(r);
            // ASSERT_EQ evaluates its arguments once, so `revision` rises by one for each earlier
            // save and then holds the stored revision: 2 for StaleRevisionConflicts, which sends
            // 1, and 1 for FirstSaveOverAnExistingCaseConflicts, which sends 0.
            ASSERT_EQ(save(std::move(r)).revision, ++revision);
        }
        clock.setNow(kNow);
        VisitorCaseSave r = request(caseId, revision);
        c.change(r);
        // The refusals of a business or case id that names no case leave the row's own case.
        const QString watched = r.caseId.contains(u'/') ? caseId : r.caseId;
        // The whole document is kept for comparison; it is null for a row without earlier saves.
        // Where a row sets a token's case id, `watched` follows it, because an accepted save would
        // land there. An id with a slash would not form a document path, so the row's own case is
        // read.
        const Value before = stored(watched);
        const QString refusal = failureText(service->save(r));
        EXPECT_EQ(refusal, c.refusal);
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(stored(watched), before);
            // A save adds its event under the new revision, so looking at the next number shows
            // whether a refused one left a trace beside the case.
            EXPECT_TRUE(event(watched, revision + 1).isNull());
            continue;
        }
        const Value now = stored(caseId);
        EXPECT_EQ(now[u"revision"], Value(revision + 1));
        EXPECT_FALSE(event(caseId, revision + 1).isNull());
        if (c.check)
            c.check(now);
    }
}

TEST_F(VisitorCaseWorld, ATokenCaseKeepsItsQueueReferenceAndReturnsAsStored)
{
    // With a queue, the parts have to fit together: the case id is derived from queue and token
    // id, and the token id and number both say 1.
    const QString caseId = visitorCaseIdForToken(kQueue, u"1"_s);
    VisitorCaseSave r = request(caseId);
    r.queueId = kQueue;
    r.tokenId = u"1"_s;
    r.tokenNumber = 1;
    r.draft.visitorAddress = u" Ward 4 "_s;
    const VisitorCase saved = save(r);
    EXPECT_EQ(saved.id, caseId);
    EXPECT_EQ(saved.revision, 1);
    EXPECT_EQ(saved.tokenNumber, 1);
    EXPECT_EQ(saved.queueId, kQueue);
    EXPECT_EQ(saved.referenceId, visitorCaseReference(caseId));
    EXPECT_EQ(saved.draft.visitorAddress, u"Ward 4"_s);

    const std::optional<VisitorCase> loaded = runTask(service->get(kOwner, caseId));
    ASSERT_TRUE(loaded);
    // What save returned has to equal a fresh read, with the blanks around the address already
    // trimmed, so a caller can go on with the returned case and need not load it again.
    EXPECT_EQ(loaded->draft, saved.draft);
    EXPECT_EQ(loaded->referenceId, saved.referenceId);
    // An unknown case is an empty optional and not an error.
    EXPECT_FALSE(runTask(service->get(kOwner, u"nobody"_s)));
}

TEST_F(VisitorCaseWorld, AChangedIdentityIsAConflictAndWritesNothing)
{
    struct Case
    {
        const char *name;
        std::initializer_list<ValueMap::Entry> stored;
    };
    // A complete case at revision 1, written by hand so that the rows can store deviations which a
    // save through the service would not produce.
    const Value base = [&] {
        ValueMap data = draft().toFields();
        data.insert(u"schemaVersion"_s, 1);
        data.insert(u"businessId"_s, kOwner);
        data.insert(u"category"_s, u"Office"_s);
        data.insert(u"referenceId"_s, u"VK-000000000000"_s);
        data.insert(u"queueId"_s, u""_s);
        data.insert(u"tokenId"_s, u""_s);
        data.insert(u"tokenNumber"_s, 0);
        data.insert(u"revision"_s, 1);
        data.insert(u"createdAt"_s, kNow - 1h);
        data.insert(u"createdBy"_s, kOwner);
        data.insert(u"updatedAt"_s, kNow - 1h);
        data.insert(u"updatedBy"_s, kOwner);
        data.insert(u"resolvedAt"_s, nullptr);
        return Value(data);
    }();
    for (const Case &c : {
             Case {"QueueId", {{u"queueId"_s, kQueue}}},
             Case {"Category", {{u"category"_s, u"Politician"_s}}},
             Case {"BusinessId", {{u"businessId"_s, kOther}}},
             Case {"TokenId", {{u"tokenId"_s, u"1"_s}}},
             Case {"TokenNumber", {{u"tokenNumber"_s, 1}}},
             Case {"RevisionAsDouble", {{u"revision"_s, 1.0}}},
         }) {
        SCOPED_TRACE(c.name);
        const QString caseId = QString::fromUtf8(c.name);
        const Value seeded = with(base, c.stored);
        put(Schema::casePath(kOwner, caseId), seeded);
        // The request expects revision 1 and the stored number is 1, so the revision would let it
        // pass; the one deviating field makes it a conflict. The double 1.0 is refused too: equal
        // in value, it is still not a stored integer.
        EXPECT_EQ(failureText(service->save(request(caseId, 1))), VisitorCaseText::conflict);
        EXPECT_EQ(stored(caseId), seeded);
        EXPECT_TRUE(event(caseId, 2).isNull());
    }
    // The same case unchanged saves, and keeps what this program does not know.
    put(Schema::casePath(kOwner, u"kept"_s), with(base, {{u"legacyTag"_s, u"x"_s}}));
    save(request(u"kept"_s, 1));
    const Value now = stored(u"kept"_s);
    EXPECT_EQ(now[u"legacyTag"], Value(u"x"_s));
    EXPECT_EQ(now[u"revision"], Value(2));
    // This reference was put in by hand, so finding it again shows that a later save keeps the
    // stored one, just as it keeps the creation time.
    EXPECT_EQ(now[u"referenceId"], Value(u"VK-000000000000"_s));
    EXPECT_EQ(now[u"createdAt"], Value(kNow - 1h));
    EXPECT_NE(now[u"updatedAt"], Value(kNow - 1h));
}

// Five saves walk through in progress, resolved, resolved, in progress, resolved, expecting
// revisions 0 to 4. The stamp marks the change into resolved: saving a resolved case again leaves
// it alone, reopening sets it to null, and resolving anew takes a new time.
TEST_F(VisitorCaseWorld, ResolvedAtIsSetOnceKeptWhileResolvedAndClearedOnReopening)
{
    const QString caseId = u"case-r"_s;
    VisitorCaseDraft resolved = draft();
    resolved.status = VisitorCaseStatus::resolved;
    resolved.resolutionNote = u"पत्र भेजा"_s;
    VisitorCaseDraft progressing = draft();
    progressing.status = VisitorCaseStatus::inProgress;

    save(request(caseId, 0, progressing));
    EXPECT_TRUE(stored(caseId)[u"resolvedAt"].isNull());
    save(request(caseId, 1, resolved));
    const Value first = stored(caseId)[u"resolvedAt"];
    ASSERT_TRUE(first.isTimestamp());
    save(request(caseId, 2, resolved));
    EXPECT_EQ(stored(caseId)[u"resolvedAt"], first);
    save(request(caseId, 3, progressing));
    EXPECT_TRUE(stored(caseId)[u"resolvedAt"].isNull());
    EXPECT_TRUE(stored(caseId).contains(u"resolvedAt"));
    save(request(caseId, 4, resolved));
    const Value again = stored(caseId)[u"resolvedAt"];
    ASSERT_TRUE(again.isTimestamp());
    // The test does not move its clock between the saves and still demands a strictly later time,
    // so a stamp read from that standing clock would fail here.
    EXPECT_GT(*again.toTimestamp(), *first.toTimestamp());
}

TEST_F(VisitorCaseWorld, EventsRunFromOneWithoutGapsAndCarryTheirNote)
{
    const QString caseId = u"case-e"_s;
    // The expected note follows one rule: the trimmed follow-up note if it has any text, else the
    // trimmed resolution note if the status is resolved, else empty. A resolution note on a case
    // in progress is therefore not carried into its event.
    struct Step
    {
        const char *name;
        VisitorCaseStatus status;
        QString followUp;
        QString resolution;
        QString note;
    };
    const std::vector<Step> steps = {
        {"FollowUpNoteTrimmed", VisitorCaseStatus::open, u"  फोन किया  "_s, u""_s, u"फोन किया"_s},
        {"NoNoteWhileOpen", VisitorCaseStatus::inProgress, u"  "_s, u"पत्र भेजा"_s, u""_s},
        {"ResolutionStandsIn", VisitorCaseStatus::resolved, u""_s, u" काम हो गया "_s,
         u"काम हो गया"_s},
        {"FollowUpWinsOverResolution", VisitorCaseStatus::resolved, u" देखा "_s, u"काम हो गया"_s,
         u"देखा"_s},
    };
    qint64 revision = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        VisitorCaseDraft d = draft();
        d.status = step.status;
        d.resolutionNote = step.resolution;
        // A resolved case stores no due time, so its event is expected to hold null, while the
        // other steps expect 11:00.
        if (step.status != VisitorCaseStatus::resolved)
            d.dueAt = at(1h);
        VisitorCaseSave r = request(caseId, revision, d);
        r.followUpNote = step.followUp;
        save(r);
        ++revision;
        const Value e = event(caseId, revision);
        EXPECT_EQ(e[u"revision"], Value(revision));
        EXPECT_EQ(e[u"note"], Value(step.note));
        EXPECT_EQ(e[u"status"], Value(visitorCaseStatusText(step.status)));
        EXPECT_EQ(e[u"dueAt"],
                  step.status == VisitorCaseStatus::resolved ? Value() : Value(kNow + 1h));
        EXPECT_EQ(e[u"actorUid"], Value(kOwner));
        EXPECT_TRUE(e[u"createdAt"].isTimestamp());
    }
    // The four steps end at revision 4; 41 more saves bring it to 45, which makes two full pages
    // of events and a part of a third.
    for (; revision < 45; ++revision)
        save(request(caseId, revision));

    // Pages of 20, newest first, until an empty one: 45 to 1, each once.
    std::vector<qint64> seen;
    std::optional<DocumentSnapshot> after;
    // The pages hold 45 to 26, 25 to 6, 5 to 1, and then nothing. An event's id is its revision in
    // plain digits, so the order has to come from the number field: sorted as text, 9 would stand
    // before 45.
    for (int page = 0; page < 4; ++page) {
        const std::vector<DocumentSnapshot> events
            = runTask(service->events(kOwner, caseId, after));
        EXPECT_EQ(events.size(), std::vector<size_t>({20, 20, 5, 0})[page]);
        for (const DocumentSnapshot &e : events) {
            seen.push_back(*e[u"revision"].toInt());
            EXPECT_EQ(e.id(), QString::number(seen.back()));
        }
        // The empty last page has no back() to take a cursor from.
        if (!events.empty())
            after = events.back();
    }
    std::vector<qint64> expected;
    for (qint64 r = 45; r >= 1; --r)
        expected.push_back(r);
    EXPECT_EQ(seen, expected);
}

// ----------------------------------------------------------------------------- the mend

TEST_F(VisitorCaseWorld, OnlyTheSignedInActiveOwnerOfAVisitorBusinessSaves)
{
    // The request stays the same in each row, with the owner as actor; only the sign-in or the
    // stored profile differs. A sign-in that does not match the actor gives invalidChanges, also
    // when it changes during the read of the profile, so it has to be looked at again after that
    // read. A profile that does not qualify gives access.
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString refusal;
    };
    // The changed profile is computed when the row is built, not when it runs. Capturing the
    // initializer_list itself would leave it pointing at an array that is gone once the table has
    // been initialized.
    const auto profile = [this](std::initializer_list<ValueMap::Entry> changes) {
        return [this, changed = with(ownerProfile(), changes)] {
            put(UserSchema::path(kOwner), changed);
        };
    };
    const std::vector<Case> cases = {
        {"AnotherUserSignedIn", [this] { auth.setCurrentUser(kOther); },
         VisitorCaseText::invalidChanges},
        {"NobodySignedIn", [this] { auth.setCurrentUser(std::nullopt); },
         VisitorCaseText::invalidChanges},
        {"SignInChangesWhileTheProfileIsRead",
         [this] { hook->afterProfile = [this] { auth.setCurrentUser(kOther); }; },
         VisitorCaseText::invalidChanges},
        {"BlockedOwner", profile({{u"adminAccessBlocked"_s, true}}), VisitorCaseText::access},
        {"DeactivatedOwner", profile({{u"accountDeactivated"_s, true}}), VisitorCaseText::access},
        {"ClinicOwner", profile({{u"category"_s, u"Clinic"_s}}), VisitorCaseText::access},
        {"PendingOwner", profile({{u"status"_s, u"pending_registration"_s}}),
         VisitorCaseText::access},
        {"StaffProfile", profile({{u"role"_s, u"staff"_s}}), VisitorCaseText::access},
        {"NoProfile",
         [this] {
             // The profile is deleted directly in the store, past the client and the service under
             // test.
             DocumentWrite removal;
             removal.kind = DocumentWrite::Kind::Delete;
             removal.path = UserSchema::path(kOwner);
             sqlite->commitWrites({removal});
         },
         VisitorCaseText::access},
        {"PoliticianWrittenLoosely", profile({{u"category"_s, u" politician "_s}}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString caseId = QString::fromUtf8(c.name);
        c.arrange();
        EXPECT_EQ(failureText(service->save(request(caseId))), c.refusal);
        // One comparison covers both outcomes: the case, and in the next line its first event,
        // must be missing exactly when a refusal is expected. The accepted row has a profile
        // category of " politician ", so blanks and letter case do not count there.
        EXPECT_EQ(stored(caseId).isNull(), !c.refusal.isEmpty());
        EXPECT_EQ(event(caseId, 1).isNull(), !c.refusal.isEmpty());
        // Sign-in and profile are shared by the rows, so both are put back; this also restores the
        // profile that NoProfile deleted.
        auth.setCurrentUser(kOwner);
        put(UserSchema::path(kOwner), ownerProfile());
    }
}

// ------------------------------------------------------------------------------ reading

TEST_F(VisitorCaseWorld, EveryFilterAndSearchFindsItsCases)
{
    // The seeds cross the filters with the searches: two names start with Asha in different letter
    // case, one has it as a second word, and two phones are the same number with and without the
    // country code.
    struct Seed
    {
        QString name;
        QString phone;
        VisitorCaseStatus status;
        std::optional<std::chrono::microseconds> due;
        bool important;
    };
    const std::vector<Seed> seeds = {
        {u"Asha Verma"_s, u"+91 98765 43210"_s, VisitorCaseStatus::open, -2h, true},
        {u"asha kumari"_s, u"98765 43210"_s, VisitorCaseStatus::inProgress, -1h, false},
        {u"Ashok"_s, u""_s, VisitorCaseStatus::open, 3h, false},
        {u"Bharat Asha"_s, u"(0755) 255-1234"_s, VisitorCaseStatus::resolved, std::nullopt, true},
        {u"Chanda"_s, u""_s, VisitorCaseStatus::inProgress, std::nullopt, true},
    };
    // Saved one after another at due - 3h, so that each due time lies ahead when it is set; the
    // register then reads at kNow.
    std::vector<QString> ids;
    for (const Seed &seed : seeds) {
        // One common moment, 07:00, serves all seeds, since the earliest due time among them is
        // 08:00. At 10:00 the first two are then overdue and Ashok's, at 13:00, is still ahead.
        clock.setNow(kNow - 3h);
        VisitorCaseDraft d = draft(seed.name);
        d.visitorPhone = seed.phone;
        d.status = seed.status;
        // Needed by the resolved seed, which would be refused without it; the others may carry it
        // as well.
        d.resolutionNote = u"किया"_s;
        if (seed.due)
            d.dueAt = at(*seed.due);
        d.reminderPriority = seed.important ? u"important"_s : u"normal"_s;
        const QString id = service->newId(kOwner);
        save(request(id, 0, d));
        ids.push_back(id);
    }
    clock.setNow(kNow);
    // Belongs to Bharat Asha, the one resolved case, so that a search under the pending filter can
    // show that the reference wins over the filter.
    const QString reference = visitorCaseReference(ids[3]);

    struct Query
    {
        const char *name;
        // Decides only while the search is blank. Several rows pair a search with a filter that
        // the expected case does not meet, such as a phone number of an open case under
        // `resolved`.
        VisitorCaseFilter filter;
        // Blanks at the ends do not count. A phone is compared by its digits and as a whole:
        // (0755)2551234 finds (0755) 255-1234, but 98765 does not find 98765 43210, and +91 in
        // front makes it a different number. Other text is matched against the start of the name,
        // ignoring letter case.
        QString search;
        // In the order expected. Overdue cases run by due time, 08:00 before 09:00, and name
        // searches run alphabetically without regard to case, so asha kumari precedes Asha Verma
        // and Ashok. Where only a filter other than overdue applies, the latest save comes first.
        std::vector<QString> names;
    };
    const std::vector<Query> queries = {
        // Newest change first.
        {"Pending",
         VisitorCaseFilter::pending,
         {},
         {u"Chanda"_s, u"Ashok"_s, u"asha kumari"_s, u"Asha Verma"_s}},
        {"Overdue", VisitorCaseFilter::overdue, {}, {u"Asha Verma"_s, u"asha kumari"_s}},
        {"Important", VisitorCaseFilter::important, {}, {u"Chanda"_s, u"Asha Verma"_s}},
        {"Resolved", VisitorCaseFilter::resolved, {}, {u"Bharat Asha"_s}},
        {"All",
         VisitorCaseFilter::all,
         {},
         {u"Chanda"_s, u"Bharat Asha"_s, u"Ashok"_s, u"asha kumari"_s, u"Asha Verma"_s}},
        {"ReferenceInLowerCaseFindsAResolvedCase",
         VisitorCaseFilter::pending,
         u"  "_s + reference.toLower() + u" "_s,
         {u"Bharat Asha"_s}},
        {"PhoneWithPlusBlanksAndCountryCode",
         VisitorCaseFilter::resolved,
         u"+91 98765-43210"_s,
         {u"Asha Verma"_s}},
        {"PhoneWithoutCountryCode", VisitorCaseFilter::all, u"9876543210"_s, {u"asha kumari"_s}},
        {"PartOfAPhoneFindsNothing", VisitorCaseFilter::all, u"98765"_s, {}},
        {"LandlineWithBrackets", VisitorCaseFilter::all, u"(0755)2551234"_s, {u"Bharat Asha"_s}},
        {"NamePrefixInAnyCase",
         VisitorCaseFilter::resolved,
         u"ASHA"_s,
         {u"asha kumari"_s, u"Asha Verma"_s}},
        {"ShorterPrefix",
         VisitorCaseFilter::all,
         u"ash"_s,
         {u"asha kumari"_s, u"Asha Verma"_s, u"Ashok"_s}},
        {"NotAWordInside", VisitorCaseFilter::all, u"verma"_s, {}},
        // Only brackets and hyphens: no number, so a name start, which no name has.
        {"PhoneFormWithoutDigits", VisitorCaseFilter::all, u"( )"_s, {}},
        {"HyphenOnly", VisitorCaseFilter::all, u"-"_s, {}},
    };
    for (const Query &q : queries) {
        SCOPED_TRACE(q.name);
        const VisitorCasePage page = list(q.filter, q.search);
        EXPECT_EQ(names(page), q.names);
        EXPECT_FALSE(page.more);
        // The cursor points at the last case of a page, so an empty page has none.
        EXPECT_EQ(page.cursor.has_value(), !q.names.empty());
    }
    EXPECT_EQ(names(list(VisitorCaseFilter::pending, u"   "_s)),
              names(list(VisitorCaseFilter::pending)));
}

TEST_F(VisitorCaseWorld, APageOfThirtySaysMoreMayFollow)
{
    for (int i = 0; i < 30; ++i)
        save(request(u"case-%1"_s.arg(i, 2, 10, QChar(u'0'))));
    // Thirty is the page size. A full page reports more without knowing whether another case
    // exists, and here the next page turns out empty; a caller has to accept that.
    const VisitorCasePage first = list(VisitorCaseFilter::pending);
    EXPECT_EQ(first.cases.size(), 30u);
    EXPECT_TRUE(first.more);
    ASSERT_TRUE(first.cursor);
    const VisitorCasePage second = list(VisitorCaseFilter::pending, {}, first.cursor);
    EXPECT_TRUE(second.cases.empty());
    EXPECT_FALSE(second.more);
    EXPECT_FALSE(second.cursor);

    // With 31 cases and the newest first, the first page runs from case-30 down to case-01, which
    // leaves the oldest, case-00, for the second.
    save(request(u"case-30"_s));
    const VisitorCasePage all = list(VisitorCaseFilter::all);
    const VisitorCasePage rest = list(VisitorCaseFilter::all, {}, all.cursor);
    ASSERT_EQ(rest.cases.size(), 1u);
    EXPECT_EQ(rest.cases.front().id, u"case-00"_s);
}

TEST_F(VisitorCaseWorld, OneUnreadableCaseFailsItsPageWithItsMessage)
{
    save(request(u"good"_s));
    // Serves as the pattern for the broken document, so each row's version is wrong in a single
    // field. The readable case stays in the store beside it, and the listing has to fail all the
    // same instead of skipping the broken one.
    const Value good = stored(u"good"_s);
    struct Case
    {
        const char *name;
        std::initializer_list<ValueMap::Entry> change;
        QString text;
    };
    for (const Case &c : {
             Case {"SchemaVersionTwo", {{u"schemaVersion"_s, 2}}, u"Invalid visitor case."_s},
             Case {"RevisionAsDouble", {{u"revision"_s, 1.0}}, u"Invalid visitor case."_s},
             Case {"SubjectAsNumber", {{u"subject"_s, 7}}, u"Missing visitor case subject."_s},
         }) {
        SCOPED_TRACE(c.name);
        put(Schema::casePath(kOwner, u"bad"_s), with(good, c.change));
        EXPECT_EQ(failureText(service->list(std::nullopt, kOwner, VisitorCaseFilter::all, {})),
                  c.text);
        EXPECT_EQ(failureText(service->get(kOwner, u"bad"_s)), c.text);
    }
}

TEST_F(VisitorCaseWorld, TheReminderQueriesHoldTheDueAndTheComingDay)
{
    struct Seed
    {
        const char *id;
        std::chrono::microseconds due;
        VisitorCaseStatus status;
    };
    // Two days back, so that even the due time two hours before kNow is ahead when it is saved; a
    // new due time in the past would be refused.
    clock.setNow(kNow - 48h);
    for (const Seed &seed :
         {Seed {"past-2h", -2h, VisitorCaseStatus::open},
          Seed {"past-1h", -1h, VisitorCaseStatus::inProgress},
          Seed {"now", 0us, VisitorCaseStatus::open}, Seed {"in-1h", 1h, VisitorCaseStatus::open},
          Seed {"in-24h", 24h, VisitorCaseStatus::inProgress},
          Seed {"in-25h", 25h, VisitorCaseStatus::open}}) {
        VisitorCaseDraft d = draft();
        d.status = seed.status;
        d.dueAt = at(seed.due);
        save(request(QString::fromUtf8(seed.id), 0, d));
    }
    VisitorCaseDraft resolved = draft();
    resolved.status = VisitorCaseStatus::resolved;
    resolved.resolutionNote = u"हो गया"_s;
    save(request(u"resolved"_s, 0, resolved));
    clock.setNow(kNow);

    // Runs the query itself against the server and keeps the result order, which is by due time.
    const auto ids = [](const Query &query) {
        const QuerySnapshot snapshot = runTask(query.get(Source::Server));
        std::vector<QString> found;
        for (const DocumentSnapshot &document : snapshot.docs())
            found.push_back(document.id());
        return found;
    };
    // The bound is inclusive: a case due exactly at the given time belongs to the due ones. The
    // resolved case is absent, having no due time.
    EXPECT_EQ(ids(service->dueQuery(kOwner, kNow)),
              (std::vector<QString> {u"past-2h"_s, u"past-1h"_s, u"now"_s}));
    EXPECT_EQ(
        ids(service->dueQuery(kOwner, kNow + 24h)),
        (std::vector<QString> {u"past-2h"_s, u"past-1h"_s, u"now"_s, u"in-1h"_s, u"in-24h"_s}));
    // The other half of the split: later than the given time, up to and including 24 hours after
    // it. The case due now is left out, so it does not appear in both queries, and the one at 25
    // hours is too late.
    EXPECT_EQ(ids(service->upcomingQuery(kOwner, kNow)),
              (std::vector<QString> {u"in-1h"_s, u"in-24h"_s}));

    // The clock goes back again because the 25 new due times, from 07:00 down to 06:36, lie before
    // kNow. With the three earlier ones, 28 cases are due, and the query stops at 20.
    clock.setNow(kNow - 48h);
    for (int i = 0; i < 25; ++i) {
        VisitorCaseDraft d = draft();
        d.dueAt = at(-3h - std::chrono::minutes(i));
        save(request(u"many-%1"_s.arg(i), 0, d));
    }
    EXPECT_EQ(ids(service->dueQuery(kOwner, kNow)).size(), 20u);
}

TEST_F(VisitorCaseWorld, NewIdsAreFreshAndWriteNothing)
{
    const QString a = service->newId(kOwner);
    const QString b = service->newId(kOwner);
    EXPECT_EQ(a.size(), 20);
    EXPECT_NE(a, b);
    EXPECT_TRUE(stored(a).isNull());
    // newId and dueQuery check the business at the call, outside a task, so the exception is
    // caught directly here and its own message is compared.
    EXPECT_EQ(test::thrownMessage<FormatError>([&] { service->newId(u"a/b"_s); }),
              u"Invalid business."_s);
    EXPECT_EQ(test::thrownMessage<FormatError>([&] { service->dueQuery(u" "_s, kNow); }),
              u"Invalid business."_s);
}

// ---------------------------------------------------------------------- store failures

TEST(VisitorCaseStoreFailureTest, EachStoreCodeHasItsText)
{
    struct Case
    {
        const char *code;
        QString text;
    };
    // Clock and sign-in are shared by the rows and outlive the services built on them; client and
    // service are made anew for each code, as the code is fixed in the server.
    ManualClock clock(kNow);
    test::FakeAuthClient auth;
    auth.addAccount(kOwner, u"owner1@example.in"_s, u"secret1"_s);
    auth.setCurrentUser(kOwner);
    for (const Case &c : {Case {"permission-denied", VisitorCaseText::access},
                          Case {"failed-precondition", VisitorCaseText::setup},
                          Case {"unavailable", VisitorCaseText::failed}}) {
        SCOPED_TRACE(c.code);
        Firestore client(std::make_shared<test::FailingDocumentServer>(QString::fromUtf8(c.code)),
                         CallerIdentity {kOwner, {}});
        VisitorCaseService service(client, auth, clock);
        VisitorCaseSave r;
        r.actorUid = kOwner;
        r.businessId = kOwner;
        r.category = u"Office"_s;
        r.caseId = u"c1"_s;
        r.draft = draft();
        // The request is valid and the right user is signed in, so the text can only come from the
        // store's code. r is passed as a copy and used again below.
        EXPECT_EQ(failureText(service.save(r)), c.text);
        EXPECT_EQ(failureText(service.list(std::nullopt, kOwner, VisitorCaseFilter::pending, {})),
                  c.text);
        EXPECT_EQ(failureText(service.get(kOwner, u"c1"_s)), c.text);
        EXPECT_EQ(failureText(service.events(kOwner, u"c1"_s, std::nullopt)), c.text);
        // The checks before the store answer on their own: nothing reached the server.
        r.category = u"Clinic"_s;
        EXPECT_EQ(failureText(service.save(r)), VisitorCaseText::invalidChanges);
        r.category = u"Office"_s;
        // The category was put back first, so the business is the only thing wrong in this
        // request.
        r.businessId = u"a/b"_s;
        EXPECT_EQ(failureText(service.save(r)), VisitorCaseText::invalidBusiness);
        runTask(client.terminate());
    }
}

/// The register's queries need their declared indexes: a server without them refuses.
class VisitorCaseWithoutIndexes : public VisitorCaseWorld
{ };

TEST_F(VisitorCaseWithoutIndexes, AServerWithoutTheIndexesRefusesTheFilters)
{
    // TearDown terminates only the client held at that time, so the one from SetUp has to be
    // terminated here before it is replaced.
    runTask(client->terminate());
    SqliteDocumentServer::Options options;
    options.pollInterval = 10ms;
    options.indexes = std::vector<CompositeIndex> {};
    // A separate file in the fixture's folder, so it starts empty. No profile is put into it,
    // since only reads follow.
    auto bare = std::make_shared<SqliteDocumentServer>(_folder.path() + u"/bare.sqlite"_s, options);
    client = std::make_unique<Firestore>(bare, CallerIdentity {kOwner, {}});
    // The previous service still refers to the client that was just replaced, so it has to be
    // rebuilt before its next use.
    service = std::make_unique<VisitorCaseService>(*client, auth, clock);
    for (VisitorCaseFilter filter : {VisitorCaseFilter::pending, VisitorCaseFilter::overdue,
                                     VisitorCaseFilter::important, VisitorCaseFilter::resolved}) {
        SCOPED_TRACE(int(filter));
        EXPECT_EQ(failureText(service->list(std::nullopt, kOwner, filter, {})),
                  VisitorCaseText::setup);
    }
    // This query runs on the client without the service around it; failureText turns the store's
    // error into the same text that the service's own reads give.
    EXPECT_EQ(failureText(service->dueQuery(kOwner, kNow).get(Source::Server)),
              VisitorCaseText::setup);
    EXPECT_EQ(failureText(service->upcomingQuery(kOwner, kNow).get(Source::Server)),
              VisitorCaseText::setup);
    // Single fields need none.
    EXPECT_EQ(failureText(service->list(std::nullopt, kOwner, VisitorCaseFilter::all, {})), u""_s);
}

} // namespace
} // namespace parvelo::visitor_case_service_test
