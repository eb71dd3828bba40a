#pragma once

#include "platform/speech/speech_recognizer.h"

#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

namespace parvelo {

class AudioInput;
class ThreadMailbox;

/// Dictation on this computer: pocketsphinx with the US-English model, listening for words
/// of the medicine vocabulary. One worker thread owns the sound input and the decoder; every
/// result and status reaches the calling thread later through its mailbox. The time limits
/// count audio, not the clock, so a slow computer cuts no one short.
class PocketsphinxRecognizer final : public SpeechRecognizer
{
public:
    struct Settings
    {
        /// pocketsphinx's model folder (pkg-config's `modeldir`), holding en-us/.
        QString modelFolder;
        QString vocabularyPath = QStringLiteral(":/assets/speech/medicine_words.txt");
        /// Makes the sound input, on the worker thread where it is used.
        std::function<std::unique_ptr<AudioInput>()> audioInput;
        /// No words within this much audio ends the listen with an error.
        std::chrono::milliseconds noSpeechLimit = std::chrono::seconds(8);
        /// After this much audio the words heard so far are the final result.
        std::chrono::milliseconds audioLimit = std::chrono::seconds(15);
    };

    /// The package's model folder and the default sound input.
    static Settings systemSettings();

    explicit PocketsphinxRecognizer(Settings settings);
    /// Ends a running capture without a word and joins the worker thread.
    ~PocketsphinxRecognizer() override;
    PocketsphinxRecognizer(const PocketsphinxRecognizer &) = delete;
    PocketsphinxRecognizer &operator=(const PocketsphinxRecognizer &) = delete;

    /// Loads the vocabulary, the model and the grammar (once) and looks for a sound input
    /// (every time); false, with one log line naming the cause, when any is missing.
    QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) override;
    QCoro::Task<> listen(ResultCallback onResult, ListenOptions options) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> cancel() override;
    bool isListening() const override { return _listening; }

private:
    class Worker;
    /// What the worker reports, applied on the calling thread.
    struct Event
    {
        enum class Kind { status, result, error };
        Kind kind = Kind::status;
        QString text;
        SpeechResult result;
    };

    void deliver(const Event &event);

    QThread _thread;
    std::shared_ptr<ThreadMailbox> _workerMailbox;
    std::shared_ptr<ThreadMailbox> _home;
    std::shared_ptr<Worker> _worker;
    ErrorCallback _onError;
    StatusCallback _onStatus;
    ResultCallback _onResult;
    bool _listening = false;
};

} // namespace parvelo
