#pragma once

#include <memory>

namespace parvelo {

class SpeechRecognizer;

/// The program's own recogniser: pocketsphinx on the default sound input where the build has
/// it, else one that is never available.
std::unique_ptr<SpeechRecognizer> createSystemSpeechRecognizer();

} // namespace parvelo
