/*
 * Keeps a cancelled flag and a table of waiting callbacks in one heap state shared by copies of
 * the signal. Registering adds a callback and returns a subscription that takes it out again;
 * cancelling sets the flag, then drains the table.
 */
#include "models/reports/report_cancellation.h"

#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

struct ReportCancellation::State
{
    bool cancelled = false;
    quint64 nextId = 0;
    std::map<quint64, std::function<void()>> callbacks;
};

ReportCancelled::ReportCancelled()
    : UserFacingError(u"Report loading was cancelled."_s)
{ }

ReportCancellation::ReportCancellation()
    : _state(std::make_shared<State>())
{ }

void ReportCancellation::cancel()
{
    if (_state->cancelled)
        return;
    // Set before the callbacks run: one that calls cancel() again returns at once, and one that
    // registers a new wait has it run on the spot.
    _state->cancelled = true;
    // One at a time, each taken off before it runs: a callback may drop another waiter's
    // subscription, and that waiter must then not be called.
    const std::shared_ptr<State> state = _state;
    // The local `state` keeps the table alive even if a callback destroys this object.
    while (!state->callbacks.empty()) {
        auto first = state->callbacks.begin();
        const std::function<void()> callback = std::move(first->second);
        state->callbacks.erase(first);
        callback();
    }
}

bool ReportCancellation::isCancelled() const
{
    return _state->cancelled;
}

void ReportCancellation::throwIfCancelled() const
{
    if (_state->cancelled)
        throw ReportCancelled();
}

Subscription ReportCancellation::whenCancelled(std::function<void()> onCancel) const
{
    if (_state->cancelled) {
        onCancel();
        return {};
    }
    // Ids only grow and the map is ordered by id, so callbacks run in the order they were
    // registered.
    const quint64 id = _state->nextId++;
    _state->callbacks.emplace(id, std::move(onCancel));
    // The weak pointer lets a subscription outlive the signal; erasing an id that has already run
    // does nothing.
    return Subscription([weak = std::weak_ptr<State>(_state), id] {
        if (const auto state = weak.lock())
            state->callbacks.erase(id);
    });
}

} // namespace parvelo
