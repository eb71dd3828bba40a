#pragma once

#include <QCoroTask>

namespace parvelo {

/// Lets `task` run on in the background with nobody awaiting it. Whatever escapes it is
/// logged as one warning line: a QCoro task that nobody awaits would drop it silently.
void detach(QCoro::Task<> task);

/// Lets `task` run on like detach(), for work whose failure nobody needs to hear of: nothing
/// that escapes it is logged.
void detachQuietly(QCoro::Task<> task);

} // namespace parvelo
