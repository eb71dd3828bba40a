#pragma once

#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/subscription.h"
#include "platform/value.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo::test {

/// A document listener that a test feeds by hand, as ScriptedQueryStream does for queries: it
/// keeps each subscription's callbacks and the path it was opened for until it is cancelled.
class ScriptedDocumentStream
{
public:
    /// The factory for the document at `path`.
    std::function<Subscription(SnapshotCallbacks<DocumentSnapshot>)> factory(const QString &path)
    {
        return [state = _state, path](SnapshotCallbacks<DocumentSnapshot> callbacks) {
            const std::size_t index = state->listeners.size();
            state->listeners.push_back(std::move(callbacks));
            state->paths.push_back(path);
            state->live.push_back(true);
            return Subscription([state, index] { state->live[index] = false; });
        };
    }

    int started() const { return int(_state->listeners.size()); }
    bool listening() const { return !_state->live.empty() && _state->live.back(); }
    /// The path of the newest subscription; empty before the first.
    QString path() const { return _state->paths.empty() ? QString() : _state->paths.back(); }

    /// Delivers the newest subscription's snapshot: `data`, or a missing document when none.
    void push(const std::optional<Value> &data, SnapshotMetadata metadata = {},
              std::optional<std::size_t> index = {})
    {
        const std::size_t at = index.value_or(_state->listeners.size() - 1);
        if (at < _state->listeners.size() && _state->live[at])
            _state->listeners[at].onNext(
                DocumentSnapshot(nullptr, _state->paths[at], data, metadata));
    }
    void error(const StoreException &failure)
    {
        if (!_state->listeners.empty() && _state->live.back()) {
            _state->live.back() = false;
            _state->listeners.back().onError(failure);
        }
    }

private:
    struct State
    {
        std::vector<SnapshotCallbacks<DocumentSnapshot>> listeners;
        std::vector<QString> paths;
        std::vector<bool> live;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace parvelo::test
