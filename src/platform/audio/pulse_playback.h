#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

struct pa_simple;

namespace parvelo {

struct WavPcm;

/// One announcement on one stream of the PulseAudio server, on a thread of its own: every call
/// of libpulse's simple API blocks, and the UI thread never waits on one.
///
/// The thread decodes the body (WAV or MP3), connects, and then plays the sound from its start
/// each time it is asked. It writes in short pieces, so that a stop or a close cuts the sound
/// off within one piece, and it frees the stream itself before it ends, so that nothing of the
/// sound system is left running once it has been joined.
class PulsePlayback final
{
public:
    struct Events
    {
        /// On the playback's thread once the stream is open (a null error) or cannot be: a
        /// FormatError for a body that is no sound, a StateError for a sound output that
        /// cannot take it. It must hand the outcome over, never wait.
        std::function<void(std::exception_ptr)> opened;
        /// On the playback's thread, the last thing it does; join() returns at once after it.
        std::function<void()> finished;
    };

    /// Starts the thread. `events` are called on it, each once.
    PulsePlayback(QByteArray audio, Events events);
    /// Closes and joins: it waits for the thread, so destroy it after `finished`.
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback &) = delete;
    PulsePlayback &operator=(const PulsePlayback &) = delete;

    /// Plays from the start, cutting off a play still going; a play asked for before the
    /// stream is open starts once it is. False once the stream has ended or is closing.
    bool play();
    /// Cuts off the sound; isPlaying() is false from here on.
    void stop();
    /// Stops the sound, frees the stream and ends the thread. From any thread.
    void close();
    /// Sound is being handed to the server and has not all played yet.
    bool isPlaying() const { return _playing.load(); }
    /// Waits for the thread; only after `finished` is that no wait at all.
    void join();

private:
    enum class Played { Whole, Cut, Failed };

    void run();
    void serve(pa_simple *stream, const WavPcm &pcm);
    Played writeFromStart(pa_simple *stream, const WavPcm &pcm, quint64 turn);
    bool isClosing();
    bool stillWanted(quint64 turn);

    QByteArray _audio;
    Events _events;

    std::mutex _mutex;
    std::condition_variable _wake;
    /// Counts every play() and stop(): a play goes on while no later request has come.
    quint64 _asked = 0;
    bool _playWanted = false;
    bool _closing = false;
    bool _ended = false;
    std::atomic<bool> _playing = false;

    // Last: the thread starts once everything above exists.
    std::thread _thread;
};

} // namespace parvelo
