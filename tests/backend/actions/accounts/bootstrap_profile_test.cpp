/*
 * Calls the `bootstrapProfile` action on a host with a seeded store and compares both the reply
 * and the caller's `users` document with what each case expects. The cases vary the stored
 * documents, the phone in the token and the side the caller signs in on. Each case then repeats
 * its call five minutes later, which must leave the document as it was. A second fixture sends
 * sides that are not booleans and expects a refusal without any account written.
 */
#include "backend/actions/back_end_actions.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

namespace parvelo::bootstrap_profile_test {
namespace {

using test::text;

// The maps further down copy these strings while they are initialised, so the strings must stay
// defined above them in this file.
const QString kUid = QStringLiteral("User00000000000000000000001");
const QString kPhone = QStringLiteral("+919812345678");
const QString kBusiness = QStringLiteral("Owner0000000000000000000001");
const QString kOldBusiness = QStringLiteral("Owner0000000000000000000002");

using test::Seed;

// Makes the two documents that tie a phone to a business: the assignment, found by phone, and the
// grant, found by business and phone. For `kBusiness` the grant's path is
// `tenant_staff/Owner0000000000000000000001__+919812345678`. `grantBusiness` changes just the
// field inside the grant, so a case can have a grant that contradicts its own path while the
// assignment still points at `business`.
std::vector<Seed> confirmedGrant(const QString &business, bool enabled = true,
                                 const QString &grantBusiness = kBusiness)
{
    return {{QStringLiteral("business_staff/") + kPhone,
             {{QStringLiteral("businessId"), business}, {QStringLiteral("name"), text("Asha")}}},
            {QStringLiteral("tenant_staff/") + business + QStringLiteral("__") + kPhone,
             {{QStringLiteral("enabled"), enabled},
              {QStringLiteral("businessId"), grantBusiness},
              {QStringLiteral("phoneE164"), kPhone},
              {QStringLiteral("canControlQueue"), true}}}};
}

// Takes the list by value, so a case can extend a fresh grant in one expression.
std::vector<Seed> plus(std::vector<Seed> seeds, Seed more)
{
    seeds.push_back(std::move(more));
    return seeds;
}

Seed account(ValueMap data)
{
    return {QStringLiteral("users/") + kUid, std::move(data)};
}

// One starting state and call, with the outcome it must have. `expected` and `reply` are compared
// as whole maps, so an extra field fails the case just as a missing one does.
struct BootstrapCase
{
    const char *name;
    std::vector<Seed> seeds;
    // Empty makes a token without a phone number, not one with an empty number.
    std::optional<QString> phone;
    // Sent as the request's `customerLogin`: true for the customer side, false for the business
    // side.
    bool customerLogin;
    /// users/{uid} afterwards; createdAt is checked apart.
    ValueMap expected;
    // When false, `createdAt` must be absent as well, because nothing is added to `expected` and
    // the comparison covers the whole document.
    bool expectCreatedAt;
    ValueMap reply;
};

// Has both block flags and a blocked status, so that a sign-in which reset any of them would show
// up in the comparison.
const ValueMap kBlockedOwner {{QStringLiteral("uid"), kUid},
                              {QStringLiteral("role"), text("owner")},
                              {QStringLiteral("status"), text("blocked")},
                              {QStringLiteral("adminAccessBlocked"), true},
                              {QStringLiteral("accountDeactivated"), true}};

// Carries fields that signing in has no reason to touch, among them a false and a true flag; they
// must come through the upgrade with their values.
const ValueMap kPharmacy {{QStringLiteral("uid"), kUid},
                          {QStringLiteral("role"), text("pharmacy")},
                          {QStringLiteral("status"), text("active")},
                          {QStringLiteral("businessName"), text("Sehat Medicos")},
                          {QStringLiteral("adminAccessBlocked"), false},
                          {QStringLiteral("accountDeactivated"), true}};

// Covers new accounts first, with and without a valid staff grant, then existing accounts of each
// role signing in on one side or the other. The maps built at the top are shared between seeds and
// expectations: a case that seeds and expects the same map states that the call changes nothing.
std::vector<BootstrapCase> cases()
{
    // The upgrade replaces role and status and adds one flag; everything else stays as in
    // `kPharmacy`.
    ValueMap upgraded = kPharmacy;
    upgraded.insert(QStringLiteral("role"), text("owner"));
    upgraded.insert(QStringLiteral("status"), text("pending_registration"));
    upgraded.insert(QStringLiteral("providerLegacyAccess"), true);
    ValueMap pathology = kPharmacy;
    pathology.insert(QStringLiteral("role"), text("pathology"));
    // The flag set here must survive the refresh, which may change `businessId` and nothing more.
    const ValueMap oldStaff {{QStringLiteral("uid"), kUid},
                             {QStringLiteral("role"), text("staff")},
                             {QStringLiteral("status"), text("active")},
                             {QStringLiteral("businessId"), kOldBusiness},
                             {QStringLiteral("adminAccessBlocked"), true}};
    ValueMap refreshedStaff = oldStaff;
    refreshedStaff.insert(QStringLiteral("businessId"), kBusiness);
    // Has no phone, although the token of a new owner may carry one; new customers and staff do
    // get theirs stored.
    const ValueMap newOwner {{QStringLiteral("uid"), kUid},
                             {QStringLiteral("role"), text("owner")},
                             {QStringLiteral("status"), text("pending_registration")}};
    const ValueMap ownerReply {{QStringLiteral("role"), text("owner")},
                               {QStringLiteral("status"), text("pending_registration")}};
    const ValueMap activeOwner {{QStringLiteral("uid"), kUid},
                                {QStringLiteral("role"), text("owner")},
                                {QStringLiteral("status"), text("active")}};
    const ValueMap customer {{QStringLiteral("uid"), kUid},
                             {QStringLiteral("role"), text("customer")},
                             {QStringLiteral("status"), text("active")}};
    // For accounts created with a phone in the token. The existing customer is seeded without one
    // and must stay so, even though that call's token has a phone.
    ValueMap customerWithPhone = customer;
    customerWithPhone.insert(QStringLiteral("phone"), kPhone);

    // Three cases each break one condition of the staff grant and must all end as a new owner: the
    // grant is disabled, its `businessId` names the other business, or the token has no phone to
    // find it by. The same valid grant makes a customer when the call comes from the customer
    // side. For existing staff, a valid grant moves `businessId` from `kOldBusiness` to
    // `kBusiness`, while a missing one leaves the old value in place.
    return {
        {"NewCustomer",
         {},
         kPhone,
         true,
         customerWithPhone,
         true,
         {{QStringLiteral("role"), text("customer")}, {QStringLiteral("status"), text("active")}}},
        {"NewCustomerWithoutPhone",
         {},
         std::nullopt,
         true,
         customer,
         true,
         {{QStringLiteral("role"), text("customer")}, {QStringLiteral("status"), text("active")}}},
        {"NewOwner", {}, kPhone, false, newOwner, false, ownerReply},
        {"NewStaffWithConfirmedGrant",
         confirmedGrant(kBusiness),
         kPhone,
         false,
         {{QStringLiteral("uid"), kUid},
          {QStringLiteral("role"), text("staff")},
          {QStringLiteral("status"), text("active")},
          {QStringLiteral("businessId"), kBusiness},
          {QStringLiteral("phone"), kPhone}},
         false,
         {{QStringLiteral("role"), text("staff")},
          {QStringLiteral("status"), text("active")},
          {QStringLiteral("businessId"), kBusiness}}},
        {"DisabledGrantMakesAnOwner", confirmedGrant(kBusiness, false), kPhone, false, newOwner,
         false, ownerReply},
        {"GrantOfAnotherBusinessMakesAnOwner", confirmedGrant(kBusiness, true, kOldBusiness),
         kPhone, false, newOwner, false, ownerReply},
        {"GrantWithoutPhoneInTheTokenMakesAnOwner", confirmedGrant(kBusiness), std::nullopt, false,
         newOwner, false, ownerReply},
        {"CustomerSideOfAStaffPhoneMakesACustomer",
         confirmedGrant(kBusiness),
         kPhone,
         true,
         customerWithPhone,
         true,
         {{QStringLiteral("role"), text("customer")}, {QStringLiteral("status"), text("active")}}},
        {"OwnerKeptOnTheCustomerSide",
         {account(activeOwner)},
         kPhone,
         true,
         activeOwner,
         false,
         {{QStringLiteral("role"), text("owner")}, {QStringLiteral("status"), text("active")}}},
        {"CustomerKeptOnTheBusinessSide",
         {account(customer)},
         kPhone,
         false,
         customer,
         false,
         {{QStringLiteral("role"), text("customer")}, {QStringLiteral("status"), text("active")}}},
        {"StaffBusinessRefreshedFromTheGrant",
         plus(confirmedGrant(kBusiness), account(oldStaff)),
         kPhone,
         false,
         refreshedStaff,
         false,
         {{QStringLiteral("role"), text("staff")},
          {QStringLiteral("status"), text("active")},
          {QStringLiteral("businessId"), kBusiness}}},
        {"StaffWithoutGrantKeepsItsBusiness",
         {account(oldStaff)},
         kPhone,
         false,
         oldStaff,
         false,
         {{QStringLiteral("role"), text("staff")},
          {QStringLiteral("status"), text("active")},
          {QStringLiteral("businessId"), kOldBusiness}}},
        {"PharmacyUpgradedOnTheBusinessSide",
         {account(kPharmacy)},
         kPhone,
         false,
         upgraded,
         false,
         ownerReply},
        {"PathologyUnchangedOnTheCustomerSide",
         {account(pathology)},
         kPhone,
         true,
         pathology,
         false,
         {{QStringLiteral("role"), text("pathology")}, {QStringLiteral("status"), text("active")}}},
        {"BlockedAndDeactivatedOwnerUntouched",
         {account(kBlockedOwner)},
         kPhone,
         false,
         kBlockedOwner,
         false,
         {{QStringLiteral("role"), text("owner")}, {QStringLiteral("status"), text("blocked")}}},
    };
}

class BootstrapProfileTest : public test::StoreHostFixture,
                             public ::testing::WithParamInterface<BootstrapCase>
{
public:
    // Starts the host with the full set of back-end actions, so the call goes through the
    // registered action and not a stand-alone function.
    void SetUp() override { startHost(backEndActions()); }

    // Gives the document with its update time, or an empty optional when the path holds none.
    std::optional<StoredDocument> stored(const QString &path) const
    {
        return store->getDocuments({path}).at(0);
    }
};

// Makes the same call twice: the first must produce the expected document, the second must return
// the same reply and leave the document alone, also where the first one created it.
TEST_P(BootstrapProfileTest, WritesTheAccountAndASecondCallChangesNothing)
{
    const BootstrapCase &c = GetParam();
    seed(c.seeds);
    const QString path = QStringLiteral("users/") + kUid;
    // A uid in the body names nobody: the token alone says who calls.
    const ValueMap payload {{QStringLiteral("customerLogin"), c.customerLogin},
                            {QStringLiteral("uid"), kBusiness}};

    const auto first = call(QStringLiteral("bootstrapProfile"), payload, token(kUid, c.phone));
    // Stops here on failure and prints the body, since the comparisons below would say little
    // about a refused call.
    ASSERT_EQ(first.status, 200) << encodeJson(first.body).toStdString();
    EXPECT_EQ(first.data(), Value(c.reply));
    const std::optional<StoredDocument> after = stored(path);
    ASSERT_TRUE(after);
    ValueMap expected = c.expected;
    // The clock has not been advanced since the call, so its present time is the time the account
    // was created.
    if (c.expectCreatedAt)
        expected.insert(QStringLiteral("createdAt"), clock.now());
    EXPECT_EQ(after->data, Value(expected));

    // Time must move between the calls: a second call that set `createdAt` anew would store a
    // value five minutes later and fail the comparison, whereas at an unchanged time it would go
    // unnoticed.
    clock.advance(std::chrono::minutes(5));
    const auto second = call(QStringLiteral("bootstrapProfile"), payload, token(kUid, c.phone));
    EXPECT_EQ(second.data(), first.data());
    const std::optional<StoredDocument> again = stored(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data, after->data);
    // Comparing data alone would miss a second write that stored equal values.
    EXPECT_EQ(again->updateTime, after->updateTime);
    // `kBusiness` was sent as the body's `uid`; an account under that name would mean the body had
    // been believed.
    EXPECT_FALSE(stored(QStringLiteral("users/") + kBusiness));
}

INSTANTIATE_TEST_SUITE_P(Accounts, BootstrapProfileTest, ::testing::ValuesIn(cases()),
                         test::CaseName());

class BootstrapProfileRequestTest : public test::StoreHostFixture
{
public:
    void SetUp() override { startHost(backEndActions()); }
};

// Tries a null, a number and a text that reads like a boolean; none of them may be converted to a
// side.
TEST_F(BootstrapProfileRequestTest, ASideThatIsNotABooleanIsRefusedAndWritesNothing)
{
    for (const Value &side : {Value(), Value(1), text("true")}) {
        SCOPED_TRACE(encodeJson(side).toStdString());
        const auto reply = call(QStringLiteral("bootstrapProfile"),
                                {{QStringLiteral("customerLogin"), side}}, token(kUid));
        EXPECT_EQ(reply.errorCode(), text("invalid-argument"));
    }
    // Checked once after the loop, which covers all three calls because nothing was seeded.
    EXPECT_TRUE(collection(QStringLiteral("users")).empty());
}

} // namespace
} // namespace parvelo::bootstrap_profile_test
