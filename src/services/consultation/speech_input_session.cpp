/*
 * Keeps the state and message of one dictation control and lets a request through only when the
 * state allows it; the service does the recognising. start() needs `idle` and stop() needs
 * `listening`, while cancel() works in every state until disposal. Changes pass through _set,
 * which the service calls too.
 */
#include "services/consultation/speech_input_session.h"

#include "platform/async/ready_task.h"
#include "services/consultation/speech_input_service.h"

#include <utility>

namespace parvelo {

SpeechInputSession::SpeechInputSession(SpeechInputService &service)
    : _service(service)
{ }

SpeechInputSession::~SpeechInputSession()
{
    dispose();
}

QCoro::Task<> SpeechInputSession::start(std::function<void(const QString &)> onWords)
{
    if (_disposed || _state != SpeechInputState::idle)
        return readyTask();
    _onWords = std::move(onWords);
    return _service._start(this);
}

QCoro::Task<> SpeechInputSession::stop()
{
    // A stop during `starting` does nothing; cancel() is the way out of that state.
    if (_disposed || _state != SpeechInputState::listening)
        return readyTask();
    return _service._stop(this);
}

void SpeechInputSession::cancel()
{
    if (_disposed)
        return;
    _service._release(this);
    _set(SpeechInputState::idle);
}

void SpeechInputSession::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _onWords = nullptr;
    _service._release(this);
    disconnect(this, &SpeechInputSession::changed, nullptr, nullptr);
}

void SpeechInputSession::_set(SpeechInputState state, std::optional<QString> message)
{
    // The message counts as well as the state: cancel() on an idle session that shows a failure
    // clears the text and emits `changed`, while a second cancel() emits nothing.
    if (_disposed || (state == _state && message == _message))
        return;
    _state = state;
    _message = std::move(message);
    Q_EMIT changed();
}

} // namespace parvelo
