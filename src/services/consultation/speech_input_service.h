#pragma once

#include "platform/async/completion.h"
#include "platform/async/serial_queue.h"
#include "services/consultation/plugin_speech_input_port.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class SpeechInputSession;
class SpeechRecognizer;
class TimerFactory;

/// Dictation for the whole program: owns the one speech recogniser, gives it to one session at
/// a time and runs every initialise, listen, stop and cancel of it strictly one after another,
/// whichever session asks. Lives on the UI thread; the recogniser's events arrive there too.
///
/// Every session it made must be disposed before it goes.
class SpeechInputService final
{
public:
    /// A failure before the recogniser was ever available.
    static inline const QString kUnavailable = QStringLiteral(
        "Voice input is unavailable. Check microphone permission and speech recognition in "
        "device settings, or type the medicine name.");
    /// A failure of a recogniser that was available.
    static inline const QString kCouldNotContinue
        = QStringLiteral("Voice input could not continue. Try again or type the medicine name.");
    /// How long a start waits for the recogniser to say it listens, once listen has returned.
    static constexpr std::chrono::milliseconds kListeningWait {2000};

    /// `timers` time the wait for "listening"; both must outlive the service.
    SpeechInputService(SpeechRecognizer &recognizer, TimerFactory &timers);
    ~SpeechInputService();
    SpeechInputService(const SpeechInputService &) = delete;
    SpeechInputService &operator=(const SpeechInputService &) = delete;

    /// The program's service: the one given to configure(), else one made on first use over
    /// SpeechRecognizer::shared() and the timers given to configureTimers().
    static SpeechInputService &shared();
    /// Puts `service` in place of the shared one (tests of the program's screens); null gives
    /// the made one back.
    static void configure(SpeechInputService *service);
    /// The timers of the service that shared() makes; the composition root sets them before
    /// the first dictation. Real timers when none were set.
    static void configureTimers(TimerFactory *timers);

    std::unique_ptr<SpeechInputSession> createSession();

private:
    friend class SpeechInputSession;

    /// Runs `operation` once every operation queued before it has ended; its failure reaches
    /// the caller and never the operations after it.
    QCoro::Task<> _enqueue(std::function<QCoro::Task<>()> operation);
    void _signalStatus();
    QCoro::Task<> _start(SpeechInputSession *session);
    QCoro::Task<> _stop(SpeechInputSession *session);
    void _release(SpeechInputSession *session);
    void _fail(SpeechInputSession *session, const QString &text);
    void _onStatus(const QString &status);
    void _onError();
    QCoro::Task<> _cancelNative();

    /// The session still owns the recogniser for the start or stop of `generation`.
    bool _isCurrent(const QPointer<SpeechInputSession> &session, int generation) const;
    QCoro::Task<> _runStart(QPointer<SpeechInputSession> session, int generation);
    QCoro::Task<> _listenFor(QPointer<SpeechInputSession> session, int generation);
    QCoro::Task<> _runStop(QPointer<SpeechInputSession> session, int generation);

    PluginSpeechInputPort _port;
    TimerFactory &_timers;
    SerialQueue _queue;
    std::optional<Completion<>> _statusSignal;
    QPointer<SpeechInputSession> _active;
    bool _initialized = false;
    bool _nativeActive = false;
    bool _acceptingEvents = false;
};

} // namespace parvelo
