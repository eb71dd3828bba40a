#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

namespace parvelo {

class SpeechRecognizer;

/// The few operations of the platform recogniser that dictation uses, with the listen options
/// it always asks for.
class PluginSpeechInputPort final
{
public:
    explicit PluginSpeechInputPort(SpeechRecognizer &recognizer)
        : speech(recognizer)
    { }

    /// True when the recogniser can listen here. `onError` hears of every failure of a later
    /// listen (its details are of no use to the caller); `onStatus` receives the status texts.
    QCoro::Task<bool> initialize(std::function<void()> onError,
                                 std::function<void(const QString &)> onStatus);
    /// Starts one dictation; every result, partial or final, gives `onWords` its words.
    QCoro::Task<> listen(std::function<void(const QString &)> onWords);
    QCoro::Task<> stop();
    QCoro::Task<> cancel();
    bool isListening() const;

    SpeechRecognizer &speech;
};

} // namespace parvelo
