#include "platform/speech/speech_recognizer.h"

namespace parvelo {

namespace {

/// Answers for a program that has no recogniser wired: every dictation ends as unavailable
/// and the doctor types.
class NoSpeechRecognizer final : public SpeechRecognizer
{
public:
    QCoro::Task<bool> initialize(ErrorCallback, StatusCallback) override { co_return false; }
    QCoro::Task<> listen(ResultCallback, ListenOptions) override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> cancel() override { co_return; }
    bool isListening() const override { return false; }
};

NoSpeechRecognizer noRecognizer;
SpeechRecognizer *configured = nullptr;

} // namespace

void SpeechRecognizer::configure(SpeechRecognizer *recognizer)
{
    configured = recognizer;
}

SpeechRecognizer &SpeechRecognizer::shared()
{
    return configured ? *configured : noRecognizer;
}

} // namespace parvelo
