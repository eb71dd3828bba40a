#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

namespace parvelo {

/// How one dictation is to be listened to. A recogniser honours what it can and ignores the
/// rest: an engine on this computer has no haptics and never sends audio away.
struct ListenOptions
{
    QString localeId = QStringLiteral("en_IN");
    bool partialResults = true;
    bool cancelOnError = true;
    /// 3: a short confirmation, such as one name.
    int listenMode = 3;
    /// 0: the recogniser's own rate.
    int sampleRate = 0;
    bool onDevice = false;
    bool autoPunctuation = false;
    bool enableHaptics = false;
};

/// One recognition result: the words heard so far, or the last words of the utterance.
struct SpeechResult
{
    QString recognizedWords;
    bool finalResult = false;
};

/// The process's speech recogniser, for dictation into a field.
///
/// Every call is made on the UI thread and every callback arrives there later, on the event
/// loop, never inside the call that caused it. At most one operation runs at a time: the
/// caller queues them. Status texts are "listening" (audio flows), "notListening" (capture
/// ended without a result) and "done" (the final result was given).
class SpeechRecognizer
{
public:
    using ErrorCallback = std::function<void(const QString &error)>;
    using StatusCallback = std::function<void(const QString &status)>;
    using ResultCallback = std::function<void(const SpeechResult &result)>;

    virtual ~SpeechRecognizer() = default;

    /// Prepares the recogniser; false when it cannot listen here (no engine, no model, no
    /// microphone). The callbacks stay for every later listen; a later call asks again.
    virtual QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) = 0;
    /// Starts capturing one utterance; results arrive through `onResult`.
    virtual QCoro::Task<> listen(ResultCallback onResult, ListenOptions options) = 0;
    /// Ends capture and gives the final result of what was heard.
    virtual QCoro::Task<> stop() = 0;
    /// Ends capture without a result.
    virtual QCoro::Task<> cancel() = 0;
    virtual bool isListening() const = 0;

    /// The process's recogniser, set once by the composition root (and by tests). Before
    /// that, and after configure(nullptr), a recogniser that is never available answers.
    static void configure(SpeechRecognizer *recognizer);
    static SpeechRecognizer &shared();
};

} // namespace parvelo
