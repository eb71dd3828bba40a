#pragma once

#include "services/queue/queue_announcement_session.h"

namespace parvelo {

class Firestore;

/// The session's profile loader for a screen: reads `users/{businessId}` from the server,
/// never the cache, so a call speaks the doctor and template as they are now. The store
/// must outlive the loader's reads.
QueueAnnouncementSession::ProfileLoader serverAnnouncementProfileLoader(Firestore &store);

} // namespace parvelo
