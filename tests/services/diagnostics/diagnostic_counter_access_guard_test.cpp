#include "services/diagnostics/diagnostic_counter_access_guard.h"

#include "models/accounts/user_schema.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/store/firestore.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/failing_document_server.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sqlite_server_test.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo::diagnostic_counter_access_guard_test {
namespace {

using namespace parvelo::test;
using namespace Qt::StringLiterals;

const QString kClinic = u"b1"_s;
const QString kStaff = u"s1"_s;
const QString kPhone = u"+919812345678"_s;
const QString kOtherStaff = u"s2"_s;
const QString kOtherPhone = u"+919800000001"_s;

const QString kConfirming = u"सुरक्षित पहुँच की पुष्टि हो रही है…"_s;
const QString kSignInAgain = u"फिर से लॉगिन करें।"_s;
const QString kPhoneRequired = u"सत्यापित मोबाइल नंबर आवश्यक है।"_s;
const QString kUnavailable = u"टेस्ट काउंटर की पहुँच उपलब्ध नहीं है। डॉक्टर से अनुमति जाँचें।"_s;
const QString kClosed = u"कनेक्शन बंद है। काउंटर दोबारा खोलें।"_s;
const QString kNotPermitted = u"काउंटर की अनुमति और इंटरनेट कनेक्शन की पुष्टि आवश्यक है।"_s;
const QString kSignInUnconfirmed = u"लॉगिन की पुष्टि नहीं हुई।"_s;

AuthUser user(const QString &uid, std::optional<QString> phone = std::nullopt)
{
    AuthUser result;
    result.uid = uid;
    result.phoneNumber = std::move(phone);
    return result;
}
const AuthUser kDoctor = user(kClinic);
const AuthUser kCounterStaff = user(kStaff, kPhone);

Value ownerProfile()
{
    return Value(activeOwner());
}
Value staffProfile()
{
    return Value(activeStaff(kClinic));
}
Value assignment()
{
    return fields({{u"businessId"_s, kClinic}, {u"name"_s, "Asha"}});
}
Value grant()
{
    return fields({{u"schemaVersion"_s, 1}, {u"phoneE164"_s, kPhone}, {u"enabled"_s, true}});
}

/// The ID-token stream as the test drives it: who is signed in, and each event by hand.
struct ScriptedTokens
{
    std::optional<AuthUser> signedIn;
    DiagnosticCounterAccessGuard::UserCallback onChange;
    std::function<void()> onError;
    std::function<void()> onEnd;
    bool cancelled = false;

    DiagnosticCounterAccessGuard::Connections connections()
    {
        DiagnosticCounterAccessGuard::Connections result;
        result.currentUser = [this] { return signedIn; };
        result.idTokenChanges = [this](DiagnosticCounterAccessGuard::UserCallback change,
                                       std::function<void()> error, std::function<void()> end) {
            onChange = std::move(change);
            onError = std::move(error);
            onEnd = std::move(end);
            cancelled = false;
            return Subscription([this] { cancelled = true; });
        };
        return result;
    }

    /// Signs `account` in (or out) and delivers the event.
    void event(std::optional<AuthUser> account)
    {
        signedIn = account;
        onChange(account);
    }
};

/// One clinic on the local store: its doctor, a counter staff member with an enabled grant,
/// and a guard over a client of that store.
class CounterGuardTest : public SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        if (HasFatalFailure())
            return;
        store = std::make_unique<Firestore>(sqlite, CallerIdentity {kClinic, {}});
        put(UserSchema::path(kClinic), ownerProfile());
        put(UserSchema::path(kStaff), staffProfile());
        put(StaffGrantSchema::assignmentPath(kPhone), assignment());
        put(DiagnosticPaths::staff(kClinic, kPhone), grant());
    }

    void TearDown() override
    {
        guard.reset();
        runTask(store->terminate());
    }

    void open(std::optional<AuthUser> account)
    {
        tokens.signedIn = std::move(account);
        guard
            = std::make_unique<DiagnosticCounterAccessGuard>(*store, tokens.connections(), kClinic);
        QObject::connect(guard.get(), &DiagnosticCounterAccessGuard::changed, guard.get(), [this] {
            seen.push_back(guard->allowed() ? u"allowed"_s : guard->message());
        });
    }

    bool waitForAllowed()
    {
        return waitUntil([&] { return guard->allowed(); });
    }
    bool waitForRefusal(const QString &message)
    {
        return waitUntil([&] { return !guard->allowed() && guard->message() == message; });
    }

    void remove(const QString &path)
    {
        DocumentWrite write;
        write.kind = DocumentWrite::Kind::Delete;
        write.path = path;
        sqlite->commitWrites({write});
    }

    ScriptedTokens tokens;
    std::unique_ptr<Firestore> store;
    std::unique_ptr<DiagnosticCounterAccessGuard> guard;
    /// What listeners were told, in order: "allowed" or the refusal's text.
    std::vector<QString> seen;
};

// One document changed under a counter that is allowed: `data` replaces it, or it is deleted
// when `data` is null.
struct DocumentCase
{
    const char *name;
    AuthUser account;
    QString path;
    Value data;
};

class DocumentChangeTest : public CounterGuardTest, public testing::WithParamInterface<DocumentCase>
{ };

TEST_P(DocumentChangeTest, RefusesAtOnceAndAllowsAgainWhenRestored)
{
    const DocumentCase &row = GetParam();
    open(row.account);
    ASSERT_TRUE(waitForAllowed()) << guard->message().toStdString();
    EXPECT_EQ(guard->message(), QString());
    const Value original = read(row.path);

    if (row.data.isNull())
        remove(row.path);
    else
        put(row.path, row.data);
    ASSERT_TRUE(waitForRefusal(kNotPermitted)) << guard->message().toStdString();

    // A refusal lasts only until a later snapshot satisfies the check.
    put(row.path, original);
    ASSERT_TRUE(waitForAllowed()) << guard->message().toStdString();
}

const QString kOwnerPath = UserSchema::path(kClinic);
const QString kStaffPath = UserSchema::path(kStaff);
const QString kAssignmentPath = StaffGrantSchema::assignmentPath(kPhone);
const QString kGrantPath = DiagnosticPaths::staff(kClinic, kPhone);

INSTANTIATE_TEST_SUITE_P(
    Guard, DocumentChangeTest,
    testing::Values(
        // The doctor needs only an active owner profile, neither deactivated nor blocked.
        DocumentCase {"doctor_profile_deleted", kDoctor, kOwnerPath, Value()},
        DocumentCase {"doctor_status_blocked", kDoctor, kOwnerPath,
                      with(Value(activeOwner()), {{u"status"_s, "blocked"}})},
        DocumentCase {"doctor_role_staff", kDoctor, kOwnerPath,
                      with(Value(activeOwner()), {{u"role"_s, "staff"}})},
        DocumentCase {"doctor_deactivated", kDoctor, kOwnerPath,
                      with(Value(activeOwner()), {{u"accountDeactivated"_s, true}})},
        DocumentCase {"doctor_blocked_by_admin", kDoctor, kOwnerPath,
                      with(Value(activeOwner()), {{u"adminAccessBlocked"_s, true}})},
        // The grant: switched off, deleted, of another version or another number.
        DocumentCase {"grant_switched_off", kCounterStaff, kGrantPath,
                      with(grant(), {{u"enabled"_s, false}})},
        DocumentCase {"grant_enabled_as_text", kCounterStaff, kGrantPath,
                      with(grant(), {{u"enabled"_s, "true"}})},
        DocumentCase {"grant_deleted", kCounterStaff, kGrantPath, Value()},
        DocumentCase {"grant_schema_2", kCounterStaff, kGrantPath,
                      with(grant(), {{u"schemaVersion"_s, 2}})},
        DocumentCase {"grant_other_number", kCounterStaff, kGrantPath,
                      with(grant(), {{u"phoneE164"_s, kOtherPhone}})},
        // The staff account and assignment must name this clinic.
        DocumentCase {"profile_other_business", kCounterStaff, kStaffPath,
                      Value(activeStaff(u"b2"_s))},
        DocumentCase {"profile_not_staff", kCounterStaff, kStaffPath,
                      with(Value(activeStaff(kClinic)), {{u"role"_s, "customer"}})},
        DocumentCase {"profile_pending", kCounterStaff, kStaffPath,
                      with(Value(activeStaff(kClinic)), {{u"status"_s, "pending_registration"}})},
        DocumentCase {"assignment_other_business", kCounterStaff, kAssignmentPath,
                      fields({{u"businessId"_s, "b2"}})},
        DocumentCase {"assignment_deleted", kCounterStaff, kAssignmentPath, Value()},
        // The owner's standing refuses the staff as well.
        DocumentCase {"owner_not_active", kCounterStaff, kOwnerPath,
                      with(Value(activeOwner()), {{u"status"_s, "blocked"}})},
        DocumentCase {"owner_blocked_by_admin", kCounterStaff, kOwnerPath,
                      with(Value(activeOwner()), {{u"adminAccessBlocked"_s, true}})},
        DocumentCase {"owner_deactivated", kCounterStaff, kOwnerPath,
                      with(Value(activeOwner()), {{u"accountDeactivated"_s, true}})},
        DocumentCase {"staff_deactivated", kCounterStaff, kStaffPath,
                      with(Value(activeStaff(kClinic)), {{u"accountDeactivated"_s, true}})},
        DocumentCase {"staff_blocked_by_admin", kCounterStaff, kStaffPath,
                      with(Value(activeStaff(kClinic)), {{u"adminAccessBlocked"_s, true}})}),
    [](const testing::TestParamInfo<DocumentCase> &row) { return row.param.name; });

TEST_F(CounterGuardTest, StartsConfirmingAndWatchesOnlyTheOwnerForTheDoctor)
{
    // The staff documents are broken: the doctor must not depend on them.
    remove(kGrantPath);
    remove(kAssignmentPath);
    open(kDoctor);
    EXPECT_FALSE(guard->allowed());
    EXPECT_EQ(guard->message(), kConfirming);
    EXPECT_EQ(guard->uid().value_or(u"(none)"_s), kClinic);
    ASSERT_TRUE(waitForAllowed());
    EXPECT_EQ(seen.back(), u"allowed"_s);
}

TEST_F(CounterGuardTest, ACachedSnapshotAloneDecidesNothing)
{
    runTask(store->doc(kOwnerPath).get());
    runTask(store->disableNetwork());
    open(kDoctor);
    ASSERT_TRUE(waitForRefusal(kNotPermitted));
    settle();
    EXPECT_FALSE(guard->allowed());

    runTask(store->enableNetwork());
    ASSERT_TRUE(waitForAllowed());
}

TEST_F(CounterGuardTest, AStaffAccountWithoutAPhoneNumberIsRefused)
{
    for (const std::optional<QString> &phone :
         {std::optional<QString>(), std::optional<QString>(u"9812345678"_s),
          std::optional<QString>(u"+091234567"_s),
          // A line break would watch another grant than the phone's own.
          std::optional<QString>(u"+919812345678\n"_s),
          std::optional<QString>(u"+919812345678\r"_s),
          std::optional<QString>(u"+9198123\n45678"_s)}) {
        SCOPED_TRACE(phone.value_or(u"(none)"_s).toStdString());
        open(user(kStaff, phone));
        EXPECT_EQ(guard->message(), kPhoneRequired) << "before any snapshot";
        ASSERT_TRUE(waitForRefusal(kNotPermitted));
        settle();
        EXPECT_FALSE(guard->allowed());
    }
}

TEST_F(CounterGuardTest, ATokenRefreshOfTheSameAccountChangesNothing)
{
    open(kCounterStaff);
    ASSERT_TRUE(waitForAllowed());
    seen.clear();
    tokens.event(kCounterStaff);
    settle();
    EXPECT_TRUE(guard->allowed());
    EXPECT_TRUE(seen.empty());

    // Only listeners hear changes: the same refusal or the same allowance again is silent.
    guard->_check();
    EXPECT_TRUE(seen.empty());
    guard->_deny(kClosed);
    guard->_deny(kClosed);
    EXPECT_EQ(seen, std::vector<QString> {kClosed});
}

TEST_F(CounterGuardTest, AnotherAccountIsNeverJudgedOnThePreviousAccountsDocuments)
{
    open(kDoctor);
    ASSERT_TRUE(waitForAllowed());
    // The second member's grant is switched off; the doctor's allowance must not carry over.
    put(UserSchema::path(kOtherStaff), staffProfile());
    put(StaffGrantSchema::assignmentPath(kOtherPhone), assignment());
    put(DiagnosticPaths::staff(kClinic, kOtherPhone),
        with(grant(), {{u"phoneE164"_s, kOtherPhone}, {u"enabled"_s, false}}));

    seen.clear();
    tokens.event(user(kOtherStaff, kOtherPhone));
    EXPECT_FALSE(guard->allowed()) << "before any document of the new account is read";
    EXPECT_EQ(guard->message(), kConfirming);
    EXPECT_EQ(guard->uid().value_or(u"(none)"_s), kOtherStaff);
    ASSERT_TRUE(waitForRefusal(kNotPermitted));
    // Old owner snapshots still arriving meanwhile are ignored.
    put(kOwnerPath, with(ownerProfile(), {{u"name"_s, "Dr. Rao"}}));
    settle();
    EXPECT_FALSE(guard->allowed());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), u"allowed"_s), 0);

    // Switching to the enabled member and back to the doctor works both ways.
    tokens.event(kCounterStaff);
    ASSERT_TRUE(waitForAllowed());

    // The member's number now signs in another account, of another clinic: the member's
    // confirmed documents must not let it in, not even until its own profile arrives.
    put(UserSchema::path(kOtherStaff), Value(activeStaff(u"b2"_s)));
    seen.clear();
    tokens.event(user(kOtherStaff, kPhone));
    ASSERT_TRUE(waitForRefusal(kNotPermitted));
    settle();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), u"allowed"_s), 0);
    tokens.event(kDoctor);
    EXPECT_FALSE(guard->allowed());
    ASSERT_TRUE(waitForAllowed());
}

TEST_F(CounterGuardTest, SignOutWatchesNothing)
{
    open(kCounterStaff);
    ASSERT_TRUE(waitForAllowed());
    tokens.event(std::nullopt);
    EXPECT_FALSE(guard->allowed());
    EXPECT_EQ(guard->message(), kSignInAgain);
    EXPECT_FALSE(guard->uid().has_value());
    seen.clear();
    put(kGrantPath, with(grant(), {{u"enabled"_s, false}}));
    put(kGrantPath, grant());
    settle();
    EXPECT_TRUE(seen.empty());

    // Nobody signed in at the start is the same refusal.
    open(std::nullopt);
    EXPECT_EQ(guard->message(), kSignInAgain);
}

// The token stream can fail or end; either way the account is no longer confirmed, and the
// next event restarts every watch even for the same account.
struct StreamCase
{
    const char *name;
    std::function<void(ScriptedTokens &)> cut;
};

class TokenStreamTest : public CounterGuardTest, public testing::WithParamInterface<StreamCase>
{ };

TEST_P(TokenStreamTest, RefusesUntilTheNextEventRestarts)
{
    open(kCounterStaff);
    ASSERT_TRUE(waitForAllowed());
    GetParam().cut(tokens);
    EXPECT_FALSE(guard->allowed());
    EXPECT_EQ(guard->message(), kSignInUnconfirmed);

    // A later snapshot of a watch still open must not let the counter in on its own.
    put(kGrantPath, with(grant(), {{u"name"_s, "x"}}));
    settle();
    EXPECT_EQ(guard->message(), kSignInUnconfirmed);

    tokens.event(kCounterStaff);
    EXPECT_EQ(guard->message(), kConfirming) << "the same account is restarted";
    ASSERT_TRUE(waitForAllowed());
}

INSTANTIATE_TEST_SUITE_P(
    Guard, TokenStreamTest,
    testing::Values(StreamCase {"failure", [](ScriptedTokens &tokens) { tokens.onError(); }},
                    StreamCase {"end", [](ScriptedTokens &tokens) { tokens.onEnd(); }}),
    [](const testing::TestParamInfo<StreamCase> &row) { return row.param.name; });

TEST_F(CounterGuardTest, AnEventForAnotherUserThanTheSignedInOneIsNotConfirmed)
{
    open(kCounterStaff);
    ASSERT_TRUE(waitForAllowed());
    // The event names the member, but the client has meanwhile signed in the doctor: the
    // next snapshot must not let anyone in on the member's documents.
    tokens.signedIn = kDoctor;
    tokens.onChange(kCounterStaff);
    put(kGrantPath, with(grant(), {{u"name"_s, "Asha"}}));
    ASSERT_TRUE(waitForRefusal(kSignInUnconfirmed));

    // The doctor's own event then restarts on the doctor's documents.
    tokens.onChange(kDoctor);
    EXPECT_EQ(guard->message(), kConfirming);
    ASSERT_TRUE(waitForAllowed());
    EXPECT_EQ(guard->uid().value_or(u"(none)"_s), kClinic);
}

TEST_F(CounterGuardTest, AWatchThatEndsOrFailsRefusesWithItsOwnText)
{
    open(kCounterStaff);
    ASSERT_TRUE(waitForAllowed());
    runTask(store->terminate());
    ASSERT_TRUE(waitForRefusal(kClosed));

    // A store that refuses every read.
    auto refusing = std::make_unique<Firestore>(
        std::make_shared<FailingDocumentServer>(u"permission-denied"_s),
        CallerIdentity {kClinic, {}});
    guard
        = std::make_unique<DiagnosticCounterAccessGuard>(*refusing, tokens.connections(), kClinic);
    ASSERT_TRUE(waitForRefusal(kUnavailable));
    guard.reset();
    runTask(refusing->terminate());
}

TEST_F(CounterGuardTest, ABusinessIdThatIsNoDocumentIdIsRefusedWithoutReading)
{
    // "b1/staff" would make the owner's watch a path under the doctor's own profile.
    for (const QString &businessId : {u""_s, u" b1"_s, u"b1/staff"_s}) {
        SCOPED_TRACE(businessId.toStdString());
        tokens.signedIn = kDoctor;
        DiagnosticCounterAccessGuard bad(*store, tokens.connections(), businessId);
        EXPECT_EQ(bad.message(), kNotPermitted);
        settle();
        EXPECT_FALSE(bad.allowed());
        EXPECT_EQ(bad.message(), kNotPermitted);
    }
}

TEST_F(CounterGuardTest, NothingChangesAfterDisposal)
{
    open(kCounterStaff);
    ASSERT_TRUE(waitForAllowed());
    guard->dispose();
    EXPECT_TRUE(tokens.cancelled);
    seen.clear();
    put(kGrantPath, with(grant(), {{u"enabled"_s, false}}));
    tokens.onError();
    guard->_deny(kClosed);
    settle();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(guard->allowed());
}

} // namespace
} // namespace parvelo::diagnostic_counter_access_guard_test
