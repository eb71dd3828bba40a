/*
 * Checks that the places which decide on counter access reach the same decision from the same
 * documents. For each case the clinic is seeded anew, one thing is changed and, for staff cases,
 * the staff member signs in. The decision read inside a transaction is then the yardstick: the
 * service's requireAccess must match it with the text meant for writes, and a live guard on
 * another client must settle on it with the text meant for the counter. A second test pins down
 * which documents the transactional check reads.
 */
#include "services/diagnostics/diagnostic_counter_access_check.h"

#include "services/diagnostics/diagnostic_counter_access_guard.h"
#include "services/diagnostics/diagnostic_service_world.h"
#include "support/async/wait_until.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_counter_access_check_test {
namespace {

using test::fields;
using test::outcomeOf;
using test::runTask;
using test::stateError;
using test::with;

class CounterAccessCheckTest : public test::DiagnosticServiceTest
{
public:
    // Needs somebody signed in, since the current user is dereferenced without a test. The session
    // is built from that user before the transaction starts.
    DiagnosticCounterAccess transactional()
    {
        const std::optional<AuthUser> user = auth.currentUser();
        const CounterSession session {user->uid, user->phoneNumber, true};
        Firestore *firestore = store.get();
        const QString businessId = kClinic;
        const DiagnosticCounterAccessCheck check
            = runTask(store->runTransaction<DiagnosticCounterAccessCheck>(
                [firestore, businessId, session](Transaction transaction) {
                    return readDiagnosticCounterAccess(firestore, std::move(transaction),
                                                       businessId, session);
                }));
        // The check also hands back the owner's document it read, and this must hold in refused
        // cases as well as allowed ones.
        EXPECT_EQ(check.ownerDocument, std::optional<Value>(read(UserSchema::path(kClinic))));
        return check.access;
    }
};

// The expected answer is written out for each case, because comparing the deciders only with each
// other would pass if all of them were wrong in the same way.
struct AgreementCase
{
    const char *name;
    std::function<void(CounterAccessCheckTest &)> arrange;
    bool allowed;
};

// The live guard, the check inside a write's transaction and the referral service's check
// before its writes all see the same documents and must give the same answer: a counter that
// shows an allowance its writes refuse (or the reverse) strands the person at the counter.
TEST_F(CounterAccessCheckTest, TheLiveGuardAndTheTransactionAgree)
{
    using T = CounterAccessCheckTest;
    const auto change = [](const QString &path, std::initializer_list<ValueMap::Entry> changes) {
        return [path, changes = ValueMap(changes)](T &t) {
            // Reads the document when the case runs, after seeding, so the fields not named in the
            // changes keep their seeded values.
            ValueMap document = t.read(path).map();
            for (const auto &[key, value] : changes)
                document.insert(key, value);
            t.put(path, Value(std::move(document)));
        };
    };
    // Wraps a change so that the documents are altered first and the staff member signs in
    // afterwards.
    const auto staff = [](std::function<void(T &)> then) {
        return [then](T &t) {
            then(t);
            t.signInStaff();
        };
    };
    // The clinic's id is also the doctor's user id, so the owner's account is found under kClinic.
    const QString owner = UserSchema::path(kClinic);
    const QString account = UserSchema::path(kStaff);
    const QString grant = DiagnosticPaths::staff(kClinic, kPhone);
    // The assignment is found by phone number alone, while the grant above needs the clinic and
    // the number. Each is spoiled separately in the cases below.
    const QString assignment = StaffGrantSchema::assignmentPath(kPhone);
    const std::vector<AgreementCase> cases {
        {"owner_active", [](T &) {}, true},
        {"owner_suspended_deactivated", change(owner, {{u"accountDeactivated"_s, true}}), false},
        {"owner_suspended_blocked", change(owner, {{u"adminAccessBlocked"_s, true}}), false},
        {"owner_pending", change(owner, {{u"status"_s, u"pending_registration"_s}}), false},
        {"staff_enabled", staff([](T &) {}), true},
        {"staff_of_deactivated_owner", staff(change(owner, {{u"accountDeactivated"_s, true}})),
         false},
        {"staff_of_blocked_owner", staff(change(owner, {{u"adminAccessBlocked"_s, true}})), false},
        {"grant_disabled", staff(change(grant, {{u"enabled"_s, false}})), false},
        {"grant_for_another_phone", staff(change(grant, {{u"phoneE164"_s, u"+919800000001"_s}})),
         false},
        {"grant_schema_2", staff(change(grant, {{u"schemaVersion"_s, 2}})), false},
        {"grant_missing", staff([grant](T &t) { t.remove(grant); }), false},
        {"assignment_of_another_business", staff(change(assignment, {{u"businessId"_s, u"b2"_s}})),
         false},
        {"staff_account_of_another_business", staff(change(account, {{u"businessId"_s, u"b2"_s}})),
         false},
        {"staff_deactivated", staff(change(account, {{u"accountDeactivated"_s, true}})), false},
        {"staff_blocked", staff(change(account, {{u"adminAccessBlocked"_s, true}})), false},
        {"staff_without_phone", [](T &t) { t.signInStaff(std::nullopt); }, false},
    };
    for (const AgreementCase &c : cases) {
        SCOPED_TRACE(c.name);
        seedClinic();
        c.arrange(*this);

        const DiagnosticCounterAccess decision = transactional();
        EXPECT_EQ(decision.allowed(), c.allowed);
        // The referral service's own check before a counter write.
        EXPECT_EQ(outcomeOf(service->requireAccess(kClinic)),
                  decision.allowed() ? u"ok"_s : stateError(decision.writeMessage()));

        DiagnosticCounterAccessGuard guard(*otherDevice, auth, kClinic);
        // The text is compared along with the answer, so a guard that is still confirming does not
        // pass for one that has refused.
        const auto agrees = [&] {
            return guard.allowed() == decision.allowed()
                && guard.message() == decision.counterMessage();
        };
        // The guard learns its documents from snapshots that arrive later, so agreement has to be
        // waited for.
        ASSERT_TRUE(waitUntil(agrees)) << guard.message().toStdString();
        // Agreement could be passing, with a late snapshot still to change the answer, so it is
        // checked again once things are quiet.
        settle();
        EXPECT_TRUE(agrees()) << guard.message().toStdString();
    }
}

TEST_F(CounterAccessCheckTest, ReadsOnlyTheOwnerForTheDoctorAndNothingForABadId)
{
    EXPECT_TRUE(transactional().allowed());
    // The exact list is compared: for the doctor, the staff account, the assignment and the grant
    // must not be read at all.
    EXPECT_EQ(watched->readPaths, QStringList {UserSchema::path(kClinic)});

    // An empty id, one with a leading space and one with a slash, which would add a segment to any
    // path built from it.
    for (const QString &businessId : {u""_s, u" b1"_s, u"b1/orders"_s}) {
        SCOPED_TRACE(businessId.toStdString());
        watched->forget();
        Firestore *firestore = store.get();
        // Calls the check directly because transactional() is fixed to the valid clinic id. The
        // refusal must come as an argument error, not as a denied access.
        EXPECT_EQ(outcomeOf(store->runTransaction<DiagnosticCounterAccessCheck>(
                      [firestore, businessId](Transaction transaction) {
                          return readDiagnosticCounterAccess(firestore, std::move(transaction),
                                                             businessId,
                                                             {kClinic, std::nullopt, true});
                      })),
                  test::argumentError(u"The clinic or test identifier is invalid."_s));
        EXPECT_TRUE(watched->readPaths.isEmpty());
    }
}

} // namespace
} // namespace parvelo::diagnostic_counter_access_check_test
