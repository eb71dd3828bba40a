/*
 * Tests adding, editing, removing and reading staff grants over a real SQLite store. Most of the
 * work is a table of cases: each seeds documents, runs one operation as the first owner and
 * compares every document the operation could touch with an expected set. A forwarding server sits
 * between client and store; it counts commits and can switch the signed-in account right after a
 * chosen read. Expected documents come from builders, with a marker text wherever a new server
 * time should stand. Separate tests cover bad input, store failures and reading grants.
 */
#include "services/staff/staff_grant_service.h"

#include "models/accounts/user_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "support/async/run_task.h"
#include "support/async/store_test_support.h"
#include "support/case_name.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sqlite_server_test.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::staff_grant_service_test {
namespace {

using test::FakeAuthClient;
using test::fields;
using test::runTask;
using test::thrownMessage;
using test::with;
using Documents = std::map<QString, Value>;
namespace Schema = StaffGrantSchema;

const QString kOwner = u"owner-1"_s;
const QString kOther = u"owner-2"_s;
const QString kMobileA = u"9876543210"_s;
const QString kMobileB = u"9812345678"_s;
// The id form of kMobileA: +91 in front of the ten digits. Paths and `phoneE164` use this form,
// while `phone` in an assignment holds the ten digits.
const QString kA = u"+919876543210"_s;
const QString kB = u"+919812345678"_s;
// The time of every seeded document; a rewritten document shows kServerTime instead.
constexpr Timestamp kSeeded = Timestamp::fromMicros(1'700'000'000'000'000);
// A text where a timestamp would stand, so expected documents can be written without knowing the
// time of the commit. documents() puts the same text into what it reads.
const Value kServerTime = u"<server time>"_s;

QString profilePath(const QString &uid)
{
    return UserSchema::path(uid);
}

/// Every document an operation on the two numbers of the two owners may touch.
std::vector<QString> watchedPaths()
{
    // Yields 14 paths: for each of the two ids, one assignment and three grants for each of the
    // two owners.
    std::vector<QString> paths;
    for (const QString &id : {kA, kB}) {
        // The assignment path has no owner in it, so a number has one assignment across all
        // businesses. The grants below exist once per owner and number.
        paths.push_back(Schema::assignmentPath(id));
        for (const QString &owner : {kOwner, kOther}) {
            paths.push_back(Schema::tenantGrantPath(owner, id));
            paths.push_back(Schema::visitorGrantPath(owner, id));
            paths.push_back(Schema::counterGrantPath(owner, id));
        }
    }
    return paths;
}

// An active owner by default. `changes` replaces or adds single fields, so owner("Clinic",
// {{status, blocked}}) keeps its role and category.
Value owner(const char *category, std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"role"_s, u"owner"_s},
                        {u"status"_s, u"active"_s},
                        {u"category"_s, QString::fromUtf8(category)}}),
                changes);
}

// "ward" is a field that addedAssignment() does not have. Finding it again after an edit shows
// that the edit kept the stored document's other fields.
Value seededAssignment(const QString &business, const QString &mobile)
{
    return fields({{u"businessId"_s, business},
                   {u"name"_s, u"Asha"_s},
                   {u"phone"_s, mobile},
                   {u"role"_s, u"Nurse"_s},
                   {u"canControlQueue"_s, true},
                   {u"addedAt"_s, kSeeded},
                   {u"ward"_s, u"2"_s}});
}

// Every right starts switched on, so an edit that turns one off leaves a visible difference.
Value seededTenant(const QString &business, const QString &id)
{
    return fields({{u"businessId"_s, business},
                   {u"phoneE164"_s, id},
                   {u"enabled"_s, true},
                   {u"canControlQueue"_s, true},
                   {u"canManagePayments"_s, true},
                   {u"updatedAt"_s, kSeeded},
                   {u"updatedBy"_s, business}});
}

Value seededVisitor(const QString &business, const QString &id)
{
    return fields({{u"phoneE164"_s, id},
                   {u"enabled"_s, true},
                   {u"canControlVisits"_s, true},
                   {u"updatedAt"_s, kSeeded},
                   {u"updatedBy"_s, business}});
}

// In the table below, no operation creates this kind of grant. An edit that keeps the number
// leaves it untouched; a move to another number or a removal by its owner deletes it.
Value seededCounter(const QString &business, const QString &id)
{
    return fields({{u"schemaVersion"_s, 1},
                   {u"phoneE164"_s, id},
                   {u"enabled"_s, true},
                   {u"updatedAt"_s, kSeeded},
                   {u"updatedBy"_s, business}});
}

// Holds the name and role without the spaces that addition() puts around them, so a match shows
// that the service trims its input.
Value addedAssignment(const QString &mobile, bool queue)
{
    return fields({{u"businessId"_s, kOwner},
                   {u"name"_s, u"Ravi Kumar"_s},
                   {u"phone"_s, mobile},
                   {u"role"_s, u"Receptionist"_s},
                   {u"canControlQueue"_s, queue},
                   {u"addedAt"_s, kServerTime}});
}

/// seededAssignment() after the edits below: `addedAt`, `businessId` and "ward" carried over.
Value editedAssignment(const QString &mobile, bool queue)
{
    // `mobile` goes into the seeded fields, so after a move to B the expected document has B's
    // phone together with the `addedAt` and "ward" of A's document.
    return with(
        seededAssignment(kOwner, mobile),
        {{u"name"_s, u"Asha Devi"_s}, {u"role"_s, u"Head Nurse"_s}, {u"canControlQueue"_s, queue}});
}

Value writtenTenant(const QString &id, bool enabled, bool queue, bool payments)
{
    return fields({{u"businessId"_s, kOwner},
                   {u"phoneE164"_s, id},
                   {u"enabled"_s, enabled},
                   {u"canControlQueue"_s, queue},
                   {u"canManagePayments"_s, payments},
                   {u"updatedAt"_s, kServerTime},
                   {u"updatedBy"_s, kOwner}});
}

// `enabled` is fixed at true because switching visitor access off deletes the document instead of
// storing a disabled one.
Value writtenVisitor(const QString &id, bool visits)
{
    return fields({{u"phoneE164"_s, id},
                   {u"enabled"_s, true},
                   {u"canControlVisits"_s, visits},
                   {u"updatedAt"_s, kServerTime},
                   {u"updatedBy"_s, kOwner}});
}

/// Passes every call on to the real server; once a read of a path starting with `trigger`
/// has answered, runs `afterRead` (once), as another sign-in would while a transaction waits.
class SwappingServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // An empty trigger switches the hook off, so ordinary cases pass through unchanged.
    QString trigger;
    std::function<void()> afterRead;
    int reads = 0;
    // Raised before the call is forwarded, so a commit that the store rejects counts too.
    int commits = 0;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        return hookedGet(this, std::move(caller), std::move(paths));
    }
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        ++commits;
        return ForwardingDocumentServer::commit(std::move(caller), std::move(writes));
    }

private:
    // A static coroutine with an explicit `self`, to which the override hands its arguments. They
    // are taken by value because they must live in the frame across the wait.
    static QCoro::Task<std::vector<std::optional<StoredDocument>>>
    hookedGet(SwappingServer *self, CallerIdentity caller, std::vector<QString> paths)
    {
        ++self->reads;
        // `paths` is copied rather than moved, since the trigger check after the wait still needs
        // it.
        auto running = self->inner()->batchGet(std::move(caller), paths);
        // The answer is complete before the hook runs, so the caller receives data read under the
        // old sign-in and resumes under the new one.
        auto result = co_await running;
        const bool hit = std::any_of(paths.begin(), paths.end(), [self](const QString &path) {
            return !self->trigger.isEmpty() && path.startsWith(self->trigger);
        });
        // std::exchange empties `afterRead` before calling it, so a later matching read, such as
        // that of a retried transaction, does not run it again.
        if (hit && self->afterRead)
            std::exchange(self->afterRead, {})();
        co_return result;
    }
};

/// One owner signed in over the real local store.
class StaffGrantWorld : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal assertion in the base class only leaves the base's own SetUp(), so this one has
        // to stop by itself before it uses the store.
        if (HasFatalFailure())
            return;
        // The client under test talks to the store through the hook, so its reads and commits are
        // the ones seen there.
        server = std::make_shared<SwappingServer>(sqlite);
        client = std::make_unique<Firestore>(server, CallerIdentity {kOwner, {}});
        auth.addAccount(kOwner, u"owner1@example.in"_s, u"secret1"_s);
        // Registered so that a case can switch to a second existing account in the middle of an
        // operation.
        auth.addAccount(kOther, u"owner2@example.in"_s, u"secret2"_s);
        auth.setCurrentUser(kOwner);
    }

    void TearDown() override { runTask(client->terminate()); }

    // The flag tells the service which kind of office it serves. It is independent of the category
    // in the stored profile, and some cases make the two disagree on purpose.
    StaffGrantService service(bool politician)
    {
        return StaffGrantService(*client, auth, kOwner, politician);
    }

    void seed(const Documents &documents)
    {
        for (const auto &[path, data] : documents)
            put(path, data);
    }

    /// The watched documents that exist, each server timestamp newer than the seed shown as
    /// kServerTime.
    Documents documents()
    {
        Documents found;
        for (const QString &path : watchedPaths()) {
            // A missing document is left out, so a deletion appears as a missing path in the
            // result.
            const Value stored = read(path);
            if (stored.isNull())
                continue;
            ValueMap shown;
            for (const auto &[key, value] : stored.map()) {
                // Any timestamp other than kSeeded counts as newly written. After an edit,
                // `updatedAt` therefore shows the marker, while an `addedAt` that was carried over
                // keeps its seeded value and would expose an edit that reset it.
                const bool written = value.isTimestamp() && *value.toTimestamp() != kSeeded;
                shown.insert(key, written ? kServerTime : value);
            }
            found.emplace(path, Value(std::move(shown)));
        }
        return found;
    }

    std::shared_ptr<SwappingServer> server;
    std::unique_ptr<Firestore> client;
    FakeAuthClient auth;
};

using Operation = std::function<QCoro::Task<>(const StaffGrantService &)>;

// The text fields carry spaces on purpose: " 9876543210 " has to end up as the phone "9876543210".
// The fixed `true` is the payments right, so every add in the table expects payments to be on.
StaffAddition addition(bool queue, bool visitor)
{
    return {u"  Ravi Kumar "_s, u" 9876543210 "_s, u"Receptionist "_s, queue, true, visitor};
}

// The parameters end with visitor, payments, but the struct is filled with payments, visitor. In
// change(kMobileA, true, true, true, false) the last value therefore turns payments off.
StaffEdit change(const QString &mobile, bool enabled, bool queue, bool visitor, bool payments)
{
    return {u" Asha Devi"_s, mobile, u"Head Nurse"_s, enabled, queue, payments, visitor};
}

const Operation addQueueAndVisitors
    = [](const StaffGrantService &s) { return s.add(addition(true, true)); };
const Operation addQueueWithoutVisitors
    = [](const StaffGrantService &s) { return s.add(addition(true, false)); };
// Payments go off while the seed has them on, so the rewritten tenant grant differs in more than
// its time.
const Operation editKeepingNumber = [](const StaffGrantService &s) {
    return s.edit(kA, change(kMobileA, true, true, true, false));
};
// kA names the entry to edit, and the mobile inside the change is its new number. Where the two
// differ, the edit is a move.
const Operation editMovingToB = [](const StaffGrantService &s) {
    return s.edit(kA, change(kMobileB, true, true, true, true));
};
// Asks for every right while switching staff access off; the expected documents show all of them
// cleared.
const Operation editStaffAccessOff = [](const StaffGrantService &s) {
    return s.edit(kA, change(kMobileA, false, true, true, true));
};
const Operation editVisitorAccessOff = [](const StaffGrantService &s) {
    return s.edit(kA, change(kMobileA, true, true, false, true));
};
const Operation editAllOn = [](const StaffGrantService &s) {
    return s.edit(kA, change(kMobileA, true, true, true, true));
};
const Operation removeA = [](const StaffGrantService &s) { return s.remove(kA); };

struct EdgeCase
{
    QString name;
    // The flag for the service, not the profile's category.
    bool politician;
    /// users/owner-1; null for none.
    Value profile;
    Documents seed;
    Operation operation;
    /// The StateError's text; empty when the operation succeeds.
    QString refusal;
    /// The watched documents afterwards; the seed unchanged when none (every refusal).
    std::optional<Documents> after = std::nullopt;
    /// Runs before the operation: a change of sign-in.
    std::function<void(StaffGrantWorld &, SwappingServer &, FakeAuthClient &)> arrange = {};
};

// GoogleTest finds this through the namespace of EdgeCase and uses it to describe a parameter.
// Without it, the struct would be printed as raw bytes.
void PrintTo(const EdgeCase &c, std::ostream *os)
{
    *os << c.name.toStdString();
}

// A complete entry for kA. Only a public office gets the visitor grant, which matches what the
// service manages for each kind of owner.
Documents ownerEntry(bool politician)
{
    Documents seed {{Schema::assignmentPath(kA), seededAssignment(kOwner, kMobileA)},
                    {Schema::tenantGrantPath(kOwner, kA), seededTenant(kOwner, kA)},
                    {Schema::counterGrantPath(kOwner, kA), seededCounter(kOwner, kA)}};
    if (politician)
        seed.emplace(Schema::visitorGrantPath(kOwner, kA), seededVisitor(kOwner, kA));
    return seed;
}

Documents otherBusinessHoldsB()
{
    return {{Schema::assignmentPath(kB), seededAssignment(kOther, kMobileB)},
            {Schema::tenantGrantPath(kOther, kB), seededTenant(kOther, kB)}};
}

// insert() keeps what is already there, so for a path present in both maps the document from `a`
// stays.
Documents merged(Documents a, const Documents &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Returns 18 cases written out by hand and 30 generated ones: for each of the three operations,
// four inactive profiles, two that are not owners, one mismatch of category, one sign-out and two
// account swaps.
std::vector<EdgeCase> edgeCases()
{
    // For a clinic, visitor grants are outside the service's reach: editKeepingNumber asks for
    // visitor access, yet no visitor grant is expected, and a removal leaves a stored one in
    // place.
    const Value clinic = owner("Clinic");
    // In a public office the queue right depends on visitor access. addQueueWithoutVisitors asks
    // for the queue, but the expected assignment and tenant grant both have `canControlQueue`
    // false, payments stay on and no visitor grant is written. With visitor access, the queue
    // right is kept and a visitor grant appears beside it.
    const Value politician = owner("Politician");
    // The removals differ by who holds the assignment. If it is the owner's, it goes together with
    // the owner's grants. If another business holds the number now, only this owner's three grants
    // go, and the other business keeps its assignment and tenant grant. If there is no assignment,
    // the removal is refused and the remaining grants stay.
    std::vector<EdgeCase> cases = {
        {u"AddWritesAssignmentAndEnabledGrant"_s,
         false,
         clinic,
         {},
         addQueueWithoutVisitors,
         {},
         Documents {{Schema::assignmentPath(kA), addedAssignment(kMobileA, true)},
                    {Schema::tenantGrantPath(kOwner, kA), writtenTenant(kA, true, true, true)}}},
        {u"AddRefusesANumberAnotherBusinessHolds"_s,
         false,
         clinic,
         {{Schema::assignmentPath(kA), seededAssignment(kOther, kMobileA)},
          {Schema::tenantGrantPath(kOther, kA), seededTenant(kOther, kA)}},
         addQueueAndVisitors,
         StaffGrantService::numberTakenText},
        {u"AddInAPublicOfficeWithVisitorAccess"_s,
         true,
         politician,
         {},
         addQueueAndVisitors,
         {},
         Documents {{Schema::assignmentPath(kA), addedAssignment(kMobileA, true)},
                    {Schema::tenantGrantPath(kOwner, kA), writtenTenant(kA, true, true, true)},
                    {Schema::visitorGrantPath(kOwner, kA), writtenVisitor(kA, true)}}},
        {u"AddInAPublicOfficeWithoutVisitorAccess"_s,
         true,
         politician,
         {},
         addQueueWithoutVisitors,
         {},
         Documents {{Schema::assignmentPath(kA), addedAssignment(kMobileA, false)},
                    {Schema::tenantGrantPath(kOwner, kA), writtenTenant(kA, true, false, true)}}},
        {u"EditKeepingTheNumberDeletesNothing"_s,
         false,
         clinic,
         ownerEntry(false),
         editKeepingNumber,
         {},
         Documents {{Schema::assignmentPath(kA), editedAssignment(kMobileA, true)},
                    {Schema::tenantGrantPath(kOwner, kA), writtenTenant(kA, true, true, false)},
                    {Schema::counterGrantPath(kOwner, kA), seededCounter(kOwner, kA)}}},
        {u"EditMovingLeavesNothingUnderTheOldNumber"_s,
         true,
         politician,
         ownerEntry(true),
         editMovingToB,
         {},
         Documents {{Schema::assignmentPath(kB), editedAssignment(kMobileB, true)},
                    {Schema::tenantGrantPath(kOwner, kB), writtenTenant(kB, true, true, true)},
                    {Schema::visitorGrantPath(kOwner, kB), writtenVisitor(kB, true)}}},
        {u"EditMovingOntoATakenNumber"_s, false, clinic,
         merged(ownerEntry(false), otherBusinessHoldsB()), editMovingToB,
         StaffGrantService::newNumberTakenText},
        {u"EditWithStaffAccessOffClearsEveryRight"_s,
         true,
         politician,
         ownerEntry(true),
         editStaffAccessOff,
         {},
         Documents {{Schema::assignmentPath(kA), editedAssignment(kMobileA, false)},
                    {Schema::tenantGrantPath(kOwner, kA), writtenTenant(kA, false, false, false)},
                    {Schema::counterGrantPath(kOwner, kA), seededCounter(kOwner, kA)}}},
        {u"EditInAPublicOfficeWithoutVisitorAccess"_s,
         true,
         politician,
         ownerEntry(true),
         editVisitorAccessOff,
         {},
         Documents {{Schema::assignmentPath(kA), editedAssignment(kMobileA, false)},
                    {Schema::tenantGrantPath(kOwner, kA), writtenTenant(kA, true, false, true)},
                    {Schema::counterGrantPath(kOwner, kA), seededCounter(kOwner, kA)}}},
        {u"EditInAPublicOfficeWritesTheVisitorGrant"_s,
         true,
         politician,
         {{Schema::assignmentPath(kA), seededAssignment(kOwner, kMobileA)}},
         editAllOn,
         {},
         Documents {{Schema::assignmentPath(kA), editedAssignment(kMobileA, true)},
                    {Schema::tenantGrantPath(kOwner, kA), writtenTenant(kA, true, true, true)},
                    {Schema::visitorGrantPath(kOwner, kA), writtenVisitor(kA, true)}}},
        {u"EditOfAnAssignmentOfAnotherBusiness"_s,
         false,
         clinic,
         {{Schema::assignmentPath(kA), seededAssignment(kOther, kMobileA)},
          {Schema::tenantGrantPath(kOwner, kA), seededTenant(kOwner, kA)}},
         editKeepingNumber,
         StaffGrantService::notYourAssignmentText},
        {u"EditOfAMissingAssignment"_s,
         false,
         clinic,
         {{Schema::tenantGrantPath(kOwner, kA), seededTenant(kOwner, kA)}},
         editKeepingNumber,
         StaffGrantService::notYourAssignmentText},
        // The stored `phone` names B; only the id's documents may change.
        {u"EditOfARowWhosePhoneDiffersFromItsId"_s,
         false,
         clinic,
         merged({{Schema::assignmentPath(kA), seededAssignment(kOwner, kMobileB)},
                 {Schema::tenantGrantPath(kOwner, kA), seededTenant(kOwner, kA)},
                 {Schema::tenantGrantPath(kOwner, kB), seededTenant(kOwner, kB)}},
                otherBusinessHoldsB()),
         editKeepingNumber,
         {},
         merged({{Schema::assignmentPath(kA), editedAssignment(kMobileA, true)},
                 {Schema::tenantGrantPath(kOwner, kA), writtenTenant(kA, true, true, false)},
                 {Schema::tenantGrantPath(kOwner, kB), seededTenant(kOwner, kB)}},
                otherBusinessHoldsB())},
        {u"RemoveDeletesEveryGrantOfAPublicOffice"_s,
         true,
         politician,
         ownerEntry(true),
         removeA,
         {},
         Documents {}},
        {u"RemoveInAClinicLeavesAVisitorGrantAlone"_s,
         false,
         clinic,
         merged(ownerEntry(false),
                {{Schema::visitorGrantPath(kOwner, kA), seededVisitor(kOwner, kA)}}),
         removeA,
         {},
         Documents {{Schema::visitorGrantPath(kOwner, kA), seededVisitor(kOwner, kA)}}},
        {u"RemoveAnAdministratorGrantedEntry"_s,
         false,
         clinic,
         {{Schema::assignmentPath(kA), fields({{u"businessId"_s, kOwner}, {u"phoneE164"_s, kA}})},
          {Schema::tenantGrantPath(kOwner, kA),
           fields({{u"enabled"_s, true},
                   {u"businessId"_s, kOwner},
                   {u"phoneE164"_s, kA},
                   {u"canControlQueue"_s, false},
                   {u"canManagePayments"_s, true}})}},
         removeA,
         {},
         Documents {}},
        {u"RemoveANumberNowHeldByAnotherBusiness"_s,
         true,
         politician,
         merged({{Schema::assignmentPath(kA), seededAssignment(kOther, kMobileA)},
                 {Schema::tenantGrantPath(kOther, kA), seededTenant(kOther, kA)}},
                {{Schema::tenantGrantPath(kOwner, kA), seededTenant(kOwner, kA)},
                 {Schema::counterGrantPath(kOwner, kA), seededCounter(kOwner, kA)},
                 {Schema::visitorGrantPath(kOwner, kA), seededVisitor(kOwner, kA)}}),
         removeA,
         {},
         Documents {{Schema::assignmentPath(kA), seededAssignment(kOther, kMobileA)},
                    {Schema::tenantGrantPath(kOther, kA), seededTenant(kOther, kA)}}},
        {u"RemoveAnEntryThatNoLongerExists"_s,
         false,
         clinic,
         {{Schema::tenantGrantPath(kOwner, kA), seededTenant(kOwner, kA)},
          {Schema::counterGrantPath(kOwner, kA), seededCounter(kOwner, kA)}},
         removeA,
         StaffGrantService::entryGoneText},
    };

    // The owner check, the same for every operation.
    const std::pair<const char *, Operation> operations[]
        = {{"Add", addQueueAndVisitors}, {"Edit", editKeepingNumber}, {"Remove", removeA}};
    // The first two change the status; the last two leave it "active" and set a flag, so a check
    // of the status alone would let them through.
    const std::pair<const char *, Value> inactive[] = {
        {"PendingRegistration", owner("Clinic", {{u"status"_s, u"pending_registration"_s}})},
        {"Blocked", owner("Clinic", {{u"status"_s, u"blocked"_s}})},
        {"AdminBlocked", owner("Clinic", {{u"adminAccessBlocked"_s, true}})},
        {"Deactivated", owner("Clinic", {{u"accountDeactivated"_s, true}})},
    };
    // The null profile makes the test skip the write, so the owner has no profile document at all.
    const std::pair<const char *, Value> notOwners[] = {
        {"StaffRole", owner("Clinic", {{u"role"_s, u"staff"_s}})},
        {"NoProfile", Value()},
    };
    for (const auto &[op, operation] : operations) {
        const bool removing = QString::fromUtf8(op) == u"Remove"_s;
        // An add must get past its own check of the number to reach the later swap.
        const Documents untaken
            = QString::fromUtf8(op) == u"Add"_s ? Documents {} : ownerEntry(false);
        // The seed already has kA assigned, also for an add. The expected text is the one about
        // the owner, so the owner check has to answer before the check of the number.
        for (const auto &[state, profile] : inactive) {
            // Removal stays open to an owner who may no longer add or change staff.
            cases.push_back({QString::fromUtf8(op) + u"ByAnOwner"_s + QString::fromUtf8(state),
                             false, profile, ownerEntry(false), operation,
                             removing ? QString() : StaffGrantService::ownerNotActiveText,
                             removing ? std::optional(Documents {}) : std::nullopt});
        }
        // Here a removal is refused as well: it stays open to an inactive owner, but not to
        // someone whose profile is missing or has another role.
        for (const auto &[who, profile] : notOwners) {
            cases.push_back({QString::fromUtf8(op) + u"By"_s + QString::fromUtf8(who), false,
                             profile, ownerEntry(false), operation,
                             StaffGrantService::notOwnerText});
        }
        // The service is told it serves a public office while the stored category is "Clinic". The
        // mismatch gets the same refusal as a wrong role.
        cases.push_back({QString::fromUtf8(op) + u"InAPublicOfficeOverAClinicProfile"_s, true,
                         clinic, ownerEntry(true), operation, StaffGrantService::notOwnerText});
        // The sign-out happens before the operation starts, in contrast to the swaps below, which
        // happen in the middle of one.
        cases.push_back({QString::fromUtf8(op) + u"AfterSignOut"_s, false, clinic,
                         ownerEntry(false), operation, StaffGrantService::accountChangedText,
                         std::nullopt,
                         [](StaffGrantWorld &, SwappingServer &, FakeAuthClient &auth) {
                             auth.setCurrentUser({});
                         }});
        // Collection names work as triggers because the server compares them with the beginning of
        // each path. One swap follows the profile read and the other the assignment read, so
        // checking the sign-in only at the start, or only after the first read, would not satisfy
        // both.
        const std::pair<const char *, QString> swapPoints[] = {
            {"AfterTheProfileRead", UserSchema::collection.toString()},
            {"AfterTheAssignmentRead", Schema::assignmentCollection.toString()},
        };
        // `trigger` is captured by value because the lambda runs long after this loop has ended.
        for (const auto &[when, trigger] : swapPoints) {
            cases.push_back(
                {QString::fromUtf8(op) + u"WithTheAccountSwapped"_s + QString::fromUtf8(when),
                 false, clinic, untaken, operation, StaffGrantService::accountChangedText,
                 std::nullopt,
                 [trigger](StaffGrantWorld &, SwappingServer &server, FakeAuthClient &auth) {
                     server.trigger = trigger;
                     // Refers to the fixture's own auth object, which is still alive when the read
                     // triggers the swap inside the operation.
                     server.afterRead = [&auth] { auth.setCurrentUser(kOther); };
                 }});
        }
    }
    return cases;
}

class StaffGrantEdgeCases : public StaffGrantWorld, public testing::WithParamInterface<EdgeCase>
{ };

TEST_P(StaffGrantEdgeCases, LeavesExactlyTheseDocuments)
{
    const EdgeCase &c = GetParam();
    if (!c.profile.isNull())
        put(profilePath(kOwner), c.profile);
    // The second owner is an active one too, so after a swap the refusal cannot come from a
    // missing profile.
    put(profilePath(kOther), owner("Clinic"));
    seed(c.seed);
    // Runs after seeding, so a trigger set here meets the reads of the operation, and before the
    // service is built, which for the sign-out case happens with nobody signed in.
    if (c.arrange)
        c.arrange(*this, *server, auth);
    const StaffGrantService grants = service(c.politician);
    // Taken after the setup, so that only commits made by the operation are compared.
    const int commitsBefore = server->commits;

    const test::ThrownMessage refusal
        = thrownMessage<StateError>([&] { runTask(c.operation(grants)); });

    // An empty refusal is turned into the marker for "nothing thrown", so one comparison covers
    // both success and refusal.
    EXPECT_EQ(refusal, c.refusal.isEmpty() ? test::kNothingThrown : c.refusal);
    if (!c.refusal.isEmpty()) {
        EXPECT_EQ(server->commits, commitsBefore) << "a refusal wrote";
    }
    // A case without `after` expects its seed back unchanged, which is what a refusal must leave.
    const Documents expected = c.after.value_or(c.seed);
    const Documents found = documents();
    EXPECT_EQ(found, expected);
    // The per-document view, so that a failure names the document.
    for (const QString &path : watchedPaths()) {
        const auto want = expected.find(path);
        const auto got = found.find(path);
        // With at least one side missing there are no contents to compare. Both missing passes;
        // one missing fails and names the path.
        if (want == expected.end() || got == found.end()) {
            EXPECT_EQ(want == expected.end(), got == found.end()) << path.toStdString();
        } else {
            EXPECT_EQ(got->second, want->second) << path.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StaffGrantService, StaffGrantEdgeCases, testing::ValuesIn(edgeCases()),
                         test::CaseName());

// An ArgumentError here shows that the input was checked first, because any contact with this
// store would raise a store error instead.
TEST(StaffGrantService, RefusesBadEntriesBeforeReadingAnything)
{
    // Every read or write of this store fails with a store error, which is not what is expected.
    Firestore failing(std::make_shared<test::FailingDocumentServer>(u"unavailable"_s));
    FakeAuthClient auth;
    auth.addAccount(kOwner, u"owner1@example.in"_s, u"secret1"_s);
    auth.setCurrentUser(kOwner);
    const StaffGrantService grants(failing, auth, kOwner, false);

    struct Case
    {
        const char *name;
        // The staff member's name to enter; `name` above is only the label shown in the failure
        // trace.
        QString name_;
        QString mobile;
        QString role;
    };
    // Each row breaks one rule and keeps the other fields valid. The Devanagari row has ten
    // characters that Unicode counts as digits, so a general digit test would accept it. The row
    // with the slash also has ten characters, but the slash would split a document path if it got
    // that far.
    const Case cases[] = {
        {"empty name", u"   "_s, kMobileA, u"Nurse"_s},
        {"empty role", u"Asha"_s, kMobileA, u" "_s},
        {"nine digits", u"Asha"_s, u"987654321"_s, u"Nurse"_s},
        {"eleven digits", u"Asha"_s, u"98765432101"_s, u"Nurse"_s},
        {"first digit five", u"Asha"_s, u"5876543210"_s, u"Nurse"_s},
        {"first digit zero", u"Asha"_s, u"0876543210"_s, u"Nurse"_s},
        {"letters", u"Asha"_s, u"98765abcde"_s, u"Nurse"_s},
        {"Devanagari digits", u"Asha"_s, u"९८७६५४३२१०"_s, u"Nurse"_s},
        {"a path", u"Asha"_s, u"98/7654321"_s, u"Nurse"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<ArgumentError>([&] {
                      runTask(grants.add({c.name_, c.mobile, c.role, true, true, true}));
                  }),
                  StaffGrantService::addInputText);
        // The same entry goes through an edit with every switch on; the refusal is the same kind
        // of error with the edit's own text.
        EXPECT_EQ(thrownMessage<ArgumentError>([&] {
                      runTask(grants.edit(kA, {c.name_, c.mobile, c.role, true, true, true, true}));
                  }),
                  StaffGrantService::editInputText);
    }

    // A service without an owner, though the auth client still has a signed-in user. Each
    // operation answers in its own way: add treats it as bad input, edit asks for a new sign-in,
    // and remove and grantsOf report a changed account.
    const StaffGrantService noOwner(failing, auth, std::nullopt, false);
    EXPECT_EQ(thrownMessage<ArgumentError>([&] {
                  runTask(noOwner.add({u"Asha"_s, kMobileA, u"Nurse"_s}));
              }),
              StaffGrantService::addInputText);
    EXPECT_EQ(thrownMessage<StateError>([&] {
                  runTask(noOwner.edit(kA, {u"Asha"_s, kMobileA, u"Nurse"_s, true}));
              }),
              StaffGrantService::signInAgainText);
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(noOwner.remove(kA)); }),
              StaffGrantService::accountChangedText);
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(noOwner.grantsOf(kA)); }),
              StaffGrantService::accountChangedText);
    runTask(failing.terminate());
}

TEST_F(StaffGrantWorld, AStoreFailurePassesThroughUnchanged)
{
    put(profilePath(kOwner), owner("Clinic"));
    // With the network off, the add cannot reach the server. The error must arrive as the store's
    // own exception with its code, not as one of the service's texts.
    runTask(client->disableNetwork());
    const std::optional<StoreException> failure = test::thrownBy<StoreException>(
        [&] { runTask(service(false).add(addition(true, true))); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), u"unavailable"_s);
    runTask(client->enableNetwork());
}

TEST_F(StaffGrantWorld, GrantReadsComeFromTheServer)
{
    put(profilePath(kOwner), owner("Politician"));
    put(Schema::tenantGrantPath(kOwner, kA), seededTenant(kOwner, kA));
    // Enabled but without control of visits, so a mix-up of the two flags would show in the checks
    // below.
    put(Schema::visitorGrantPath(kOwner, kA),
        with(seededVisitor(kOwner, kA), {{u"canControlVisits"_s, false}}));

    const StaffGrants office = runTask(service(true).grantsOf(kA));
    ASSERT_TRUE(office.tenantGrant);
    EXPECT_EQ(Value(*office.tenantGrant), seededTenant(kOwner, kA));
    EXPECT_TRUE(office.visitorEnabled);
    EXPECT_FALSE(office.visitorCanControlVisits);

    // A clinic reads no visitor grant, whatever is stored.
    const StaffGrants clinic = runTask(service(false).grantsOf(kA));
    EXPECT_TRUE(clinic.tenantGrant);
    EXPECT_FALSE(clinic.visitorEnabled);

    // A number with no grants gives empty results, not an error.
    const StaffGrants none = runTask(service(true).grantsOf(kB));
    EXPECT_FALSE(none.tenantGrant);
    EXPECT_FALSE(none.visitorEnabled);
    EXPECT_FALSE(none.visitorCanControlVisits);

    // What the cache holds from the reads above is no answer.
    runTask(client->disableNetwork());
    const std::optional<StoreException> offline
        = test::thrownBy<StoreException>([&] { runTask(service(true).grantsOf(kA)); });
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->code(), u"unavailable"_s);
    // The next read has to reach the server again, because the hook runs only after a read that
    // has answered.
    runTask(client->enableNetwork());

    // The account changes just after the tenant grant has been read, so grantsOf() must check the
    // sign-in again before it hands the result over.
    server->trigger = Schema::tenantGrantCollection.toString();
    server->afterRead = [this] { auth.setCurrentUser(kOther); };
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(service(true).grantsOf(kA)); }),
              StaffGrantService::accountChangedText);
}

} // namespace
} // namespace parvelo::staff_grant_service_test
