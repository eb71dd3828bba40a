#pragma once

#include "platform/speech/speech_recognizer.h"

namespace parvelo {

/// The recogniser of a build or a process without a speech engine: it is never available,
/// so dictation ends with its message and the user types.
class UnavailableSpeechRecognizer final : public SpeechRecognizer
{
public:
    QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) override;
    QCoro::Task<> listen(ResultCallback onResult, ListenOptions options) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> cancel() override;
    bool isListening() const override { return false; }
};

} // namespace parvelo
