/*
 * Checks that a business's timings are loaded exactly as the server holds them and saved as one
 * whole value inside the profile. Profiles are seeded directly, and the store under test works
 * through the ordinary client. Loading tells a profile without timings, which gives nothing, from
 * a missing profile, which is an error. Neither a cached copy nor a save to a missing profile is
 * accepted.
 */
#include "services/business/timing_store.h"

#include "platform/errors.h"
#include "support/async/store_test_support.h"
#include "support/fixtures/business_access_world.h"
#include "support/thrown_message.h"

namespace parvelo::timing_store_test {
namespace {

using namespace test;

// Differs from the older timings in the save test in both times and in its set of keys, so a merge
// would be visible.
Value storedTimings()
{
    return fields({{u"openTime"_s, u"10:00"_s},
                   {u"closeTime"_s, u"18:00"_s},
                   {u"breakEnabled"_s, false},
                   {u"lunchStart"_s, u"00:00"_s},
                   {u"lunchEnd"_s, u"00:00"_s},
                   {u"offDay"_s, u"सोमवार (Monday)"_s}});
}

class TimingStoreTest : public BusinessAccessWorld
{
public:
    // Reads through the admin client, apart from the client the store uses.
    Value profile() const { return runTask(admin->doc(u"users/"_s + ownerUid).get()).data(); }
};

TEST_F(TimingStoreTest, LoadGivesTheStoredValueAsItStandsOrNone)
{
    const struct
    {
        const char *name;
        std::optional<Value> timings;
    } cases[] = {
        {"no timings", std::nullopt},
        {"timings", storedTimings()},
        // The page judges the value, not the store: a damaged one arrives unchanged.
        {"a damaged value", Value(u"9 to 5"_s)},
    };
    const FirestoreTimingStore timingStore(*client);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap document = clinicOwnerProfile();
        // Without timings the key is left out altogether, which load must report as an empty
        // optional.
        if (c.timings)
            document.insert(u"timings"_s, *c.timings);
        write(u"users/"_s + ownerUid, Value(document));
        EXPECT_EQ(runTask(timingStore.load(ownerUid)), c.timings);
    }
}

TEST_F(TimingStoreTest, LoadReadsTheServerAndRefusesAMissingProfile)
{
    const FirestoreTimingStore timingStore(*client);
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(timingStore.load(ownerUid)); }),
              "Business profile is unavailable.");

    write(u"users/"_s + ownerUid,
          with(Value(clinicOwnerProfile()), {{u"timings"_s, storedTimings()}}));
    // Fatal on failure, because the offline step means something only after this client has loaded
    // the value once.
    ASSERT_EQ(runTask(timingStore.load(ownerUid)), storedTimings());
    // A copy the client already holds is never shown as the stored value.
    runTask(client->disableNetwork());
    // With the network off the load must fail, even though the same client has just read this
    // document.
    EXPECT_EQ(storeCodeOf([&] { runTask(timingStore.load(ownerUid)); }), u"unavailable"_s);
    runTask(client->enableNetwork());
}

TEST_F(TimingStoreTest, SaveReplacesOnlyTheTimings)
{
    // The old map has a note key that the new one lacks; a field-by-field merge would keep it. The
    // photo address beside it must survive.
    const Value before = with(Value(clinicOwnerProfile()),
                              {{u"profileImageUrl"_s, u"http://127.0.0.1:9/files/p.jpg"_s},
                               {u"timings"_s,
                                fields({{u"openTime"_s, u"08:00"_s},
                                        {u"closeTime"_s, u"12:00"_s},
                                        {u"note"_s, u"old"_s}})}});
    write(u"users/"_s + ownerUid, before);
    const FirestoreTimingStore timingStore(*client);
    runTask(timingStore.save(ownerUid, storedTimings()));

    // The whole map is replaced: nothing of the old one survives beside the new fields.
    EXPECT_EQ(profile(), with(before, {{u"timings"_s, storedTimings()}}));
}

TEST_F(TimingStoreTest, SaveNeverCreatesAMissingProfile)
{
    const FirestoreTimingStore timingStore(*client);
    // The save behaves as an update, which needs an existing document, and so fails with the
    // store's code.
    EXPECT_EQ(storeCodeOf([&] { runTask(timingStore.save(ownerUid, storedTimings())); }),
              u"not-found"_s);
    EXPECT_FALSE(runTask(admin->doc(u"users/"_s + ownerUid).get()).exists());
}

} // namespace
} // namespace parvelo::timing_store_test
