/*
 * Holds one process-wide pointer to the recogniser in use, which it does not own, and answers with
 * a static unavailable one while that pointer is null.
 */
#include "platform/speech/speech_recognizer.h"

#include "platform/speech/unavailable_speech_recognizer.h"

namespace parvelo {

namespace {

SpeechRecognizer *configured = nullptr;

} // namespace

void SpeechRecognizer::configure(SpeechRecognizer *recognizer)
{
    configured = recognizer;
}

SpeechRecognizer &SpeechRecognizer::shared()
{
    static UnavailableSpeechRecognizer unavailable;
    return configured ? *configured : unavailable;
}

} // namespace parvelo
