#pragma once

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/speech/speech_recognizer.h"
#include "support/async/wait_until.h"

#include <QString>

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace parvelo::test {

/// A speech recogniser that the test plays by hand. Every call is recorded and waits until the
/// test answers it (or, with answerAtOnce(), is answered as soon as it is made); statuses,
/// errors and words reach the caller when the test sends them. A call made while an earlier
/// one has not ended is a test failure: the caller promised one operation at a time.
class ScriptedSpeechRecognizer final : public SpeechRecognizer
{
public:
    enum class Operation { initialize, listen, stop, cancel };

    struct Call
    {
        Operation operation;
        /// What a listen asked for.
        ListenOptions options;
    };

    ScriptedSpeechRecognizer();
    /// A call still unanswered here is a test failure: its caller would wait for ever.
    ~ScriptedSpeechRecognizer() override;

    QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) override;
    QCoro::Task<> listen(ResultCallback onResult, ListenOptions options) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> cancel() override;
    bool isListening() const override;

    const std::vector<Call> &calls() const;
    /// The operations asked for so far, in order.
    std::vector<Operation> operations() const;
    /// The oldest call still waiting for its answer.
    std::optional<Operation> waiting() const;
    /// Calls made while another had not ended yet.
    int overlaps() const;

    /// Ends the oldest waiting call well; an initialize answers `available`.
    void answer(bool available = true);
    /// Ends the oldest waiting call with a StateError.
    void fail();
    /// Answers every waiting and later call at once, initialize with `available`.
    void answerAtOnce(bool available = true);
    /// Answers every waiting call well, and those the answers bring, until none waits.
    void answerAll();

    /// A status text, given as the recogniser would; "listening" makes it listen, "done" and
    /// "notListening" end that.
    void sendStatus(const QString &status);
    void sendError(const QString &error = QStringLiteral("error_speech_timeout"));
    void sendWords(const QString &words, bool finalResult = false);
    void setListening(bool listening);

private:
    struct Answer
    {
        bool available = true;
        std::exception_ptr error;
    };
    struct Waiting
    {
        Operation operation;
        Completion<Answer> reply;
    };
    struct State
    {
        std::vector<Call> calls;
        std::deque<Waiting> waiting;
        int running = 0;
        int overlaps = 0;
        std::optional<bool> atOnce;
        bool listening = false;
        ErrorCallback onError;
        StatusCallback onStatus;
        ResultCallback onResult;
    };

    static Completion<Answer> begin(const std::shared_ptr<State> &state, Call call);
    static QCoro::Task<Answer> end(std::shared_ptr<State> state, Completion<Answer> reply);
    static QCoro::Task<bool> answered(std::shared_ptr<State> state, Completion<Answer> reply);
    static QCoro::Task<> finished(std::shared_ptr<State> state, Completion<Answer> reply,
                                  Operation operation);

    std::shared_ptr<State> _state;
};

namespace speech_fake {

inline const char *callName(ScriptedSpeechRecognizer::Operation operation)
{
    switch (operation) {
    case ScriptedSpeechRecognizer::Operation::initialize:
        return "initialize";
    case ScriptedSpeechRecognizer::Operation::listen:
        return "listen";
    case ScriptedSpeechRecognizer::Operation::stop:
        return "stop";
    case ScriptedSpeechRecognizer::Operation::cancel:
        return "cancel";
    }
    return "?";
}

} // namespace speech_fake

inline ScriptedSpeechRecognizer::ScriptedSpeechRecognizer()
    : _state(std::make_shared<State>())
{ }

inline ScriptedSpeechRecognizer::~ScriptedSpeechRecognizer()
{
    for (const Waiting &left : _state->waiting)
        ADD_FAILURE() << "The recogniser's " << speech_fake::callName(left.operation)
                      << " was never answered; its caller waits for ever.";
}

inline Completion<ScriptedSpeechRecognizer::Answer>
ScriptedSpeechRecognizer::begin(const std::shared_ptr<State> &state, Call call)
{
    if (state->running > 0) {
        ++state->overlaps;
        ADD_FAILURE() << "The recogniser's " << speech_fake::callName(call.operation)
                      << " was asked for while another call had not ended.";
    }
    ++state->running;
    const Operation operation = call.operation;
    state->calls.push_back(std::move(call));
    Completion<Answer> reply;
    if (state->atOnce)
        reply.complete(Answer {*state->atOnce, nullptr});
    else
        state->waiting.push_back(Waiting {operation, reply});
    return reply;
}

inline QCoro::Task<ScriptedSpeechRecognizer::Answer>
ScriptedSpeechRecognizer::end(std::shared_ptr<State> state, Completion<Answer> reply)
{
    const std::optional<Answer> answer = co_await reply;
    --state->running;
    if (!answer)
        throw StateError(QStringLiteral("The recogniser went away."));
    if (answer->error)
        std::rethrow_exception(answer->error);
    Answer given = *answer;
    co_return given;
}

inline QCoro::Task<bool> ScriptedSpeechRecognizer::answered(std::shared_ptr<State> state,
                                                            Completion<Answer> reply)
{
    auto ending = end(state, std::move(reply));
    const Answer answer = co_await ending;
    co_return answer.available;
}

inline QCoro::Task<> ScriptedSpeechRecognizer::finished(std::shared_ptr<State> state,
                                                        Completion<Answer> reply,
                                                        Operation operation)
{
    auto ending = end(state, std::move(reply));
    co_await ending;
    // Capture is over once a stop or a cancel has ended.
    if (operation == Operation::stop || operation == Operation::cancel)
        state->listening = false;
}

inline QCoro::Task<bool> ScriptedSpeechRecognizer::initialize(ErrorCallback onError,
                                                              StatusCallback onStatus)
{
    _state->onError = std::move(onError);
    _state->onStatus = std::move(onStatus);
    return answered(_state, begin(_state, Call {Operation::initialize, {}}));
}

inline QCoro::Task<> ScriptedSpeechRecognizer::listen(ResultCallback onResult,
                                                      ListenOptions options)
{
    _state->onResult = std::move(onResult);
    return finished(_state, begin(_state, Call {Operation::listen, std::move(options)}),
                    Operation::listen);
}

inline QCoro::Task<> ScriptedSpeechRecognizer::stop()
{
    return finished(_state, begin(_state, Call {Operation::stop, {}}), Operation::stop);
}

inline QCoro::Task<> ScriptedSpeechRecognizer::cancel()
{
    return finished(_state, begin(_state, Call {Operation::cancel, {}}), Operation::cancel);
}

inline bool ScriptedSpeechRecognizer::isListening() const
{
    return _state->listening;
}

inline const std::vector<ScriptedSpeechRecognizer::Call> &ScriptedSpeechRecognizer::calls() const
{
    return _state->calls;
}

inline std::vector<ScriptedSpeechRecognizer::Operation> ScriptedSpeechRecognizer::operations() const
{
    std::vector<Operation> operations;
    for (const Call &call : _state->calls)
        operations.push_back(call.operation);
    return operations;
}

inline std::optional<ScriptedSpeechRecognizer::Operation> ScriptedSpeechRecognizer::waiting() const
{
    if (_state->waiting.empty())
        return std::nullopt;
    return _state->waiting.front().operation;
}

inline int ScriptedSpeechRecognizer::overlaps() const
{
    return _state->overlaps;
}

inline void ScriptedSpeechRecognizer::answer(bool available)
{
    if (_state->waiting.empty()) {
        ADD_FAILURE() << "No recogniser call waits for an answer.";
        return;
    }
    Waiting next = _state->waiting.front();
    _state->waiting.pop_front();
    next.reply.complete(Answer {available, nullptr});
}

inline void ScriptedSpeechRecognizer::fail()
{
    if (_state->waiting.empty()) {
        ADD_FAILURE() << "No recogniser call waits for an answer.";
        return;
    }
    Waiting next = _state->waiting.front();
    _state->waiting.pop_front();
    next.reply.complete(Answer {
        false, std::make_exception_ptr(StateError(QStringLiteral("The recogniser failed.")))});
}

inline void ScriptedSpeechRecognizer::answerAtOnce(bool available)
{
    _state->atOnce = available;
    while (!_state->waiting.empty())
        answer(available);
}

inline void ScriptedSpeechRecognizer::answerAll()
{
    // An answer may let the caller's next operation in, which waits in turn.
    for (int round = 0; round < 20; ++round) {
        while (!_state->waiting.empty())
            answer();
        settle();
        if (_state->waiting.empty())
            return;
    }
    ADD_FAILURE() << "The recogniser's caller kept asking.";
}

inline void ScriptedSpeechRecognizer::sendStatus(const QString &status)
{
    if (status == u"listening")
        _state->listening = true;
    else if (status == u"done" || status == u"notListening")
        _state->listening = false;
    if (_state->onStatus)
        _state->onStatus(status);
}

inline void ScriptedSpeechRecognizer::sendError(const QString &error)
{
    // Listening is cancelled on an error, as the caller asks.
    _state->listening = false;
    if (_state->onError)
        _state->onError(error);
}

inline void ScriptedSpeechRecognizer::sendWords(const QString &words, bool finalResult)
{
    SpeechResult result;
    result.recognizedWords = words;
    result.finalResult = finalResult;
    if (_state->onResult)
        _state->onResult(result);
}

inline void ScriptedSpeechRecognizer::setListening(bool listening)
{
    _state->listening = listening;
}

} // namespace parvelo::test
