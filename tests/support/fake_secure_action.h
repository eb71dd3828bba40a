#pragma once

#include "platform/async/completion.h"
#include "platform/value.h"
#include "services/api/secure_api.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace parvelo::test {

/// A SecureActionCall whose replies a test scripts: it records every action with its payload,
/// answers with `reply` or fails with `failure`, and can hold calls until release().
class FakeSecureAction final
{
public:
    struct Sent
    {
        QString action;
        ValueMap payload;
    };

    struct State
    {
        QList<Sent> sent;
        ValueMap reply;
        std::exception_ptr failure;
        bool hold = false;
        std::vector<Completion<bool>> waiting;
        /// Runs at every call once it is recorded, before it waits or answers.
        std::function<void()> onCall;
    };

    /// The call to inject; it may outlive this object.
    SecureActionCall call() const
    {
        return [state = _state](QString action, ValueMap payload) {
            return answer(state, std::move(action), std::move(payload));
        };
    }

    const QList<Sent> &sent() const { return _state->sent; }
    void setReply(ValueMap reply) { _state->reply = std::move(reply); }
    void failWith(std::exception_ptr failure) { _state->failure = std::move(failure); }
    void hold(bool holding = true) { _state->hold = holding; }
    int waiting() const { return int(_state->waiting.size()); }
    void onCall(std::function<void()> hook) { _state->onCall = std::move(hook); }

    /// Lets every held call answer, later on the event loop.
    void release()
    {
        auto waiting = std::exchange(_state->waiting, {});
        for (auto &done : waiting)
            done.complete(true);
    }

private:
    static QCoro::Task<ValueMap> answer(std::shared_ptr<State> state, QString action,
                                        ValueMap payload)
    {
        state->sent.append({std::move(action), std::move(payload)});
        if (state->onCall)
            state->onCall();
        if (state->hold) {
            Completion<bool> done;
            state->waiting.push_back(done);
            co_await done;
        }
        if (state->failure)
            std::rethrow_exception(state->failure);
        // A copy: co_return of a member would move it out of the script.
        ValueMap reply = state->reply;
        co_return reply;
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace parvelo::test
