#pragma once

#include <QCoroTask>

namespace parvelo {

class PrivateDraftStore;
class TimerFactory;
class WindowsFirestoreShutdown;

/// The program's close, in order, once the window's pages have gone: the forms' last draft
/// writes, the cloud client and the local cloud, then the sound output. The window closes
/// and the application object goes only after it; every argument must outlive it.
QCoro::Task<> closeProgram(PrivateDraftStore *drafts, WindowsFirestoreShutdown *shutdown,
                           TimerFactory *timers);

} // namespace parvelo
