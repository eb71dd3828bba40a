#pragma once

#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/subscription.h"
#include "platform/value.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo::test {

/// A query listener that a test feeds by hand: it counts subscriptions, keeps each one's
/// callbacks until it is cancelled, and can refuse to start.
class ScriptedQueryStream
{
public:
    /// The factory to hand to the code under test.
    std::function<Subscription(SnapshotCallbacks<QuerySnapshot>)> factory()
    {
        return [state = _state](SnapshotCallbacks<QuerySnapshot> callbacks) {
            ++state->started;
            if (state->refuseWith)
                std::rethrow_exception(state->refuseWith);
            const std::size_t index = state->listeners.size();
            state->listeners.push_back(std::move(callbacks));
            state->live.push_back(true);
            return Subscription([state, index] { state->live[index] = false; });
        };
    }

    /// Makes every later start throw `error`; null lets them start again.
    void refuseWith(std::exception_ptr error) { _state->refuseWith = std::move(error); }

    int started() const { return _state->started; }
    /// Whether the newest subscription is still open.
    bool listening() const { return !_state->live.empty() && _state->live.back(); }

    /// Delivers to subscription `index` (the newest by default) if it is still open.
    void push(const QuerySnapshot &snapshot, std::optional<std::size_t> index = {})
    {
        const std::size_t at = index.value_or(_state->listeners.size() - 1);
        if (at < _state->listeners.size() && _state->live[at])
            _state->listeners[at].onNext(snapshot);
    }
    void error(const StoreException &failure)
    {
        if (!_state->listeners.empty() && _state->live.back()) {
            _state->live.back() = false;
            _state->listeners.back().onError(failure);
        }
    }
    /// Ends the newest subscription's stream, as a terminated store does.
    void end()
    {
        if (!_state->listeners.empty() && _state->live.back()) {
            _state->live.back() = false;
            _state->listeners.back().onDone();
        }
    }

private:
    struct State
    {
        int started = 0;
        std::exception_ptr refuseWith;
        std::vector<SnapshotCallbacks<QuerySnapshot>> listeners;
        std::vector<bool> live;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

/// A query snapshot of documents under `collection`, given as (id, data) pairs.
inline QuerySnapshot querySnapshot(const QString &collection,
                                   const std::vector<std::pair<QString, Value>> &documents,
                                   SnapshotMetadata metadata = {})
{
    std::vector<DocumentSnapshot> docs;
    for (const auto &[id, data] : documents)
        docs.emplace_back(nullptr, collection + u'/' + id, data, metadata);
    return QuerySnapshot(std::move(docs), metadata);
}

} // namespace parvelo::test
