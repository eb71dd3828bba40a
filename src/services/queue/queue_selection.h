#pragma once

#include "platform/store/references.h"
#include "platform/store/snapshots.h"

#include <QCoroTask>

#include <optional>

namespace parvelo {

/// The token to call after `currentToken` (0 when none is served; that token is never chosen):
/// the first waiting emergency token, else the first waiting VIP token, else the lowest waiting
/// number, read from the server in small pages. Online bookings never jump ahead on their
/// flags. Only reads: callers confirm the choice inside their own transaction.
///
/// Fails with a StateError when a waiting token has no valid number or an id other than its
/// number, or when one pass finds nothing acceptable in 16 full pages; store errors pass on.
QCoro::Task<std::optional<DocumentSnapshot>> nextWaitingCandidate(DocumentReference queue,
                                                                  qint64 currentToken);

} // namespace parvelo
