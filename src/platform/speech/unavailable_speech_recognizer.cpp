/*
 * Refuses to listen: initialize() logs a warning and gives false without keeping its callbacks,
 * while stop() and cancel() finish at once.
 */
#include "platform/speech/unavailable_speech_recognizer.h"

#include "platform/errors.h"

#include <QtGlobal>

namespace parvelo {

QCoro::Task<bool> UnavailableSpeechRecognizer::initialize(ErrorCallback, StatusCallback)
{
    qWarning("Voice input is unavailable: this program has no speech recogniser.");
    co_return false;
}

QCoro::Task<> UnavailableSpeechRecognizer::listen(ResultCallback, ListenOptions)
{
    // The co_return below makes this a coroutine, so the error reaches whoever awaits the task.
    throw StateError(QStringLiteral("The speech recogniser is not available."));
    co_return;
}

QCoro::Task<> UnavailableSpeechRecognizer::stop()
{
    co_return;
}

QCoro::Task<> UnavailableSpeechRecognizer::cancel()
{
    co_return;
}

} // namespace parvelo
