/*
 * Picks the recogniser at build time: PARVELO_HAS_POCKETSPHINX decides both the header included
 * and the class made, so the two conditional blocks must stay in step.
 */
#include "platform/speech/system_speech_recognizer.h"

#ifdef PARVELO_HAS_POCKETSPHINX
#include "platform/speech/pocketsphinx_recognizer.h"
#else
#include "platform/speech/unavailable_speech_recognizer.h"
#endif

namespace parvelo {

std::unique_ptr<SpeechRecognizer> createSystemSpeechRecognizer()
{
#ifdef PARVELO_HAS_POCKETSPHINX
    return std::make_unique<PocketsphinxRecognizer>(PocketsphinxRecognizer::systemSettings());
#else
    return std::make_unique<UnavailableSpeechRecognizer>();
#endif
}

} // namespace parvelo
