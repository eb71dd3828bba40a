#include "app/program_close.h"

#include "platform/audio/pulse_announcement_audio.h"
#include "services/drafts/private_draft_store.h"
#include "services/shell/windows_firestore_shutdown.h"

namespace parvelo {

QCoro::Task<> closeProgram(PrivateDraftStore *drafts, WindowsFirestoreShutdown *shutdown,
                           TimerFactory *timers)
{
    // Each secure-store call of a draft write has its own time limit, so this ends.
    auto drafting = drafts->whenIdle();
    co_await drafting;
    auto closing = shutdown->close();
    co_await closing;
    // Last: with the cloud stopped no synthesis can bring a new call, and a console's session
    // disposed as its page went may still be releasing its player.
    auto silencing = PulseAnnouncementAudio::closeAll(*timers);
    co_await silencing;
}

} // namespace parvelo
