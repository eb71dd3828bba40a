/*
 * Checks that the announcement profile loader fetches the business document anew on each call. The
 * fixture puts documents on the server, and load reads them through one Firestore client kept for
 * the whole test, so anything that client had cached would show up as a stale name or as an answer
 * while offline.
 */
#include "services/queue/announcement_profile_reader.h"

#include "platform/store/firestore.h"

#include "support/async/run_task.h"
#include "support/fixtures/sqlite_server_test.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::announcement_profile_reader_test {
namespace {

using test::runTask;

class AnnouncementProfileReaderTest : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // tested here before sqlite is used.
        if (HasFatalFailure())
            return;
        store = std::make_unique<Firestore>(sqlite, CallerIdentity {u"owner-1"_s, {}});
    }
    void TearDown() override { runTask(store->terminate()); }

    QueueAnnouncementProfile load(const QString &businessId = u"owner-1"_s)
    {
        const auto loader = serverAnnouncementProfileLoader(*store);
        return runTask(loader(businessId));
    }

    std::unique_ptr<Firestore> store;
};

TEST_F(AnnouncementProfileReaderTest, ReadsTheBusinessFromTheServerNeverTheCache)
{
    put(u"users/owner-1"_s,
        ValueMap {{u"name"_s, u"Dr. Rao"_s},
                  {u"voiceAnnouncementTemplate"_s, u"{patient} आइए"_s},
                  {u"category"_s, u"Clinic"_s}});
    QueueAnnouncementProfile profile = load();
    EXPECT_EQ(profile.name, u"Dr. Rao"_s);
    EXPECT_EQ(profile.voiceAnnouncementTemplate, u"{patient} आइए"_s);
    EXPECT_EQ(profile.category, u"Clinic"_s);

    // Another device renames the doctor: the next call speaks the new name.
    put(u"users/owner-1"_s, ValueMap {{u"name"_s, u"Dr. Sen"_s}});
    profile = load();
    EXPECT_EQ(profile.name, u"Dr. Sen"_s);
    // The second put had just a name, so the earlier template must not linger.
    EXPECT_FALSE(profile.voiceAnnouncementTemplate);

    // Offline the read fails, and the session falls back to its last good profile.
    runTask(store->disableNetwork());
    // The profile was read twice before this, so an answer from the cache would return here
    // instead of throwing.
    EXPECT_ANY_THROW(load());
    runTask(store->enableNetwork());

    profile = load(u"owner-2"_s); // a missing profile is the empty one
    EXPECT_FALSE(profile.name || profile.voiceAnnouncementTemplate || profile.category);
}

} // namespace
} // namespace parvelo::announcement_profile_reader_test
