#pragma once

#include "platform/errors.h"
#include "platform/subscription.h"

#include <functional>
#include <memory>

namespace parvelo {

/// A report load that was cancelled, or that stopped because another part of it failed.
class ReportCancelled final : public UserFacingError
{
public:
    ReportCancelled();
};

/// A one-shot cancel signal shared by a report screen and one load: copies share one state,
/// which goes from not cancelled to cancelled once and never back. A new load takes a new one.
class ReportCancellation final
{
public:
    ReportCancellation();

    /// Idempotent. Runs the callbacks registered through whenCancelled(), once each.
    void cancel();
    bool isCancelled() const;
    /// Throws ReportCancelled once cancelled.
    void throwIfCancelled() const;

    /// Calls `onCancel` when cancel() is called, inside that call; at once when already
    /// cancelled. A wait that must end the moment the load is cancelled registers here for as
    /// long as it waits: destroying the subscription forgets the callback.
    Subscription whenCancelled(std::function<void()> onCancel) const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

} // namespace parvelo
