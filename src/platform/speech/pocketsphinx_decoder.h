#pragma once

#include "platform/speech/speech_vocabulary.h"

#include <QString>
#include <QtGlobal>

#include <memory>

struct cmd_ln_s;
struct ps_decoder_s;

namespace parvelo {

/// pocketsphinx over the US-English model, listening for one or more words of a vocabulary
/// and answering in the vocabulary's spelling. One thread uses a decoder at a time.
class PocketsphinxDecoder final
{
public:
    static constexpr int kSampleRate = 16000;

    /// Loads the acoustic model and dictionary of `modelFolder` (pocketsphinx's model folder,
    /// holding en-us/), adds the vocabulary's own pronunciations and sets the grammar; none,
    /// with `failure` naming the cause, when the model, a word or a phone is missing.
    static std::unique_ptr<PocketsphinxDecoder> load(const QString &modelFolder,
                                                     SpeechVocabulary vocabulary, QString *failure);
    ~PocketsphinxDecoder();
    PocketsphinxDecoder(const PocketsphinxDecoder &) = delete;
    PocketsphinxDecoder &operator=(const PocketsphinxDecoder &) = delete;

    /// Starts an utterance, ending one that runs without a result.
    bool startUtterance();
    /// Decodes 16 kHz mono samples of the running utterance.
    bool process(const qint16 *samples, qsizetype count);
    /// The voice activity detector hears speech now.
    bool inSpeech() const;
    /// The words heard so far in the running utterance.
    QString words() const;
    /// Ends the running utterance and gives its words (empty when none or none runs).
    QString endUtterance();
    bool inUtterance() const { return _inUtterance; }

private:
    PocketsphinxDecoder(cmd_ln_s *config, ps_decoder_s *decoder, SpeechVocabulary vocabulary);

    cmd_ln_s *_config;
    ps_decoder_s *_decoder;
    SpeechVocabulary _vocabulary;
    bool _inUtterance = false;
};

} // namespace parvelo
