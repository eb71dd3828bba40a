#pragma once

#include "services/queue/queue_session_factory.h"
#include "services/shell/session_context.h"

namespace parvelo {

class ScreenOpener;

/// The queue feature's pages: the live queue console that the home's queue card opens. Every
/// console's announcement sessions come from `announcements`; none gives sessions over the
/// speech service and the sound device. `screens` must outlive every page it opens.
void registerQueuePages(ScreenOpener &screens, const SessionContext &session,
                        QueueSessionFactory announcements = {});

} // namespace parvelo
