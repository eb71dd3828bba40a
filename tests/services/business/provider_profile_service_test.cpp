/*
 * Checks that saving a provider's details updates the name, business name and address together
 * with the search keys derived from them, and leaves the rest of the profile alone. Each test
 * saves through the ordinary client and inspects the result through the admin client. The profile
 * must exist beforehand, as saving does not create one.
 */
#include "services/business/provider_profile_service.h"

#include "support/async/store_test_support.h"
#include "support/fixtures/business_access_world.h"

namespace parvelo::provider_profile_service_test {
namespace {

using namespace test;

class ProviderProfileServiceTest : public BusinessAccessWorld
{ };

TEST_F(ProviderProfileServiceTest, ChangesOnlyTheDetailsAndTheirSearchKeys)
{
    // No name, address or search key is stored yet, so the save has to add them as well as replace
    // businessName.
    write(u"users/"_s + ownerUid,
          with(activeOwner(),
               {{u"category"_s, u"Medical"_s},
                {u"businessName"_s, u"Old"_s},
                {u"providerProfileComplete"_s, false},
                {u"timings"_s, fields({{u"open"_s, u"09:00"_s}})}}));
    ProviderProfileService service(*client);
    // Details are trimmed at the ends but keep their inner spacing, so "  Sharma  Medical Store "
    // is stored as "Sharma  Medical Store", while its key becomes "sharma medical store".
    runTask(service.saveDetails(
        ownerUid, {u" Asha  Verma "_s, u"  Sharma  Medical Store "_s, u" Ward 4, Sagar "_s}));

    const Value stored = runTask(admin->doc(u"users/"_s + ownerUid).get()).data();
    EXPECT_EQ(stored,
              Value(with(activeOwner(),
                         {{u"category"_s, u"Medical"_s},
                          {u"businessName"_s, u"Sharma  Medical Store"_s},
                          {u"providerProfileComplete"_s, false},
                          {u"timings"_s, fields({{u"open"_s, u"09:00"_s}})},
                          {u"name"_s, u"Asha  Verma"_s},
                          {u"address"_s, u"Ward 4, Sagar"_s},
                          {u"directoryClinicName"_s, u"sharma medical store"_s},
                          {u"directoryDoctorName"_s, u"asha verma"_s}})));
}

TEST_F(ProviderProfileServiceTest, AMissingProfileIsNotCreated)
{
    ProviderProfileService service(*client);
    // The store's own error code comes through here, not a message from the service.
    EXPECT_EQ(storeCodeOf([&] {
                  runTask(service.saveDetails(ownerUid, {u"Asha"_s, u"Lab"_s, u"Sagar"_s}));
              }),
              u"not-found"_s);
    EXPECT_FALSE(runTask(admin->doc(u"users/"_s + ownerUid).get()).exists());
}

} // namespace
} // namespace parvelo::provider_profile_service_test
