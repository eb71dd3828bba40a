#include "backend/speech/speech_engine.h"

#include "platform/audio/wav_pcm.h"

#include <espeak-ng/speak_lib.h>

#include <vector>

namespace parvelo {

namespace {

const QString kStopped = QStringLiteral("The speech engine has stopped.");
// Far beyond the longest text a request may carry.
constexpr size_t kMaxSeconds = 180;

/// What the synthesis callback fills; only the engine's thread ever speaks.
struct Collector
{
    std::vector<qint16> samples;
    const std::atomic<bool> *abandoned = nullptr;
    const std::atomic<bool> *cutShort = nullptr;
    size_t maxSamples = 0;
    bool overflow = false;
};

thread_local Collector *tCollector = nullptr;

int collect(short *wav, int count, espeak_EVENT *)
{
    Collector *collector = tCollector;
    if (!collector)
        return 1;
    if (collector->abandoned->load() || collector->cutShort->load())
        return 1;
    if (wav && count > 0) {
        if (collector->samples.size() + size_t(count) > collector->maxSamples) {
            collector->overflow = true;
            return 1;
        }
        collector->samples.insert(collector->samples.end(), wav, wav + count);
    }
    return 0;
}

/// espeak-ng's global state belongs to one engine thread at a time: an engine starting while
/// the last one still shuts down waits here for it.
std::mutex &libraryOwner()
{
    static std::mutex owner;
    return owner;
}

/// espeak-ng is set up once per process and never ended: its own end (1.51) was seen to
/// deadlock with the library's internal thread, and a set-up library costs nothing idle.
/// Read and written only under libraryOwner(); the sample rate once set up.
int librarySampleRate = 0;

int setUpLibrary()
{
    if (librarySampleRate <= 0) {
        // Without DONT_EXIT a missing data folder ends the whole program.
        librarySampleRate
            = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (librarySampleRate > 0)
            espeak_SetSynthCallback(collect);
    }
    return librarySampleRate;
}

} // namespace

std::shared_ptr<SpeechEngine> SpeechEngine::shared()
{
    static std::mutex mutex;
    static std::weak_ptr<SpeechEngine> current;
    const std::lock_guard lock(mutex);
    std::shared_ptr<SpeechEngine> engine = current.lock();
    if (!engine) {
        engine.reset(new SpeechEngine);
        current = engine;
    }
    return engine;
}

SpeechEngine::SpeechEngine()
    : _thread([this] { run(); })
{ }

SpeechEngine::~SpeechEngine()
{
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _cutShort = true;
    _wake.notify_all();
    _thread.join();
}

void SpeechEngine::submit(std::shared_ptr<SpeechJob> job)
{
    {
        const std::lock_guard lock(_mutex);
        _queue.push_back(std::move(job));
    }
    _wake.notify_one();
}

void SpeechEngine::run()
{
    const std::lock_guard library(libraryOwner());
    const int sampleRate = setUpLibrary();
    for (;;) {
        std::shared_ptr<SpeechJob> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping)
                break;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        if (sampleRate <= 0)
            job->failure = QStringLiteral("The speech engine could not start.");
        else if (!job->abandoned)
            speak(*job, sampleRate);
        job->ended();
    }
    std::deque<std::shared_ptr<SpeechJob>> left;
    {
        const std::lock_guard lock(_mutex);
        left.swap(_queue);
    }
    for (const auto &job : left) {
        job->failure = kStopped;
        job->ended();
    }
}

void SpeechEngine::speak(SpeechJob &job, int sampleRate)
{
    const SpeechRequest &request = job.request;
    const QString voice = request.female ? QStringLiteral("hi+f2") : QStringLiteral("hi");
    // Loading a voice reads its files; the same voice twice in a row is kept.
    if (voice != _voice) {
        if (espeak_SetVoiceByName(voice.toUtf8().constData()) != EE_OK) {
            _voice.clear();
            job.failure = QStringLiteral("The Hindi voice of the speech engine is missing.");
            return;
        }
        _voice = voice;
    }
    espeak_SetParameter(espeakRATE, request.rate, 0);
    espeak_SetParameter(espeakPITCH, request.pitch, 0);

    Collector collector;
    collector.abandoned = &job.abandoned;
    collector.cutShort = &_cutShort;
    collector.maxSamples = size_t(sampleRate) * kMaxSeconds;
    // Plain text only: no SSML and no phoneme codes, whatever the caller wrote.
    const QByteArray text = request.text.toUtf8();
    tCollector = &collector;
    const espeak_ERROR result = espeak_Synth(text.constData(), size_t(text.size()) + 1, 0,
                                             POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    tCollector = nullptr;
    if (job.abandoned || _cutShort)
        return;
    if (result != EE_OK || collector.overflow) {
        job.failure = QStringLiteral("The speech engine could not speak this text.");
        return;
    }
    job.wav = pcmWav(collector.samples, sampleRate);
}

} // namespace parvelo
