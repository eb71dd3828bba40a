#pragma once

#include <QCoroTask>

namespace parvelo {

/// Resumes on a later turn of this thread's event loop: after the events already posted and
/// those they post in turn (a layout and the paint it asks for), and after the timers then
/// due. Long work on the UI thread goes in steps with this between them, so that a frame is
/// painted and input is read between two steps.
QCoro::Task<> nextTurn();

} // namespace parvelo
