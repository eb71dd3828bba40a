/*
 * Forwards dictation calls to the recogniser held by reference and narrows what comes back: an
 * error loses its text and a result is cut down to its recognised words. The listen options are
 * fixed here, so callers pass only callbacks.
 */
#include "services/consultation/plugin_speech_input_port.h"

#include "platform/speech/speech_recognizer.h"

namespace parvelo {

QCoro::Task<bool> PluginSpeechInputPort::initialize(std::function<void()> onError,
                                                    std::function<void(const QString &)> onStatus)
{
    return speech.initialize([onError = std::move(onError)](const QString &) { onError(); },
                             std::move(onStatus));
}

QCoro::Task<> PluginSpeechInputPort::listen(std::function<void(const QString &)> onWords)
{
    // Asked for as dictation of one name always is; a recogniser ignores what it cannot honour.
    ListenOptions options;
    options.localeId = QStringLiteral("en_IN");
    // Partial results make `onWords` run several times in one dictation, with the text growing as
    // it is heard, so a caller replaces its earlier text instead of appending to it.
    options.partialResults = true;
    options.cancelOnError = true;
    options.listenMode = 3;
    options.sampleRate = 0;
    options.onDevice = false;
    options.autoPunctuation = false;
    options.enableHaptics = false;
    return speech.listen([onWords = std::move(onWords)](
                             const SpeechResult &result) { onWords(result.recognizedWords); },
                         options);
}

QCoro::Task<> PluginSpeechInputPort::stop()
{
    return speech.stop();
}

QCoro::Task<> PluginSpeechInputPort::cancel()
{
    return speech.cancel();
}

bool PluginSpeechInputPort::isListening() const
{
    return speech.isListening();
}

} // namespace parvelo
