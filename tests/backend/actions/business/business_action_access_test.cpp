/*
 * Tests who may control a business's queue by registering a small action that runs
 * `authoriseQueueControl` and replies with the caller it found. A table of seeded accounts and
 * grants drives that action through the host, expecting either the caller's details or a refusal
 * with an exact message. A further test changes a grant between two calls made with one token. The
 * last one checks directly which phone numbers `verifiedCallerPhone` accepts.
 */
#include "backend/actions/business/business_action_access.h"

#include "backend/host/action_error.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

namespace parvelo::business_action_access_test {
namespace {

using namespace Qt::StringLiterals;
using test::with;

const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kOtherOwner = u"Owner0000000000000000000002"_s;
const QString kStaff = u"Staff0000000000000000000001"_s;
const QString kPhone = u"+919812345678"_s;

using test::Seed;

// The owner that passes; the refused owner cases change one field of it, so each refusal can be
// traced to that field.
ValueMap activeOwner()
{
    return {{u"role"_s, u"owner"_s}, {u"status"_s, u"active"_s}, {u"businessName"_s, u"Sehat"_s}};
}

// Seeds the staff member's account, the assignment and the grant, with `grantChanges` laid over a
// standard grant. The business's own `users` document is left out on purpose of the result:
// callers append it, active or blocked, or omit it to test a missing business.
std::vector<Seed> staffOf(const QString &business, ValueMap grantChanges = {})
{
    ValueMap grant = test::staffGrant(business, kPhone);
    for (const auto &[key, value] : grantChanges)
        grant.insert(key, value);
    return {{u"users/"_s + kStaff, test::activeStaff(business)},
            {test::staffAssignmentPath(kPhone), {{u"businessId"_s, business}}},
            {test::staffGrantPath(business, kPhone), grant}};
}

// Replies with what the authorisation found; it writes nothing itself.
QCoro::Task<ValueMap> whoMayControl(ActionRequest request)
{
    // A missing or non-text id becomes an empty string, so the authorisation still runs and
    // decides.
    const QString businessId = request.payload[u"businessId"].isText()
        ? request.payload[u"businessId"].text()
        : QString();
    // `request` is a by-value parameter and so lives in the coroutine's frame, which keeps it
    // valid while the authorisation is awaited.
    auto authorising = authoriseQueueControl(request, businessId);
    const BusinessActionCaller caller = co_await authorising;
    // The name is read from the profile the authorisation returned, which lets the test see whose
    // profile that was.
    co_return ValueMap {{u"uid"_s, caller.uid},
                        {u"role"_s, caller.role},
                        {u"businessId"_s, caller.businessId},
                        {u"businessName"_s, caller.businessProfile[u"businessName"]}};
}

// One caller asking for one business. A case fills in either `role`, for an accepted call, or
// `message`, for a refused one.
struct AccessCase
{
    const char *name;
    std::vector<Seed> seeds;
    QString uid;
    // Empty makes a token without a phone number, as for the owners here, who are recognised by
    // uid.
    std::optional<QString> phone;
    QString businessId;
    /// The reply's role, or empty for a refusal with `message`.
    QString role;
    // Compared in full, so two refusals with the same error code are still told apart.
    QString message;
};

// Owners and other accounts come first, then staff. The staff cases start from the same three
// documents and change the grant, the token, the business asked for or the business's state.
std::vector<AccessCase> accessCases()
{
    const QString noPermission = u"You do not have permission to change this queue."_s;
    const QString staffRemoved
        = u"Your staff access was removed or changed. Please contact the owner."_s;
    std::vector<AccessCase> cases;
    cases.push_back({"ActiveOwner",
                     {{u"users/"_s + kOwner, activeOwner()}},
                     kOwner,
                     {},
                     kOwner,
                     u"owner"_s,
                     {}});
    // Both businesses exist and are active, so the mismatch between caller and business is the
    // sole ground for refusal.
    cases.push_back(
        {"OwnerOfAnotherBusiness",
         {{u"users/"_s + kOwner, activeOwner()}, {u"users/"_s + kOtherOwner, activeOwner()}},
         kOwner,
         {},
         kOtherOwner,
         {},
         noPermission});
    cases.push_back(
        {"OwnerStillRegistering",
         {{u"users/"_s + kOwner, with(activeOwner(), {{u"status"_s, u"pending_registration"_s}})}},
         kOwner,
         {},
         kOwner,
         {},
         noPermission});
    // The status stays active here: the flag alone must be enough to refuse.
    cases.push_back(
        {"OwnerBlockedByAdmin",
         {{u"users/"_s + kOwner, with(activeOwner(), {{u"adminAccessBlocked"_s, true}})}},
         kOwner,
         {},
         kOwner,
         {},
         u"इस क्लिनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है। एडमिन से संपर्क करें।"_s});
    cases.push_back({"NoAccountDocument",
                     {},
                     kOwner,
                     {},
                     kOwner,
                     {},
                     u"Your profile could not be loaded. Retry or sign in again."_s});
    cases.push_back({"Customer",
                     {{u"users/"_s + kOwner, with(activeOwner(), {{u"role"_s, u"customer"_s}})}},
                     kOwner,
                     {},
                     kOwner,
                     {},
                     u"This account does not have business access. Sign in again."_s});

    // Shared by the next three cases, which differ in the token's phone and in the business asked
    // for.
    std::vector<Seed> staff = staffOf(kOwner);
    staff.push_back({u"users/"_s + kOwner, activeOwner()});
    cases.push_back(
        {"ConfirmedStaffWithQueueControl", staff, kStaff, kPhone, kOwner, u"staff"_s, {}});
    // The documents are all in order, but without a phone in the token none of them can be matched
    // to the caller.
    cases.push_back({"StaffTokenWithoutPhone", staff, kStaff, {}, kOwner, {}, staffRemoved});
    // The staff member's assignment names `kOwner`, so asking for `kOtherOwner` is answered as a
    // lack of permission, not as removed access.
    cases.push_back(
        {"StaffForAnotherBusiness", staff, kStaff, kPhone, kOtherOwner, {}, noPermission});

    // The grant is still enabled and lacks just this right, hence the permission message; the
    // disabled grant below gets the message about removed access instead.
    std::vector<Seed> withoutControl = staffOf(kOwner, {{u"canControlQueue"_s, false}});
    withoutControl.push_back({u"users/"_s + kOwner, activeOwner()});
    cases.push_back(
        {"StaffWithoutQueueControl", withoutControl, kStaff, kPhone, kOwner, {}, noPermission});
    std::vector<Seed> disabled = staffOf(kOwner, {{u"enabled"_s, false}});
    disabled.push_back({u"users/"_s + kOwner, activeOwner()});
    cases.push_back({"StaffGrantDisabled", disabled, kStaff, kPhone, kOwner, {}, staffRemoved});
    std::vector<Seed> blockedBusiness = staffOf(kOwner);
    blockedBusiness.push_back(
        {u"users/"_s + kOwner, with(activeOwner(), {{u"status"_s, u"blocked"_s}})});
    cases.push_back(
        {"StaffOfBlockedBusiness",
         blockedBusiness,
         kStaff,
         kPhone,
         kOwner,
         {},
         u"This business is inactive or blocked. Please contact the owner or administrator."_s});
    // No owner document is added, and the caller must get the same message as for a blocked
    // business.
    std::vector<Seed> missingBusiness = staffOf(kOwner);
    cases.push_back(
        {"StaffOfMissingBusiness",
         missingBusiness,
         kStaff,
         kPhone,
         kOwner,
         {},
         u"This business is inactive or blocked. Please contact the owner or administrator."_s});
    return cases;
}

// Holds no test parameter, so that the plain test further down can use the same host as the table.
class BusinessActionAccessHost : public test::StoreHostFixture
{
protected:
    void SetUp() override
    {
        // Registers the probe action alone, under the name that the tests call.
        ActionRegistry actions;
        actions.add(ActionEndpoint::SecurityApi, u"whoMayControl"_s,
                    [](ActionRequest request) { return whoMayControl(std::move(request)); });
        startHost(std::move(actions));
    }
};

class BusinessActionAccess : public BusinessActionAccessHost,
                             public ::testing::WithParamInterface<AccessCase>
{ };

// Runs one row of the table through the host and checks either the refusal or the caller found.
TEST_P(BusinessActionAccess, DecidesFromFreshReads)
{
    const AccessCase &c = GetParam();
    seed(c.seeds);
    const Reply reply
        = call(u"whoMayControl"_s, {{u"businessId"_s, c.businessId}}, token(c.uid, c.phone));
    if (c.role.isEmpty()) {
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.errorCode(), Value(u"permission-denied"_s));
        EXPECT_EQ(reply.errorMessage(), Value(c.message));
        // A refusal carries no caller, so the checks below do not apply to it.
        return;
    }
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    // For staff this uid differs from the business id: the caller stays `kStaff` while the
    // business is `kOwner`.
    EXPECT_EQ(reply.data()[u"uid"], Value(c.uid));
    EXPECT_EQ(reply.data()[u"role"], Value(c.role));
    EXPECT_EQ(reply.data()[u"businessId"], Value(c.businessId));
    // Staff get the owner's profile, not their own account.
    EXPECT_EQ(reply.data()[u"businessName"], Value(u"Sehat"_s));
}

INSTANTIATE_TEST_SUITE_P(Callers, BusinessActionAccess, ::testing::ValuesIn(accessCases()),
                         test::CaseName());

// Uses one token for both calls, so the change of answer can come from the stored grant alone.
TEST_F(BusinessActionAccessHost, StaffAccessFollowsTheGrantAsItIsNow)
{
    std::vector<Seed> seeds = staffOf(kOwner);
    seeds.push_back({u"users/"_s + kOwner, activeOwner()});
    seed(seeds);
    const QByteArray bearer = token(kStaff, kPhone);
    // Shows that access existed first; without it the later refusal could have some other cause.
    EXPECT_EQ(call(u"whoMayControl"_s, {{u"businessId"_s, kOwner}}, bearer).status, 200);

    // The owner withdraws queue control; the same, still valid ID token is refused at once.
    seed(staffOf(kOwner, {{u"canControlQueue"_s, false}}));
    const Reply refused = call(u"whoMayControl"_s, {{u"businessId"_s, kOwner}}, bearer);
    EXPECT_EQ(refused.errorCode(), Value(u"permission-denied"_s));
}

// The number becomes part of a document path, so anything but a plus sign and plain digits must be
// turned away, not repaired.
TEST(VerifiedCallerPhone, OnlyWellFormedNumbersMayNameDocuments)
{
    ActionCaller caller;
    // Covers a missing plus, spaces, a slash that would split the path, a zero after the plus, an
    // empty number and line breaks in several places. The case with one final `\n` matters for
    // regular expressions, where `$` also matches just before such a line break.
    for (const QString &bad :
         {u"919812345678"_s, u"+91 98123 45678"_s, u"+91/9812345678"_s, u"+0123456789"_s, u""_s,
          // A line break would name a second staff document for the same phone.
          u"+919812345678\n"_s, u"+919812345678\r"_s, u"+919812345678\r\n"_s, u"+91981234\n5678"_s,
          u"\n+919812345678"_s}) {
        SCOPED_TRACE(bad.toStdString());
        caller.phoneNumber = bad;
        EXPECT_EQ(verifiedCallerPhone(caller), std::nullopt);
    }
    // An accepted number comes back unchanged, which also rules out a check that refuses
    // everything.
    caller.phoneNumber = kPhone;
    EXPECT_EQ(verifiedCallerPhone(caller), kPhone);
}

} // namespace
} // namespace parvelo::business_action_access_test
