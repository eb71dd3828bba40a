/*
 * Builds a loader that, on each call, fetches the user document of one business and parses it into
 * an announcement profile.
 */
#include "services/queue/announcement_profile_reader.h"

#include "models/accounts/user_schema.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

QCoro::Task<QueueAnnouncementProfile> readProfile(DocumentReference profile)
{
    auto reading = profile.get(Source::Server);
    const DocumentSnapshot snapshot = co_await reading;
    // Parsing happens after the await, so its errors also surface through the task.
    co_return QueueAnnouncementProfile::fromMap(snapshot.data());
}

} // namespace

QueueAnnouncementSession::ProfileLoader serverAnnouncementProfileLoader(Firestore &store)
{
    return [&store](QString businessId) {
        return readProfile(store.doc(UserSchema::path(businessId)));
    };
}

} // namespace parvelo
