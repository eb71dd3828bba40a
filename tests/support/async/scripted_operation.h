#pragma once

#include "platform/clock.h"
#include "platform/errors.h"

#include <QString>

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace parvelo::test {

/// A fake asynchronous operation whose calls follow a script of durations and outcomes on a
/// manual clock: call n plays step n, and the last step repeats.
class ScriptedOperation final
{
public:
    enum class Outcome {
        succeeds,
        fails, ///< throws a StateError when its time is up
        throwsAtOnce, ///< throws before returning a task
    };

    struct Step
    {
        std::chrono::milliseconds duration {0};
        Outcome outcome = Outcome::succeeds;
    };

    ScriptedOperation(TimerFactory &timers, std::vector<Step> script)
        : _state(std::make_shared<State>())
    {
        _state->timers = &timers;
        _state->script = std::move(script);
    }

    /// The operation to inject; it may outlive this object.
    std::function<QCoro::Task<>()> operation() const
    {
        return [state = _state] { return call(state); };
    }

    int calls() const { return _state->calls; }
    int finished() const { return _state->finished; }
    int succeeded() const { return _state->succeeded; }
    /// Runs at every call, before the step is played.
    void onCall(std::function<void()> hook) { _state->hook = std::move(hook); }

private:
    struct State
    {
        TimerFactory *timers = nullptr;
        std::vector<Step> script;
        std::function<void()> hook;
        int calls = 0;
        int finished = 0;
        int succeeded = 0;
    };

    static QCoro::Task<> call(const std::shared_ptr<State> &state)
    {
        const Step step = state->script.at(std::min<std::size_t>(
            static_cast<std::size_t>(state->calls), state->script.size() - 1));
        ++state->calls;
        if (state->hook)
            state->hook();
        if (step.outcome == Outcome::throwsAtOnce) {
            ++state->finished;
            throw StateError(QStringLiteral("The operation failed at once."));
        }
        return play(state, step);
    }

    static QCoro::Task<> play(std::shared_ptr<State> state, Step step)
    {
        if (step.duration.count() > 0)
            co_await sleepFor(*state->timers, step.duration);
        ++state->finished;
        if (step.outcome == Outcome::fails)
            throw StateError(QStringLiteral("The operation failed."));
        ++state->succeeded;
    }

    std::shared_ptr<State> _state;
};

} // namespace parvelo::test
