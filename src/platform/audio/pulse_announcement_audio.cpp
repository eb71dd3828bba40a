#include "platform/audio/pulse_announcement_audio.h"

#include "platform/async/completion.h"
#include "platform/async/thread_mailbox.h"
#include "platform/audio/pulse_playback.h"
#include "platform/errors.h"

#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

using namespace std::chrono_literals;

namespace parvelo {

namespace {

// A closed stream ends within one write; only one still connecting to a server that does not
// answer takes longer, and the exit does not wait for ever on it.
constexpr std::chrono::milliseconds kPulseCloseLimit = 10s;

/// One prepared call: its playback thread, and that thread's news as the UI thread awaits it.
struct PulseSoundStream
{
    std::unique_ptr<PulsePlayback> playback;
    Completion<> opened;
    Completion<> finished;
};

/// Every stream of the process whose thread has not been joined. The UI thread alone touches
/// it; the threads' news reaches it through `home`.
struct LivePulseStreams
{
    std::vector<std::shared_ptr<PulseSoundStream>> streams;
    std::shared_ptr<ThreadMailbox> home;
    bool closed = false;
};

LivePulseStreams &livePulseStreams()
{
    // Never destroyed: a stream that did not close in time keeps its thread to the end.
    static auto *live = new LivePulseStreams;
    return *live;
}

std::shared_ptr<PulseSoundStream> openPulseSoundStream(QByteArray audio)
{
    LivePulseStreams &live = livePulseStreams();
    if (!live.home)
        live.home = ThreadMailbox::create();
    auto stream = std::make_shared<PulseSoundStream>();
    const std::weak_ptr<PulseSoundStream> weak = stream;
    PulsePlayback::Events events;
    events.opened = [home = live.home, weak](std::exception_ptr error) {
        home->post([weak, error] {
            if (const auto opened = weak.lock()) {
                if (error)
                    opened->opened.fail(error);
                else
                    opened->opened.complete();
            }
        });
    };
    events.finished = [home = live.home, weak] {
        home->post([weak] {
            const auto finished = weak.lock();
            if (!finished)
                return;
            finished->playback->join();
            std::erase(livePulseStreams().streams, finished);
            finished->finished.complete();
        });
    };
    stream->playback = std::make_unique<PulsePlayback>(std::move(audio), std::move(events));
    live.streams.push_back(stream);
    return stream;
}

} // namespace

/// The stream a player plays. A prepare waiting for its stream to open holds it too, and so
/// sees a later prepare, a dispose or the player's end take the stream's place.
struct PulseAnnouncementAudio::Current
{
    std::shared_ptr<PulseSoundStream> stream;
};

PulseAnnouncementAudio::PulseAnnouncementAudio()
    : _current(std::make_shared<Current>())
{ }

PulseAnnouncementAudio::~PulseAnnouncementAudio()
{
    release();
}

AnnouncementAudioFactory PulseAnnouncementAudio::factory()
{
    return [] { return std::make_unique<PulseAnnouncementAudio>(); };
}

void PulseAnnouncementAudio::release()
{
    if (const auto stream = std::exchange(_current->stream, nullptr))
        stream->playback->close();
}

QCoro::Task<> PulseAnnouncementAudio::prepare(QByteArray audio)
{
    release();
    // After closeAll a stream opened now would still be open at exit.
    if (livePulseStreams().closed)
        throw StateError(QStringLiteral("The sound output has closed."));
    // From here on the player may be gone: only these two are used after the wait.
    const std::shared_ptr<Current> current = _current;
    const std::shared_ptr<PulseSoundStream> stream = openPulseSoundStream(std::move(audio));
    current->stream = stream;

    std::exception_ptr failure;
    try {
        co_await stream->opened;
    } catch (...) {
        failure = std::current_exception();
    }
    if (livePulseStreams().closed)
        throw StateError(QStringLiteral("The sound output has closed."));
    if (current->stream != stream)
        throw StateError(QStringLiteral("The announcement player was closed."));
    if (failure) {
        current->stream.reset();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> PulseAnnouncementAudio::resume()
{
    // Its thread ends when the connection to the sound server breaks.
    if (_current->stream && !_current->stream->playback->play())
        throw StateError(QStringLiteral("The sound output refused the announcement."));
    co_return;
}

QCoro::Task<> PulseAnnouncementAudio::stop()
{
    if (_current->stream)
        _current->stream->playback->stop();
    co_return;
}

QCoro::Task<> PulseAnnouncementAudio::dispose()
{
    release();
    co_return;
}

bool PulseAnnouncementAudio::isPlaying() const
{
    return _current->stream && _current->stream->playback->isPlaying();
}

QCoro::Task<> PulseAnnouncementAudio::closeAll(std::reference_wrapper<TimerFactory> timers)
{
    LivePulseStreams &live = livePulseStreams();
    live.closed = true;
    const auto streams = live.streams;
    for (const auto &stream : streams)
        stream->playback->close();
    const auto deadline = std::chrono::steady_clock::now() + kPulseCloseLimit;
    for (const auto &stream : streams) {
        const auto left = std::max(0ms,
                                   std::chrono::ceil<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now()));
        auto ending = stream->finished.waitFor(timers.get(), left);
        const bool inTime = co_await ending;
        if (!inTime) {
            qWarning("A sound stream did not close in time; the program leaves without it.");
            co_return;
        }
    }
}

} // namespace parvelo
