/*
 * Shares one recogniser between dictation sessions. _start and _stop change the session's state at
 * once and queue the slow work, which _runStart and _runStop do when their turn comes. Since a
 * session may be replaced, restarted or deleted during a wait, that work asks _isCurrent again
 * before it touches the session. Recogniser events enter through _onStatus and _onError, pass only
 * while `_acceptingEvents` is set, and wake a waiting start through `_statusSignal`. _release
 * gives up ownership immediately and leaves the native cancel to the queue.
 */
#include "services/consultation/speech_input_service.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/speech/speech_recognizer.h"
#include "services/consultation/speech_input_session.h"

#include <utility>

namespace parvelo {

namespace {

// Neither pointer is owned: whoever configures a service or timers keeps them alive while they are
// in use.
SpeechInputService *configuredService = nullptr;
TimerFactory *configuredTimers = nullptr;

} // namespace

SpeechInputService::SpeechInputService(SpeechRecognizer &recognizer, TimerFactory &timers)
    : _port(recognizer)
    , _timers(timers)
{ }

SpeechInputService::~SpeechInputService()
{
    // A configured service withdraws itself, so shared() never returns a destroyed one. If another
    // has been configured since, that one stays.
    if (configuredService == this)
        configuredService = nullptr;
}

SpeechInputService &SpeechInputService::shared()
{
    if (configuredService)
        return *configuredService;
    // Never destroyed: a dictation may still be winding down while the program exits.
    static SpeechInputService *made = [] {
        static SystemTimerFactory realTimers;
        // The timers are picked once, when the service is made; a later configureTimers() does not
        // change them.
        TimerFactory &timers = configuredTimers ? *configuredTimers : realTimers;
        return new SpeechInputService(SpeechRecognizer::shared(), timers);
    }();
    return *made;
}

void SpeechInputService::configure(SpeechInputService *service)
{
    configuredService = service;
}

void SpeechInputService::configureTimers(TimerFactory *timers)
{
    configuredTimers = timers;
}

std::unique_ptr<SpeechInputSession> SpeechInputService::createSession()
{
    // The session's constructor is private and open to this class as a friend, which
    // std::make_unique is not, hence the plain `new`.
    return std::unique_ptr<SpeechInputSession>(new SpeechInputSession(*this));
}

// `operation` is called only after the turn is acquired, so it sees the state left by the
// operations before it. Being a by-value parameter, it and its captures stay alive in this frame
// until the task it made has ended.
QCoro::Task<> SpeechInputService::_enqueue(std::function<QCoro::Task<>()> operation)
{
    // The turn passes on when this frame ends, however the operation ended.
    const auto turn = co_await _queue.acquire();
    auto running = operation();
    co_await running;
}

void SpeechInputService::_signalStatus()
{
    if (_statusSignal)
        _statusSignal->complete();
}

// The pointer clears itself when the session is deleted, and the generation tells two starts of
// one session apart: work queued as generation 1 finds 2 after a cancel and a new start, and ends
// without effect.
bool SpeechInputService::_isCurrent(const QPointer<SpeechInputSession> &session,
                                    int generation) const
{
    return session && _active == session && !session->_disposed
        && session->_generation == generation;
}

QCoro::Task<> SpeechInputService::_start(SpeechInputSession *session)
{
    // Closing the gate first keeps late events of the previous dictation away from the new
    // session. Completing the signal ends an older start's wait early, so this one need not sit
    // behind it for up to two seconds.
    _acceptingEvents = false;
    _signalStatus();
    if (_active && _active != session)
        _active->_set(SpeechInputState::idle);
    _active = session;
    const int generation = ++session->_generation;
    session->_set(SpeechInputState::starting);
    // The queued work may run after its owner has deleted the session, so it holds a guarded
    // pointer and not the raw one.
    QPointer<SpeechInputSession> guard(session);
    return _enqueue([this, guard, generation] { return _runStart(guard, generation); });
}

QCoro::Task<> SpeechInputService::_runStart(QPointer<SpeechInputSession> session, int generation)
{
    if (!_isCurrent(session, generation))
        co_return;
    auto running = attempt(_listenFor(session, generation));
    const auto ended = co_await running;
    // `_initialized` tells how far the start came: an exception from initialising leaves it false
    // and gives the "unavailable" text, one from listening gives "could not continue". A
    // superseded start reports nothing.
    if (!ended && _isCurrent(session, generation))
        _fail(session, _initialized ? kCouldNotContinue : kUnavailable);
}

QCoro::Task<> SpeechInputService::_listenFor(QPointer<SpeechInputSession> session, int generation)
{
    // A dictation that ended by itself or through stop() leaves `_nativeActive` set, so the
    // recogniser is cancelled here before it listens again.
    auto cancelling = _cancelNative();
    co_await cancelling;
    if (!_isCurrent(session, generation))
        co_return;
    if (!_initialized) {
        // Asked at every start until it answers yes: the microphone may have been plugged in
        // or allowed since.
        auto initializing = _port.initialize([this] { _onError(); },
                                             [this](const QString &status) { _onStatus(status); });
        const bool available = co_await initializing;
        _initialized = available;
    }
    if (!_isCurrent(session, generation))
        co_return;
    if (!_initialized) {
        _fail(session, kUnavailable);
        co_return;
    }
    // All three are set before listen is called, because events may come before it returns and a
    // listen that fails midway must still be cancelled later. The signal is made anew since the
    // last dictation's has already completed and would end the wait at once.
    _acceptingEvents = true;
    _nativeActive = true;
    _statusSignal = Completion<>();
    auto listening = _port.listen([this, session, generation](const QString &words) {
        // `_acceptingEvents` is not tested here and stop() keeps the generation, so words that
        // arrive while the recogniser finishes still reach the field.
        if (!_isCurrent(session, generation) || !session->_onWords)
            return;
        // A copy: the words may make the field's owner give the session up.
        const auto onWords = session->_onWords;
        onWords(words);
    });
    co_await listening;
    if (!_isCurrent(session, generation))
        co_return;
    // The wait is needed only if neither the recogniser nor a status event has settled the start
    // yet; an event would already have moved the state on from `starting`.
    if (!_port.isListening() && session->_state == SpeechInputState::starting && _statusSignal) {
        // Running out of time is no failure in itself: the recogniser is asked below.
        const Completion<> signal = *_statusSignal;
        auto waiting = signal.waitFor(_timers, kListeningWait);
        co_await waiting;
    }
    if (!_isCurrent(session, generation))
        co_return;
    // A start that is neither listening nor still `starting` was already settled by an event, such
    // as a quick "done", and is left as it is without an error.
    if (_port.isListening())
        session->_set(SpeechInputState::listening);
    else if (session->_state == SpeechInputState::starting)
        _fail(session, kCouldNotContinue);
}

QCoro::Task<> SpeechInputService::_stop(SpeechInputSession *session)
{
    // The generation is read and not raised: a stop belongs to the start it ends, and a newer
    // start makes it void.
    const int generation = session->_generation;
    session->_set(SpeechInputState::stopping);
    QPointer<SpeechInputSession> guard(session);
    return _enqueue([this, guard, generation] { return _runStop(guard, generation); });
}

QCoro::Task<> SpeechInputService::_runStop(QPointer<SpeechInputSession> session, int generation)
{
    if (!_isCurrent(session, generation))
        co_return;
    auto running = attempt([this] { return _port.stop(); });
    const auto ended = co_await running;
    if (!_isCurrent(session, generation))
        co_return;
    if (ended)
        session->_set(SpeechInputState::idle);
    else
        _fail(session, kCouldNotContinue);
}

void SpeechInputService::_release(SpeechInputSession *session)
{
    // Only the owner may release. A session that has lost the recogniser to another can be
    // cancelled or disposed without ending the other's dictation.
    if (!session || _active != session)
        return;
    _active = nullptr;
    _acceptingEvents = false;
    _signalStatus();
    session->_onWords = nullptr;
    // Nobody waits for this cancel, but it takes its place in the queue now, so a start made right
    // afterwards runs behind it.
    detachQuietly(_enqueue([this] { return _cancelNative(); }));
}

void SpeechInputService::_fail(SpeechInputSession *session, const QString &text)
{
    // Released before the state changes, because _set emits `changed` and a listener may start
    // again from there; releasing afterwards would take the recogniser from that new start.
    _release(session);
    session->_set(SpeechInputState::idle, text);
}

void SpeechInputService::_onStatus(const QString &status)
{
    if (!_acceptingEvents || !_active)
        return;
    if (status == u"listening") {
        _signalStatus();
        _active->_set(SpeechInputState::listening);
    } else if (status == u"done" || status == u"notListening") {
        // The session keeps the recogniser: its next start cancels this listen first.
        _signalStatus();
        _active->_set(SpeechInputState::idle);
    }
}

void SpeechInputService::_onError()
{
    if (_acceptingEvents && _active)
        _fail(_active, kCouldNotContinue);
}

QCoro::Task<> SpeechInputService::_cancelNative()
{
    _acceptingEvents = false;
    if (!_nativeActive)
        co_return;
    auto cancelling = _port.cancel();
    co_await cancelling;
    // Cleared only after the cancel has succeeded. If it throws, the flag stays set and the next
    // start or release tries again.
    _nativeActive = false;
}

} // namespace parvelo
